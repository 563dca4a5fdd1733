// TWebDAV and TWDObject: the folder tree, read by PROPFIND, and its changes.
#include "WebDAVInterno.h"

#include "Impostazioni.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

using namespace webdav;

namespace {

// This is the body of every PROPFIND. It is a static object because each request holds a pointer
// to it rather than a copy.
const QByteArray kQueryPropfind = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                  "<D:propfind xmlns:D=\"DAV:\">\r\n"
                                  "  <D:prop>\r\n"
                                  "    <D:getetag/>\r\n"
                                  "    <D:getlastmodified/>\r\n"
                                  "    <D:resourcetype/>\r\n"
                                  "    <D:getcontentlength/>\r\n"
                                  "    <D:creationdate/>\r\n"
                                  "    <D:displayname/>\r\n"
                                  "    <D:getcontenttype/>\r\n"
                                  "    <D:quota-available-bytes/>\r\n"
                                  "    <D:quota-used-bytes/>\r\n"
                                  "  </D:prop>\r\n"
                                  "</D:propfind>";

// Depth "0" asks for the resource alone; "1" adds its direct members.
Richiesta Propfind(const QString &indirizzo, const char *profondita) {
  Richiesta r;
  r.Metodo = "PROPFIND";
  r.Indirizzo = indirizzo;
  r.Corpo = &kQueryPropfind;
  r.Intestazioni = {"Content-Type: application/xml; charset=\"utf-8\"", QByteArray("Depth: ") + profondita};
  return r;
}

// Text that is not a whole number gives 0.
qint64 Intero64(const QString &testo) {
  bool ok = false;
  const qint64 v = testo.trimmed().toLongLong(&ok);
  return ok ? v : 0;
}

// An href made absolute with the server part of the base and stripped of
// every final "/".
QString IndirizzoAssoluto(const QString &href, const QString &base) {
  QString a = href.trimmed();
  if (!a.contains(QLatin1String("://")))
    a = ParteServer(base) + a;
  while (a.endsWith(QLatin1Char('/')))
    a.chop(1);
  return a;
}

// The first propstat's prop, when its status is "200 OK".
const ElementoXml *PropOk(const ElementoXml &risposta) {
  // Only the first propstat is checked, so a response whose first propstat is not 200 is dropped
  // even if a later one is.
  const ElementoXml *propstat = risposta.Figlio(QStringLiteral("propstat"));
  if (!propstat)
    return nullptr;
  const ElementoXml *stato = propstat->Figlio(QStringLiteral("status"));
  if (!stato || !stato->Testo.contains(QLatin1String("200 OK")))
    return nullptr;
  return propstat->Figlio(QStringLiteral("prop"));
}

QDateTime AdessoUtc() { return QDateTime::currentDateTimeUtc(); }

} // namespace

// ---------------------------------------------------------------- TWebDAV

TWebDAV::TWebDAV() = default;

TWebDAV::~TWebDAV() {
  // Queued work is cancelled and running jobs interrupted first. The tree is freed next, each node
  // waiting for its own worker. Then every worker thread must end before parked nodes are freed,
  // outside the lock because their destructors take fMutex.
  CancelAll();
  FRootObject.reset();
  std::vector<std::unique_ptr<TWDObject>> scartati;
  {
    std::unique_lock lock(fMutex);
    fCambio.wait(lock, [this] { return fLavoriVivi == 0; });
    scartati.swap(fScartati);
  }
}

std::unique_ptr<ClientHttp> TWebDAV::NuovoClient(bool) const {
  // Returns a fresh client with the current credentials, proxy and log settings. The user agent
  // comes from Impostazione for WEBDAV_USER_AGENT.
  auto c = std::make_unique<ClientHttp>();
  c->Utente = FUserName;
  c->Password = FPassword;
  c->UserAgent = Impostazione(QStringLiteral("WEBDAV_USER_AGENT"), QStringLiteral("Mozilla/5.0"));
  c->ProxyTipo = FProxyType;
  c->ProxyServer = FProxyServer;
  c->ProxyPorta = FProxyPort;
  c->ProxyUtente = FProxyUsername;
  c->ProxyPassword = FProxyPassword;
  c->FileLog = FLogFileName.trimmed().isEmpty() ? QString() : FLogFileName;
  return c;
}

