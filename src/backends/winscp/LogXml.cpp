// The readers of the client's XML log: the line reader of single values, and
// the "ls" log read as a document.
#include "ServerWinSCP.h"

#include "Traccia.h"

#include <QXmlStreamReader>

#include <memory>
#include <vector>

namespace {

// The five XML entities in one pass ("&amp;lt;" stays "&lt;").
QString SostituisciEntita(const QString &testo) {
  // Each name begins with '&' and no name is a prefix of another, so the first match in this table
  // is the only one possible.
  static const std::pair<QLatin1String, QChar> entita[] = {
      {QLatin1String("&amp;"), QLatin1Char('&')},  {QLatin1String("&lt;"), QLatin1Char('<')},
      {QLatin1String("&gt;"), QLatin1Char('>')},   {QLatin1String("&apos;"), QLatin1Char('\'')},
      {QLatin1String("&quot;"), QLatin1Char('"')},
  };
  // Text without '&' has no entity and is returned as it is.
  if (!testo.contains(QLatin1Char('&')))
    return testo;
  QString r;
  r.reserve(testo.size());
  // Text produced by a replacement is never scanned again, so "&amp;lt;" gives "&lt;" and not "<".
  // An '&' that starts no listed entity is copied unchanged.
  for (qsizetype i = 0; i < testo.size();) {
    bool trovata = false;
    if (testo.at(i) == QLatin1Char('&'))
      for (const auto &[nome, carattere] : entita)
        if (QStringView(testo).mid(i).startsWith(nome)) {
          r += carattere;
          i += nome.size();
          trovata = true;
          break;
        }
    if (!trovata)
      r += testo.at(i++);
  }
  return r;
}

// The text between double quotes at the start of `testo`, doubled quotes made
// single; the rest of the text when the closing quote is missing.
QString TestoTraVirgolette(const QString &testo) {
  // Index 0 is taken to be the opening quote and skipped. For example, "a""b" x gives a"b: the
  // doubled quote becomes one quote, and the next single quote ends the scan.
  QString r;
  for (qsizetype i = 1; i < testo.size(); ++i) {
    if (testo.at(i) == QLatin1Char('"')) {
      if (i + 1 < testo.size() && testo.at(i + 1) == QLatin1Char('"')) {
        r += QLatin1Char('"');
        ++i;
        continue;
      }
      break;
    }
    r += testo.at(i);
  }
  return r;
}

// Blanks and control characters off both ends.
QString Rifilato(const QString &riga) {
  qsizetype inizio = 0;
  qsizetype fine = riga.size();
  // The test is on the code value, so every character up to and including space (32) is trimmed,
  // not only whitespace.
  while (inizio < fine && riga.at(inizio).unicode() <= 32)
    ++inizio;
  while (fine > inizio && riga.at(fine - 1).unicode() <= 32)
    --fine;
  return riga.mid(inizio, fine - inizio);
}

// Drops characters below 32 anywhere in the text. Space itself is kept.
QString SenzaControlli(const QString &testo) {
  QString r;
  r.reserve(testo.size());
  for (const QChar c : testo)
    if (c.unicode() >= 32)
      r += c;
  return r;
}

} // namespace

// Collects values from two line shapes. The first is <nome=...>, where the value follows the first
// '='. The second is <nome>value</nome>. Tags are matched without regard to case.
QString TWinSCP_Server::LeggiValoreDaLogXml(const QString &nome, QStringList *lsResult) const {
  const QString attributo = QLatin1Char('<') + nome + QLatin1Char('=');
  const QString apertura = QLatin1Char('<') + nome + QLatin1Char('>');
  const QString chiusura = QStringLiteral("</") + nome + QLatin1Char('>');

  QStringList raccolti;
  for (const QString &originale : lsUltimoLogXml) {
    QString riga = Rifilato(originale);
    if (riga.startsWith(attributo, Qt::CaseInsensitive)) {
      // For <size="10" />, the value after '=' is "10" />. The " />" tail is cut at the last
      // space, and the quotes are then removed, which leaves 10.
      QString valore = riga.mid(riga.indexOf(QLatin1Char('=')) + 1);
      if (valore.endsWith(QLatin1String(" />")))
        valore.truncate(valore.lastIndexOf(QLatin1Char(' ')));
      if (valore.endsWith(QLatin1Char('>')))
        valore.truncate(valore.lastIndexOf(QLatin1Char('>')));
      if (valore.startsWith(QLatin1Char('"')))
        valore = TestoTraVirgolette(valore);
      // The line is replaced by the extracted value, so the element-form test below checks that
      // value and not the original line.
      riga = SostituisciEntita(valore);
      raccolti << riga;
    }
    if (riga.startsWith(apertura, Qt::CaseInsensitive)) {
      QString valore = riga.mid(apertura.size());
      const qsizetype fine = valore.indexOf(chiusura, 0, Qt::CaseInsensitive);
      if (fine >= 0)
        valore.truncate(fine);
      raccolti << SostituisciEntita(valore);
    }
  }

  QStringList tenuti;
  for (const QString &r : std::as_const(raccolti)) {
    const QString valore = SenzaControlli(r);
    if (valore.isEmpty())
      continue;
    // Duplicates are dropped, ignoring case, only when the caller does not ask for the list. With
    // a list, every non-empty value is kept.
    if (!lsResult && tenuti.contains(valore, Qt::CaseInsensitive))
      continue;
    tenuti << valore;
  }

  QString risultato;
  // A single value is returned bare. Otherwise every value gets "; " appended, so "a" and "b" give
  // "a; b; ", and no values give an empty string.
  if (tenuti.size() == 1) {
    risultato = tenuti.first();
  } else {
    for (const QString &v : std::as_const(tenuti))
      risultato += v + QStringLiteral("; ");
  }
  if (lsResult)
    *lsResult = tenuti;
  TracciaDebug(
      [&] { return QLatin1Char('"') + nome + QStringLiteral("\" = \"") + risultato + QLatin1Char('"'); });
  return risultato;
}

