// Detailed FTP listings: LIST lines of Unix-style and Windows/DOS-style
// servers, and MLSD lines; the server's time texts (MDTM, MLSD "modify").
//
// Lines are parsed as bytes (read as Latin-1, one character per byte) so that
// each name keeps the bytes the server sent; only then is the name decoded
// for display (NomeDaServer). Blanks are only space and TAB: other bytes that
// Latin-1 calls blanks (0x85, 0xA0) are parts of UTF-8 names.
#include "ClientFTP.h"

#include "CodificaAnsi.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>
#include <QTimeZone>

namespace {

bool Blank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

struct Parola {
  qsizetype inizio;
  qsizetype fine;
  QString testo;
};

QList<Parola> Parole(const QString &riga) {
  QList<Parola> parole;
  qsizetype i = 0;
  const qsizetype n = riga.size();
  while (i < n) {
    while (i < n && Blank(riga.at(i)))
      ++i;
    if (i >= n)
      break;
    const qsizetype inizio = i;
    while (i < n && !Blank(riga.at(i)))
      ++i;
    parole.append({inizio, i, riga.mid(inizio, i - inizio)});
  }
  return parole;
}

int Mese(const QString &parola) {
  static const char *const mesi[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
  if (parola.size() != 3)
    return 0;
  const QString minuscolo = parola.toLower();
  for (int m = 0; m < 12; ++m)
    if (minuscolo == QLatin1String(mesi[m]))
      return m + 1;
  return 0;
}

bool Numero(const QString &testo, qint64 &valore) {
  bool ok = false;
  valore = testo.toLongLong(&ok);
  return ok && valore >= 0;
}

// A wall-clock time of this machine's zone. A time that the spring change
// skips (02:30 on the night the clocks go forward) is the instant that many
// minutes after the last midnight, never an invalid or a shifted-by-a-year date.
QDateTime OraLocale(const QDate &giorno, const QTime &tempo) {
  if (!giorno.isValid() || !tempo.isValid())
    return {};
  QDateTime data(giorno, tempo);
  if (data.isValid() && data.time() == tempo && data.date() == giorno)
    return data;
  const QDateTime mezzanotte = giorno.startOfDay();
  if (!mezzanotte.isValid())
    return {};
  return mezzanotte.addSecs(QTime(0, 0).secsTo(tempo));
}

struct DataLetta {
  QDateTime data;
  bool incerta = false;
  qsizetype dopo = 0; // index of the word after the date
};

// "Dec 12 15:15" (this year or the last: the date is at most a day ahead of
// now; a guess) or "Dec 12 2024"; also the ISO form "2024-12-12 15:15".
bool DataUnix(const QList<Parola> &parole, qsizetype i, const QDateTime &adesso, DataLetta &letta) {
  static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
  static const QRegularExpression ora(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
  if (i + 1 < parole.size() && parole[i].testo.size() == 10) {
    const auto mIso = iso.match(parole[i].testo);
    const auto mOra = parole[i + 1].testo.size() <= 8 ? ora.match(parole[i + 1].testo) : QRegularExpressionMatch();
    if (mIso.hasMatch() && mOra.hasMatch()) {
      const QDate giorno(mIso.captured(1).toInt(), mIso.captured(2).toInt(), mIso.captured(3).toInt());
      const QTime tempo(mOra.captured(1).toInt(), mOra.captured(2).toInt(), mOra.captured(3).toInt());
      letta.data = OraLocale(giorno, tempo);
      if (!letta.data.isValid())
        return false;
      letta.dopo = i + 2;
      return true;
    }
  }
  if (i + 2 >= parole.size())
    return false;
  const int mese = Mese(parole[i].testo);
  bool ok = false;
  const int giorno = parole[i + 1].testo.size() <= 2 ? parole[i + 1].testo.toInt(&ok) : 0;
  if (mese == 0 || !ok || giorno < 1 || giorno > 31)
    return false;
  const QString &terzo = parole[i + 2].testo;
  const auto mOra = terzo.size() <= 8 ? ora.match(terzo) : QRegularExpressionMatch();
  if (mOra.hasMatch()) {
    const QTime tempo(mOra.captured(1).toInt(), mOra.captured(2).toInt(), mOra.captured(3).toInt());
    if (!tempo.isValid())
      return false;
    // The year is a guess: this year, unless that puts the date more than a
    // day ahead of now (clocks of server and client may differ by hours).
    const QDate oggi = adesso.toLocalTime().date();
    QDateTime candidata = OraLocale(QDate(oggi.year(), mese, giorno), tempo);
    if (!candidata.isValid() || candidata > adesso.addDays(1))
      candidata = OraLocale(QDate(oggi.year() - 1, mese, giorno), tempo);
    if (!candidata.isValid())
      return false;
    letta.data = candidata;
    letta.incerta = true;
  } else {
    if (terzo.size() != 4)
      return false;
    const int anno = terzo.toInt(&ok);
    if (!ok)
      return false;
    letta.data = OraLocale(QDate(anno, mese, giorno), QTime(0, 0));
    if (!letta.data.isValid())
      return false;
  }
  letta.dopo = i + 3;
  return true;
}

// -rw-r--r--   1 owner group   1234 Dec 12 15:15 name
// drwxr-xr-x   2 owner group   4096 Jan  5  2024 folder
// lrwxrwxrwx   1 owner group      7 Jan  5  2024 link -> target
// (the group, or owner and group, may be missing). The name starts one blank
// after the date, so names with leading blanks keep them.
bool RigaUnix(const QString &riga, const QDateTime &adesso, VoceElencoFTP &voce) {
  static const QRegularExpression permessi(QStringLiteral("^[-dlbcpsDn][-rwxsStTlL+.@]{9}"));
  if (!permessi.match(riga).hasMatch())
    return false;
  const QList<Parola> parole = Parole(riga);
  for (qsizetype i = 2; i < parole.size(); ++i) {
    qint64 dimensione = -1;
    if (!Numero(parole[i - 1].testo, dimensione))
      continue;
    DataLetta letta;
    if (!DataUnix(parole, i, adesso, letta) || letta.dopo >= parole.size())
      continue;
    QString nome = riga.mid(parole[letta.dopo - 1].fine + 1);
    const QChar tipo = riga.at(0);
    if (tipo == QLatin1Char('l')) {
      const qsizetype freccia = nome.indexOf(QLatin1String(" -> "));
      if (freccia > 0)
        nome = nome.left(freccia);
    }
    voce.NomeServer = nome.toLatin1();
    voce.Dimensione = dimensione;
    voce.DataModifica = letta.data;
    voce.DataIncerta = letta.incerta;
    voce.TipoVoce = tipo == QLatin1Char('d') || tipo == QLatin1Char('D') ? VoceElencoFTP::Tipo::Cartella
                    : tipo == QLatin1Char('-')                           ? VoceElencoFTP::Tipo::File
                                                                         : VoceElencoFTP::Tipo::Altro;
    return true;
  }
  return false;
}

// 12-12-26  03:15PM       <DIR>          folder
// 12-12-2026  15:15                 1234 name with blanks.txt
// Possessive blanks keep the match linear on long runs of blanks.
bool RigaDos(const QString &riga, VoceElencoFTP &voce) {
  static const QRegularExpression dos(QStringLiteral(
      "^[ \\t]*+(\\d{1,2})[-/.](\\d{1,2})[-/.](\\d{4}|\\d{2})[ \\t]++(\\d{1,2}):(\\d{2})(?::(\\d{2}))?"
      "(?:[ \\t]*+([AaPp][Mm]))?[ \\t]++(<DIR>|\\d{1,19}+)[ \\t]++([^ \\t].*)$"));
  const auto m = dos.match(riga);
  if (!m.hasMatch())
    return false;
  int anno = m.captured(3).toInt();
  if (m.captured(3).size() == 2)
    anno += anno < 70 ? 2000 : 1900;
  int ore = m.captured(4).toInt();
  const QString ampm = m.captured(7).toUpper();
  if (!ampm.isEmpty()) {
    if (ore < 1 || ore > 12)
      return false;
    if (ampm == QLatin1String("AM") && ore == 12)
      ore = 0;
    else if (ampm == QLatin1String("PM") && ore != 12)
      ore += 12;
  }
  const QDate giorno(anno, m.captured(1).toInt(), m.captured(2).toInt());
  const QTime tempo(ore, m.captured(5).toInt(), m.captured(6).toInt());
  voce.DataModifica = OraLocale(giorno, tempo);
  if (!voce.DataModifica.isValid())
    return false;
  voce.NomeServer = m.captured(9).toLatin1();
  if (m.captured(8) == QLatin1String("<DIR>")) {
    voce.TipoVoce = VoceElencoFTP::Tipo::Cartella;
    voce.Dimensione = -1;
  } else {
    voce.TipoVoce = VoceElencoFTP::Tipo::File;
    voce.Dimensione = m.captured(8).toLongLong();
  }
  return true;
}

// The lines of a listing, one character per byte; longer lines than any
// real entry are skipped (they bound the work a server can cause).
QList<QString> Righe(const QByteArray &testo) {
  QList<QString> righe;
  qsizetype inizio = 0;
  while (inizio < testo.size()) {
    qsizetype fine = testo.indexOf('\n', inizio);
    if (fine < 0)
      fine = testo.size();
    qsizetype n = fine - inizio;
    while (n > 0 && testo.at(inizio + n - 1) == '\r')
      --n;
    if (n > 0 && n <= kLunghezzaMassimaRigaElenco) {
      const QByteArray riga = testo.mid(inizio, n);
      if (!riga.trimmed().isEmpty())
        righe.append(QString::fromLatin1(riga));
    }
    inizio = fine + 1;
  }
  return righe;
}

// Finishes an entry: its display name; false for entries that are no
// entries ("." and "..", no name).
bool Completa(VoceElencoFTP &voce) {
  if (voce.NomeServer.isEmpty() || voce.NomeServer == "." || voce.NomeServer == "..")
    return false;
  voce.Nome = NomeDaServer(voce.NomeServer);
  return true;
}

} // namespace

QString NomeDaServer(const QByteArray &byte) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString testo = utf8.decode(byte);
  if (!utf8.hasError())
    return testo;
  return DecodificaAnsi(byte);
}

QDateTime DataOraFTP(const QString &testo) {
  // YYYYMMDDHHMMSS[.sss], UTC (RFC 3659).
  static const QRegularExpression forma(
      QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(?:\\.(\\d{1,9}))?$"));
  const auto m = forma.match(testo.trimmed());
  if (!m.hasMatch())
    return {};
  const QDate giorno(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const int ms = m.captured(7).isEmpty() ? 0 : (m.captured(7) + QStringLiteral("00")).left(3).toInt();
  const QTime tempo(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
  if (!giorno.isValid() || !tempo.isValid())
    return {};
  return QDateTime(giorno, tempo, QTimeZone::utc()).toLocalTime();
}

QList<VoceElencoFTP> AnalizzaElencoDettagliato(const QByteArray &testo, const QDateTime &adesso) {
  QList<VoceElencoFTP> voci;
  for (const QString &riga : Righe(testo)) {
    VoceElencoFTP voce;
    if ((RigaUnix(riga, adesso, voce) || RigaDos(riga, voce)) && Completa(voce))
      voci.append(voce);
  }
  return voci;
}

// type=file;size=1234;modify=20261212151500; name
// The facts end at the first blank; the name is everything after it, exactly.
QList<VoceElencoFTP> AnalizzaElencoMLSD(const QByteArray &testo) {
  QList<VoceElencoFTP> voci;
  for (const QString &riga : Righe(testo)) {
    const qsizetype spazio = riga.indexOf(QLatin1Char(' '));
    if (spazio <= 0 || riga.at(spazio - 1) != QLatin1Char(';'))
      continue;
    VoceElencoFTP voce;
    voce.NomeServer = riga.mid(spazio + 1).toLatin1();
    QString tipo;
    for (const QString &fatto : riga.left(spazio).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString chiave = fatto.section(QLatin1Char('='), 0, 0).toLower();
      const QString valore = fatto.section(QLatin1Char('='), 1);
      if (chiave == QLatin1String("type"))
        tipo = valore.toLower();
      else if (chiave == QLatin1String("size") || chiave == QLatin1String("sizd")) {
        bool ok = false;
        const qint64 n = valore.toLongLong(&ok);
        if (ok && n >= 0)
          voce.Dimensione = n;
      } else if (chiave == QLatin1String("modify"))
        voce.DataModifica = DataOraFTP(valore);
    }
    if (tipo == QLatin1String("cdir") || tipo == QLatin1String("pdir") || !Completa(voce))
      continue;
    voce.TipoVoce = tipo == QLatin1String("dir")    ? VoceElencoFTP::Tipo::Cartella
                    : tipo == QLatin1String("file") ? VoceElencoFTP::Tipo::File
                                                    : VoceElencoFTP::Tipo::Altro;
    voci.append(voce);
  }
  return voci;
}
