// The client's text rules: reply XML, HTTP and ISO 8601 dates, address and
// query encoding.
#include "WebDAVInterno.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <QUrl>
#include <QXmlStreamReader>

#include <cmath>

namespace webdav {

// Returns the first child with that name. Names are local names, so a prefixed "D:href" is matched
// as "href".
const ElementoXml *ElementoXml::Figlio(const QString &nome) const {
  for (const ElementoXml &f : Figli)
    if (f.Nome == nome)
      return &f;
  return nullptr;
}

bool LeggiXml(const QByteArray &xml, ElementoXml &radice) {
  // Builds a tree of element names and text only; attributes and namespaces are not kept.
  constexpr int kProfonditaMassima = 64;
  QXmlStreamReader lettore(xml);
  // pila points into the tree. Only the top element's Figli grows, and its earlier siblings are
  // already popped, so a reallocation never leaves a stacked pointer dangling.
  std::vector<ElementoXml *> pila;
  bool trovata = false;
  while (!lettore.atEnd()) {
    switch (lettore.readNext()) {
    case QXmlStreamReader::StartElement: {
      if (pila.empty()) {
        // A second top-level element makes the document invalid.
        if (trovata)
          return false;
        trovata = true;
        radice = ElementoXml{};
        radice.Nome = lettore.name().toString();
        pila.push_back(&radice);
      } else {
        // Nesting deeper than 64 elements fails the parse instead of growing without bound.
        if (pila.size() >= kProfonditaMassima)
          return false;
        ElementoXml &figlio = pila.back()->Figli.emplace_back();
        figlio.Nome = lettore.name().toString();
        pila.push_back(&figlio);
      }
      break;
    }
    case QXmlStreamReader::EndElement:
      if (!pila.empty())
        pila.pop_back();
      break;
    case QXmlStreamReader::Characters:
      // Text from several Characters events, including whitespace between children, is appended to
      // the open element.
      if (!pila.empty())
        pila.back()->Testo += lettore.text();
      break;
    default:
      break;
    }
  }
  // Returns false on a reader error or when no element was found, as with an empty body.
  return !lettore.hasError() && trovata;
}

// ---------------------------------------------------------------- dates

namespace {

const QStringList kMesi{"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const QStringList kGiorni{"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

// Only the first three letters are compared, so "September" and "Sep" both give 9. Fewer than
// three letters, or no match, gives 0.
int Mese(const QString &testo) {
  const QString t = testo.trimmed().toUpper();
  if (t.size() < 3)
    return 0;
  for (int i = 0; i < kMesi.size(); ++i)
    if (t.startsWith(kMesi.at(i)))
      return i + 1;
  return 0;
}

// Only ASCII digits are accepted, at most nine, so toInt cannot overflow. Empty or signed text is
// rejected.
bool Numero(const QString &testo, int &valore) {
  if (testo.isEmpty() || testo.size() > 9)
    return false;
  for (const QChar c : testo)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return false;
  valore = testo.toInt();
  return true;
}

// hh:mm[:ss] (or with "."), an AM/PM attached or in `dopo`.
bool LeggiOra(QString testo, const QString &dopo, QTime &ora) {
  // "12:30 AM" gives 00:30 and "1:05pm" gives 13:05. dopo is read only when the text has no AM/PM
  // of its own. An hour of 13 with PM stays 13, and values such as 25:00 fail through QTime.
  testo = testo.trimmed().toUpper();
  int meridiano = 0;
  const auto suffisso = [&](const QString &s) {
    if (s.endsWith(QLatin1String("AM")))
      meridiano = 1;
    else if (s.endsWith(QLatin1String("PM")))
      meridiano = 2;
  };
  suffisso(testo);
  if (meridiano != 0)
    testo.chop(2);
  else
    suffisso(dopo.trimmed().toUpper());
  testo.replace(QLatin1Char('.'), QLatin1Char(':'));
  const QStringList parti = testo.split(QLatin1Char(':'));
  if (parti.size() < 2 || parti.size() > 3)
    return false;
  int h = 0, m = 0, s = 0;
  if (!Numero(parti.at(0), h) || !Numero(parti.at(1), m) || (parti.size() == 3 && !Numero(parti.at(2), s)))
    return false;
  if (meridiano == 1 && h == 12)
    h = 0;
  else if (meridiano == 2 && h < 12)
    h += 12;
  ora = QTime(h, m, s);
  return ora.isValid();
}

} // namespace

QDateTime ParseInternetDate(const QString &testo) {
  QString t = testo.trimmed();
  // A leading day name, with the comma after it.
  if (t.size() >= 3 && kGiorni.contains(t.left(3).toUpper())) {
    // Whole letters and then one comma are skipped, so "Sun," and "Sunday," are both removed.
    qsizetype i = 0;
    while (i < t.size() && t.at(i).isLetter())
      ++i;
    if (i < t.size() && t.at(i) == QLatin1Char(','))
      ++i;
    t = t.mid(i).trimmed();
  }
  const qsizetype trattino = t.indexOf(QLatin1Char('-'));
  qsizetype spazio = t.indexOf(QLatin1Char(' '));
  if (spazio < 0)
    spazio = t.size();
  QStringList campi;
  // A dash before the first space marks the dd-Mon-yy form. That first word splits on dashes into
  // day, month and year, and the rest splits on spaces into the time and zone.
  if (trattino > 0 && trattino < spazio) {
    campi = t.left(spazio).split(QLatin1Char('-'));
    campi += t.mid(spazio).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  } else {
    campi = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  }
  if (campi.size() < 3)
    return {};
  // Day and month may come in either order, "dd Mon" or "Mon dd".
  int giorno = 0, mese = Mese(campi.at(0));
  if (mese != 0) {
    if (!Numero(campi.at(1), giorno))
      return {};
  } else {
    mese = Mese(campi.at(1));
    if (mese == 0 || !Numero(campi.at(0), giorno))
      return {};
  }
  QString testoAnno, testoOra, dopoOra;
  int anno = 0;
  // A numeric third field is the year, followed by the time. The zone name after the time is
  // passed as dopo and matters only if it is AM or PM.
  if (Numero(campi.at(2), anno)) {
    testoAnno = campi.at(2);
    testoOra = campi.value(3);
    dopoOra = campi.value(4);
  } else {
    // asctime: the time, then the year.
    testoOra = campi.at(2);
    int k = 3;
    if (campi.value(k).toUpper() == QLatin1String("AM") || campi.value(k).toUpper() == QLatin1String("PM"))
      dopoOra = campi.value(k++);
    testoAnno = campi.value(k);
    if (!Numero(testoAnno, anno))
      return {};
  }
  // Two digits map 49 to 2049 and 50 to 1950; three digits add 1900.
  if (testoAnno.size() == 2)
    anno += anno < 50 ? 2000 : 1900;
  else if (testoAnno.size() == 3)
    anno += 1900;
  const QDate data(anno, mese, giorno);
  if (!data.isValid())
    return {};
  QTime ora(0, 0, 0);
  if (!testoOra.isEmpty() && !LeggiOra(testoOra, dopoOra, ora))
    return {};
  // The result is always UTC; no zone or offset field is applied.
  return QDateTime(data, ora, QTimeZone::utc());
}

namespace {

// Day 0 of the serial day numbers built by GiorniDaDataOra and read back by DataDaGiorni.
const QDate kGiornoZero(1899, 12, 30);

// Whole days since kGiornoZero plus the time as a fraction of a day, so noon adds 0.5.
double GiorniDaDataOra(const QDate &d, const QTime &t) {
  return static_cast<double>(kGiornoZero.daysTo(d)) + t.msecsSinceStartOfDay() / 86400000.0;
}

[[noreturn]] void DataNonValida(const QString &testo) {
  throw ErroreWebDAV(QStringLiteral("'%1' is not a valid date and time").arg(testo));
}

// Needs exactly quante digits starting at da; a shorter or non-digit slice throws.
int Cifre(const QString &testo, qsizetype da, qsizetype quante) {
  int v = 0;
  if (!Numero(testo.mid(da, quante), v) || testo.mid(da, quante).size() != quante)
    DataNonValida(testo);
  return v;
}

// Accepts "YYYY-MM-DD" or "YYYYMMDD". Text under 8 characters counts as 0 days, and an impossible
// date throws.
double ParteData(const QString &d) {
  if (d.size() < 8)
    return 0;
  int a, m, g;
  if (d.size() > 4 && d.at(4) == QLatin1Char('-')) {
    a = Cifre(d, 0, 4);
    m = Cifre(d, 5, 2);
    g = Cifre(d, 8, 2);
  } else {
    a = Cifre(d, 0, 4);
    m = Cifre(d, 4, 2);
    g = Cifre(d, 6, 2);
  }
  const QDate data(a, m, g);
  if (!data.isValid())
    DataNonValida(d);
  return GiorniDaDataOra(data, QTime(0, 0));
}

// Accepts "hh:mm:ss" or "hhmmss" and reads only those characters, so a trailing "Z" or offset is
// ignored. Text under 6 characters gives 0.
double ParteOra(const QString &t) {
  if (t.size() < 6)
    return 0;
  int h, m, s;
  if (t.size() > 2 && t.at(2) == QLatin1Char(':')) {
    h = Cifre(t, 0, 2);
    m = Cifre(t, 3, 2);
    s = Cifre(t, 6, 2);
  } else {
    h = Cifre(t, 0, 2);
    m = Cifre(t, 2, 2);
    s = Cifre(t, 4, 2);
  }
  const QTime ora(h, m, s);
  if (!ora.isValid())
    DataNonValida(t);
  return ora.msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

double ParseISO8601Giorni(const QString &testo) {
  const QString t = testo.trimmed();
  // A "P" anywhere makes the text a duration, where each number is multiplied by the unit letter
  // after it: "P1DT12H" gives 1 + 12/24 = 1.5 days. A letter without a number, such as "T", only
  // resets the number.
  const qsizetype p = t.indexOf(QLatin1Char('P'));
  if (p >= 0) {
    double giorni = 0;
    qint64 numero = 0;
    bool cifre = false;
    for (qsizetype i = p + 1; i < t.size(); ++i) {
      const QChar c = t.at(i);
      if (c.isDigit()) {
        // The cap of one billion keeps long digit runs from overflowing.
        numero = std::min<qint64>(numero * 10 + c.digitValue(), 1000000000);
        cifre = true;
        continue;
      }
      double unita = -1;
      switch (c.toUpper().toLatin1()) {
      case 'W': unita = 7; break;
      case 'D': unita = 1; break;
      case 'H': unita = 1.0 / 24; break;
      case 'M': unita = 1.0 / 1440; break;
      case 'S': unita = 1.0 / 86400; break;
      default: break;
      }
      if (unita > 0 && cifre)
        giorni += static_cast<double>(numero) * unita;
      numero = 0;
      cifre = false;
    }
    return t.startsWith(QLatin1Char('-')) ? -giorni : giorni;
  }
  // Otherwise, "date T time" sums both parts. Text of 8 or 10 characters alone is a date, and
  // anything else is a time.
  const qsizetype tt = t.indexOf(QLatin1Char('T'));
  if (tt >= 0)
    return ParteData(t.left(tt)) + ParteOra(t.mid(tt + 1));
  if (t.size() == 8 || t.size() == 10)
    return ParteData(t);
  return ParteOra(t);
}

QDateTime DataDaGiorni(double giorni) {
  // Zero, non-finite values and more than three million days give an invalid QDateTime, so
  // unparsed text (0) comes out as no date.
  if (giorni == 0 || !std::isfinite(giorni) || std::fabs(giorni) > 3e6)
    return {};
  // Flooring keeps the fraction positive: -1.25 becomes day -2 plus 18 hours.
  const double interi = std::floor(giorni);
  const qint64 ms = std::llround((giorni - interi) * 86400000.0);
  return QDateTime(kGiornoZero.addDays(static_cast<qint64>(interi)), QTime(0, 0), QTimeZone::utc()).addMSecs(ms);
}

QDateTime ParseISO8601(const QString &testo) { return DataDaGiorni(ParseISO8601Giorni(testo)); }

// ---------------------------------------------------------------- addresses

QString EncodeQueryValue(const QString &valore) {
  // Each UTF-8 byte except ASCII letters and digits is escaped, punctuation included: "a b" gives
  // "a%20b" and "é" gives "%C3%A9".
  static const char esa[] = "0123456789ABCDEF";
  QString r;
  for (const char c : valore.toUtf8()) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      r += QLatin1Char(static_cast<char>(b));
    } else {
      r += QLatin1Char('%');
      r += QLatin1Char(esa[b >> 4]);
      r += QLatin1Char(esa[b & 15]);
    }
  }
  return r;
}

QString ParteServer(const QString &indirizzo) {
  const qsizetype schema = indirizzo.indexOf(QLatin1String("://"));
  if (schema < 0)
    return QString();
  const qsizetype barra = indirizzo.indexOf(QLatin1Char('/'), schema + 3);
  return barra < 0 ? indirizzo : indirizzo.left(barra);
}

// The server part is kept as is and the path is percent-encoded, keeping "/" and the listed
// delimiters. A "%" already in the path is encoded again, so callers pass decoded text.
QString CodificaIndirizzo(const QString &indirizzo) {
  const QString server = ParteServer(indirizzo);
  const QString percorso = indirizzo.mid(server.size());
  return server + QString::fromLatin1(QUrl::toPercentEncoding(percorso, "/!$&'()*+,;=:@~"));
}

QString DecodificaIndirizzo(const QString &indirizzo) {
  // Escapes are decoded as UTF-8 bytes.
  return QUrl::fromPercentEncoding(indirizzo.toUtf8());
}

} // namespace webdav
