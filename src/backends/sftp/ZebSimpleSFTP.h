// The system's own SFTP version 3 client (TSimpleSFTP), the attribute record
// of one remote entry (TSFTPFileAttributes) and the entry list (TSFTPFileList).
//
// One object is one connection: the SSH session of SessioneSSH.h, or any
// channel given to ConnectCanale (the tests use a child process). Every
// failure is thrown as ErroreSFTP with one text. Names travel as UTF-8.
//
// Transfers keep many READ or WRITE requests in flight (the size of each from
// the server's "limits@openssh.com" reply, else 32 KiB); results, callback
// calls, abort and error texts are those of one block per round trip.
#pragma once

#include "CanaleSFTP.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QFile;

struct TSFTPFileAttributes {
  QString FileName;
  QString LongName;
  quint32 valid_attribute_flags = 0;
  quint8 file_type = 0; // 0 not determined, 1 file, 2 directory, 3 symbolic link, 5 other
  qint64 size = 0;
  qint64 allocation_size = 0;
  QString owner;
  QString group;
  quint32 permissions = 0;
  qint64 atime = 0;
  quint32 atime_nseconds = 0;
  qint64 createtime = 0;
  quint32 createtime_nseconds = 0;
  qint64 mtime = 0;
  quint32 mtime_nseconds = 0;
  QString acl;
  quint32 attrib_bits = 0;
  quint8 text_hint = 0;
  QString mime_type;
  quint32 link_count = 0;
  QString untranslated_name;
  quint32 extended_count = 0;
};
using PSFTPFileAttributes = TSFTPFileAttributes *;

// Attribute flags and packet types of the protocol.
namespace sftp {
constexpr quint32 ATTR_SIZE = 0x1;
constexpr quint32 ATTR_UIDGID = 0x2;
constexpr quint32 ATTR_PERMISSIONS = 0x4;
constexpr quint32 ATTR_ACMODTIME = 0x8;
constexpr quint32 ATTR_EXTENDED = 0x80000000u;

constexpr quint8 FXP_INIT = 1, FXP_VERSION = 2, FXP_OPEN = 3, FXP_CLOSE = 4, FXP_READ = 5, FXP_WRITE = 6,
                 FXP_LSTAT = 7, FXP_FSTAT = 8, FXP_SETSTAT = 9, FXP_OPENDIR = 11, FXP_READDIR = 12,
                 FXP_REMOVE = 13, FXP_MKDIR = 14, FXP_RMDIR = 15, FXP_REALPATH = 16, FXP_STAT = 17,
                 FXP_RENAME = 18, FXP_STATUS = 101, FXP_HANDLE = 102, FXP_DATA = 103, FXP_NAME = 104,
                 FXP_ATTRS = 105, FXP_EXTENDED = 200, FXP_EXTENDED_REPLY = 201;

constexpr quint32 FXF_READ = 0x01, FXF_WRITE = 0x02, FXF_CREAT = 0x08, FXF_TRUNC = 0x10;

// Largest packet accepted from a server: a full 256 KiB data reply and its framing.
constexpr quint32 PACCHETTO_MASSIMO = 256 * 1024 + 1024;

// Reads the protocol's integers and strings from a packet body, each read
// checked against the end ("Malformed SFTP packet").
class Lettore {
public:
  explicit Lettore(const QByteArray &dati, qsizetype posizione = 0) : fDati(dati), fPos(posizione) {}
  quint32 U32();
  quint64 U64();
  QByteArray Stringa();
  qsizetype Posizione() const { return fPos; }
  qsizetype Restanti() const { return fDati.size() - fPos; }

private:
  void Richiedi(qsizetype n) const;
  const QByteArray &fDati;
  qsizetype fPos;
};

void AggiungiU32(QByteArray &b, quint32 v);
// The error text of a refusing STATUS: `text`, then CR LF and each string that
// follows the code (the server's message, then its language tag).
QString TestoStato(const QByteArray &body, const QString &text);
void AggiungiU64(QByteArray &b, quint64 v);
} // namespace sftp

