// The FTP client component under the engine's FTP and FTPS branches (libcurl,
// one easy handle per session).
//
// One logged-in session that keeps the server's current folder between
// operations: relative names are resolved by the server's current folder. When
// the server drops the control connection, the next operation logs in again
// and returns to that folder before it does anything else. Every failure is
// thrown as ErroreFTP carrying the server's or the library's text (a dropped
// connection's text contains "Connection Closed"); nothing here touches the
// engine's error state.
//
// Names are shown as UTF-8 when the server's bytes are UTF-8, else in the
// ANSI code page; a name read from a listing goes back to the server with the
// bytes it came with, other names as UTF-8 ("OPTS UTF8 ON" when FEAT offers
// UTF8). Names reach the server as written ("../x" included); a name holding
// CR, LF or NUL is refused before anything is sent. Not thread-safe: one
// session serves one thread.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

class QIODevice;

// A failure of the FTP client: the text is what the user or the trace sees.
class ErroreFTP : public std::runtime_error {
public:
  explicit ErroreFTP(const QString &testo, int rispostaServer = 0);
  QString Testo() const;
  // The server's reply code when the server refused (e.g. 550), else 0.
  int RispostaServer() const { return fRisposta; }

private:
  int fRisposta;
};

// One entry of a detailed listing.
struct VoceElencoFTP {
  enum class Tipo { File, Cartella, Altro };
  QString Nome;          // for display: the server's bytes as UTF-8, else in the ANSI code page
  QByteArray NomeServer; // the name's bytes as the server sent them
  Tipo TipoVoce = Tipo::File;
  qint64 Dimensione = -1; // -1 when the listing gives none
  QDateTime DataModifica; // local time; invalid when the listing gives none
  bool DataIncerta = false; // the year was guessed (a LIST line with a time instead of a year)
};

// Lines longer than this are no listing entries and are skipped.
inline constexpr qsizetype kLunghezzaMassimaRigaElenco = 16384;

// A name the server sent: its bytes as UTF-8 when they are valid UTF-8,
// otherwise in the ANSI code page (the Windows peers' encoding).
QString NomeDaServer(const QByteArray &byte);

// A server time text "YYYYMMDDHHMMSS[.sss]" (MDTM, MLSD "modify"; UTC) in
// local time; invalid when the text is not one.
QDateTime DataOraFTP(const QString &testo);

// Parses LIST output (Unix-style and Windows/DOS-style lines); lines it cannot
// read are skipped. "." and ".." are left out.
// A Unix-style line without a year ("Dec 12 15:15") is dated in the year that
// puts it no more than a day after `adesso`, and marked DataIncerta. Times
// are taken as local times.
QList<VoceElencoFTP> AnalizzaElencoDettagliato(const QByteArray &testo,
                                               const QDateTime &adesso = QDateTime::currentDateTime());

// Parses MLSD output (facts type, size, modify in UTC; the name exactly as
// sent); "." and ".." (cdir, pdir) are left out.
QList<VoceElencoFTP> AnalizzaElencoMLSD(const QByteArray &testo);

enum class TipoTrasferimentoFTP { ASCII = 0, Binario = 1 };

class TClientFTP {
public:
  explicit TClientFTP(QString nomeComponente = QString());
  ~TClientFTP();
  TClientFTP(const TClientFTP &) = delete;
  TClientFTP &operator=(const TClientFTP &) = delete;

  QString Name() const;

