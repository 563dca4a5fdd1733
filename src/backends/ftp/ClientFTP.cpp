// The FTP client on libcurl: one easy handle per session.
//
// How the session keeps the server's current folder:
// - CURLFTPMETHOD_NOCWD: libcurl never sends a CWD of its own; "RETR name",
//   "STOR name", "NLST", "LIST", "SIZE name" act in the server's current folder.
// - Folder changes, renames, deletions and new folders are QUOTE commands with
//   the "*" prefix: a refusal does not make libcurl drop the connection; the
//   refusal is read from the reply lines (header callback).
// - Before every request the control connection is probed; when it is gone a
//   new handle logs in and returns to the folder (a CWD without "*": a refusal
//   stops there) before the request runs, so nothing runs in the login folder
//   by mistake. A login that shows up unasked inside a request (a "220"
//   greeting) restores the folder afterwards and repeats the request when it
//   only reads, or reports the uncertain outcome.
// - libcurl moves the bytes unchanged and sends TYPE I itself when it believes
//   the connection in another type. An ASCII transfer, or a binary one whose
//   server may be in A while libcurl believes it in I, sends its own TYPE as
//   its last command (PREQUOTE). libcurl does not see those TYPE commands, so
//   SIZE and MDTM are QUOTE commands of their own, SIZE after a TYPE I
//   whenever the server may be in another type (the session tracks the type
//   it last set, and what libcurl believes).
// - Names travel as the server's bytes: a name read from a listing (or a
//   folder from PWD) goes back with the bytes the server sent, whatever
//   their encoding; other names go as UTF-8. Paths reach the server as
//   written (CURLOPT_PATH_AS_IS: no dot segment is removed).
// - Requests run through the session's own multi handle rather than
//   curl_easy_perform. Over TLS libcurl's FTP code sometimes has nothing to
//   wait on (EPSV answered at once on a reused connection, before the data
//   connection starts), or waits on the data connection alone while the
//   reply to TYPE or SIZE arrives on the control connection; curl_easy_perform
//   then sleeps up to a second in its poll, at nearly every transfer. The loop
//   here does not wait when libcurl has no socket, and also wakes for the
//   control connection. The handle stays in the multi handle between
//   requests, so its connection (kept in the multi handle's cache) stays
//   reachable for the liveness probe.
#include "ClientFTP.h"

#include "Curl.h"
#include "Traccia.h"
#include "Traduzione.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QHash>
#include <QIODevice>
#include <QSaveFile>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>

#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>

ErroreFTP::ErroreFTP(const QString &testo, int rispostaServer)
    : std::runtime_error(testo.toStdString()), fRisposta(rispostaServer) {}

QString ErroreFTP::Testo() const { return QString::fromStdString(what()); }

namespace {

// One reply of the server: its code and its last line without the code.
struct RispostaFTP {
  int Codice = 0;
  QString Testo;
  QByteArray Byte;   // the text's bytes as sent
  QStringList Righe; // the inner lines of a multi-line reply (FEAT)
  QString Riga() const { return QString::number(Codice) + QLatin1Char(' ') + Testo; }
};

enum class ModoRichiesta { Comandi, ElencoNomi, Elenco, Scarica, Carica };

struct Richiesta {
  ModoRichiesta Modo = ModoRichiesta::Comandi;
  QString Nome;              // remote name for transfers
  QList<QByteArray> Comandi; // QUOTE commands, "*" prefix included
  bool Ripetibile = false; // reads only: may run again after an unexpected new login
  QIODevice *Dispositivo = nullptr;
  qint64 DimensioneCarico = -1;
  bool Accoda = false;
  const char *ComandoElenco = nullptr; // e.g. "MLSD" instead of LIST
  bool Notifiche = false;              // work notifications for this transfer
  // Puts the destination back as it was before the request, for a
  // repetition; false when it cannot be (then there is no repetition).
  std::function<bool()> Azzera;
};

constexpr long kBufferTrasferimento = 256 * 1024;

bool ContieneFineRiga(const QString &testo) {
  return testo.contains(QLatin1Char('\r')) || testo.contains(QLatin1Char('\n')) || testo.contains(QChar(0));
}

QString Apici(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// 257 "/a ""b""" is the current directory  ->  /a "b"
bool CartellaDa257(const QByteArray &testo, QByteArray &cartella) {
  const qsizetype inizio = testo.indexOf('"');
  if (inizio < 0)
    return false;
  QByteArray risultato;
  for (qsizetype i = inizio + 1; i < testo.size(); ++i) {
    if (testo.at(i) == '"') {
      if (i + 1 < testo.size() && testo.at(i + 1) == '"') {
        risultato += '"';
        ++i;
        continue;
      }
      cartella = risultato;
      return true;
    }
    risultato += testo.at(i);
  }
  return false;
}

} // namespace

struct TClientFTP::Sessione {
  explicit Sessione(TClientFTP &proprietario, QString nomeComponente)
      : Io(proprietario), Nome(std::move(nomeComponente)) {
    ErroreCurl[0] = '\0';
  }

  TClientFTP &Io;
  QString Nome;
  bool Tls = false;
  bool Connesso = false;
  CurlEasy H;
  // Drives H and holds its connection; H is in it from its first request on.
  CurlMulti M;
  bool InMulti = false;
  curl_socket_t SocketControllo = CURL_SOCKET_BAD;
  QString Cartella; // the server's current folder, as PWD reported it

  // What FEAT announced at login.
  bool Mlsd = false;
  bool Utf8 = false;
  // The type the server is in for certain: 'A', 'I', or 0 when unknown
  // (a new login, a listing, a failed transfer).
  char TipoServer = 0;
  // libcurl sends TYPE I itself before the next transfer: it remembers the
  // type it last sent on the connection and sends it again only when it
  // wants another one (none yet on a new connection; A after a listing).
  // False when that is not known for certain.
  bool CurlInviaTipo = false;
  // Names whose bytes are no UTF-8 (or whose UTF-8 differs from the bytes
  // sent): the bytes the server sent, by displayed name.
  QHash<QString, QByteArray> NomiServer;

  // Notes how the server spells a name it sent.
  QString Registra(const QByteArray &byte) {
    const QString nome = NomeDaServer(byte);
    if (nome.toUtf8() != byte)
      NomiServer.insert(nome, byte);
    return nome;
  }