ClientHttp &TWebDAV::Http() {
  // The settings of the moment (credentials, proxy, log) on every request.
  std::unique_ptr<ClientHttp> nuovo = NuovoClient(false);
  // One client serves all synchronous calls and is kept across them; only its settings are
  // refreshed each time.
  if (!FHTTP) {
    FHTTP = std::move(nuovo);
  } else {
    FHTTP->Utente = nuovo->Utente;
    FHTTP->Password = nuovo->Password;
    FHTTP->UserAgent = nuovo->UserAgent;
    FHTTP->ProxyTipo = nuovo->ProxyTipo;
    FHTTP->ProxyServer = nuovo->ProxyServer;
    FHTTP->ProxyPorta = nuovo->ProxyPorta;
    FHTTP->ProxyUtente = nuovo->ProxyUtente;
    FHTTP->ProxyPassword = nuovo->ProxyPassword;
    FHTTP->FileLog = nuovo->FileLog;
  }
  return *FHTTP;
}

void TWebDAV::Reset() {
  FRootObject.reset();
  FRootObjectHRef.clear();
}

void TWebDAV::SetBaseURL(const QString &Value) {
  // Any change of base drops the tree.
  Reset();
  FBaseURL = Value;
  if (FBaseURL.isEmpty())
    return;
  if (!FBaseURL.endsWith(QLatin1Char('/')))
    FBaseURL += QLatin1Char('/');
  if (!FBaseURL.contains(QLatin1String("://")))
    FBaseURL = QStringLiteral("https://") + FBaseURL;
  const qsizetype php = FBaseURL.indexOf(QLatin1String(".php"));
  if (php >= 0) {
    const QString prima = FBaseURL.left(php);
    FOCSLocation = prima.left(std::max<qsizetype>(prima.lastIndexOf(QLatin1Char('/')), 0));
  } else {
    FOCSLocation = ParteServer(FBaseURL);
  }
}

// 0 and 1 both give a single worker.
void TWebDAV::SetMaxThreads(quint16 v) { FMaxThreads = v <= 1 ? quint16(1) : v; }

std::unique_ptr<TWDObject> TWebDAV::LeggiRadice(const QByteArray &corpo) {
  ElementoXml doc;
  if (!LeggiXml(corpo, doc))
    throw ErroreWebDAV(QStringLiteral("The server's reply is not a valid multistatus document"));
  // An empty multistatus, or one without a response, gives no root rather than an error.
  if (doc.Figli.empty())
    return nullptr;
  const ElementoXml *risposta = doc.Figlio(QStringLiteral("response"));
  if (!risposta)
    return nullptr;
  const ElementoXml *href = risposta->Figlio(QStringLiteral("href"));
  const QString indirizzo = IndirizzoAssoluto(href ? href->Testo : QString(), FBaseURL);
  if (indirizzo.isEmpty())
    return nullptr;
  // FRootObjectHRef is recorded even when the properties are not 200, so Path() can still strip
  // it.
  FRootObjectHRef = indirizzo;
  const ElementoXml *prop = PropOk(*risposta);
  if (!prop)
    return nullptr;
  std::unique_ptr<TWDObject> radice(new TWDObject(*this, indirizzo, nullptr));
  radice->ReadProperties(*prop);
  return radice;
}

TWDObject *TWebDAV::RootObject() {
  // The root is built once and cached until Reset.
  if (FRootObject)
    return FRootObject.get();
  if (FBaseURL.isEmpty())
    return nullptr;
  const QString server = ParteServer(FBaseURL);
  QString base = FBaseURL;
  base.chop(1);
  // The base without its slash is tried first, then two fixed server paths. Only HTTP errors move
  // on to the next target, and the last target's error is rethrown.
  const QStringList bersagli{base, server + QStringLiteral("/remote.php/webdav"),
                             server + QStringLiteral("/owncloud/remote.php/webdav")};
  Risposta risposta;
  QString risposto;
  for (int i = 0; i < bersagli.size(); ++i) {
    try {
      risposta = Http().Esegui(Propfind(bersagli.at(i), "0"));
      risposto = bersagli.at(i);
      break;
    } catch (const ErroreHttpWebDAV &) {
      if (i == bersagli.size() - 1)
        throw;
    }
  }
  // The base that answered becomes FBaseURL. SetBaseURL also clears FRootObjectHRef, so
  // LeggiRadice must run after it.
  SetBaseURL(risposto);
  FRootObject = LeggiRadice(risposta.Corpo);
  return FRootObject.get();
}

