// The WebDAV client: TWebDAV keeps the server's folder tree as TWDObject nodes
// read on demand by PROPFIND, changes it with MKCOL, DELETE, MOVE and COPY,
// moves files on worker threads (optionally in the encrypted file format) and
// manages the public link shares of the OCS share interface (TOCSShare).
//
// Every failure is thrown as ErroreWebDAV (a std::runtime_error) carrying one
// text; the engine keeps that text.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

class QIODevice;

// Proxy kinds of the client.
enum TWebDavProxyType : std::uint8_t { ptNone, ptHTTP, ptSocks4, ptSocks5 };
enum TWDOperationType : std::uint8_t { wdotNone, wdotDownload, wdotUpload, wdotDelete };

// A failure of the client: its text is what the engine reports.
class ErroreWebDAV : public std::runtime_error {
public:
  explicit ErroreWebDAV(const QString &testo) : std::runtime_error(testo.toStdString()) {}
};

// A reply outside 200 to 299: the text is the status line; the body is kept
// for the share interface, whose error texts come from it.
class ErroreHttpWebDAV : public ErroreWebDAV {
public:
  ErroreHttpWebDAV(const QString &rigaStato, long codice, QByteArray corpo)
      : ErroreWebDAV(rigaStato), Codice(codice), Corpo(std::move(corpo)) {}
  long Codice;
  QByteArray Corpo;
};

namespace webdav {
class ClientHttp;
class Lavoro;
struct ElementoXml;

// HTTP date ("getlastmodified"): RFC 1123, RFC 850 and asctime forms, two- and
// three-digit years, AM/PM; the zone is not applied. Invalid when unreadable.
QDateTime ParseInternetDate(const QString &testo);
// ISO 8601 date, time, date and time, or duration (days as a fraction, the
// Delphi date-time scale). Throws ErroreWebDAV on digits that form no valid
// date or time.
double ParseISO8601Giorni(const QString &testo);
// The same as a UTC date-time (invalid for 0).
QDateTime ParseISO8601(const QString &testo);
// Days since 1899-12-30 as a UTC date-time; 0 is invalid.
QDateTime DataDaGiorni(double giorni);

// Query values of the share interface: every byte of the UTF-8 form that is
// not an ASCII letter or digit becomes %XX.
QString EncodeQueryValue(const QString &valore);
// Percent-encoding and -decoding of resource addresses (UTF-8); scheme, host
// and "/" stay as they are.
QString CodificaIndirizzo(const QString &indirizzo);
QString DecodificaIndirizzo(const QString &indirizzo);
// scheme://host[:port] of an address (no final "/").
QString ParteServer(const QString &indirizzo);
// Reads a PROPFIND reply as the root and listing readers do, for a client
// whose base address is `base`: the number of named children, -1 without a
// root. Throws ErroreWebDAV as they do. For the tests and the fuzzer.
int ProvaMultistatus(const QString &base, const QByteArray &corpo);
} // namespace webdav

class TWebDAV;

// One share of the OCS share interface.
class TOCSShare {
public:
  // Permissions: bits 0 to 4 of the server's number.
  enum Permesso : std::uint8_t { opRead = 1, opUpdate = 2, opCreate = 4, opDelete = 8, opShare = 16 };

  bool IsFolder() const { return FIsFolder; }
  QString Path() const { return FPath; }
  QDateTime Expiration() const { return FExpiration; }
  QString ShareWith() const { return FShareWith; }
  QString ShareWithDisplayName() const { return FShareWithDisplayName; }
  QString ShareName() const { return FShareName; }
  QString FileOwnerDisplayName() const { return FFileOwnerDisplayName; }
  bool MailSend() const { return FMailSend; }
  QDateTime Created() const { return FCreated; }
  QString ID() const { return FID; }
  QString MIMEType() const { return FMIMEType; }
  QString Token() const { return FToken; }
  QString ShareOwnerDisplayName() const { return FShareOwnerDisplayName; }
  QString TargetFile() const { return FTargetFile; }
  QString FileOwnerUID() const { return FFileOwnerUID; }
  std::uint8_t Permissions() const { return FPermissions; }
  QString URL() const { return FURL; }
  QString ShareOwnerUID() const { return FShareOwnerUID; }

  // Reads the fields present in an OCS "element"; throws on an unreadable
  // expiration (the share is then skipped by its caller).
  void Leggi(const webdav::ElementoXml &elemento);

private:
  friend class TWebDAV;
  bool FIsFolder = false;
  QString FPath;
  QDateTime FExpiration;
  QString FShareWith, FShareWithDisplayName, FShareName, FFileOwnerDisplayName;
  bool FMailSend = false;
  QDateTime FCreated;
  QString FID, FMIMEType, FToken, FShareOwnerDisplayName, FTargetFile, FFileOwnerUID;
  std::uint8_t FPermissions = 0;
  QString FURL, FShareOwnerUID;
  int FShareType = 3;
};

class TWDObject;
using TWDProgressStart = std::function<void(const TWDObject *Sender, QIODevice *&Stream, void *&UserData)>;
using TWDProgressEvent =
    std::function<void(const TWDObject *Sender, quint32 Position, quint32 Total, bool &Cancel)>;