  // The bytes to send for a name: those the server sent for it (also piece
  // by piece of a path), else UTF-8.
  QByteArray Byte(const QString &nome) const {
    if (NomiServer.isEmpty())
      return nome.toUtf8();
    const auto intero = NomiServer.constFind(nome);
    if (intero != NomiServer.constEnd())
      return intero.value();
    QByteArray risultato;
    const QStringList pezzi = nome.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < pezzi.size(); ++i) {
      if (i > 0)
        risultato += '/';
      const auto p = NomiServer.constFind(pezzi[i]);
      risultato += p != NomiServer.constEnd() ? p.value() : pezzi[i].toUtf8();
    }
    return risultato;
  }

  // Replies of the request running now.
  QList<RispostaFTP> Risposte;
  int CodiceMultiriga = 0;
  QStringList RigheMultiriga;
  QString UltimaRiga;
  char ErroreCurl[CURL_ERROR_SIZE];

  // Transfer state.
  QIODevice *Dispositivo = nullptr;
  bool Notifiche = false;
  bool InizioAnnunciato = false;
  qint64 Mossi = 0;
  QString ErroreLocale;
  std::exception_ptr Eccezione;
  // Why the first run of a request that was repeated failed (empty when
  // nothing was repeated).
  QString Rottura;
  // The last request changed the server and its connection broke before
  // the answer: whether the change happened is unknown.
  bool Incerto = false;

  void NuovaRichiesta() {
    Risposte.clear();
    CodiceMultiriga = 0;
    RigheMultiriga.clear();
    ErroreCurl[0] = '\0';
    Dispositivo = nullptr;
    Notifiche = false;
    Mossi = 0;
    InizioDaAvviare = -1;
    Accumula = false;
    Accumulo.resize(0);
    ErroreLocale.clear();
    Eccezione = nullptr;
  }

  // A reply line from the server (or one of libcurl's made-up header lines
  // of an information request, which are not replies and are skipped).
  void RigaRisposta(const QByteArray &byte) {
    const auto cifra = [&byte](qsizetype i) { return byte.at(i) >= '0' && byte.at(i) <= '9'; };
    const bool haCodice =
        byte.size() >= 4 && cifra(0) && cifra(1) && cifra(2) && (byte.at(3) == ' ' || byte.at(3) == '-');
    const QString riga = NomeDaServer(byte);
    if (CodiceMultiriga != 0) {
      if (haCodice && byte.left(3).toInt() == CodiceMultiriga && byte.at(3) == ' ') {
        Risposte.append({CodiceMultiriga, riga.mid(4), byte.mid(4), RigheMultiriga});
        RigheMultiriga.clear();
        UltimaRiga = riga;
        CodiceMultiriga = 0;
      } else {
        RigheMultiriga << riga;
      }
      return;
    }
    if (!haCodice)
      return;
    if (byte.at(3) == '-') {
      CodiceMultiriga = byte.left(3).toInt();
      RigheMultiriga.clear();
      return;
    }
    Risposte.append({byte.left(3).toInt(), riga.mid(4), byte.mid(4), {}});
    UltimaRiga = riga;
  }


  // True when the request's connection to the server was up (it connected,
  // or the server said something), even if it failed later.
  bool Collegato() const {
    if (!Risposte.isEmpty())
      return true;
    curl_off_t connessione = 0;
    return H && curl_easy_getinfo(H.get(), CURLINFO_CONNECT_TIME_T, &connessione) == CURLE_OK &&
           connessione > 0;
  }

  bool NuovoAccesso() const {
    for (const RispostaFTP &r : Risposte)
      if (r.Codice == 220)
        return true;
    return false;
  }

  // The last reply that refused something (4xx, 5xx), if any.
  RispostaFTP UltimoRifiuto() const {
    for (qsizetype i = Risposte.size() - 1; i >= 0; --i)
      if (Risposte[i].Codice >= 400)
        return Risposte[i];
    return {};
  }

  void AnnunciaInizio(qint64 totale) {
    if (!Notifiche || InizioAnnunciato)
      return;
    InizioAnnunciato = true;
    if (Io.OnWorkBegin)
      Io.OnWorkBegin(Io, totale < 0 ? 0 : totale);
  }

  // Downloads into a file collect what arrives and write it in large pieces:
  // libcurl hands the data over 16 KiB at a time, and a system call for each
  // piece costs more than the copy.
  static constexpr qsizetype kAccumulo = 1024 * 1024;
  QByteArray Accumulo;
  bool Accumula = false; // this request collects (its device is a file)

  // Writes what has been collected; false (and the device's error) when the
  // device takes less.
  bool ScriviAccumulo() {
    if (Accumulo.isEmpty())
      return true;
    const qint64 scritti = Dispositivo->write(Accumulo.constData(), Accumulo.size());
    const bool ok = scritti == Accumulo.size();
    Accumulo.resize(0); // keeps the allocation for the next piece
    if (!ok) {
      ErroreLocale = Dispositivo->errorString();
      return false;
    }
    AvviaScrittura(scritti);
    return true;
  }

  // At the end of a download into a file: the rest, and out of the file's own
  // buffer too, so that a full disk fails the download rather than the
  // caller's close.
  bool ChiudiAccumulo() {
    if (!Accumula)
      return true;
    if (!ScriviAccumulo())
      return false;
    auto *file = static_cast<QFileDevice *>(Dispositivo);
    if (file->flush())
      return true;
    ErroreLocale = file->errorString();
    return false;
  }

  // Downloads into a file that is synced at its end (QSaveFile::commit)
  // start the disk write-back of what has been written as they go, so that
  // the final sync waits only for the tail. Other files leave the write-back
  // to the system: starting it blocks while the disk is busy. Nothing is
  // waited for here.
  static constexpr qint64 kPassoScrittura = 8 * 1024 * 1024;
  qint64 InizioDaAvviare = -1; // file offset where the range not yet started begins
  void AvviaScrittura(qint64 appenaScritti) {
    auto *file = qobject_cast<QSaveFile *>(Dispositivo);
    if (!file)
      return;
    const qint64 posizione = file->pos();
    if (InizioDaAvviare < 0 || InizioDaAvviare > posizione)
      InizioDaAvviare = posizione - std::min(posizione, appenaScritti);
    if (posizione - InizioDaAvviare < kPassoScrittura || !file->flush())
      return;
    const int fd = file->handle();
    if (fd >= 0)
      ::sync_file_range(fd, InizioDaAvviare, posizione - InizioDaAvviare, SYNC_FILE_RANGE_WRITE);
    InizioDaAvviare = posizione;
  }

  void AnnunciaAvanzamento() {
    if (Notifiche && Io.OnWork)
      Io.OnWork(Io, Mossi);
  }

  // Begin and end are announced once per transfer, however often its
  // request runs (InizioAnnunciato spans the repetitions).
  void AnnunciaFine() {
    if (!InizioAnnunciato)
      return;
    InizioAnnunciato = false;
    if (Io.OnWorkEnd)
      Io.OnWorkEnd(Io);
  }

