// TSimpleSFTP: packet framing, the version exchange, replies and status,
// attributes and names, connection, current directory and the file
// operations other than the transfers (Trasferimenti.cpp).
#include "SessioneSSH.h"
#include "ZebSimpleSFTP.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace sftp {

// A negative count or one past the remaining bytes throws "Malformed SFTP packet", so reads stay
// within fDati.
void Lettore::Richiedi(qsizetype n) const {
  if (n < 0 || fDati.size() - fPos < n)
    throw ErroreSFTP(QStringLiteral("Malformed SFTP packet"));
}

quint32 Lettore::U32() {
  Richiedi(4);
  const auto *p = reinterpret_cast<const uchar *>(fDati.constData() + fPos);
  fPos += 4;
  // Big-endian: the bytes 00 00 01 02 give 258.
  return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint64 Lettore::U64() {
  // The high word is read into a local first, so the two reads happen in wire order.
  const quint64 alto = U32();
  return (alto << 32) | U32();
}

QByteArray Lettore::Stringa() {
  // A string is a 32-bit length then that many bytes; the length is checked against what remains
  // before copying.
  const quint32 n = U32();
  Richiedi(static_cast<qsizetype>(n));
  QByteArray s = fDati.mid(fPos, n);
  fPos += n;
  return s;
}

// The error text of a STATUS: the caller's text, then CR LF and each string
// that follows the code (the server's message, then its language tag).
QString TestoStato(const QByteArray &body, const QString &text) {
  QString t = text;
  Lettore r(body, 4);
  // A short or malformed trailing fragment ends the loop instead of throwing, so the caller's text
  // always survives.
  while (r.Restanti() >= 4) {
    try {
      t += QStringLiteral("\r\n") + QString::fromUtf8(r.Stringa());
    } catch (const ErroreSFTP &) {
      break;
    }
  }
  return t;
}

void AggiungiU32(QByteArray &b, quint32 v) {
  const char byte[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  b.append(byte, 4);
}

void AggiungiU64(QByteArray &b, quint64 v) {
  AggiungiU32(b, quint32(v >> 32));
  AggiungiU32(b, quint32(v));
}

} // namespace sftp

using namespace sftp;

namespace {

QByteArray U32(quint32 v) {
  QByteArray b;
  AggiungiU32(b, v);
  return b;
}

QByteArray Utf8(const QString &testo) { return testo.toUtf8(); }

[[noreturn]] void TipoInatteso(quint8 atteso, quint8 ricevuto) {
  TSimpleSFTP::RaiseSFTPError(QStringLiteral("Unexpected packet type: ") + QString::number(atteso) +
                              QStringLiteral("<>") + QString::number(ricevuto));
}

} // namespace

// stable_sort keeps equal entries in their original order; Compare returns a negative value when
// its first argument goes first.
void TSFTPFileList::Sort(const std::function<int(PSFTPFileAttributes, PSFTPFileAttributes)> &Compare) {
  std::stable_sort(FList.begin(), FList.end(),
                   [&Compare](const auto &a, const auto &b) { return Compare(a.get(), b.get()) < 0; });
}

TSimpleSFTP::TSimpleSFTP() { InitDefaults(); }

TSimpleSFTP::~TSimpleSFTP() { Disconnect(); }

// ---------------------------------------------------------------- packets

QByteArray TSimpleSFTP::BuildPacket(quint8 type, bool withId, const std::vector<Voce> &items) {
  // The body is the type byte, the id when withId, then each item, counted ones prefixed by a
  // 32-bit length; the packet puts the body's length in front. REALPATH of "." with FRequestID 5
  // gives a 10-byte body and a 14-byte packet.
  QByteArray corpo;
  corpo.append(char(type));
  if (withId)
    AggiungiU32(corpo, FRequestID);
  for (const Voce &v : items) {
    if (v.dati.isEmpty())
      continue; // a zero-length item is left out, count included
    if (v.contato)
      AggiungiU32(corpo, static_cast<quint32>(v.dati.size()));
    corpo.append(v.dati);
  }
  // Advanced on every packet, INIT included, so callers find the id just sent at FRequestID - 1.
  ++FRequestID;
  QByteArray pacchetto;
  pacchetto.reserve(corpo.size() + 4);
  AggiungiU32(pacchetto, static_cast<quint32>(corpo.size()));
  pacchetto.append(corpo);
  return pacchetto;
}

CanaleSFTP &TSimpleSFTP::Canale() {
  // Every send and receive goes through here, so any request before Connect or after Disconnect
  // throws "Not connected".
  if (!FSocket)
    throw ErroreSFTP(QStringLiteral("Not connected"));
  return *FSocket;
}

void TSimpleSFTP::SendPacket(const QByteArray &packet) { Canale().Invia(packet); }

quint8 TSimpleSFTP::ReceivePacket(quint32 expectedId, bool withId, quint8 expectedType, QByteArray &body,
                                  quint32 *receivedId) {
  CanaleSFTP &c = Canale();
  for (;;) {
    char intestazione[5];
    // Each read below waits up to FTimeout on its own, so one packet can take several time-outs in
    // total.
    c.Ricevi(intestazione, 4, FTimeout);
    QByteArray l(intestazione, 4);
    const quint32 lunghezza = Lettore(l).U32();
    // The length counts the type byte and, with withId, the 4-byte id; the body is the rest. A
    // length of 9 with an id leaves a 4-byte body.
    const quint32 minima = withId ? 5 : 1;
    // Lengths outside the range are refused before the body buffer is sized.
    if (lunghezza < minima || lunghezza > PACCHETTO_MASSIMO)
      RaiseSFTPError(QStringLiteral("Invalid SFTP packet length: ") + QString::number(lunghezza));
    c.Ricevi(intestazione, 1, FTimeout);
    const auto tipo = static_cast<quint8>(intestazione[0]);
    quint32 id = 0;
    if (withId) {
      c.Ricevi(intestazione, 4, FTimeout);
      id = Lettore(QByteArray(intestazione, 4)).U32();
    }
    body.resize(static_cast<qsizetype>(lunghezza - minima));
    if (!body.isEmpty())
      c.Ricevi(body.data(), body.size(), FTimeout);
    // 0xFFFFFFFF accepts any id; a packet with another id is read in full and dropped so the
    // stream stays in step.
    if (withId && expectedId != 0xFFFFFFFFu && id != expectedId)
      continue; // a reply to another request
    if (expectedType != 0 && tipo != expectedType)
      TipoInatteso(expectedType, tipo);
    if (receivedId)
      *receivedId = id;
    return tipo;
  }
}

quint32 TSimpleSFTP::StatusCode(const QByteArray &body) { return Lettore(body).U32(); }

// Returns false for a packet that is not a STATUS, true for code 0, and throws with the server's
// text for any other code.
bool TSimpleSFTP::CheckStatus(quint8 type, const QByteArray &body, const QString &text) {
  if (type != FXP_STATUS)
    return false;
  if (StatusCode(body) == 0)
    return true;
  RaiseSFTPError(TestoStato(body, text));
}

void TSimpleSFTP::RaiseSFTPError(const QString &text) {
  // Characters up to 32 are trimmed from both ends: "\r\nNo such file\r\n" becomes "No such file";
  // text that trims to nothing becomes "Unknown error".
  qsizetype inizio = 0;
  qsizetype fine = text.size();
  while (inizio < fine && text.at(inizio).unicode() <= 32)
    ++inizio;
  while (fine > inizio && text.at(fine - 1).unicode() <= 32)
    --fine;
  const QString t = text.mid(inizio, fine - inizio);
  throw ErroreSFTP(t.isEmpty() ? QStringLiteral("Unknown error") : t);
}

QString TSimpleSFTP::AddRemoteSeparator(const QString &path) {
  // "" and "/a/" come back unchanged; "/a" becomes "/a/".
  if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
    return path;
  return path + QLatin1Char('/');
}

// ---------------------------------------------------------------- attributes and names

void TSimpleSFTP::ParseAttributes(const QByteArray &body, qsizetype &position, TSFTPFileAttributes &a) {
  // Reset first, so fields whose flag is absent keep their defaults.
  a = TSFTPFileAttributes{};
  Lettore r(body, position);
  a.valid_attribute_flags = r.U32();
  const quint32 f = a.valid_attribute_flags;
  // Fields follow in flag order: size, owner ids (read and dropped), permissions, the two times,
  // then extended name and value pairs (read and dropped).
  if (f & ATTR_SIZE)
    a.size = static_cast<qint64>(r.U64());
  if (f & ATTR_UIDGID) {
    r.U32();
    r.U32();
  }
  if (f & ATTR_PERMISSIONS)
    a.permissions = r.U32();
  if (f & ATTR_ACMODTIME) {
    a.atime = r.U32();
    a.mtime = r.U32();
  }
  if (f & ATTR_EXTENDED) {
    a.extended_count = r.U32();
    for (quint32 i = 0; i < a.extended_count; ++i) {
      r.Stringa();
      r.Stringa();
    }
  }
  // Moves the caller's position past the attributes, which lets ParseNames reach the next entry.
  position = r.Posizione();
}

QByteArray TSimpleSFTP::EncodeAttributes(const TSFTPFileAttributes &a) {
  QByteArray b;
  const quint32 f = a.valid_attribute_flags;
  AggiungiU32(b, f);
  if (f & ATTR_SIZE)
    AggiungiU64(b, static_cast<quint64>(a.size));
  if (f & ATTR_UIDGID) { // the record has no owner fields
    AggiungiU32(b, 0);
    AggiungiU32(b, 0);
  }
  if (f & ATTR_PERMISSIONS)
    AggiungiU32(b, a.permissions);
  if (f & ATTR_ACMODTIME) {
    // Times must fit 32 unsigned bits, 0 to 4294967295, or the call throws before anything is
    // sent.
    constexpr qint64 massimo = std::numeric_limits<quint32>::max();
    if (a.atime < 0 || a.atime > massimo || a.mtime < 0 || a.mtime > massimo)
      throw ErroreSFTP(QStringLiteral("Range check error"));
    AggiungiU32(b, static_cast<quint32>(a.atime));
    AggiungiU32(b, static_cast<quint32>(a.mtime));
  }
  if (f & ATTR_EXTENDED)
    AggiungiU32(b, 0);
  return b;
}

// A flag word of 0, meaning no attributes; being non-empty, BuildPacket keeps it.
QByteArray TSimpleSFTP::DefaultAttributes() { return QByteArray(4, '\0'); }

void TSimpleSFTP::ParseNames(const QByteArray &body, TSFTPFileList &list, bool withAttributes) {
  Lettore r(body);
  // Entries are appended after what the list already holds.
  const quint32 conteggio = r.U32();
  qsizetype pos = r.Posizione();
  for (quint32 i = 0; i < conteggio; ++i) {
    Lettore voce(body, pos);
    const QByteArray nome = voce.Stringa();
    const QByteArray lungo = voce.Stringa();
    pos = voce.Posizione();
    TSFTPFileAttributes a;
    if (withAttributes)
      ParseAttributes(body, pos, a);
    a.FileName = QString::fromUtf8(nome);
    // An empty long name leaves file_type at its default.
    if (!lungo.isEmpty()) {
      a.LongName = QString::fromUtf8(lungo);
      switch (lungo.at(0)) {
      case '-':
        a.file_type = 1;
        break;
      case 'd':
      case '/':
        a.file_type = 2;
        break;
      case 'l':
        a.file_type = 3;
        break;
      default:
        a.file_type = 5;
      }
    }
    list.Add(a);
  }
}

// ---------------------------------------------------------------- session

void TSimpleSFTP::InitDefaults() {
  // ConnectCanale calls this before the version exchange, so every connection starts from these
  // values.
  FProtocolVersion = 3;
  FRequestID = 5;
  FEndOfLine = "\r\n";
  FBufferSize = 32768;
  FRemotePathSeparator = QStringLiteral("/");
  FCurrentDir = QStringLiteral(".");
  fLimiti = false;
  fDimensioneRichiesta = 0;
}

void TSimpleSFTP::InitSession() {
  SendPacket(BuildPacket(FXP_INIT, false, {{U32(FProtocolVersion), false}}));
  QByteArray body;
  // The VERSION reply has no id, so any id is accepted.
  ReceivePacket(0xFFFFFFFFu, false, FXP_VERSION, body);
  Lettore r(body);
  const quint32 versione = r.U32();
  // A higher version than offered is refused; a lower one is adopted.
  if (versione > FProtocolVersion)
    RaiseSFTPError(QStringLiteral("Invalid protocol version: ") + QString::number(FProtocolVersion) +
                   QLatin1Char('<') + QString::number(versione));
  FProtocolVersion = versione;

  QList<QByteArray> stringhe;
  // The rest of the body is extension name and data pairs; a malformed trailing string ends the
  // list.
  while (r.Restanti() >= 4) {
    try {
      stringhe << r.Stringa();
    } catch (const ErroreSFTP &) {
      break;
    }
  }
  bool rigaTrovata = false;
  for (qsizetype i = 0; i + 1 < stringhe.size(); i += 2) {
    // Only the first "newline" extension sets the line ending.
    if (!rigaTrovata && stringhe.at(i) == "newline") {
      FEndOfLine = stringhe.at(i + 1);
      rigaTrovata = true;
    }
    if (stringhe.at(i) == "limits@openssh.com")
      fLimiti = true;
  }
  // With FCurrentDir "." the path sent is "./.", and the server's absolute answer becomes the
  // current directory.
  FCurrentDir = SetCurrentDir(FCurrentDir);
}

void TSimpleSFTP::Connect(const QString &Host, const QString &Port, const QString &UserName, const QString &Password) {
  std::unique_ptr<CanaleSFTP> canale;
  try {
    ParametriSSH p;
    p.Host = Host;
    // A bracketed literal such as "[::1]" reaches the SSH layer as "::1".
    if (p.Host.startsWith(QLatin1Char('[')) && p.Host.endsWith(QLatin1Char(']')))
      p.Host = p.Host.mid(1, p.Host.size() - 2);
    bool ok = false;
    const uint porta = Port.trimmed().toUInt(&ok);
    // After trimming, the port must be 1 to 65535; "0" and "70000" are refused.
    if (!ok || porta == 0 || porta > 65535)
      throw ErroreSFTP(QStringLiteral("Invalid port: ") + Port);
    p.Porta = static_cast<quint16>(porta);
    p.Utente = UserName;
    p.Password = Password;
    // A connect time-out of 0 falls back to the read time-out FTimeout.
    p.AttesaConnessioneMs = fConnectTimeout > 0 ? fConnectTimeout : FTimeout;
    p.DaImpostazioni();
    canale = ApriCanaleSSH(p);
  } catch (...) {
    Disconnect();
    throw;
  }
  ConnectCanale(std::move(canale));
}

void TSimpleSFTP::ConnectCanale(std::unique_ptr<CanaleSFTP> canale) {
  try {
    // Stored before the version exchange because every packet goes through FSocket.
    FSocket = std::move(canale);
    InitDefaults();
    InitSession();
  } catch (...) {
    Disconnect();
    throw;
  }
  // Set only after the version exchange and the first directory check succeed.
  fConnected = true;
}

void TSimpleSFTP::Disconnect() noexcept {
  fConnected = false;
  // A second call finds no channel and only clears the flag.
  if (FSocket) {
    FSocket->Chiudi();
    FSocket.reset();
  }
}

QString TSimpleSFTP::RealPath(const QString &path) {
  const QString testo = QStringLiteral("Unable to set path: ") + path;
  SendPacket(BuildPacket(FXP_REALPATH, true, {{Utf8(path), true}}));
  QByteArray body;
  const quint8 tipo = ReceivePacket(FRequestID - 1, true, 0, body);
  // An error STATUS throws here; a STATUS with code 0 passes on and throws below, since only a
  // NAME reply carries the path.
  CheckStatus(tipo, body, testo);
  if (tipo != FXP_NAME)
    RaiseSFTPError(testo);
  TSFTPFileList nomi;
  ParseNames(body, nomi, false);
  if (nomi.Count() == 0)
    RaiseSFTPError(testo);
  return nomi.GetFile(0)->FileName;
}

QString TSimpleSFTP::SetCurrentDir(const QString &DirName) {
  // An empty name means "."; a relative name joins the current directory: with FCurrentDir
  // "/home/u", "src" becomes "/home/u/src".
  QString d = DirName.isEmpty() ? QStringLiteral(".") : DirName;
  if (!d.startsWith(FRemotePathSeparator))
    d = AddRemoteSeparator(FCurrentDir) + d;
  const QString risolta = RealPath(d);
  // Opening and closing the resolved path makes a path that is not an openable directory throw,
  // leaving FCurrentDir unchanged.
  CloseRemoteHandle(OpenRemoteDir(risolta));
  FCurrentDir = risolta;
  return risolta;
}

// Resolving "." asks the server again, so each call rechecks the directory.
QString TSimpleSFTP::GetCurrentDir() { return SetCurrentDir(QStringLiteral(".")); }

// ---------------------------------------------------------------- handles and simple requests

QByteArray TSimpleSFTP::OpenRemoteFile(const QString &path, quint32 flags) {
  return RichiediHandle(BuildPacket(FXP_OPEN, true, {{Utf8(path), true}, {U32(flags), false}, {DefaultAttributes(), false}}),
                        QStringLiteral("Unable to open file: ") + path);
}

QByteArray TSimpleSFTP::OpenRemoteDir(const QString &path) {
  return RichiediHandle(BuildPacket(FXP_OPENDIR, true, {{Utf8(path), true}}),
                        QStringLiteral("Unable to open directory: ") + path);
}

QByteArray TSimpleSFTP::RichiediHandle(const QByteArray &richiesta, const QString &testoErrore) {
  SendPacket(richiesta);
  QByteArray body;
  // An error STATUS throws through CheckStatus; any type other than HANDLE throws through
  // TipoInatteso.
  const quint8 tipo = ReceivePacket(FRequestID - 1, true, 0, body);
  CheckStatus(tipo, body, testoErrore);
  if (tipo != FXP_HANDLE)
    TipoInatteso(FXP_HANDLE, tipo);
  return Lettore(body).Stringa();
}

void TSimpleSFTP::CloseRemoteHandle(const QByteArray &handle) {
  SendPacket(BuildPacket(FXP_CLOSE, true, {{handle, true}}));
  QByteArray body;
  const quint8 tipo = ReceivePacket(FRequestID - 1, true, 0, body);
  CheckStatus(tipo, body, QStringLiteral("Unable to close handle: ") + QString::fromLatin1(handle));
}

void TSimpleSFTP::StatRequest(quint8 type, const QByteArray &name, const QString &testoNome,
                              TSFTPFileAttributes &attributes) {
  // The name is a path for STAT and LSTAT and a handle for FSTAT.
  SendPacket(BuildPacket(type, true, {{name, true}}));
  QByteArray body;
  const quint8 tipo = ReceivePacket(FRequestID - 1, true, 0, body);
  CheckStatus(tipo, body, QStringLiteral("Unable to get file attributes: ") + testoNome);
  if (tipo != FXP_ATTRS)
    TipoInatteso(FXP_ATTRS, tipo);
  qsizetype pos = 0;
  ParseAttributes(body, pos, attributes);
}

qint64 TSimpleSFTP::GetHandleSize(const QByteArray &handle) {
  TSFTPFileAttributes a;
  StatRequest(FXP_FSTAT, handle, QString::fromLatin1(handle), a);
  // Without the size flag the call throws rather than returning 0.
  if (!(a.valid_attribute_flags & ATTR_SIZE))
    RaiseSFTPError(QStringLiteral("Unable to get file size"));
  return a.size;
}

void TSimpleSFTP::RichiestaStato(quint8 type, const std::vector<Voce> &items, const QString &text) {
  SendPacket(BuildPacket(type, true, items));
  QByteArray body;
  // Only a STATUS reply is accepted; any other type throws.
  const quint8 tipo = ReceivePacket(FRequestID - 1, true, FXP_STATUS, body);
  CheckStatus(tipo, body, text);
}

void TSimpleSFTP::ReadDirEntries(const QByteArray &handle, TSFTPFileList &list) {
  list.Clear();
  // The same packet, with the same id, is sent again for each batch of names.
  const QByteArray richiesta = BuildPacket(FXP_READDIR, true, {{handle, true}});
  const quint32 id = FRequestID - 1;
  const QString testo = QStringLiteral("Unable to read directory: ") + QString::fromLatin1(handle);
  for (;;) {
    SendPacket(richiesta);
    QByteArray body;
    const quint8 tipo = ReceivePacket(id, true, 0, body);
    if (tipo == FXP_STATUS) {
      // Status code 1 ends the listing; other nonzero codes throw with the directory text.
      if (StatusCode(body) == 1)
        return;
      CheckStatus(tipo, body, testo);
    } else if (tipo == FXP_NAME) {
      ParseNames(body, list, true);
    } else {
      RaiseSFTPError(testo + QStringLiteral(" (Unexpected packet type ") + QString::number(tipo) +
                     QLatin1Char(')'));
    }
  }
}

void TSimpleSFTP::ListDir(const QString &DirName, TSFTPFileList &FileList) {
  const QByteArray handle = OpenRemoteDir(DirName);
  ReadDirEntries(handle, FileList);
  try {
    CloseRemoteHandle(handle);
  } catch (const std::exception &) {
    // the listing is complete; a refused close changes nothing
  }
}

bool TSimpleSFTP::FileExists(const QString &FileName) {
  try {
    // Existence is tested by opening for reading and closing; any exception, a lost connection or
    // a denied read included, gives false.
    CloseRemoteHandle(OpenRemoteFile(FileName, FXF_READ));
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

void TSimpleSFTP::GetFileAtributes(const QString &FileName, TSFTPFileAttributes &Attributes, bool FollowLink) {
  // FollowLink picks STAT, which reports a link's target, over LSTAT, which reports the link
  // itself.
  StatRequest(FollowLink ? FXP_STAT : FXP_LSTAT, Utf8(FileName), FileName, Attributes);
}

qint64 TSimpleSFTP::GetFileSize(const QString &FileName) {
  TSFTPFileAttributes a;
  GetFileAtributes(FileName, a, true);
  if (!(a.valid_attribute_flags & ATTR_SIZE))
    RaiseSFTPError(QStringLiteral("Unable to get file size"));
  return a.size;
}

void TSimpleSFTP::GetFileTimes(const QString &FileName, qint64 &AccessTime, qint64 &CreateTime,
                               qint64 &ModifyTime) {
  // CreateTime is always 0 here; the other two stay 0 when the server sends no times.
  AccessTime = CreateTime = ModifyTime = 0;
  TSFTPFileAttributes a;
  GetFileAtributes(FileName, a, true);
  if (a.valid_attribute_flags & ATTR_ACMODTIME) {
    AccessTime = a.atime;
    ModifyTime = a.mtime;
  }
}

void TSimpleSFTP::SetFileAtributes(const QString &FileName, PSFTPFileAttributes Attributes) {
  RichiestaStato(FXP_SETSTAT, {{Utf8(FileName), true}, {EncodeAttributes(*Attributes), false}},
                 QStringLiteral("Unable to set file attributes: ") + FileName);
}

void TSimpleSFTP::SetFileTimes(const QString &FileName, qint64 AccessTime, qint64 CreateTime, qint64 ModifyTime) {
  TSFTPFileAttributes a;
  // Only the time flag is set, so only atime and mtime go into the request.
  a.valid_attribute_flags = ATTR_ACMODTIME;
  a.atime = AccessTime;
  a.createtime = CreateTime;
  a.mtime = ModifyTime;
  SetFileAtributes(FileName, &a);
}

void TSimpleSFTP::DeleteFile(const QString &FileName) {
  RichiestaStato(FXP_REMOVE, {{Utf8(FileName), true}}, QStringLiteral("Unable to delete file: ") + FileName);
}

void TSimpleSFTP::RenameFile(const QString &OldName, const QString &NewName, bool FailIfExists) {
  // The third item is a 32-bit flag word chosen by FailIfExists.
  RichiestaStato(FXP_RENAME, {{Utf8(OldName), true}, {Utf8(NewName), true}, {U32(FailIfExists ? 4 : 5), false}},
                 QStringLiteral("Unable to rename file: ") + OldName + QStringLiteral(" -> ") + NewName);
}

void TSimpleSFTP::CreateDir(const QString &DirName, PSFTPFileAttributes Attributes) {
  RichiestaStato(FXP_MKDIR,
                 {{Utf8(DirName), true}, {Attributes ? EncodeAttributes(*Attributes) : DefaultAttributes(), false}},
                 QStringLiteral("Unable to create directory: ") + DirName);
}

void TSimpleSFTP::DeleteDir(const QString &DirName) {
  RichiestaStato(FXP_RMDIR, {{Utf8(DirName), true}}, QStringLiteral("Unable to delete directory: ") + DirName);
}