  // Settings; a change takes effect at the next operation (host, port, user,
  // password, TLS: at the next Connect).
  QString Host;
  // Used as given, also with TLS (the caller picks 990 for implicit TLS when
  // the user names no port).
  quint16 Port = 21;
  QString Username;
  QString Password;
  // Passive data connections; with TLS they are always passive (active ones
  // fail over TLS in libcurl).
  bool Passive = false;
  // Sent to the server as TYPE A or TYPE I right before each transfer; the
  // bytes move unchanged on this side in both types (a server may convert line
  // ends in ASCII). Sizes (SIZE) are always asked in binary.
  TipoTrasferimentoFTP TransferType = TipoTrasferimentoFTP::ASCII;
  // Milliseconds, 0 = none. An idle limit: a transfer that moves no byte, or a
  // reply that does not come, for this long (rounded up to whole seconds)
  // fails; a long transfer that keeps moving never does.
  int TransferTimeout = 0;
  int ConnectTimeout = 0; // milliseconds, 0 = library default
  // MLSD listings for ListDettagliato when the server announces MLSD in FEAT.
  bool UseMLIS = false;
  // HOST command before login: kept for the engine's settings; libcurl never
  // sends HOST, so the value changes nothing.
  bool UseHOST = true;

  // Implicit TLS ("ftps://": TLS from the first byte, protected data
  // connections, TLS 1.2 so that data connections can resume the control
  // connection's session, certificates verified per the TLS settings).
  // While connected, switching it on (even when it is on already) or off from
  // on throws: the mode cannot change under a live session.
  void ImpostaTLSImplicito(bool attivo);
  bool TLSImplicito() const;

  // Logs in (a session already open is closed first) and reads the folder.
  void Connect();
  // Sends QUIT and closes the session; never throws.
  void Disconnect() noexcept;
  // True from a successful Connect until Disconnect, or until the server can
  // no longer be reached or refuses the login when a dropped session is
  // reopened.
  bool Connected() const;
  // The server announced MLSD in FEAT at the last login.
  bool MLSDOfferto() const;

  void ChangeDir(const QString &cartella);
  QString RetrieveCurrentDir();

  // NLST of the current folder: names only, in the server's order, without
  // "." and "..". A failure throws: a listing is never returned short.
  QStringList List();
  // MLSD (UseMLIS and offered) or LIST of the current folder, parsed.
  QList<VoceElencoFTP> ListDettagliato();

  // SIZE in bytes, asked in binary type (TYPE I first unless the server is
  // in it already); -1 when the server gives none (5xx: no such file, no SIZE).
  qint64 Size(const QString &nome);
  // MDTM (UTC on the wire) in local time, one command; invalid when the
  // server gives none (5xx). Independent of SIZE: folders have dates too.
  QDateTime FileDate(const QString &nome);

  // RETR into a file (created or truncated; the caller decides about an
  // existing one) or into a device, streamed without holding the file. When
  // the connection breaks in the middle, the download runs once more on a new
  // session, from the start: always into a file; into a device when it can be
  // put back where it stood (a file, QSaveFile included, or a buffer, written
  // at its end), otherwise the failure is thrown.
  void Get(const QString &nomeRemoto, const QString &fileLocale);
  void Get(const QString &nomeRemoto, QIODevice &destinazione);
  // STOR (or APPE when `accoda`) of a local file or of a device's content
  // from its current position, streamed.
  void Put(const QString &fileLocale, const QString &nomeRemoto, bool accoda);
  void Put(QIODevice &sorgente, const QString &nomeRemoto, bool accoda);

  void Rename(const QString &vecchio, const QString &nuovo);
  void Delete(const QString &nome);
  void MakeDir(const QString &cartella);

  // Work notifications of Get and Put (not of listings): begin with the
  // expected total (0 when unknown; a download announces itself with its first
  // bytes, an empty one at its end), work with the bytes moved so far, end
  // (also after a failure, once begin was announced). They run inside the
  // transfer: an exception thrown there ends it and reaches the caller.
  std::function<void(TClientFTP &sender, qint64 totale)> OnWorkBegin;
  std::function<void(TClientFTP &sender, qint64 posizione)> OnWork;
  std::function<void(TClientFTP &sender)> OnWorkEnd;

  // The last reply line of the server (for traces).
  QString UltimaRisposta() const;

  // The session state (private to ClientFTP.cpp).
  struct Sessione;

private:
  bool StatoConfermato(const QStringList &presenti, const QStringList &assenti);

  std::unique_ptr<Sessione> d;
};