  // Closes the handle and its connection (QUIT on a live one), waiting for the
  // server's goodbye a few seconds at most.
  void ChiudiManiglia() noexcept {
    if (!H)
      return;
    curl_easy_setopt(H.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, 5L);
    if (M) {
      // The multi handle closes the cached connection with the time-outs of
      // the handle added last: add the handle once more with the short one.
      StaccaDalMulti();
      if (curl_multi_add_handle(M.get(), H.get()) == CURLM_OK)
        curl_multi_remove_handle(M.get(), H.get());
      M.reset();
    }
    H.reset();
    SocketControllo = CURL_SOCKET_BAD;
  }

  // Takes H out of M, noting the control connection the next request will
  // reuse (libcurl tells it only between requests).
  void StaccaDalMulti() noexcept {
    if (!InMulti || !M || !H) {
      InMulti = false;
      return;
    }
    if (curl_easy_getinfo(H.get(), CURLINFO_ACTIVESOCKET, &SocketControllo) != CURLE_OK)
      SocketControllo = CURL_SOCKET_BAD;
    curl_multi_remove_handle(M.get(), H.get());
    InMulti = false;
  }

  // Runs the request set up on H to its end, as curl_easy_perform would.
  CURLcode Esegui() {
    if (!M)
      M.reset(curl_multi_init());
    if (!M)
      return CURLE_OUT_OF_MEMORY;
    StaccaDalMulti();
    const curl_socket_t controllo = SocketControllo;
    if (curl_multi_add_handle(M.get(), H.get()) != CURLM_OK)
      return CURLE_BAD_FUNCTION_ARGUMENT;
    InMulti = true;
    for (;;) {
      int attivi = 0;
      CURLMcode mc = curl_multi_perform(M.get(), &attivi);
      if (mc != CURLM_OK)
        return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
      if (attivi == 0) {
        int restanti = 0;
        while (CURLMsg *m = curl_multi_info_read(M.get(), &restanti)) {
          if (m->msg == CURLMSG_DONE && m->easy_handle == H.get())
            return m->data.result;
        }
        return CURLE_OK;
      }
      // At most a second between rounds, as curl_easy_perform, so that
      // libcurl checks its time-outs; a millisecond at most when libcurl has
      // no socket to wait on (it is ready to go on).
      long attesa = -1;
      curl_multi_timeout(M.get(), &attesa);
      if (attesa < 0 || attesa > 1000)
        attesa = 1000;
      fd_set lettura, scrittura, eccezioni;
      FD_ZERO(&lettura);
      FD_ZERO(&scrittura);
      FD_ZERO(&eccezioni);
      int massimo = -1;
      mc = curl_multi_fdset(M.get(), &lettura, &scrittura, &eccezioni, &massimo);
      if (mc == CURLM_OK && massimo < 0)
        attesa = std::min(attesa, 1L);
      // While the data connection is being set up, libcurl waits on it alone
      // and reads a reply that has come on the control connection only at the
      // end of its wait. Wait on the control connection too; once a reply is
      // there, look again within a few milliseconds (libcurl may also leave
      // it there for later, so no busy loop).
      curl_waitfd attendi{};
      unsigned extra = 0;
      if (mc == CURLM_OK && attesa > 0 && controllo != CURL_SOCKET_BAD && controllo < FD_SETSIZE &&
          !FD_ISSET(controllo, &lettura)) {
        char c = 0;
        const ssize_t letti = ::recv(controllo, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (letti > 0) {
          attesa = std::min(attesa, 5L);
        } else if (letti < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          attendi.fd = controllo;
          attendi.events = CURL_WAIT_POLLIN;
          extra = 1;
        }
      }
      if (attesa > 0)
        mc = curl_multi_poll(M.get(), extra ? &attendi : nullptr, extra, static_cast<int>(attesa), nullptr);
      if (mc != CURLM_OK)
        return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    }
  }

  // True when the control connection of the handle is still open: nothing to
  // read (an idle control connection has nothing to say; bytes waiting there
  // are a closing notice such as "421", or the end of the stream).
  bool ConnessioneViva() const {
    if (!H)
      return false;
    curl_socket_t s = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(H.get(), CURLINFO_ACTIVESOCKET, &s) != CURLE_OK || s == CURL_SOCKET_BAD)
      return false;
    char c = 0;
    const ssize_t letti = ::recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (letti >= 0)
      return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }

  QString UrlBase() const {
    QString host = Io.Host.trimmed();
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
      host = QLatin1Char('[') + host + QLatin1Char(']');
    return (Tls ? QStringLiteral("ftps://") : QStringLiteral("ftp://")) + host + QLatin1Char(':') +
           QString::number(Io.Port) + QLatin1Char('/');
  }

  QByteArray Url(const QString &nome) const { return UrlBase().toUtf8() + Byte(nome).toPercentEncoding("/"); }
};

