/*
 * Text helpers on QString whose only other dependency is QLocale. The path functions share
 * ultimoSeparatore, and TestoVuoto asks the locale for its date separator on every call. Both
 * integer readers go through converti, which first tries a strict signed decimal read of the whole
 * text, then retries on the text stripped to digits and signs, and otherwise gives 0.
 */
#include "TestoUtils.h"

#include <QLocale>

#include <limits>

namespace {

// The locale's date separator: the first character of the short date format
// that is not part of a field.
QChar separatoreData() {
  // For "dd/MM/yyyy" the answer is '/', for "dd.MM.yy" it is '.'; a format made only of letters
  // gives '/'.
  const QString formato = QLocale().dateFormat(QLocale::ShortFormat);
  for (const QChar c : formato) {
    if (!c.isLetter() && c != QLatin1Char('\''))
      return c;
  }
  return QLatin1Char('/');
}

bool iniziaLaConversione(QChar c) {
  return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('E') ||
         c == QLatin1Char('e');
}

// Decimal text with an optional sign, nothing else; false on any other
// character or when the value leaves the range [minimo, massimo].
bool convertiDecimale(const QString &testo, qint64 minimo, qint64 massimo, qint64 &valore) {
  qsizetype i = 0;
  bool negativo = false;
  if (i < testo.size() && (testo[i] == QLatin1Char('+') || testo[i] == QLatin1Char('-'))) {
    negativo = testo[i] == QLatin1Char('-');
    ++i;
  }
  // A lone sign, like an empty text, is refused.
  if (i >= testo.size())
    return false;
  // Accumulate as a negative number so that the minimum fits.
  qint64 accumulo = 0;
  // The limit is kept negative. For int, "2147483648" is refused because -2147483648 passes the
  // limite of -2147483647, while "-2147483648" is accepted with limite equal to the minimum.
  const qint64 limite = negativo ? minimo : -massimo;
  for (; i < testo.size(); ++i) {
    const char16_t u = testo[i].unicode();
    if (u < u'0' || u > u'9')
      return false;
    const int cifra = u - u'0';
    // Tested before multiplying so that accumulo * 10 - cifra cannot overflow. C++ division
    // truncates toward zero, which rounds these negative quotients up and keeps the bound exact.
    if (accumulo < (limite + cifra) / 10)
      return false;
    accumulo = accumulo * 10 - cifra;
    if (accumulo < limite)
      return false;
  }
  valore = negativo ? accumulo : -accumulo;
  return true;
}

qint64 converti(const QString &testo, qint64 minimo, qint64 massimo) {
  if (testo.isEmpty() || testo == QLatin1String("0"))
    return 0;
  qint64 valore = 0;
  // E and e only let the first attempt run: convertiDecimale rejects letters, so "E12" falls
  // through to the stripped read and gives 12.
  if (iniziaLaConversione(testo.front()) && convertiDecimale(testo, minimo, massimo, valore))
    return valore;
  // Stripping turns "1.234" into 1234 and "1,5" into 15, while "12-3" stays unconvertible and
  // gives 0, as does text with no digits.
  QString ripulito;
  for (const QChar c : testo) {
    if ((c.unicode() >= u'0' && c.unicode() <= u'9') || c == QLatin1Char('+') || c == QLatin1Char('-'))
      ripulito.append(c);
  }
  if (convertiDecimale(ripulito, minimo, massimo, valore))
    return valore;
  return 0;
}

qsizetype ultimoSeparatore(const QString &percorso) {
  for (qsizetype i = percorso.size() - 1; i >= 0; --i) {
    const QChar c = percorso[i];
    // The colon counts so that a drive prefix splits: "C:file" gives the name "file".
    if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('/'))
      return i;
  }
  return -1;
}

} // namespace

bool IniziaCon(const QString &testo, const QString &prefisso) {
  return prefisso.isEmpty() || testo.startsWith(prefisso, Qt::CaseInsensitive);
}

bool FinisceCon(const QString &testo, const QString &suffisso) {
  return suffisso.isEmpty() || testo.endsWith(suffisso, Qt::CaseInsensitive);
}

bool TestoVuoto(const QString &testo) {
  if (testo.isEmpty())
    return true;
  const QChar sep = separatoreData();
  const QChar primo = testo.front();
  // Fast rejection on the first character. '_' is allowed only after it, so "_" alone is not
  // empty.
  if (primo != QLatin1Char(' ') && primo != QLatin1Char('0') && primo != QChar(0x00B6) &&
      primo != QChar(0x00FE) && primo != sep)
    return false;
  for (const QChar c : testo) {
    if (c != QLatin1Char(' ') && c != QLatin1Char('0') && c != sep && c != QChar(0x00B6) &&
        c != QLatin1Char('_') && c != QChar(0x00FE))
      return false;
  }
  return true;
}

QString PrimoNonVuoto(const QString &a, const QString &b) {
  if (!TestoVuoto(a))
    return a;
  if (!TestoVuoto(b))
    return b;
  return QString();
}

QString NomeDaPercorso(const QString &percorso) { return percorso.mid(ultimoSeparatore(percorso) + 1); }

QString CartellaDaPercorso(const QString &percorso, bool mantieni) {
  const qsizetype i = ultimoSeparatore(percorso);
  if (i < 0)
    return QString();
  // For "C:\a\b.txt", mantieni gives "C:\a\" and otherwise "C:\a".
  return percorso.left(mantieni ? i + 1 : i);
}

QString PrimaDelCarattere(const QString &testo, QChar c) {
  const qsizetype i = testo.indexOf(c);
  return i < 0 ? QString() : testo.left(i);
}

QString DopoIlCarattere(const QString &testo, QChar c) {
  const qsizetype i = testo.indexOf(c);
  return i < 0 ? QString() : testo.mid(i + 1);
}

QString TogliCaratteri(const QString &testo, const QString &insieme) {
  QString risultato;
  risultato.reserve(testo.size());
  for (const QChar c : testo) {
    if (!insieme.contains(c))
      risultato.append(c);
  }
  return risultato;
}

QString SostituisciCaratteri(const QString &testo, const QString &insieme, QChar c) {
  QString risultato = testo;
  for (QChar &x : risultato) {
    if (insieme.contains(x))
      x = c;
  }
  return risultato;
}

bool SoloEsadecimale(const QString &testo) {
  if (testo.isEmpty())
    return false;
  for (const QChar c : testo) {
    const char16_t u = c.unicode();
    if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f')))
      return false;
  }
  return true;
}

QString TraVirgolette(const QString &testo) {
  QString interno = testo;
  interno.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + interno + QLatin1Char('"');
}

QString SiNo(bool flag) { return flag ? QStringLiteral("S") : QStringLiteral("N"); }

int ConvertiIntero(const QString &testo) {
  // The range passed to converti keeps the value inside int, so the cast never truncates.
  return static_cast<int>(converti(testo, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 ConvertiIntero64(const QString &testo) {
  return converti(testo, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}