void TWebDAV::LoadAll() {
  // The whole tree is reloaded with one PROPFIND per folder, visited depth first through an
  // explicit stack rather than recursion.
  Reset();
  TWDObject *radice = RootObject();
  if (!radice)
    return;
  std::vector<TWDObject *> cartelle{radice};
  while (!cartelle.empty()) {
    TWDObject *c = cartelle.back();
    cartelle.pop_back();
    c->Reset();
    c->LoadChilds();
    for (const auto &f : *c->FChildObjects)
      if (f->IsFolder())
        cartelle.push_back(f.get());
  }
}

// ---------------------------------------------------------------- TWDObject

TWDObject::TWDObject(TWebDAV &webdav, QString href, TWDObject *parent)
    : FHRef(std::move(href)), FParentObject(parent), FWebDAV(webdav) {}

TWDObject::~TWDObject() {
  // A running worker is asked to stop, and waited for.
  bool attendi = false;
  {
    std::lock_guard lock(FWebDAV.fMutex);
    auto &coda = FWebDAV.FOperationsQueue;
    // The node leaves the queue so the dispatcher never starts a job on freed memory.
    coda.erase(std::remove(coda.begin(), coda.end(), this), coda.end());
    if (FProgressThread)
      FProgressThread->Termina();
    // Read under the lock: the worker counts itself out under it.
    attendi = FProgressThread || FLavoriNodo > 0;
  }
  // Attendi keeps main-thread events running until the worker counts itself out in FineLavoro.
  if (attendi)
    FWebDAV.Attendi([this] { return FLavoriNodo == 0; });
  // Children are destroyed afterwards, each waiting for its own worker the same way.
  FChildObjects.reset();
}

void TWDObject::Reset() { FChildObjects.reset(); }

QString TWDObject::FileName() const {
  QString h = FHRef;
  while (h.endsWith(QLatin1Char('/')))
    h.chop(1);
  return DecodificaIndirizzo(h.mid(h.lastIndexOf(QLatin1Char('/')) + 1));
}

QString TWDObject::Path() const {
  // The root href is removed from the decoded href. Before a root is known, the text after
  // "/webdav" is kept: "/remote.php/webdav/x" gives "/x".
  const QString decodificato = DecodificaIndirizzo(FHRef);
  const QString &radice = FWebDAV.FRootObjectHRef;
  if (!radice.isEmpty()) {
    QString p = decodificato;
    const qsizetype i = p.indexOf(radice);
    if (i >= 0)
      p.remove(i, radice.size());
    return p;
  }
  const qsizetype w = decodificato.indexOf(QLatin1String("/webdav/"), 0, Qt::CaseInsensitive);
  return w < 0 ? decodificato : decodificato.mid(w + 7);
}

// Getters for fields that workers write take fMutex.
QString TWDObject::ETag() const {
  std::lock_guard lock(FWebDAV.fMutex);
  return FETag;
}
QDateTime TWDObject::LastModifiedInLocalTZ() const {
  // An invalid date stays invalid rather than being converted.
  return FLastModified.isValid() ? FLastModified.toLocalTime() : QDateTime();
}
QDateTime TWDObject::CreatedInLocalTZ() const {
  return FCreated.isValid() ? FCreated.toLocalTime() : QDateTime();
}
qint32 TWDObject::UploadAttempt() const {
  std::lock_guard lock(FWebDAV.fMutex);
  return FUploadAttempt;
}
TWDOperationType TWDObject::CurrentOperation() const {
  std::lock_guard lock(FWebDAV.fMutex);
  return FCurrentOperation;
}
QIODevice *TWDObject::OperationStream() const {
  std::lock_guard lock(FWebDAV.fMutex);
  return FOperationStream;
}
void *TWDObject::UserData() const {
  std::lock_guard lock(FWebDAV.fMutex);
  return FUserData;
}
QString TWDObject::ErrorMessage() const {
  std::lock_guard lock(FWebDAV.fMutex);
  return FErrorMessage;
}