namespace {

size_t RicevutaIntestazione(char *dati, size_t dimensione, size_t quanti, void *utente) {
  auto *d = static_cast<TClientFTP::Sessione *>(utente);
  const size_t n = dimensione * quanti;
  QByteArray riga(dati, static_cast<qsizetype>(n));
  while (riga.endsWith('\n') || riga.endsWith('\r'))
    riga.chop(1);
  d->RigaRisposta(riga);
  return n;
}

size_t Scarta(char *, size_t dimensione, size_t quanti, void *) { return dimensione * quanti; }

size_t RicevutiDati(char *dati, size_t dimensione, size_t quanti, void *utente) {
  auto *d = static_cast<TClientFTP::Sessione *>(utente);
  const size_t n = dimensione * quanti;
  try {
    if (!d->InizioAnnunciato) {
      curl_off_t totale = -1;
      curl_easy_getinfo(d->H.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &totale);
      d->AnnunciaInizio(static_cast<qint64>(totale));
    }
    if (d->Accumula) {
      d->Accumulo.append(dati, static_cast<qsizetype>(n));
      if (d->Accumulo.size() >= TClientFTP::Sessione::kAccumulo && !d->ScriviAccumulo())
        return 0;
    } else {
      const qint64 scritti = d->Dispositivo->write(dati, static_cast<qint64>(n));
      if (scritti != static_cast<qint64>(n)) {
        d->ErroreLocale = d->Dispositivo->errorString();
        return 0;
      }
      d->AvviaScrittura(scritti);
    }
    d->Mossi += static_cast<qint64>(n);
    d->AnnunciaAvanzamento();
  } catch (...) {
    d->Eccezione = std::current_exception();
    return 0;
  }
  return n;
}

size_t DatiDaInviare(char *dati, size_t dimensione, size_t quanti, void *utente) {
  auto *d = static_cast<TClientFTP::Sessione *>(utente);
  try {
    const qint64 letti = d->Dispositivo->read(dati, static_cast<qint64>(dimensione * quanti));
    if (letti < 0) {
      d->ErroreLocale = d->Dispositivo->errorString();
      return CURL_READFUNC_ABORT;
    }
    if (letti > 0) {
      d->Mossi += letti;
      d->AnnunciaAvanzamento();
    }
    return static_cast<size_t>(letti);
  } catch (...) {
    d->Eccezione = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

// The one place where libcurl results and server refusals become texts.
// `collegato`: the connection to the server was up when the request failed.
QString TestoErrore(CURLcode codice, const RispostaFTP &rifiuto, const QString &dettaglio,
                    const QString &host, quint16 porta, const QString &erroreLocale, bool collegato = true) {
  const QString perche = dettaglio.isEmpty() ? QString::fromUtf8(curl_easy_strerror(codice)) : dettaglio;
  const bool rifiutato = rifiuto.Codice >= 400;
  if (rifiutato && rifiuto.Codice == 421)
    return Traduci(QStringLiteral("Connection Closed by the server: %1")).arg(rifiuto.Riga());
  switch (codice) {
  case CURLE_OK:
    return rifiutato ? rifiuto.Riga() : QString();
  case CURLE_UNSUPPORTED_PROTOCOL:
  case CURLE_URL_MALFORMAT:
    return Traduci(QStringLiteral("Invalid FTP address or name: %1")).arg(perche);
  case CURLE_COULDNT_RESOLVE_HOST:
    return Traduci(QStringLiteral("Host not found: %1")).arg(host);
  case CURLE_COULDNT_CONNECT:
    return Traduci(QStringLiteral("Could not connect to %1:%2: %3")).arg(host).arg(porta).arg(perche);
  case CURLE_OPERATION_TIMEDOUT:
    // Callers look for "Read timed out" to tell a stalled transfer or reply
    // from other failures.
    return collegato ? Traduci(QStringLiteral("Read timed out: %1")).arg(perche)
                     : Traduci(QStringLiteral("Connect timed out: %1")).arg(perche);
  case CURLE_LOGIN_DENIED:
    return rifiutato ? Traduci(QStringLiteral("Login refused: %1")).arg(rifiuto.Riga())
                     : Traduci(QStringLiteral("Login refused."));
  case CURLE_PEER_FAILED_VERIFICATION:
    return Traduci(QStringLiteral(
                       "The server's TLS certificate is not trusted (%1). Trust it through the settings "
                       "TLS_CA_FILE or TLS_PIN."))
        .arg(perche);
  case CURLE_SSL_CACERT_BADFILE:
    return Traduci(QStringLiteral("The file of trusted certificates cannot be read: %1")).arg(perche);
  case CURLE_SSL_CONNECT_ERROR:
    return Traduci(QStringLiteral("TLS handshake with the server failed: %1")).arg(perche);
  case CURLE_USE_SSL_FAILED:
    return Traduci(QStringLiteral("The server does not accept TLS: %1")).arg(perche);
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
  case CURLE_GOT_NOTHING:
  case CURLE_PARTIAL_FILE:
    return Traduci(QStringLiteral("Connection Closed during the operation: %1")).arg(perche);
  case CURLE_WRITE_ERROR:
    return Traduci(QStringLiteral("Cannot write the local data: %1"))
        .arg(erroreLocale.isEmpty() ? perche : erroreLocale);
  case CURLE_READ_ERROR:
  case CURLE_ABORTED_BY_CALLBACK:
    return Traduci(QStringLiteral("Cannot read the local data: %1"))
        .arg(erroreLocale.isEmpty() ? perche : erroreLocale);
  case CURLE_FTP_WEIRD_PASV_REPLY:
  case CURLE_FTP_CANT_GET_HOST:
  case CURLE_FTP_PORT_FAILED:
  case CURLE_FTP_ACCEPT_FAILED:
  case CURLE_FTP_ACCEPT_TIMEOUT:
    return rifiutato ? Traduci(QStringLiteral("Data connection refused: %1")).arg(rifiuto.Riga())
                     : Traduci(QStringLiteral("Data connection failed: %1")).arg(perche);
  case CURLE_REMOTE_ACCESS_DENIED:
  case CURLE_REMOTE_FILE_NOT_FOUND:
  case CURLE_QUOTE_ERROR:
  case CURLE_FTP_COULDNT_RETR_FILE:
  case CURLE_UPLOAD_FAILED:
  case CURLE_FTP_COULDNT_SET_TYPE:
  case CURLE_FTP_COULDNT_USE_REST:
  case CURLE_FTP_WEIRD_SERVER_REPLY:
    return rifiutato ? rifiuto.Riga() : perche;
  case CURLE_OUT_OF_MEMORY:
    return Traduci(QStringLiteral("Out of memory."));
  default:
    return rifiutato ? rifiuto.Riga()
                     : Traduci(QStringLiteral("FTP error %1: %2")).arg(static_cast<int>(codice)).arg(perche);
  }
}

} // namespace

// ----------------------------------------------------------------- requests

namespace {

bool SenzaAccesso(CURLcode esito) {
  switch (esito) {
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_CONNECT:
  case CURLE_LOGIN_DENIED:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_USE_SSL_FAILED:
    return true;
  default:
    return false;
  }
}

// The control or the data connection broke under the request (a data
// connection that ends early leaves the file short).
bool ConnessioneCaduta(CURLcode esito) {
  return esito == CURLE_SEND_ERROR || esito == CURLE_RECV_ERROR || esito == CURLE_GOT_NOTHING ||
         esito == CURLE_PARTIAL_FILE;
}

struct Esecutore {
  TClientFTP::Sessione &d;
  const TClientFTP &c;

  [[noreturn]] void Solleva(CURLcode codice, const RispostaFTP &rifiuto = {}) const {
    const RispostaFTP r = rifiuto.Codice ? rifiuto : d.UltimoRifiuto();
    throw ErroreFTP(ConRottura(TestoErrore(codice, r, QString::fromUtf8(d.ErroreCurl), c.Host, c.Port,
                                           d.ErroreLocale, d.Collegato())),
                    r.Codice);
  }

  // A failure of the repetition after a break: the break, then what followed.
  QString ConRottura(const QString &testo) const {
    if (d.Rottura.isEmpty())
      return testo;
    return Traduci(QStringLiteral("%1; trying again: %2")).arg(d.Rottura, testo);
  }

  void Opzioni(CURL *h, const Richiesta &r, bool nuovaConnessione, const CurlSlist &comandi,
               const CurlSlist &tipo) const {
    curl_easy_reset(h);
    const QByteArray utente = c.Username.toUtf8(), password = c.Password.toUtf8();
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d.ErroreCurl);
    curl_easy_setopt(h, CURLOPT_USERNAME, utente.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // "../x" is a name for the server to resolve, not a path to tidy up here.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &RicevutaIntestazione);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Scarta);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferTrasferimento);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kBufferTrasferimento);
    if (nuovaConnessione)
      curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    if (c.ConnectTimeout > 0)
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(c.ConnectTimeout));
    if (c.TransferTimeout > 0) {
      // An idle limit, not a limit on the whole transfer: no byte and no reply
      // for this long ends the operation (libcurl counts these in seconds).
      const long secondi = (static_cast<long>(c.TransferTimeout) + 999) / 1000;
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, secondi);
      curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, secondi);
      curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(c.TransferTimeout));
    }
    // Active data connections are not available over TLS in this libcurl.
    if (!c.Passive && !d.Tls)
      curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    if (d.Tls) {
      ApplicaFiduciaTLS(h);
      curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      // Data connections must resume the control connection's TLS session;
      // over TLS 1.3 that fails often with common servers. (After the trust
      // rule, which sets the library's default versions.)
      long versione = CURL_SSLVERSION_MAX_TLSv1_2;
      versione |= CURL_SSLVERSION_TLSv1_2;
      curl_easy_setopt(h, CURLOPT_SSLVERSION, versione);
      curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 1L);
    }
    if (comandi)
      curl_easy_setopt(h, CURLOPT_QUOTE, comandi.get());

    // The transfer type goes to the server as the last command before the
    // transfer; libcurl itself moves the bytes unchanged (its own ASCII mode
    // would rewrite line ends on this side: the files exchanged here already
    // have the peers' CR LF, and their sizes and digests must stay true).
    if (tipo) {
      curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
      curl_easy_setopt(h, CURLOPT_PREQUOTE, tipo.get());
    }
    switch (r.Modo) {
    case ModoRichiesta::Comandi:
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case ModoRichiesta::ElencoNomi:
      curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &RicevutiDati);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
      break;
    case ModoRichiesta::Elenco:
      if (r.ComandoElenco)
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.ComandoElenco);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &RicevutiDati);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
      break;
    case ModoRichiesta::Scarica:
      // In ASCII the server may convert line ends: its SIZE is no length limit.
      if (c.TransferType == TipoTrasferimentoFTP::ASCII)
        curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &RicevutiDati);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
      break;
    case ModoRichiesta::Carica:
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_APPEND, r.Accoda ? 1L : 0L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &DatiDaInviare);
      curl_easy_setopt(h, CURLOPT_READDATA, &d);
      curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.DimensioneCarico));
      break;
    }
  }

  // Performs one request on the handle as it stands.
  CURLcode Esegui1(const Richiesta &r, bool nuovaConnessione, const CurlSlist &comandi) {
    const bool elenco = r.Modo == ModoRichiesta::ElencoNomi || r.Modo == ModoRichiesta::Elenco;
    const QByteArray url =
        (r.Modo == ModoRichiesta::Comandi || elenco) ? d.UrlBase().toUtf8() : d.Url(r.Nome);
    d.NuovaRichiesta();
    d.Dispositivo = r.Dispositivo;
    d.Notifiche = r.Notifiche;
    d.Accumula = r.Modo == ModoRichiesta::Scarica && qobject_cast<QFileDevice *>(r.Dispositivo) != nullptr;
    if (d.Accumula)
      d.Accumulo.reserve(TClientFTP::Sessione::kAccumulo + CURL_MAX_WRITE_SIZE);
    // A TYPE of our own when libcurl's (always I) does not leave the server
    // in the type wanted: for ASCII, and for binary when libcurl skips its
    // TYPE I (it believes the connection in I) and the server may be in A.
    const bool trasferimento = r.Modo == ModoRichiesta::Scarica || r.Modo == ModoRichiesta::Carica;
    const bool ascii = c.TransferType == TipoTrasferimentoFTP::ASCII;
    if (nuovaConnessione)
      d.CurlInviaTipo = true;
    CurlSlist tipo;
    if (trasferimento && (ascii || (!d.CurlInviaTipo && d.TipoServer != 'I')))
      AggiungiACurlSlist(tipo, ascii ? "TYPE A" : "TYPE I");
    CURL *h = d.H.get();
    d.StaccaDalMulti();
    Opzioni(h, r, nuovaConnessione, comandi, tipo);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    if (r.Modo == ModoRichiesta::Carica)
      d.AnnunciaInizio(r.DimensioneCarico);
    CURLcode esito = d.Esegui();
    // What arrived is written whatever the outcome, as it would have been
    // piece by piece.
    if (!d.ChiudiAccumulo() && esito == CURLE_OK)
      esito = CURLE_WRITE_ERROR;
    // The type the server is in now, and whether libcurl sends TYPE I next.
    if (nuovaConnessione || d.NuovoAccesso()) {
      d.TipoServer = 0;
      d.CurlInviaTipo = true;
    }
    if (trasferimento) {
      d.TipoServer = esito == CURLE_OK ? (ascii ? 'A' : 'I') : 0;
      d.CurlInviaTipo = false;
    } else if (r.Modo != ModoRichiesta::Comandi) {
      d.TipoServer = 0;
      d.CurlInviaTipo = esito == CURLE_OK; // a listing leaves libcurl in type A
    }
    if (nuovaConnessione && SenzaAccesso(esito)) {
      // The server cannot be reached or refuses the login again: the session
      // is over until the next Connect.
      d.Connesso = false;
    }
    return esito;
  }

  // Goes back to the session's folder: after a new login (on a new connection
  // when `nuovaConnessione`), before anything else runs there. Without "*" a
  // refusal is an error of the request.
  void Riapri(bool nuovaConnessione) {
    CurlSlist comandi;
    if (d.Utf8)
      AggiungiACurlSlist(comandi, "*OPTS UTF8 ON");
    AggiungiACurlSlist(comandi, (QByteArrayLiteral("CWD ") + d.Byte(d.Cartella)).constData());
    const CURLcode esito = Esegui1(Richiesta{}, nuovaConnessione, comandi);
    if (esito == CURLE_QUOTE_ERROR) {
      const RispostaFTP rifiuto = d.UltimoRifiuto();
      throw ErroreFTP(Traduci(QStringLiteral("Connection Closed by the server; after logging in again the "
                                             "folder %1 cannot be entered: %2"))
                          .arg(Apici(d.Cartella), rifiuto.Riga()),
                      rifiuto.Codice);
    }
    if (esito != CURLE_OK)
      Solleva(esito);
    TracciaDebug(QStringLiteral("> ") + d.Nome +
                 QStringLiteral(": nuovo accesso al server, ripristinata la cartella ") + Apici(d.Cartella));
  }

  // Runs a request; a control connection found closed is opened again in the
  // session's folder first. `inatteso`: a new login happened inside the
  // request itself, so it ran in the login folder.
  CURLcode UnaVolta(const Richiesta &r, bool &inatteso) {
    if (!d.H)
      throw ErroreFTP(Traduci(QStringLiteral("Not connected.")));
    bool nuova = !d.ConnessioneViva();
    if (nuova) {
      // A new handle: libcurl must not pick the dead connection from its
      // cache (over TLS bytes waiting on it look like a live connection).
      d.ChiudiManiglia();
      d.H = NuovoCurlEasy();
      d.CurlInviaTipo = true;
    }
    if (nuova && !d.Cartella.isEmpty()) {
      Riapri(true);
      nuova = false;
    }
    CurlSlist comandi;
    for (const QByteArray &comando : r.Comandi)
      AggiungiACurlSlist(comandi, comando.constData());
    const CURLcode esito = Esegui1(r, nuova, comandi);
    inatteso = !nuova && !d.Cartella.isEmpty() && d.NuovoAccesso();
    return esito;
  }

  // Runs a request, coping with connections that break under it.
  CURLcode Esegui(const Richiesta &r) {
    bool inatteso = false;
    d.Rottura.clear();
    d.Incerto = false;
    CURLcode esito = UnaVolta(r, inatteso);
    d.Incerto = !r.Ripetibile && (inatteso || ConnessioneCaduta(esito));
    if (r.Ripetibile && ConnessioneCaduta(esito) && !inatteso && (!r.Azzera || r.Azzera())) {
      // The connection broke under a request that only reads: once more, on a
      // new connection (when it is gone) in the same folder. Should that fail
      // too, the error tells the break first.
      d.Rottura = TestoErrore(esito, d.UltimoRifiuto(), QString::fromUtf8(d.ErroreCurl), c.Host, c.Port,
                              d.ErroreLocale, d.Collegato());
      try {
        esito = UnaVolta(r, inatteso);
      } catch (const ErroreFTP &e) {
        // Errors raised through Solleva tell the break already.
        if (e.Testo().startsWith(d.Rottura))
          throw;
        throw ErroreFTP(ConRottura(e.Testo()), e.RispostaServer());
      }
      if (esito == CURLE_OK)
        d.Rottura.clear();
    }
    if (!inatteso)
      return esito;
    // The request ran in the login folder. Restore the folder, then repeat a
    // read; a change cannot be taken back, so its outcome is reported unknown.
    Riapri(false);
    if (!r.Ripetibile || (r.Azzera && !r.Azzera())) {
      throw ErroreFTP(Traduci(QStringLiteral("Connection Closed and opened again by the server during the "
                                             "operation: its outcome is unknown.")));
    }
    return UnaVolta(r, inatteso);
  }

  // The replies to the last `quanti` QUOTE commands of the request.
  QList<RispostaFTP> UltimeRisposte(qsizetype quanti) const {
    if (d.Risposte.size() < quanti)
      throw ErroreFTP(Traduci(QStringLiteral("The server did not answer every command.")));
    return d.Risposte.mid(d.Risposte.size() - quanti);
  }

  // QUOTE commands that must all succeed; their replies.
  QList<RispostaFTP> Comandi(const QList<QByteArray> &comandi, bool ripetibile) {
    Richiesta r;
    for (const QByteArray &comando : comandi)
      r.Comandi << '*' + comando;
    r.Ripetibile = ripetibile;
    const CURLcode esito = Esegui(r);
    if (esito != CURLE_OK)
      Solleva(esito);
    return UltimeRisposte(comandi.size());
  }
};

