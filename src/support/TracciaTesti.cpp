// The text builders of log lines: FormatSicuro, TempoImpiegato, the window-log stamp.
#include "Traccia.h"

#include "Piattaforma.h"
#include "Traduzione.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>

namespace {

// Thrown by formatta for every bad directive, missing argument or wrong argument type;
// FormatSicuro catches it and returns the fallback text instead.
struct ErroreFormato {};

bool intero(const QVariant &v) {
  switch (v.metaType().id()) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::SChar:
  case QMetaType::UChar:
    return true;
  default:
    return false;
  }
}

bool senzaSegno(const QVariant &v) {
  switch (v.metaType().id()) {
  case QMetaType::UInt:
  case QMetaType::ULongLong:
  case QMetaType::ULong:
  case QMetaType::UShort:
  case QMetaType::UChar:
    return true;
  default:
    return false;
  }
}

bool reale(const QVariant &v) {
  const int id = v.metaType().id();
  return id == QMetaType::Double || id == QMetaType::Float;
}

bool testo(const QVariant &v) {
  const int id = v.metaType().id();
  return id == QMetaType::QString || id == QMetaType::QChar || id == QMetaType::Char ||
         id == QMetaType::QByteArray;
}

// Unsigned value of an integer argument, as 32 bits for the 32-bit types.
quint64 comeSenzaSegno(const QVariant &v) {
  // Long and ULong are read as 64 bits here; the other integer types are cut to 32 bits, so an Int
  // of -1 gives 4294967295 for %u and FFFFFFFF for %x.
  const int id = v.metaType().id();
  if (id == QMetaType::LongLong || id == QMetaType::ULongLong || id == QMetaType::Long ||
      id == QMetaType::ULong)
    return v.toULongLong();
  return static_cast<quint32>(v.toLongLong());
}

// Left-pads the digits with zeros up to `precisione` before adding the sign, so precision counts
// digits only: "42", 5, negative gives "-00042".
QString conCifreMinime(QString cifre, int precisione, bool negativo) {
  if (precisione > 0 && cifre.size() < precisione)
    cifre = QString(precisione - cifre.size(), QLatin1Char('0')) + cifre;
  return negativo ? QLatin1Char('-') + cifre : cifre;
}

// Builds d.ddd with `precisione` significant digits (15 when out of 1..18) and a signed exponent
// of at least three digits: 12345.0 with precision 3 gives mantissa 1.2345, then "1.23E+004".
QString esponenziale(double valore, int precisione, const QLocale &locale) {
  if (precisione <= 0 || precisione > 18)
    precisione = 15;
  if (!std::isfinite(valore))
    return locale.toString(valore);
  int esponente = 0;
  double mantissa = std::fabs(valore);
  if (mantissa != 0.0) {
    esponente = static_cast<int>(std::floor(std::log10(mantissa)));
    mantissa /= std::pow(10.0, esponente);
    // Rounding may carry into a new digit (9.99.. -> 10.0).
    const QString prova = QString::number(mantissa, 'f', precisione - 1);
    // Example: 9.996 with precision 3 formats as "10.00", so the mantissa becomes 0.9996 and the
    // exponent rises by one, giving "1.00E+001".
    if (prova.startsWith(QLatin1String("10"))) {
      mantissa /= 10.0;
      ++esponente;
    }
  }
  QString cifre = QString::number(mantissa, 'f', precisione - 1);
  // QString::number always writes "." and no grouping, so only the decimal point is localised.
  cifre.replace(QLatin1Char('.'), locale.decimalPoint());
  const QString exp = QString::number(std::abs(esponente)).rightJustified(3, QLatin1Char('0'));
  return (valore < 0 ? QStringLiteral("-") : QString()) + cifre + QLatin1Char('E') +
         (esponente < 0 ? QLatin1Char('-') : QLatin1Char('+')) + exp;
}

// Works on a copy so the caller's locale keeps its own number options.
QString senzaRaggruppamento(const QLocale &locale, double valore, char formato, int precisione) {
  QLocale l = locale;
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  return l.toString(valore, formato, precisione);
}