class TSFTPFileList {
public:
  void Add(const TSFTPFileAttributes &FileRecord) { FList.push_back(std::make_unique<TSFTPFileAttributes>(FileRecord)); }
  void Delete(int Index) { FList.erase(FList.begin() + Index); }
  void Clear() {
    while (!FList.empty())
      FList.pop_back();
  }
  int Count() const { return static_cast<int>(FList.size()); }
  PSFTPFileAttributes GetFile(int Index) const { return FList.at(static_cast<size_t>(Index)).get(); }
  PSFTPFileAttributes Files(int Index) const { return GetFile(Index); }
  void Exchange(int a, int b) { std::swap(FList.at(static_cast<size_t>(a)), FList.at(static_cast<size_t>(b))); }
  void Sort(const std::function<int(PSFTPFileAttributes, PSFTPFileAttributes)> &Compare);

private:
  std::vector<std::unique_ptr<TSFTPFileAttributes>> FList;
};

// Called during transfers: bytes moved so far in this call and the bytes the
// call has to move; false stops the transfer.
using TSimpleSFTPProgressCallback = std::function<bool(void *UserData, qint64 Current, qint64 Total)>;

class TSimpleSFTP {
public:
  // One item of BuildPacket: bytes, sent with their uint32 count or raw.
  struct Voce {
    QByteArray dati;
    bool contato;
  };

  TSimpleSFTP();
  ~TSimpleSFTP();
  TSimpleSFTP(const TSimpleSFTP &) = delete;
  TSimpleSFTP &operator=(const TSimpleSFTP &) = delete;

  // SSH to Host:Port (a decimal text), then the version exchange.
  void Connect(const QString &Host, const QString &Port, const QString &UserName, const QString &Password);
  // The version exchange over a channel already open (a child process).
  void ConnectCanale(std::unique_ptr<CanaleSFTP> canale);
  void Disconnect() noexcept;

  QString SetCurrentDir(const QString &DirName);
  QString GetCurrentDir();
  QString RealPath(const QString &path);
  // The current directory as last resolved, without asking the server.
  QString CurrentDir() const { return FCurrentDir; }

  // ---- file operations
  void ListDir(const QString &DirName, TSFTPFileList &FileList);
  bool FileExists(const QString &FileName);
  qint64 GetFileSize(const QString &FileName);
  void GetFileAtributes(const QString &FileName, TSFTPFileAttributes &Attributes, bool FollowLink);
  void SetFileAtributes(const QString &FileName, PSFTPFileAttributes Attributes);
  void GetFileTimes(const QString &FileName, qint64 &AccessTime, qint64 &CreateTime, qint64 &ModifyTime);
  void SetFileTimes(const QString &FileName, qint64 AccessTime, qint64 CreateTime, qint64 ModifyTime);
  void DeleteFile(const QString &FileName);
  void RenameFile(const QString &OldName, const QString &NewName, bool FailIfExists);
  void CreateDir(const QString &DirName, PSFTPFileAttributes Attributes = nullptr);
  void DeleteDir(const QString &DirName);
  qint64 PutFile(const QString &LocalFileName, const QString &RemoteDir, bool PreserveFileTimes, bool Overwrite,
                 bool Append, qint64 SourceStartPos, const TSimpleSFTPProgressCallback &Callback = {},
                 void *UserData = nullptr);
  qint64 PutFileWithName(const QString &LocalFileName, const QString &RemoteDir, const QString &RemoteFileName,
                         bool PreserveFileTimes, bool Overwrite, bool Append, qint64 SourceStartPos,
                         const TSimpleSFTPProgressCallback &Callback = {}, void *UserData = nullptr);
  qint64 GetFile(const QString &RemoteDir, const QString &RemoteFileName, const QString &LocalFileName,
                 bool PreserveFileTimes, bool Overwrite, bool Append, qint64 SourceStartPos,
                 const TSimpleSFTPProgressCallback &Callback = {}, void *UserData = nullptr);