void ControllaNome(const QString &nome) {
  if (nome.isEmpty())
    throw ErroreFTP(Traduci(QStringLiteral("No remote name given.")));
  if (ContieneFineRiga(nome))
    throw ErroreFTP(
        Traduci(QStringLiteral("A remote name cannot hold line breaks: %1")).arg(nome.simplified()));
}

// libcurl refuses control characters in the path of a transfer address, and
// a transfer has no other way to name its file: such a name is refused here,
// with its reason, before anything is opened or sent.
void ControllaTrasferibile(const QString &nome) {
  for (const QChar c : nome) {
    if (c.unicode() < 32) {
      QString mostrato;
      for (const QChar x : nome)
        mostrato += x.unicode() < 32 ? QStringLiteral("\\x%1").arg(x.unicode(), 2, 16, QLatin1Char('0')) : QString(x);
      throw ErroreFTP(Traduci(QStringLiteral("The remote name %1 holds a control character (code %2): "
                                             "files with such names cannot be transferred (the transfer "
                                             "library refuses them in paths)."))
                          .arg(Apici(mostrato))
                          .arg(c.unicode()));
    }
  }
}

void ControllaEsito(const RispostaFTP &r, const QString &host, quint16 porta) {
  if (r.Codice >= 400 || r.Codice < 100)
    throw ErroreFTP(TestoErrore(CURLE_QUOTE_ERROR, r, QString(), host, porta, QString()), r.Codice);
}

} // namespace