using TWDProgressDone = std::function<void(const TWDObject *Sender, const QString &ErrorMessage)>;

// One resource of the server: a folder (collection) or a file.
class TWDObject {
public:
  ~TWDObject();
  TWDObject(const TWDObject &) = delete;
  TWDObject &operator=(const TWDObject &) = delete;

  // Forgets the children; they are read again when next needed.
  void Reset();
  TWDObject *CreateFolder(const QString &NewFolderName);
  TWDObject *NewFileObject(const QString &NewFileName);
  // Not threaded: the node is freed on success. Threaded: queued, returns at once.
  void Delete(bool Multithreaded = false, void *UserData = nullptr);
  // Drops (and frees) the node without a request.
  void RemoveLocally();
  TWDObject *UploadNewFile(const QString &Filename, QIODevice *Stream, void *UserData, bool Wait);
  void UpdateFile(QIODevice *Stream, void *UserData, bool Wait);
  void DownloadFile(QIODevice *Stream, void *UserData, bool Wait);
  void Rename(const QString &NewName);
  void MoveObject(TWDObject *Destination, bool Overwrite);
  TWDObject *CopyObject(TWDObject *Destination, bool Overwrite);

  qint64 GetFilesSize(bool Recursive);
  int GetObjectsCount(bool Recursive);
  int GetFilesCount(bool Recursive);
  int GetFoldersCount(bool Recursive);

  QString Path() const;
  TWDObject *GetChild(int Index);
  TWDObject *Childs(int Index) { return GetChild(Index); }
  int ChildsCount();

  QString HRef() const { return FHRef; }
  QString DisplayName() const { return FDisplayName; }
  QString FileName() const;
  bool IsFolder() const { return FIsFolder; }
  TWDObject *ParentObject() const { return FParentObject; }
  QString ETag() const;
  QDateTime LastModified() const { return FLastModified; }
  QDateTime LastModifiedInLocalTZ() const;
  qint64 Size() const { return FSize; }
  QDateTime Created() const { return FCreated; }
  QDateTime CreatedInLocalTZ() const;
  QString ContentType() const { return FContentType; }
  qint32 UploadAttempt() const;
  TWDOperationType CurrentOperation() const;
  QIODevice *OperationStream() const;
  void *UserData() const;
  QString ErrorMessage() const;
  qint64 AvailableBytes() const { return FAvailableBytes; }
  qint64 UsedBytes() const { return FUsedBytes; }
  TWDProgressStart OnStart() const { return FOnStart; }
  void SetOnStart(TWDProgressStart e) { FOnStart = std::move(e); }
  TWDProgressEvent OnProgress() const { return FOnProgress; }
  void SetOnProgress(TWDProgressEvent e) { FOnProgress = std::move(e); }
  TWDProgressDone OnDone() const { return FOnDone; }
  void SetOnDone(TWDProgressDone e) { FOnDone = std::move(e); }

private:
  friend class TWebDAV;
  friend class webdav::Lavoro;
  friend int webdav::ProvaMultistatus(const QString &, const QByteArray &);
  TWDObject(TWebDAV &webdav, QString href, TWDObject *parent);

  void LoadChilds();
  void LeggiFigli(const QByteArray &corpo);
  void ReadProperties(const webdav::ElementoXml &prop);
  void CaricaFigliSeServe();
  // The address of `nome` under this folder.
  QString IndirizzoFiglio(const QString &nome) const;
  TWDObject *AggiungiFiglio(std::unique_ptr<TWDObject> figlio);
  std::unique_ptr<TWDObject> StaccaDalPadre();
  void AvviaTrasferimento(TWDOperationType operazione, QIODevice *Stream, void *UserData, bool Wait);
  bool AntenatoDi(const TWDObject *altro) const;

  QString FHRef;
  bool FIsFolder = false;
  QString FDisplayName;
  QString FETag;
  QDateTime FLastModified;
  QDateTime FCreated;
  QString FContentType;
  qint64 FSize = 0;
  std::unique_ptr<std::vector<std::unique_ptr<TWDObject>>> FChildObjects;
  TWDObject *FParentObject = nullptr;
  TWebDAV &FWebDAV;
  TWDProgressEvent FOnProgress;
  TWDProgressDone FOnDone;
  TWDProgressStart FOnStart;
  // The operation's fields below are guarded by the client's mutex.
  webdav::Lavoro *FProgressThread = nullptr;
  qint32 FUploadAttempt = 0;
  bool FUploadByNew = false;
  QString FErrorMessage;
  TWDOperationType FCurrentOperation = wdotNone;
  void *FUserData = nullptr;
  QIODevice *FOperationStream = nullptr;
  bool FTrasferimentoFinito = true; // FFileTransferWaitEvent
  int FLavoriNodo = 0;              // workers of this node not ended (FThreadTerminateWaitEvent)
  qint64 FUsedBytes = 0;
  qint64 FAvailableBytes = 0;
};

class TWebDAV {
public:
  TWebDAV();
  ~TWebDAV();
  TWebDAV(const TWebDAV &) = delete;
  TWebDAV &operator=(const TWebDAV &) = delete;