void TWDObject::ReadProperties(const ElementoXml &prop) {
  // Only properties present in the reply overwrite fields. A folder is one whose resourcetype has
  // a collection child.
  if (const auto *e = prop.Figlio(QStringLiteral("getetag")))
    FETag = e->Testo;
  if (const auto *e = prop.Figlio(QStringLiteral("getlastmodified")))
    FLastModified = ParseInternetDate(e->Testo);
  if (const auto *e = prop.Figlio(QStringLiteral("resourcetype")))
    FIsFolder = e->Figlio(QStringLiteral("collection")) != nullptr;
  if (const auto *e = prop.Figlio(QStringLiteral("getcontentlength")))
    FSize = Intero64(e->Testo);
  if (const auto *e = prop.Figlio(QStringLiteral("creationdate")))
    FCreated = ParseISO8601(e->Testo);
  if (const auto *e = prop.Figlio(QStringLiteral("displayname")))
    FDisplayName = e->Testo;
  if (const auto *e = prop.Figlio(QStringLiteral("getcontenttype")))
    FContentType = e->Testo;
  if (const auto *e = prop.Figlio(QStringLiteral("quota-available-bytes")))
    FAvailableBytes = Intero64(e->Testo);
  if (const auto *e = prop.Figlio(QStringLiteral("quota-used-bytes")))
    FUsedBytes = Intero64(e->Testo);
}

void TWDObject::LoadChilds() {
  if (!FIsFolder)
    throw ErroreWebDAV(QStringLiteral("Object is not collection and has no childs"));
  // Previously loaded children are destroyed and replaced by the fresh listing.
  FChildObjects = std::make_unique<std::vector<std::unique_ptr<TWDObject>>>();
  LeggiFigli(FWebDAV.Http().Esegui(Propfind(FHRef, "1")).Corpo);
}

void TWDObject::LeggiFigli(const QByteArray &corpo) {
  if (!FChildObjects)
    FChildObjects = std::make_unique<std::vector<std::unique_ptr<TWDObject>>>();
  ElementoXml doc;
  if (!LeggiXml(corpo, doc))
    throw ErroreWebDAV(QStringLiteral("The server's reply is not a valid multistatus document"));
  // The first element of the multistatus is taken as the folder itself, whatever its name.
  bool prima = true;
  for (const ElementoXml &r : doc.Figli) {
    if (prima) { // the folder itself
      prima = false;
      continue;
    }
    if (r.Nome != QLatin1String("response"))
      continue;
    const ElementoXml *href = r.Figlio(QStringLiteral("href"));
    if (!href)
      continue;
    const QString indirizzo = IndirizzoAssoluto(href->Testo, FWebDAV.FBaseURL);
    // Entries that resolve to the base URL, to a part of it, or to this folder are not added as
    // children.
    if (indirizzo.isEmpty() || FWebDAV.FBaseURL.contains(indirizzo) || indirizzo == FHRef)
      continue;
    // Entries without a 200 first propstat are left out.
    const ElementoXml *prop = PropOk(r);
    if (!prop)
      continue;
    std::unique_ptr<TWDObject> figlio(new TWDObject(FWebDAV, indirizzo, this));
    figlio->ReadProperties(*prop);
    FChildObjects->push_back(std::move(figlio));
  }
}

// Parses one body both as the root reply and as its listing. Returns -1 when no root is found;
// otherwise, the count of children with a non-empty file name.
int webdav::ProvaMultistatus(const QString &base, const QByteArray &corpo) {
  TWebDAV w;
  w.SetBaseURL(base);
  std::unique_ptr<TWDObject> radice = w.LeggiRadice(corpo);
  if (!radice)
    return -1;
  radice->FIsFolder = true;
  radice->LeggiFigli(corpo);
  int n = 0;
  for (const auto &f : *radice->FChildObjects)
    n += f->FileName().isEmpty() ? 0 : 1;
  (void)radice->Path();
  return n;
}

// Children load on first use only, so the counts below and GetChild may issue a PROPFIND, and an
// empty listing is not fetched again.
void TWDObject::CaricaFigliSeServe() {
  if (!FChildObjects)
    LoadChilds();
}

int TWDObject::ChildsCount() {
  CaricaFigliSeServe();
  return static_cast<int>(FChildObjects->size());
}

TWDObject *TWDObject::GetChild(int Index) {
  CaricaFigliSeServe();
  if (Index < 0 || Index >= static_cast<int>(FChildObjects->size()))
    throw ErroreWebDAV(QStringLiteral("List index out of bounds (%1)").arg(Index));
  return (*FChildObjects)[static_cast<size_t>(Index)].get();
}

