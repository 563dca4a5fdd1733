// Public link shares through the OCS share interface.
#include "WebDAVInterno.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

using namespace webdav;

namespace {

// Appended to FOCSLocation for every share request; single shares add "/" and their id.
const QString kApi = QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/shares");

// Any text that is not an integer, including blank text, gives the fallback.
int NumeroO(const QString &testo, int altrimenti) {
  bool ok = false;
  const int v = testo.trimmed().toInt(&ok);
  return ok ? v : altrimenti;
}

[[noreturn]] void ScadenzaNonValida(const QString &testo) {
  throw ErroreWebDAV(QStringLiteral("'%1' is not a valid date and time").arg(testo));
}

// Requires exactly n ASCII digits at position da and throws on a short or non-digit piece.
int Cifre(const QString &t, qsizetype da, qsizetype n) {
  const QString parte = t.mid(da, n);
  bool ok = parte.size() == n;
  for (const QChar c : parte)
    ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
  if (!ok)
    ScadenzaNonValida(t);
  return parte.toInt();
}

// "expiration": the date (YYYY-MM-DD or YYYYMMDD), then, after a blank, the time.
QDateTime LeggiScadenza(const QString &t) {
  if (t.isEmpty())
    return {};
  // A dash at index 4 selects the YYYY-MM-DD layout; otherwise the layout is YYYYMMDD.
  const bool trattini = t.size() > 4 && t.at(4) == QLatin1Char('-');
  const QDate data = trattini ? QDate(Cifre(t, 0, 4), Cifre(t, 5, 2), Cifre(t, 8, 2))
                              : QDate(Cifre(t, 0, 4), Cifre(t, 4, 2), Cifre(t, 6, 2));
  if (!data.isValid())
    ScadenzaNonValida(t);
  QTime ora(0, 0);
  if (t.contains(QLatin1Char(' '))) {
    // With colons the time is read as hh:mm:ss from index 11 after YYYY-MM-DD; without colons it
    // is read as hhmmss from index 9 after YYYYMMDD.
    ora = t.contains(QLatin1Char(':')) ? QTime(Cifre(t, 11, 2), Cifre(t, 14, 2), Cifre(t, 17, 2))
                                       : QTime(Cifre(t, 9, 2), Cifre(t, 11, 2), Cifre(t, 13, 2));
    if (!ora.isValid())
      ScadenzaNonValida(t);
  }
  // The result is in local time, and it is midnight when no time follows the date.
  return QDateTime(data, ora);
}

// The error text of a share reply: meta/message, or the whole body.
QString TestoErroreOCS(const QByteArray &corpo) {
  ElementoXml doc;
  if (LeggiXml(corpo, doc))
    if (const ElementoXml *meta = doc.Figlio(QStringLiteral("meta")))
      if (const ElementoXml *m = meta->Figlio(QStringLiteral("message")))
        return m->Testo;
  return QString::fromUtf8(corpo);
}

const ElementoXml *Dati(const QByteArray &corpo, ElementoXml &doc) {
  if (!LeggiXml(corpo, doc))
    return nullptr;
  return doc.Figlio(QStringLiteral("data"));
}

QString Giorno(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace

// Only elements that are present overwrite a field, so reading a newer reply into an existing
// share updates it in place. permissions keeps its low 5 bits and defaults to 1 when the text is
// not a number. share_type defaults to 3, and a stime that is not a number gives 1970 UTC.
void TOCSShare::Leggi(const ElementoXml &e) {
  const auto testo = [&e](const char *nome, QString &campo) {
    if (const ElementoXml *f = e.Figlio(QString::fromLatin1(nome)))
      campo = f->Testo;
  };
  // The expiration first: a share that cannot be read changes nothing.
  if (const ElementoXml *f = e.Figlio(QStringLiteral("expiration")))
    FExpiration = LeggiScadenza(f->Testo.trimmed());
  if (const ElementoXml *f = e.Figlio(QStringLiteral("item_type")))
    FIsFolder = f->Testo == QLatin1String("folder");
  testo("path", FPath);
  testo("share_with", FShareWith);
  testo("share_with_displayname", FShareWithDisplayName);
  testo("name", FShareName);
  testo("displayname_file_owner", FFileOwnerDisplayName);
  if (const ElementoXml *f = e.Figlio(QStringLiteral("mail_send")))
    FMailSend = NumeroO(f->Testo, 0) != 0;
  if (const ElementoXml *f = e.Figlio(QStringLiteral("stime"))) {
    bool ok = false;
    const qint64 s = f->Testo.trimmed().toLongLong(&ok);
    FCreated = QDateTime::fromSecsSinceEpoch(ok ? s : 0, QTimeZone::utc());
  }
  testo("id", FID);
  testo("mimetype", FMIMEType);
  testo("token", FToken);
  testo("displayname_owner", FShareOwnerDisplayName);
  testo("file_target", FTargetFile);
  testo("uid_file_owner", FFileOwnerUID);
  if (const ElementoXml *f = e.Figlio(QStringLiteral("permissions")))
    FPermissions = static_cast<std::uint8_t>(NumeroO(f->Testo, 1) & 0x1F);
  testo("url", FURL);
  testo("uid_owner", FShareOwnerUID);
  if (const ElementoXml *f = e.Figlio(QStringLiteral("share_type")))
    FShareType = NumeroO(f->Testo, 3);
}

// An HTTP error on DELETE keeps its ErroreHttpWebDAV, with code and body, for the caller. Every
// other verb turns it into ErroreWebDAV carrying the OCS message.
QByteArray TWebDAV::RichiestaOCS(const QByteArray &metodo, const QString &indirizzo) {
  Richiesta r;
  r.Metodo = metodo;
  r.Indirizzo = indirizzo;
  r.Intestazioni = {"OCS-APIRequest: true"};
  try {
    return Http().Esegui(r).Corpo;
  } catch (const ErroreHttpWebDAV &e) {
    if (metodo == "DELETE")
      throw;
    throw ErroreWebDAV(TestoErroreOCS(e.Corpo));
  }
}

// Compares by address, not by id; -1 when the share is not in the list.
int TWebDAV::IndexOfShare(const TOCSShare *Share) const {
  for (size_t i = 0; i < FShares.size(); ++i)
    if (FShares[i].get() == Share)
      return static_cast<int>(i);
  return -1;
}

// Without Obj the whole list is cleared and reloaded. With Obj only that path is asked for, and
// shares already known by FID are updated in place, so pointers held elsewhere stay valid. Entries
// that fail to read are skipped. A reply that is not XML, or lacks data, leaves the list as it is
// at that point.
void TWebDAV::LoadShares(TWDObject *Obj) {
  QString indirizzo = FOCSLocation + kApi;
  if (Obj)
    indirizzo += QStringLiteral("?path=") + EncodeQueryValue(Obj->Path());
  else
    FShares.clear();
  const QByteArray corpo = RichiestaOCS("GET", indirizzo);
  ElementoXml doc;
  const ElementoXml *dati = Dati(corpo, doc);
  if (!dati)
    return;
  for (const ElementoXml &e : dati->Figli) {
    auto nuova = std::make_unique<TOCSShare>();
    try {
      nuova->Leggi(e);
    } catch (const ErroreWebDAV &) {
      continue;
    }
    TOCSShare *esistente = nullptr;
    if (Obj)
      for (const auto &s : FShares)
        if (s->FID == nuova->FID)
          esistente = s.get();
    if (esistente) {
      try {
        esistente->Leggi(e);
      } catch (const ErroreWebDAV &) {
      }
    } else {
      FShares.push_back(std::move(nuova));
    }
  }
}

// shareType=3 asks for a public link. The reply's data element is read into a new share. Returns
// nullptr when the reply cannot be read. With Obj, an entry with the same FID is destroyed and
// replaced. The returned pointer is owned by FShares.
TOCSShare *TWebDAV::CreateShare(TWDObject *Obj, const QString &Password, const QDate &Expires) {
  QString indirizzo = FOCSLocation + kApi + QStringLiteral("?path=") +
                      EncodeQueryValue(Obj ? Obj->Path() : QString()) + QStringLiteral("&shareType=3");
  if (!Password.isEmpty())
    indirizzo += QStringLiteral("&password=") + EncodeQueryValue(Password);
  if (Expires.isValid())
    indirizzo += QStringLiteral("&expireDate=") + Giorno(Expires);
  const QByteArray corpo = RichiestaOCS("POST", indirizzo);
  ElementoXml doc;
  const ElementoXml *dati = Dati(corpo, doc);
  if (!dati)
    return nullptr;
  auto nuova = std::make_unique<TOCSShare>();
  try {
    nuova->Leggi(*dati);
  } catch (const ErroreWebDAV &) {
    return nullptr;
  }
  if (Obj)
    std::erase_if(FShares, [&](const auto &s) { return s->FID == nuova->FID; });
  FShares.push_back(std::move(nuova));
  return FShares.back().get();
}

// The entry is removed only after the server request succeeds, since RichiestaOCS throws
// otherwise. Afterwards Share no longer points to a live object.
void TWebDAV::DeleteShare(TOCSShare *Share) {
  RichiestaOCS("DELETE", FOCSLocation + kApi + QLatin1Char('/') + Share->FID);
  std::erase_if(FShares, [Share](const auto &s) { return s.get() == Share; });
}

// An empty reply body counts as a failure. Otherwise the share is refreshed from the reply when it
// has a data element.
void TWebDAV::ChangeSharePassword(TOCSShare *Share, const QString &Password) {
  const QByteArray corpo = RichiestaOCS("PUT", FOCSLocation + kApi + QLatin1Char('/') + Share->FID +
                                                   QStringLiteral("?password=") + EncodeQueryValue(Password));
  if (corpo.trimmed().isEmpty())
    throw ErroreWebDAV(QStringLiteral("failed"));
  ElementoXml doc;
  if (const ElementoXml *dati = Dati(corpo, doc))
    Share->Leggi(*dati);
}

// An invalid date sends an empty expireDate value. The reply is handled as in ChangeSharePassword.
void TWebDAV::ChangeShareExpirationDate(TOCSShare *Share, const QDate &Expires) {
  const QByteArray corpo =
      RichiestaOCS("PUT", FOCSLocation + kApi + QLatin1Char('/') + Share->FID + QStringLiteral("?expireDate=") +
                              (Expires.isValid() ? Giorno(Expires) : QString()));
  if (corpo.trimmed().isEmpty())
    throw ErroreWebDAV(QStringLiteral("failed"));
  ElementoXml doc;
  if (const ElementoXml *dati = Dati(corpo, doc))
    Share->Leggi(*dati);
}