  void Reset();
  void LoadAll();
  // The root, read on first use; null when the server's answer has no usable entry.
  TWDObject *RootObject();

  QString BaseURL() const { return FBaseURL; }
  void SetBaseURL(const QString &Value);
  QString OCSLocation() const { return FOCSLocation; }
  QString UserName() const { return FUserName; }
  void SetUserName(const QString &v) { FUserName = v; }
  QString Password() const { return FPassword; }
  void SetPassword(const QString &v) { FPassword = v; }

  QString ProxyServer() const { return FProxyServer; }
  void SetProxyServer(const QString &v) { FProxyServer = v; }
  quint16 ProxyPort() const { return FProxyPort; }
  void SetProxyPort(quint16 v) { FProxyPort = v; }
  TWebDavProxyType ProxyType() const { return FProxyType; }
  void SetProxyType(TWebDavProxyType v) { FProxyType = v; }
  QString ProxyUsername() const { return FProxyUsername; }
  void SetProxyUsername(const QString &v) { FProxyUsername = v; }
  QString ProxyPassword() const { return FProxyPassword; }
  void SetProxyPassword(const QString &v) { FProxyPassword = v; }

  QString LogFileName() const { return FLogFileName; }
  void SetLogFileName(const QString &v) { FLogFileName = v; }
  QString EncryptionPassword() const { return FEncryptionPassword; }
  void SetEncryptionPassword(const QString &v) { FEncryptionPassword = v; }
  quint16 MaxThreads() const { return FMaxThreads; }
  void SetMaxThreads(quint16 v);

  TWDProgressStart OnStartDefault() const { return FOnStart; }
  void SetOnStartDefault(TWDProgressStart e) { FOnStart = std::move(e); }
  TWDProgressEvent OnProgressDefault() const { return FOnProgress; }
  void SetOnProgressDefault(TWDProgressEvent e) { FOnProgress = std::move(e); }
  TWDProgressDone OnDoneDefault() const { return FOnDone; }
  void SetOnDoneDefault(TWDProgressDone e) { FOnDone = std::move(e); }

  // Drops the queue, stops the running operations, waits until none is left.
  void CancelAll();
  int UndoneOperationsCount() const;

  // Shares of the OCS interface.
  void LoadShares(TWDObject *Obj);
  TOCSShare *CreateShare(TWDObject *Obj, const QString &Password, const QDate &Expires);
  void DeleteShare(TOCSShare *Share);
  int SharesCount() const { return static_cast<int>(FShares.size()); }
  TOCSShare *GetShare(int Index) const { return FShares.at(static_cast<size_t>(Index)).get(); }
  int IndexOfShare(const TOCSShare *Share) const;
  void ChangeSharePassword(TOCSShare *Share, const QString &Password);
  void ChangeShareExpirationDate(TOCSShare *Share, const QDate &Expires);

  // A client set up as the main one (credentials, proxy, log, user agent) for
  // one worker thread.
  std::unique_ptr<webdav::ClientHttp> NuovoClient(bool lavoro) const;

private:
  friend class TWDObject;
  friend class webdav::Lavoro;
  friend int webdav::ProvaMultistatus(const QString &, const QByteArray &);

  webdav::ClientHttp &Http();
  QByteArray RichiestaOCS(const QByteArray &metodo, const QString &indirizzo);
  void DispatchOperations();                        // caller holds fMutex
  void OperationDone(TWDObject *nodo, const QString &testo); // called without the lock
  void FineLavoro(TWDObject *nodo);                 // the worker thread ends
  void LiberaScartati();                            // frees removed nodes whose worker ended
  // Waits for `fatto` (read under the lock): pumping the application's events
  // on its thread, blocking elsewhere.
  void Attendi(const std::function<bool()> &fatto);
  std::unique_ptr<TWDObject> LeggiRadice(const QByteArray &corpo);

  std::unique_ptr<webdav::ClientHttp> FHTTP;
  QString FBaseURL;
  QString FOCSLocation;
  QString FLogFileName;
  std::unique_ptr<TWDObject> FRootObject;
  QString FEncryptionPassword;
  quint16 FMaxThreads = 10;
  TWDProgressDone FOnDone;
  TWDProgressEvent FOnProgress;
  std::vector<TWDObject *> FObjectsInProcess;
  std::deque<TWDObject *> FOperationsQueue;
  TWDProgressStart FOnStart;
  quint16 FProxyPort = 0;
  TWebDavProxyType FProxyType = ptNone;
  QString FProxyPassword, FProxyUsername, FProxyServer;
  std::vector<std::unique_ptr<TOCSShare>> FShares;
  QString FRootObjectHRef;
  QString FUserName, FPassword;

  // Serialises the queue, the running list and the operation fields of nodes.
  mutable std::mutex fMutex;
  std::condition_variable fCambio;
  int fLavoriVivi = 0; // worker threads not yet ended
  // Nodes taken out of the tree while their worker still runs: freed when it ends.
  std::vector<std::unique_ptr<TWDObject>> fScartati;
};