  // ---- properties
  QString Username() const { return fUsername; }
  void SetUsername(const QString &v) { fUsername = v; }
  QString Password() const { return fPassword; }
  void SetPassword(const QString &v) { fPassword = v; }
  QString Host() const { return fHost; }
  void SetHost(const QString &v) { fHost = v; }
  quint32 TransferTimeout() const { return FTimeout; }
  void SetTransferTimeout(quint32 ms) { FTimeout = ms; }
  // Longest wait for the TCP connection and the key exchange, milliseconds (0: FTimeout).
  quint32 ConnectTimeout() const { return fConnectTimeout; }
  void SetConnectTimeout(quint32 ms) { fConnectTimeout = ms; }
  bool Connected() const { return fConnected; }
  quint32 ProtocolVersion() const { return FProtocolVersion; }
  QByteArray EndOfLine() const { return FEndOfLine; }
  quint32 RequestID() const { return FRequestID; }
  // Bytes per READ or WRITE request of the transfers, and requests in flight.
  quint32 DimensioneRichiesta();
  static constexpr int kRichiesteInVolo = 64;

  // ---- the packet layer (public for the tests and the fuzz harnesses)
  QByteArray BuildPacket(quint8 type, bool withId, const std::vector<Voce> &items);
  void SendPacket(const QByteArray &packet);
  // Returns the type; `body` gets the rest after the id (or after the type).
  quint8 ReceivePacket(quint32 expectedId, bool withId, quint8 expectedType, QByteArray &body,
                       quint32 *receivedId = nullptr);
  bool CheckStatus(quint8 type, const QByteArray &body, const QString &text);
  static quint32 StatusCode(const QByteArray &body);
  [[noreturn]] static void RaiseSFTPError(const QString &text);
  static QString AddRemoteSeparator(const QString &path);
  static void ParseAttributes(const QByteArray &body, qsizetype &position, TSFTPFileAttributes &attributes);
  static QByteArray EncodeAttributes(const TSFTPFileAttributes &attributes);
  static QByteArray DefaultAttributes();
  static void ParseNames(const QByteArray &body, TSFTPFileList &list, bool withAttributes);
  void InitDefaults();
  void InitSession();

private:
  QByteArray OpenRemoteFile(const QString &path, quint32 flags);
  QByteArray OpenRemoteDir(const QString &path);
  // Sends an OPEN or OPENDIR request and gives back the handle of its reply.
  QByteArray RichiediHandle(const QByteArray &richiesta, const QString &testoErrore);
  void CloseRemoteHandle(const QByteArray &handle);
  // After a transfer: the local file and the remote handle are closed; the
  // data has moved, so a refused close changes nothing.
  void ChiudiDopoTrasferimento(QFile &locale, const QByteArray &handle);
  void StatRequest(quint8 type, const QByteArray &name, const QString &testoNome, TSFTPFileAttributes &attributes);
  qint64 GetHandleSize(const QByteArray &handle);
  void ReadDirEntries(const QByteArray &handle, TSFTPFileList &list);
  // A request awaiting STATUS: raises `text` with the server's message on a refusal.
  void RichiestaStato(quint8 type, const std::vector<Voce> &items, const QString &text);
  qint64 Invia(const QString &LocalFileName, const QString &remotePath, bool PreserveFileTimes, bool Overwrite,
               bool Append, qint64 SourceStartPos, const TSimpleSFTPProgressCallback &Callback, void *UserData);
  CanaleSFTP &Canale();

  std::unique_ptr<CanaleSFTP> FSocket;
  quint32 FTimeout = 60000;
  quint32 FProtocolVersion = 3;
  quint32 FRequestID = 5;
  QByteArray FEndOfLine = "\r\n";
  qint32 FBufferSize = 32768;
  QString FRemotePathSeparator = QStringLiteral("/");
  QString FCurrentDir = QStringLiteral(".");
  QString fUsername;
  QString fPassword;
  QString fHost;
  bool fConnected = false;
  quint32 fConnectTimeout = 0;
  bool fLimiti = false;          // the server announced "limits@openssh.com"
  quint32 fDimensioneRichiesta = 0; // 0 until asked
};

// Local file times as the protocol counts them (seconds since 1970, UTC).
namespace sftp {
// Last access and last write of a local file; false when it cannot be opened.
bool LeggiTempiLocali(const QString &percorso, qint64 &accesso, qint64 &modifica);
// Sets the local times that are not 0; false when the file cannot be opened.
bool ImpostaTempiLocali(const QString &percorso, qint64 accesso, qint64 modifica);
} // namespace sftp
