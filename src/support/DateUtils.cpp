/*
 * Converts between QDateTime and the text forms the program exchanges: SQL literals, ISO 8601 with
 * or without a zone suffix, and XML Schema date-times parsed by a hand-written reader. Day zero
 * and a marker date count as missing. Missing dates print as NULL in SQL and as day zero in ISO
 * text. Zone offsets are kept in minutes, signed as UTC minus local time.
 */
#include "DateUtils.h"

#include <QTimeZone>

namespace {

QDateTime adessoSeNonValida(const QDateTime &quando) {
  return quando.isValid() ? quando : QDateTime::currentDateTime();
}

// Reads exactly `n` decimal digits at `pos`, advancing it.
bool cifre(const QString &t, qsizetype &pos, int n, int &valore) {
  // On failure, pos and valore are left unchanged.
  if (pos + n > t.size())
    return false;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const char16_t u = t[pos + i].unicode();
    if (u < u'0' || u > u'9')
      return false;
    v = v * 10 + (u - u'0');
  }
  valore = v;
  pos += n;
  return true;
}

bool carattere(const QString &t, qsizetype &pos, char16_t c) {
  if (pos >= t.size() || t[pos].unicode() != c)
    return false;
  ++pos;
  return true;
}

bool leggiXml(const QString &t, QDateTime &risultato) {
  qsizetype pos = 0;
  int anno = 0, mese = 0, giorno = 0, ora = 0, minuti = 0, secondi = 0, millisecondi = 0;
  // Years of more than four digits are allowed, without leading zeros.
  qsizetype cifreAnno = 0;
  // Only ASCII digits count toward the length of the year.
  while (pos + cifreAnno < t.size() && t[pos + cifreAnno].isDigit() && t[pos + cifreAnno].unicode() < 128)
    ++cifreAnno;
  // The year has 4 to 9 digits; a year of more than 4 digits may not start with 0, and year 0 is
  // refused.
  if (cifreAnno < 4 || cifreAnno > 9 || (cifreAnno > 4 && t[0] == QLatin1Char('0')))
    return false;
  if (!cifre(t, pos, static_cast<int>(cifreAnno), anno) || anno == 0)
    return false;
  if (!carattere(t, pos, u'-') || !cifre(t, pos, 2, mese) || !carattere(t, pos, u'-') ||
      !cifre(t, pos, 2, giorno) || !carattere(t, pos, u'T') || !cifre(t, pos, 2, ora) ||
      !carattere(t, pos, u':') || !cifre(t, pos, 2, minuti) || !carattere(t, pos, u':') ||
      !cifre(t, pos, 2, secondi))
    return false;
  bool frazioneNonZero = false;
  if (carattere(t, pos, u'.')) {
    int n = 0;
    while (pos < t.size() && t[pos].unicode() >= u'0' && t[pos].unicode() <= u'9') {
      const int cifra = t[pos].unicode() - u'0';
      // Digits beyond the third are read but truncated: ".12345" gives 123 ms, and ".5" is padded
      // to 500.
      if (n < 3)
        millisecondi = millisecondi * 10 + cifra;
      frazioneNonZero = frazioneNonZero || cifra != 0;
      ++n;
      ++pos;
    }
    if (n == 0)
      return false;
    for (; n < 3; ++n)
      millisecondi *= 10;
  }
  bool conFuso = false;
  int scostamento = 0;
  if (carattere(t, pos, u'Z')) {
    conFuso = true;
  } else if (pos < t.size() && (t[pos] == QLatin1Char('+') || t[pos] == QLatin1Char('-'))) {
    const int segno = t[pos] == QLatin1Char('-') ? -1 : 1;
    ++pos;
    int oreFuso = 0, minutiFuso = 0;
    if (!cifre(t, pos, 2, oreFuso) || !carattere(t, pos, u':') || !cifre(t, pos, 2, minutiFuso))
      return false;
    // Offsets reach at most 14:00 either way.
    if (minutiFuso > 59 || oreFuso * 60 + minutiFuso > 14 * 60)
      return false;
    conFuso = true;
    scostamento = segno * (oreFuso * 3600 + minutiFuso * 60);
  }
  // Any text left over makes the whole parse fail.
  if (pos != t.size())
    return false;

  QDate data(anno, mese, giorno);
  if (!data.isValid() || minuti > 59 || secondi > 59)
    return false;
  // "24:00:00" is the end of the day, that is the next day's midnight.
  if (ora == 24) {
    if (minuti != 0 || secondi != 0 || frazioneNonZero)
      return false;
    ora = 0;
    data = data.addDays(1);
  } else if (ora > 23) {
    return false;
  }
  const QTime tempo(ora, minuti, secondi, millisecondi);
  if (conFuso)
    risultato = QDateTime(data, tempo, QTimeZone(scostamento)).toLocalTime();
  else
    risultato = QDateTime(data, tempo);
  return risultato.isValid();
}

} // namespace

bool DataValida(const QDateTime &x) {
  if (!x.isValid())
    return false;
  const QDateTime locale = x.toLocalTime();
  // Day zero and the 1900-01-01 18:00 marker are compared in local time.
  if (locale.date() == QDate(1899, 12, 30) && locale.time() == QTime(0, 0))
    return false;
  if (locale.date() == QDate(1900, 1, 1) && locale.time() == QTime(18, 0))
    return false;
  return true;
}

QString DataOraSQL(bool virgolette, const QDateTime &x) {
  if (!DataValida(x))
    return QStringLiteral("NULL");
  const QString testo = x.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return virgolette ? QLatin1Char('\'') + testo + QLatin1Char('\'') : testo;
}

int ScostamentoUTC(const QDateTime &quando) {
  // Example: at UTC+1, offsetFromUtc is 3600, which gives -60.
  return -adessoSeNonValida(quando).toLocalTime().offsetFromUtc() / 60;
}

QString SuffissoFusoOrario(bool esteso, const QDateTime &quando) {
  const int scostamento = ScostamentoUTC(quando);
  if (scostamento == 0)
    return QStringLiteral("Z");
  // A negative result means local time is ahead of UTC, hence '+': -90 becomes "+01:30".
  const QString segno = scostamento < 0 ? QStringLiteral("+") : QStringLiteral("-");
  const int assoluto = scostamento < 0 ? -scostamento : scostamento;
  const QString formato = esteso ? QStringLiteral("%1%2:%3") : QStringLiteral("%1%2%3");
  return formato.arg(segno)
      .arg(assoluto / 60, 2, 10, QLatin1Char('0'))
      .arg(assoluto % 60, 2, 10, QLatin1Char('0'));
}

QString DataOraISO(bool esteso, bool conFuso, const QDateTime &x) {
  // The missing date prints as day zero, with the offset in force now.
  const QDateTime locale = x.isValid() ? x.toLocalTime() : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
  const QString testo = locale.toString(esteso ? QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")
                                               : QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
  if (!conFuso)
    return testo + QLatin1Char('Z');
  // An invalid x takes the suffix of the current instant, as SuffissoFusoOrario does for an
  // invalid value.
  return testo + SuffissoFusoOrario(esteso, x.isValid() ? locale : QDateTime());
}

QDateTime DataOraDaXml(const QString &testo, QString *errore) {
  QDateTime risultato;
  // Surrounding blanks are ignored; the error text quotes the input as given.
  if (leggiXml(testo.trimmed(), risultato)) {
    if (errore)
      errore->clear();
    return risultato;
  }
  if (errore)
    *errore = QStringLiteral("\"%1\" is not a valid XML date-time").arg(testo);
  return QDateTime();
}