QString TWDObject::IndirizzoFiglio(const QString &nome) const {
  // Decoding first keeps escapes already in FHRef from being encoded twice; the raw name is
  // encoded with the rest.
  QString a = CodificaIndirizzo(DecodificaIndirizzo(FHRef) + QLatin1Char('/') + nome);
  while (a.endsWith(QLatin1Char('/')))
    a.chop(1);
  return a;
}

// Ownership passes to this node, which becomes the child's parent.
TWDObject *TWDObject::AggiungiFiglio(std::unique_ptr<TWDObject> figlio) {
  if (!FChildObjects)
    FChildObjects = std::make_unique<std::vector<std::unique_ptr<TWDObject>>>();
  figlio->FParentObject = this;
  FChildObjects->push_back(std::move(figlio));
  return FChildObjects->back().get();
}

// Hands back ownership of this node. Returns null when there is no parent, no loaded list, or the
// node is not in it. Dropping the result frees this node.
std::unique_ptr<TWDObject> TWDObject::StaccaDalPadre() {
  if (!FParentObject || !FParentObject->FChildObjects)
    return nullptr;
  auto &lista = *FParentObject->FChildObjects;
  const auto it = std::find_if(lista.begin(), lista.end(), [this](const auto &p) { return p.get() == this; });
  if (it == lista.end())
    return nullptr;
  std::unique_ptr<TWDObject> io = std::move(*it);
  lista.erase(it);
  return io;
}

TWDObject *TWDObject::CreateFolder(const QString &NewFolderName) {
  if (!FIsFolder)
    throw ErroreWebDAV(QStringLiteral("Object is not collection"));
  const QString indirizzo = IndirizzoFiglio(NewFolderName);
  Richiesta r;
  r.Metodo = "MKCOL";
  // MKCOL is sent with a trailing slash, while the node keeps an href without one like every href
  // in the tree. Its dates are the local clock's, not the server's.
  r.Indirizzo = indirizzo + QLatin1Char('/');
  FWebDAV.Http().Esegui(r);
  std::unique_ptr<TWDObject> nodo(new TWDObject(FWebDAV, indirizzo, this));
  nodo->FIsFolder = true;
  nodo->FLastModified = nodo->FCreated = AdessoUtc();
  return AggiungiFiglio(std::move(nodo));
}

TWDObject *TWDObject::NewFileObject(const QString &NewFileName) {
  if (!FIsFolder)
    throw ErroreWebDAV(QStringLiteral("Object is not collection"));
  std::unique_ptr<TWDObject> nodo(new TWDObject(FWebDAV, IndirizzoFiglio(NewFileName), this));
  nodo->FLastModified = nodo->FCreated = AdessoUtc();
  return AggiungiFiglio(std::move(nodo));
}

void TWDObject::Delete(bool Multithreaded, void *UserData) {
  if (!FParentObject)
    throw ErroreWebDAV(QStringLiteral("Can not delete root object"));
  // The threaded form only queues a DELETE; the node stays in the tree and its outcome comes
  // through FOnDone.
  if (Multithreaded) {
    std::lock_guard lock(FWebDAV.fMutex);
    if (FProgressThread || FCurrentOperation != wdotNone)
      throw ErroreWebDAV(QStringLiteral("Some operation is in progress"));
    FUserData = UserData;
    FCurrentOperation = wdotDelete;
    FTrasferimentoFinito = false;
    FWebDAV.FOperationsQueue.push_back(this);
    FWebDAV.DispatchOperations();
    return;
  }
  Richiesta r;
  r.Metodo = "DELETE";
  r.Indirizzo = FHRef;
  FWebDAV.Http().Esegui(r);
  // Dropping the detached pointer destroys this object, so the caller must not use it after Delete
  // returns.
  std::unique_ptr<TWDObject> io = StaccaDalPadre(); // freed here
}

void TWDObject::RemoveLocally() {
  if (!FParentObject)
    throw ErroreWebDAV(QStringLiteral("Can not remove root object"));
  // As in Delete, this object is destroyed here, but without contacting the server.
  std::unique_ptr<TWDObject> io = StaccaDalPadre();
}

void TWDObject::Rename(const QString &NewName) {
  if (!FParentObject)
    throw ErroreWebDAV(QStringLiteral("Can not rename root object"));
  const QString destinazione = FParentObject->IndirizzoFiglio(NewName);
  Richiesta r;
  r.Metodo = "MOVE";
  r.Indirizzo = FHRef;
  // Replacing is allowed; some servers refuse it unless asked outright.
  r.Intestazioni = {"Destination: " + destinazione.toUtf8(), "Depth: infinity", "Overwrite: T"};
  FWebDAV.Http().Esegui(r);
  // The local href changes only after the request has returned.
  FHRef = destinazione;
}