// ------------------------------------------------------------------- client

TClientFTP::TClientFTP(QString nomeComponente)
    : d(std::make_unique<Sessione>(*this, std::move(nomeComponente))) {}

TClientFTP::~TClientFTP() { Disconnect(); }

QString TClientFTP::Name() const { return d->Nome; }

void TClientFTP::ImpostaTLSImplicito(bool attivo) {
  if (d->Connesso && (attivo || d->Tls))
    throw ErroreFTP(Traduci(QStringLiteral("The TLS mode cannot be set while connected.")));
  d->Tls = attivo;
}

bool TClientFTP::TLSImplicito() const { return d->Tls; }

void TClientFTP::Connect() {
  Disconnect();
  if (Host.trimmed().isEmpty())
    throw ErroreFTP(Traduci(QStringLiteral("No host given.")));
  d->H = NuovoCurlEasy();
  d->CurlInviaTipo = true;
  d->Cartella.clear();
  d->NomiServer.clear();
  d->Mlsd = d->Utf8 = false;
  Esecutore e{*d, *this};
  try {
    // What the server offers: MLSD listings, UTF-8 names.
    const RispostaFTP feat = e.Comandi({QByteArrayLiteral("FEAT")}, true).constFirst();
    if (feat.Codice == 211) {
      for (const QString &riga : feat.Righe) {
        const QString voce = riga.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
        d->Mlsd = d->Mlsd || voce == QLatin1String("MLST") || voce == QLatin1String("MLSD");
        d->Utf8 = d->Utf8 || voce == QLatin1String("UTF8");
      }
    }
    QList<QByteArray> comandi;
    if (d->Utf8)
      comandi << QByteArrayLiteral("OPTS UTF8 ON");
    comandi << QByteArrayLiteral("PWD");
    const RispostaFTP pwd = e.Comandi(comandi, true).constLast();
    ControllaEsito(pwd, Host, Port);
    QByteArray cartella;
    if (pwd.Codice == 257 && CartellaDa257(pwd.Byte, cartella))
      d->Cartella = d->Registra(cartella);
  } catch (...) {
    d->ChiudiManiglia();
    throw;
  }
  d->Connesso = true;
}