// ---------------------------------------------------------------- "ls" log

namespace {

// Padre points at the node that owns this one through Figli. It is null only for the document
// root.
struct Nodo {
  QString Nome;
  QXmlStreamAttributes Attributi;
  std::vector<std::unique_ptr<Nodo>> Figli;
  Nodo *Padre = nullptr;
};

// The document as a tree; null, with the reason in `errore`, when it is not
// well-formed. Built without recursion: no depth can exhaust the stack.
std::unique_ptr<Nodo> LeggiDocumento(const QString &testo, QString &errore) {
  // The root is a nameless node, and the document's top-level elements become its children.
  auto radice = std::make_unique<Nodo>();
  Nodo *corrente = radice.get();
  QXmlStreamReader lettore(testo);
  while (!lettore.atEnd()) {
    switch (lettore.readNext()) {
    case QXmlStreamReader::StartElement: {
      auto nodo = std::make_unique<Nodo>();
      nodo->Nome = lettore.name().toString();
      nodo->Attributi = lettore.attributes();
      nodo->Padre = corrente;
      corrente->Figli.push_back(std::move(nodo));
      corrente = corrente->Figli.back().get();
      break;
    }
    case QXmlStreamReader::EndElement:
      // The root has no parent, so an end tag seen while at the root leaves the current node at
      // the root.
      if (corrente->Padre)
        corrente = corrente->Padre;
      break;
    default:
      break;
    }
  }
  // On a reader error, the partly built tree is discarded and only the reason and its line number
  // are reported.
  if (lettore.hasError()) {
    errore = lettore.errorString() + QStringLiteral(" (riga ") + QString::number(lettore.lineNumber()) +
             QLatin1Char(')');
    return nullptr;
  }
  return radice;
}

// The value of a child element with exactly one attribute, named "value".
bool ValoreFiglio(const Nodo &padre, const QString &nome, QString &valore) {
  // Returns the first child that matches. A child carrying any other attribute, or more than one,
  // does not count.
  for (const auto &f : padre.Figli)
    if (f->Nome == nome && f->Attributi.size() == 1 && f->Attributi.at(0).name() == QLatin1String("value")) {
      valore = f->Attributi.at(0).value().toString();
      return true;
    }
  return false;
}

} // namespace

QList<VoceLsWinSCP> VociLsDaLogXml(const QStringList &righe, QString *errore) {
  QList<VoceLsWinSCP> voci;
  QString motivo;
  const std::unique_ptr<Nodo> documento = LeggiDocumento(righe.join(QLatin1Char('\n')), motivo);
  // Only a parse failure sets errore. A well-formed document of the wrong shape yields an empty
  // list and leaves errore untouched.
  if (!documento) {
    if (errore)
      *errore = motivo;
    return voci;
  }
  // Exactly one top-level element, named "session", is required.
  if (documento->Figli.size() != 1 || documento->Figli.front()->Nome != QLatin1String("session"))
    return voci;
  const Nodo &sessione = *documento->Figli.front();
  // A "cd" the driver puts before the listing may be logged first.
  const Nodo *ls = nullptr;
  // Only the first "ls" element is read, and any later ones are ignored.
  for (const auto &f : sessione.Figli)
    if (f->Nome == QLatin1String("ls")) {
      ls = f.get();
      break;
    }
  if (!ls)
    return voci;
  for (const auto &files : ls->Figli) {
    if (files->Nome != QLatin1String("files"))
      continue;
    for (const auto &file : files->Figli) {
      if (file->Nome != QLatin1String("file"))
        continue;
      VoceLsWinSCP v;
      ValoreFiglio(*file, QStringLiteral("filename"), v.Nome);
      // An entry without a filename value is skipped. Its type and modification stay empty when
      // those values are absent.
      if (v.Nome.isEmpty())
        continue;
      ValoreFiglio(*file, QStringLiteral("type"), v.Tipo);
      ValoreFiglio(*file, QStringLiteral("modification"), v.Modifica);
      voci << v;
    }
  }
  return voci;
}

QDateTime DataOraXmlSchema(const QString &testo) {
  // Surrounding blanks are trimmed before parsing. Unreadable text gives an invalid date-time, and
  // a readable one is converted to local time.
  QDateTime d = QDateTime::fromString(testo.trimmed(), Qt::ISODateWithMs);
  if (!d.isValid())
    return QDateTime();
  return d.toLocalTime();
}