bool TWDObject::AntenatoDi(const TWDObject *altro) const {
  // Returns true when this node's decoded href equals that of altro or any of its ancestors, so
  // moving or copying a folder into itself or below it is refused.
  const QString mio = DecodificaIndirizzo(FHRef);
  for (const TWDObject *o = altro; o; o = o->FParentObject)
    if (DecodificaIndirizzo(o->FHRef) == mio)
      return true;
  return false;
}

void TWDObject::MoveObject(TWDObject *Destination, bool Overwrite) {
  if (!FParentObject)
    throw ErroreWebDAV(QStringLiteral("Can not move root object"));
  if (!Destination || !Destination->FIsFolder)
    throw ErroreWebDAV(QStringLiteral("Destination is not folder"));
  if (AntenatoDi(Destination))
    throw ErroreWebDAV(QStringLiteral("Can not move folder to itself"));
  // The object keeps its file name inside the destination folder.
  const QString destinazione = Destination->IndirizzoFiglio(FileName());
  Richiesta r;
  r.Metodo = "MOVE";
  r.Indirizzo = FHRef;
  r.Intestazioni = {"Destination: " + destinazione.toUtf8(), "Depth: infinity",
                    Overwrite ? QByteArray("Overwrite: T") : QByteArray("Overwrite: F")};
  FWebDAV.Http().Esegui(r);
  FHRef = destinazione;
  std::unique_ptr<TWDObject> io = StaccaDalPadre();
  if (!io)
    return;
  if (!Destination->FChildObjects)
    Destination->FChildObjects = std::make_unique<std::vector<std::unique_ptr<TWDObject>>>();
  // The node is reparented in memory under Destination.
  Destination->AggiungiFiglio(std::move(io));
}

TWDObject *TWDObject::CopyObject(TWDObject *Destination, bool Overwrite) {
  if (!FParentObject)
    throw ErroreWebDAV(QStringLiteral("Can not copy root object"));
  if (!Destination || !Destination->FIsFolder)
    throw ErroreWebDAV(QStringLiteral("Destination is not folder"));
  if (AntenatoDi(Destination))
    throw ErroreWebDAV(QStringLiteral("Can not copy folder to itself"));
  Richiesta r;
  r.Metodo = "COPY";
  r.Indirizzo = FHRef;
  r.Intestazioni = {"Destination: " + Destination->IndirizzoFiglio(FileName()).toUtf8(), "Depth: infinity",
                    Overwrite ? QByteArray("Overwrite: T") : QByteArray("Overwrite: F")};
  FWebDAV.Http().Esegui(r);
  // The copy is a new local node with the same name and the four fields below copied. Its ETag is
  // not copied, and its dates are the local current time.
  TWDObject *copia = Destination->NewFileObject(FileName());
  copia->FIsFolder = FIsFolder;
  copia->FDisplayName = FDisplayName;
  copia->FContentType = FContentType;
  copia->FSize = FSize;
  return copia;
}

qint64 TWDObject::GetFilesSize(bool Recursive) {
  CaricaFigliSeServe();
  qint64 somma = 0;
  for (const auto &f : *FChildObjects)
    somma += f->FIsFolder ? (Recursive ? f->GetFilesSize(true) : 0) : f->FSize;
  return somma;
}

int TWDObject::GetObjectsCount(bool Recursive) {
  CaricaFigliSeServe();
  // Recursive counts include each folder itself plus its content.
  int n = static_cast<int>(FChildObjects->size());
  if (Recursive)
    for (const auto &f : *FChildObjects)
      if (f->FIsFolder)
        n += f->GetObjectsCount(true);
  return n;
}

int TWDObject::GetFilesCount(bool Recursive) {
  CaricaFigliSeServe();
  int n = 0;
  for (const auto &f : *FChildObjects)
    n += f->FIsFolder ? (Recursive ? f->GetFilesCount(true) : 0) : 1;
  return n;
}

int TWDObject::GetFoldersCount(bool Recursive) {
  CaricaFigliSeServe();
  int n = 0;
  for (const auto &f : *FChildObjects)
    if (f->FIsFolder)
      n += 1 + (Recursive ? f->GetFoldersCount(true) : 0);
  return n;
}