void TClientFTP::Disconnect() noexcept {
  d->Connesso = false;
  d->Cartella.clear();
  d->ChiudiManiglia();
}

bool TClientFTP::Connected() const { return d->Connesso && d->H; }

bool TClientFTP::MLSDOfferto() const { return d->Mlsd; }

void TClientFTP::ChangeDir(const QString &cartella) {
  ControllaNome(cartella);
  Esecutore e{*d, *this};
  const QList<RispostaFTP> r =
      e.Comandi({QByteArrayLiteral("CWD ") + d->Byte(cartella), QByteArrayLiteral("PWD")}, true);
  ControllaEsito(r[0], Host, Port);
  QByteArray nuova;
  if (r[1].Codice == 257 && CartellaDa257(r[1].Byte, nuova)) {
    d->Cartella = d->Registra(nuova);
  } else if (cartella.startsWith(QLatin1Char('/'))) {
    d->Cartella = cartella;
  } else {
    d->Cartella =
        (d->Cartella.endsWith(QLatin1Char('/')) ? d->Cartella : d->Cartella + QLatin1Char('/')) + cartella;
  }
}

QString TClientFTP::RetrieveCurrentDir() {
  Esecutore e{*d, *this};
  const RispostaFTP pwd = e.Comandi({QByteArrayLiteral("PWD")}, true).constFirst();
  ControllaEsito(pwd, Host, Port);
  QByteArray cartella;
  if (pwd.Codice != 257 || !CartellaDa257(pwd.Byte, cartella))
    throw ErroreFTP(Traduci(QStringLiteral("Unexpected reply to PWD: %1")).arg(pwd.Riga()), pwd.Codice);
  d->Cartella = d->Registra(cartella);
  return d->Cartella;
}

namespace {

QByteArray Elenco(TClientFTP::Sessione &d, const TClientFTP &c, ModoRichiesta modo, const char *comando) {
  QByteArray testo;
  QBuffer buffer(&testo);
  buffer.open(QIODevice::WriteOnly);
  Richiesta r;
  r.Modo = modo;
  r.Dispositivo = &buffer;
  r.Ripetibile = true;
  r.ComandoElenco = comando;
  r.Azzera = [&buffer] {
    buffer.buffer().clear();
    return buffer.seek(0);
  };
  Esecutore e{d, c};
  const CURLcode esito = e.Esegui(r);
  if (d.Eccezione)
    std::rethrow_exception(d.Eccezione);
  if (esito != CURLE_OK)
    e.Solleva(esito);
  buffer.close();
  return testo;
}

} // namespace

QStringList TClientFTP::List() {
  const QByteArray testo = Elenco(*d, *this, ModoRichiesta::ElencoNomi, nullptr);
  QStringList nomi;
  for (QByteArray riga : testo.split('\n')) {
    while (riga.endsWith('\r'))
      riga.chop(1);
    // Some servers list "." and ".." too: they are no entries of the folder.
    if (!riga.isEmpty() && riga != "." && riga != "..")
      nomi << d->Registra(riga);
  }
  return nomi;
}

QList<VoceElencoFTP> TClientFTP::ListDettagliato() {
  QList<VoceElencoFTP> voci =
      UseMLIS && d->Mlsd ? AnalizzaElencoMLSD(Elenco(*d, *this, ModoRichiesta::Elenco, "MLSD"))
                         : AnalizzaElencoDettagliato(Elenco(*d, *this, ModoRichiesta::Elenco, nullptr));
  for (VoceElencoFTP &v : voci)
    d->Registra(v.NomeServer);
  return voci;
}

namespace {

// One query command about a name (SIZE, MDTM), after TYPE I when `binario`
// and the server may be in another type. The reply; a refusal of the
// command itself (no such file, not a plain file) is a reply with its code.
RispostaFTP Informazione(TClientFTP::Sessione &d, const TClientFTP &c, const char *verbo, const QString &nome,
                         bool binario) {
  ControllaNome(nome);
  QList<QByteArray> comandi;
  const bool tipo = binario && d.TipoServer != 'I';
  if (tipo)
    comandi << QByteArrayLiteral("TYPE I");
  comandi << QByteArray(verbo) + ' ' + d.Byte(nome);
  Esecutore e{d, c};
  const QList<RispostaFTP> risposte = e.Comandi(comandi, true);
  if (tipo) {
    ControllaEsito(risposte.constFirst(), c.Host, c.Port);
    d.TipoServer = 'I';
  }
  const RispostaFTP &r = risposte.constLast();
  // 5xx: the server has no answer for this name; anything else but 213 is a failure.
  if (r.Codice != 213 && r.Codice < 500) {
    ControllaEsito(r, c.Host, c.Port);
    throw ErroreFTP(Traduci(QStringLiteral("Unexpected reply to %1: %2")).arg(QLatin1String(verbo), r.Riga()),
                    r.Codice);
  }
  return r;
}

} // namespace

qint64 TClientFTP::Size(const QString &nome) {
  const RispostaFTP r = Informazione(*d, *this, "SIZE", nome, true);
  if (r.Codice != 213)
    return -1;
  bool ok = false;
  const qint64 dimensione = r.Testo.trimmed().toLongLong(&ok);
  return ok && dimensione >= 0 ? dimensione : -1;
}

QDateTime TClientFTP::FileDate(const QString &nome) {
  const RispostaFTP r = Informazione(*d, *this, "MDTM", nome, false);
  return r.Codice == 213 ? DataOraFTP(r.Testo) : QDateTime();
}