// Directives read %[index:][-][width][.precision]type, and "%%" gives "%". Each directive takes
// the argument at `indice` and advances it, and an explicit index also moves where later
// directives read: "%1:s %s" with "a", "b", "c" gives "b c".
QString formatta(const QString &modello, const QVariantList &argomenti) {
  const QLocale locale;
  QString risultato;
  qsizetype indice = 0;
  qsizetype i = 0;
  const qsizetype n = modello.size();

  // Returns false when no number is there. A "*" takes the next argument, which must be an
  // integer. Literal numbers above 100000 throw, which stops overflow and huge padding.
  const auto leggiNumero = [&](int &numero) -> bool {
    if (i < n && modello.at(i) == QLatin1Char('*')) {
      if (indice >= argomenti.size() || !intero(argomenti.at(indice)))
        throw ErroreFormato{};
      numero = argomenti.at(indice++).toInt();
      ++i;
      return true;
    }
    if (i >= n || !modello.at(i).isDigit())
      return false;
    numero = 0;
    while (i < n && modello.at(i).isDigit()) {
      numero = numero * 10 + modello.at(i).digitValue();
      if (numero > 100000)
        throw ErroreFormato{};
      ++i;
    }
    return true;
  };

  while (i < n) {
    const QChar c = modello.at(i++);
    if (c != QLatin1Char('%')) {
      risultato += c;
      continue;
    }
    if (i >= n)
      throw ErroreFormato{};
    if (modello.at(i) == QLatin1Char('%')) {
      risultato += QLatin1Char('%');
      ++i;
      continue;
    }
    int numero = -1;
    // A number followed by ":" was the argument index, so the width is read again after it.
    if (leggiNumero(numero) && i < n && modello.at(i) == QLatin1Char(':')) {
      indice = numero;
      ++i;
      numero = -1;
      leggiNumero(numero);
    }
    bool sinistra = false;
    // "-" is taken only when no width came before it: "%-5s" pads on the right, while in "%5-s"
    // the "-" is read as the type and throws.
    if (numero < 0 && i < n && modello.at(i) == QLatin1Char('-')) {
      sinistra = true;
      ++i;
      leggiNumero(numero);
    }
    const int larghezza = numero;
    int precisione = -1;
    if (i < n && modello.at(i) == QLatin1Char('.')) {
      ++i;
      if (!leggiNumero(precisione))
        throw ErroreFormato{};
    }
    if (i >= n)
      throw ErroreFormato{};
    // The type letter is case-insensitive: "%D" acts as "%d".
    const QChar tipo = modello.at(i++).toLower();
    // `indice` can be negative when it comes from a negative "*" argument before ":", so it is
    // checked before the argument is read.
    if (indice < 0 || indice >= argomenti.size())
      throw ErroreFormato{};
    const QVariant &arg = argomenti.at(indice++);

    QString pezzo;
    switch (tipo.unicode()) {
    case 'd': {
      if (!intero(arg))
        throw ErroreFormato{};
      if (senzaSegno(arg)) {
        pezzo = conCifreMinime(QString::number(arg.toULongLong()), precisione, false);
      } else {
        const qlonglong v = arg.toLongLong();
        // Negating in unsigned arithmetic gives LLONG_MIN its magnitude, 9223372036854775808,
        // without signed overflow.
        const quint64 assoluto = v < 0 ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v);
        pezzo = conCifreMinime(QString::number(assoluto), precisione, v < 0);
      }
      break;
    }
    case 'u':
      if (!intero(arg))
        throw ErroreFormato{};
      pezzo = conCifreMinime(QString::number(comeSenzaSegno(arg)), precisione, false);
      break;
    case 'x':
      if (!intero(arg))
        throw ErroreFormato{};
      pezzo = conCifreMinime(QString::number(comeSenzaSegno(arg), 16).toUpper(), precisione, false);
      break;
    case 'f':
      if (!reale(arg))
        throw ErroreFormato{};
      // %f omits group separators while %n keeps them; %f, %n and %m default to two decimals.
      pezzo = senzaRaggruppamento(locale, arg.toDouble(), 'f', precisione < 0 ? 2 : precisione);
      break;
    case 'n':
      if (!reale(arg))
        throw ErroreFormato{};
      pezzo = locale.toString(arg.toDouble(), 'f', precisione < 0 ? 2 : precisione);
      break;
    case 'm':
      if (!reale(arg))
        throw ErroreFormato{};
      pezzo = locale.toCurrencyString(arg.toDouble(), QString(), precisione < 0 ? 2 : precisione);
      break;
    case 'e':
      if (!reale(arg))
        throw ErroreFormato{};
      pezzo = esponenziale(arg.toDouble(), precisione, locale);
      break;
    case 'g':
      if (!reale(arg))
        throw ErroreFormato{};
      // %g uses 15 significant digits when the precision is missing or zero.
      pezzo = senzaRaggruppamento(locale, arg.toDouble(), 'g', precisione <= 0 ? 15 : precisione);
      break;
    case 'p':
      if (arg.metaType().id() != QMetaType::VoidStar)
        throw ErroreFormato{};
      // Pointers print as zero-padded upper-case hex, two digits per byte: 16 digits where
      // pointers are 8 bytes.
      pezzo = QStringLiteral("%1")
                  .arg(reinterpret_cast<quintptr>(arg.value<void *>()), int(sizeof(void *) * 2), 16,
                       QLatin1Char('0'))
                  .toUpper();
      break;
    case 's':
      if (!testo(arg))
        throw ErroreFormato{};
      pezzo = arg.metaType().id() == QMetaType::QByteArray ? QString::fromUtf8(arg.toByteArray())
                                                           : arg.toString();
      // For %s the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
      if (precisione >= 0 && pezzo.size() > precisione)
        pezzo.truncate(precisione);
      break;
    default:
      throw ErroreFormato{};
    }
    // Width only pads with spaces and never cuts a longer piece.
    if (larghezza > pezzo.size())
      pezzo = sinistra ? pezzo.leftJustified(larghezza) : pezzo.rightJustified(larghezza);
    risultato += pezzo;
  }
  return risultato;
}