namespace {

void Trasferisci(TClientFTP::Sessione &d, const TClientFTP &c, Richiesta &r) {
  Esecutore e{d, c};
  d.InizioAnnunciato = false;
  CURLcode esito = CURLE_OK;
  try {
    esito = e.Esegui(r);
  } catch (...) {
    d.AnnunciaFine();
    throw;
  }
  if (esito == CURLE_OK && r.Modo == ModoRichiesta::Scarica)
    d.AnnunciaInizio(0); // an empty file: no data ever arrived
  d.AnnunciaFine();
  if (d.Eccezione)
    std::rethrow_exception(d.Eccezione);
  if (esito != CURLE_OK)
    e.Solleva(esito);
}

} // namespace

namespace {

// Puts a download's destination back where it stood before the download, so
// that the download can run again after a broken connection: files (also
// QSaveFile) and buffers written at their end. Empty for any other device
// (sequential ones, unknown kinds, one written in the middle of its content),
// whose download is not repeated.
std::function<bool()> Riavvolgimento(QIODevice &destinazione) {
  if (destinazione.isSequential())
    return {};
  const qint64 inizio = destinazione.size();
  if (destinazione.pos() != inizio && !(destinazione.openMode() & QIODevice::Append))
    return {};
  if (auto *file = qobject_cast<QFileDevice *>(&destinazione))
    return [file, inizio] { return file->resize(inizio) && file->seek(inizio); };
  if (auto *buffer = qobject_cast<QBuffer *>(&destinazione)) {
    return [buffer, inizio] {
      buffer->buffer().truncate(inizio);
      return buffer->seek(inizio);
    };
  }
  return {};
}

void Scarica(TClientFTP::Sessione &d, const TClientFTP &c, const QString &nome, QIODevice &destinazione) {
  ControllaNome(nome);
  ControllaTrasferibile(nome);
  Richiesta r;
  r.Modo = ModoRichiesta::Scarica;
  r.Nome = nome;
  r.Dispositivo = &destinazione;
  r.Notifiche = true;
  r.Azzera = Riavvolgimento(destinazione);
  r.Ripetibile = static_cast<bool>(r.Azzera);
  Trasferisci(d, c, r);
}

} // namespace

void TClientFTP::Get(const QString &nomeRemoto, const QString &fileLocale) {
  ControllaNome(nomeRemoto);
  ControllaTrasferibile(nomeRemoto);
  QFile f(fileLocale);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw ErroreFTP(
        Traduci(QStringLiteral("Cannot create the local file %1: %2")).arg(fileLocale, f.errorString()));
  Scarica(*d, *this, nomeRemoto, f);
  if (!f.flush())
    throw ErroreFTP(
        Traduci(QStringLiteral("Cannot write the local file %1: %2")).arg(fileLocale, f.errorString()));
  f.close();
}

void TClientFTP::Get(const QString &nomeRemoto, QIODevice &destinazione) {
  Scarica(*d, *this, nomeRemoto, destinazione);
}

void TClientFTP::Put(const QString &fileLocale, const QString &nomeRemoto, bool accoda) {
  ControllaNome(nomeRemoto);
  ControllaTrasferibile(nomeRemoto);
  QFile f(fileLocale);
  if (!f.open(QIODevice::ReadOnly))
    throw ErroreFTP(
        Traduci(QStringLiteral("Cannot open the local file %1: %2")).arg(fileLocale, f.errorString()));
  Put(f, nomeRemoto, accoda);
}

void TClientFTP::Put(QIODevice &sorgente, const QString &nomeRemoto, bool accoda) {
  ControllaNome(nomeRemoto);
  ControllaTrasferibile(nomeRemoto);
  Richiesta r;
  r.Modo = ModoRichiesta::Carica;
  r.Nome = nomeRemoto;
  r.Dispositivo = &sorgente;
  r.Accoda = accoda;
  r.DimensioneCarico = sorgente.isSequential() ? -1 : sorgente.size() - sorgente.pos();
  r.Notifiche = true;
  Trasferisci(*d, *this, r);
}

// After a connection broke under a change, whether the current folder now
// holds `presenti` and none of `assenti` (names without a folder part only;
// false when that cannot be told). A change is never repeated blindly.
bool TClientFTP::StatoConfermato(const QStringList &presenti, const QStringList &assenti) {
  for (const QString &nome : presenti + assenti) {
    if (nome.contains(QLatin1Char('/')))
      return false;
  }
  try {
    const QStringList nomi = List();
    for (const QString &nome : presenti) {
      if (!nomi.contains(nome))
        return false;
    }
    for (const QString &nome : assenti) {
      if (nomi.contains(nome))
        return false;
    }
    return true;
  } catch (const ErroreFTP &) {
    return false;
  }
}

void TClientFTP::Rename(const QString &vecchio, const QString &nuovo) {
  ControllaNome(vecchio);
  ControllaNome(nuovo);
  Esecutore e{*d, *this};
  QList<RispostaFTP> r;
  try {
    r = e.Comandi({QByteArrayLiteral("RNFR ") + d->Byte(vecchio), QByteArrayLiteral("RNTO ") + d->Byte(nuovo)},
                  false);
  } catch (const ErroreFTP &) {
    if (!d->Incerto || !StatoConfermato({nuovo}, {vecchio}))
      throw;
    TracciaDebug(QStringLiteral("> ") + d->Nome + QStringLiteral(": connessione caduta durante la rinomina, ") +
                 QStringLiteral("il server mostra la rinomina eseguita"));
    return;
  }
  ControllaEsito(r[0], Host, Port);
  ControllaEsito(r[1], Host, Port);
}

void TClientFTP::Delete(const QString &nome) {
  ControllaNome(nome);
  Esecutore e{*d, *this};
  RispostaFTP r;
  try {
    r = e.Comandi({QByteArrayLiteral("DELE ") + d->Byte(nome)}, false).constFirst();
  } catch (const ErroreFTP &) {
    if (!d->Incerto || !StatoConfermato({}, {nome}))
      throw;
    TracciaDebug(QStringLiteral("> ") + d->Nome + QStringLiteral(": connessione caduta durante l'eliminazione, ") +
                 QStringLiteral("il server mostra il file eliminato"));
    return;
  }
  ControllaEsito(r, Host, Port);
}

void TClientFTP::MakeDir(const QString &cartella) {
  ControllaNome(cartella);
  Esecutore e{*d, *this};
  ControllaEsito(e.Comandi({QByteArrayLiteral("MKD ") + d->Byte(cartella)}, false).constFirst(), Host, Port);
}

QString TClientFTP::UltimaRisposta() const { return d->UltimaRiga; }