QString dueCifre(qint64 valore) { return QString::number(valore).rightJustified(2, QLatin1Char('0')); }

} // namespace

// On any exception the template comes back with each "%s" replaced by a space; every other
// directive stays as written.
QString FormatSicuro(const QString &modello, const QVariantList &argomenti) {
  try {
    return formatta(modello, argomenti);
  } catch (...) {
    QString ripiego = modello;
    return ripiego.replace(QStringLiteral("%s"), QStringLiteral(" "));
  }
}

// Elapsed time from `inizio` to now, as days and then h, m, s and ms with translated units.
// 3723004 ms gives "01h 02m 03s 004ms " when no catalogue is loaded.
QString TempoImpiegato(const QString &prefisso, const QDateTime &inizio) {
  QString risultato = prefisso;
  if (!risultato.isEmpty() && !risultato.endsWith(QLatin1Char(' ')))
    risultato += QLatin1Char(' ');

  const QDateTime zero = Piattaforma::DataOraZero();
  // An invalid start is measured from the platform's zero date-time and is flagged by the warning
  // below.
  const QDateTime partenza = inizio.isValid() ? inizio : zero;
  const qint64 trascorso = partenza.msecsTo(Piattaforma::Adesso());
  constexpr qint64 msGiorno = 86400000;
  // Days keep the sign, the remainder is absolute: -90000000 ms gives -1 day and 3600000 ms, shown
  // as "-1gg 01h 00m 00s 000ms ".
  const qint64 giorni = trascorso / msGiorno;
  const qint64 resto = std::llabs(trascorso % msGiorno);

  bool scritto = false;
  if (giorni != 0) {
    risultato += QString::number(giorni) + Traduci(QStringLiteral("gg")) + QLatin1Char(' ');
    scritto = true;
  }
  const struct {
    QString cifre;
    QString unita;
  } parti[] = {
      {dueCifre(resto / 3600000), Traduci(QStringLiteral("h"))},
      {dueCifre(resto / 60000 % 60), Traduci(QStringLiteral("m"))},
      {dueCifre(resto / 1000 % 60), Traduci(QStringLiteral("s"))},
      {QString::number(resto % 1000).rightJustified(3, QLatin1Char('0')), Traduci(QStringLiteral("ms"))},
  };
  for (const auto &parte : parti) {
    // Leading all-zero parts are skipped. Once any part is written, every later one is shown,
    // zeros included.
    const bool zeri = parte.cifre.count(QLatin1Char('0')) == parte.cifre.size();
    if (!zeri || scritto) {
      risultato += parte.cifre + parte.unita + QLatin1Char(' ');
      scritto = true;
    }
  }
  // Reached only when the elapsed time is exactly zero days and zero milliseconds.
  if (!scritto)
    risultato += Traduci(QStringLiteral("zero"));

  // A start that is invalid, or not after the zero date-time, is probably wrong, so the start used
  // is appended in the short date and long time formats.
  if (!inizio.isValid() || inizio <= zero) {
    const QLocale locale;
    const QString quando = locale.toString(partenza, Piattaforma::FormatoDataBreve() + QLatin1Char(' ') +
                                                         Piattaforma::FormatoOraLungo());
    risultato +=
        QStringLiteral("   ") +
        FormatSicuro(Traduci(QStringLiteral("(ora di inizio \"%s\" probabilmente errata!)")), {quando});
  }
  return risultato;
}

// The `timbro` bits choose the stamp: TimbroData gives "dd-MMM" and TimbroOra appends a space and
// the long time format. Empty text gives an empty line with no stamp, and two spaces separate the
// stamp from the text.
QString ComponiRigaLog(const QString &testo, int timbro, const QDateTime &quando) {
  if (testo.isEmpty())
    return QString();
  QString formato;
  if (timbro & TimbroData)
    formato = QStringLiteral("dd-MMM");
  if (timbro & TimbroOra)
    formato += QLatin1Char(' ') + Piattaforma::FormatoOraLungo();
  if (formato.isEmpty())
    return testo;
  return QLocale().toString(quando, formato) + QStringLiteral("  ") + testo;
}

QString ComponiRigaLog(const QString &testo, int timbro) {
  return ComponiRigaLog(testo, timbro, Piattaforma::Adesso());
}
