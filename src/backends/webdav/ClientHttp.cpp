// The HTTP client with WebDAV verbs on libcurl.
#include "WebDAVInterno.h"

#include "Impostazioni.h"

#include <QIODevice>

#include <cstring>

namespace webdav {
namespace {

// The transfer is abandoned when it moves under 1 byte per second for 120 seconds; kConnectMs
// limits only the connection set-up.
constexpr long kRedirectMassimi = 10;
constexpr long kConnectMs = 60000;
constexpr long kLetturaSecondi = 120;

// One mapping from libcurl's codes to the client's texts.
QString TestoErroreCurl(CURLcode codice, const char *dettaglio) {
  // Timeouts and refused connections keep libcurl's detail text after a fixed prefix. Every other
  // code uses the detail text alone, or libcurl's generic text when the detail buffer is empty.
  switch (codice) {
  case CURLE_ABORTED_BY_CALLBACK:
    return QStringLiteral("Cancelled");
  case CURLE_OPERATION_TIMEDOUT:
    return QStringLiteral("Read timed out: ") + QString::fromUtf8(dettaglio);
  case CURLE_COULDNT_CONNECT:
    return QStringLiteral("Could not connect: ") + QString::fromUtf8(dettaglio);
  case CURLE_TOO_MANY_REDIRECTS:
    return QStringLiteral("Too many redirects");
  default:
    break;
  }
  const QString testo = QString::fromUtf8(dettaglio).trimmed();
  return testo.isEmpty() ? QString::fromUtf8(curl_easy_strerror(codice)) : testo;
}

// Only 2xx replies count as success; the callbacks and Esegui share this test.
bool Successo(long codice) { return codice >= 200 && codice <= 299; }

} // namespace

// Connections are reused between requests (libcurl keeps them safely); the
// setting WEBDAV_FRESH_CONNECTION=1 opens a new one for every request.
ClientHttp::ClientHttp()
    : fCurl(NuovoCurlEasy()), fNuovaConnessione(Impostazione(QStringLiteral("WEBDAV_FRESH_CONNECTION")).trimmed() == QLatin1String("1")) {}
ClientHttp::~ClientHttp() = default;

// libcurl calls this once per header line. Returning anything other than totale would abort the
// transfer. The ETag keeps its value exactly as sent after "etag:", quotes included.
size_t ClientHttp::SuIntestazione(char *dati, size_t dim, size_t n, void *io) {
  auto *c = static_cast<ClientHttp *>(io);
  const size_t totale = dim * n;
  const QByteArray riga = QByteArray(dati, static_cast<qsizetype>(totale)).trimmed();
  if (riga.startsWith("HTTP/")) {
    // A new reply (after a redirect or a 100): its own status and headers.
    c->fRisposta->RigaStato = QString::fromLatin1(riga);
    c->fRisposta->ETag.clear();
  } else if (riga.size() > 5 && qstrnicmp(riga.constData(), "etag:", 5) == 0) {
    c->fRisposta->ETag = riga.mid(5).trimmed();
  }
  return totale;
}

// The status code is asked for on every chunk, so each body goes either to the error text or to
// the target. Any exception from Scrivi is stored and stops the transfer through
// CURL_WRITEFUNC_ERROR, because it must not unwind through libcurl's C frames. Esegui rethrows it
// after curl_easy_perform returns.
size_t ClientHttp::SuDati(char *dati, size_t dim, size_t n, void *io) {
  auto *c = static_cast<ClientHttp *>(io);
  const size_t totale = dim * n;
  long codice = 0;
  curl_easy_getinfo(c->fCurl.get(), CURLINFO_RESPONSE_CODE, &codice);
  if (!Successo(codice)) {
    // An error reply's body never reaches the target; a little is kept for its text.
    if (c->fCorpoErrore.size() < 65536)
      c->fCorpoErrore.append(dati, static_cast<qsizetype>(std::min<size_t>(totale, 65536)));
    return totale;
  }
  // With no Scrivi callback, the body is gathered in memory in the reply.
  if (!c->fCorrente->Scrivi) {
    c->fRisposta->Corpo.append(dati, static_cast<qsizetype>(totale));
    return totale;
  }
  try {
    c->fCorrente->Scrivi(dati, totale);
  } catch (...) {
    c->fErroreCallback = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return totale;
}

// This supplies the upload body, either from the in-memory Corpo starting at fPosCorpo or from the
// Leggi callback. Returning 0 tells libcurl the body has ended. An exception is stored like in
// SuDati and aborts the transfer with CURL_READFUNC_ABORT.
size_t ClientHttp::SuLettura(char *dati, size_t dim, size_t n, void *io) {
  auto *c = static_cast<ClientHttp *>(io);
  const size_t massimo = dim * n;
  if (c->fCorrente->Corpo) {
    const QByteArray &corpo = *c->fCorrente->Corpo;
    const size_t resto = static_cast<size_t>(corpo.size()) - c->fPosCorpo;
    const size_t k = std::min(resto, massimo);
    std::memcpy(dati, corpo.constData() + c->fPosCorpo, k);
    c->fPosCorpo += k;
    return k;
  }
  if (!c->fCorrente->Leggi)
    return 0;
  try {
    return c->fCorrente->Leggi(dati, massimo);
  } catch (...) {
    c->fErroreCallback = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

// Any nonzero return makes libcurl end with CURLE_ABORTED_BY_CALLBACK. fInterrotto is checked
// before the caller's callback, so an interruption wins even without one. The callback sees upload
// or download figures according to Upload, and its false return cancels.
int ClientHttp::SuProgresso(void *io, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                            curl_off_t ulnow) {
  auto *c = static_cast<ClientHttp *>(io);
  if (c->fInterrotto)
    return 1;
  if (!c->fCorrente->Progresso)
    return 0;
  const bool su = c->fCorrente->Upload;
  try {
    return c->fCorrente->Progresso(su ? ulnow : dlnow, su ? ultotal : dltotal) ? 0 : 1;
  } catch (...) {
    c->fErroreCallback = std::current_exception();
    return 1;
  }
}

// Runs only when a log file is open. Outgoing header lines are split on LF, so each keeps its CR,
// and the masked lines add it back. Every call is flushed, so the log is complete up to the last
// event.
int ClientHttp::SuDebug(CURL *, curl_infotype tipo, char *dati, size_t n, void *io) {
  auto *c = static_cast<ClientHttp *>(io);
  if (!c->fLog)
    return 0;
  QByteArray blocco(dati, static_cast<qsizetype>(n));
  switch (tipo) {
  case CURLINFO_HEADER_OUT: {
    // Credentials never reach the log.
    QList<QByteArray> righe = blocco.split('\n');
    for (QByteArray &r : righe) {
      const QByteArray minuscola = r.toLower();
      if (minuscola.startsWith("authorization:"))
        r = "Authorization: ***\r";
      else if (minuscola.startsWith("proxy-authorization:"))
        r = "Proxy-Authorization: ***\r";
    }
    blocco = righe.join('\n');
    c->fLog->write(blocco);
    break;
  }
  case CURLINFO_HEADER_IN:
  case CURLINFO_DATA_IN:
  case CURLINFO_DATA_OUT:
    c->fLog->write(blocco);
    break;
  case CURLINFO_TEXT:
    c->fLog->write("* " + blocco);
    break;
  default:
    break;
  }
  c->fLog->flush();
  return 0;
}

// An empty proxy string makes libcurl use no proxy, not even one from the environment. A proxy is
// set only when its type is not ptNone, its server is not blank and its port is not 0. libcurl
// copies string options, so the local byte arrays may go out of scope.
void ClientHttp::ApplicaProxy(CURL *h) {
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (ProxyTipo == ptNone || ProxyServer.trimmed().isEmpty() || ProxyPorta == 0)
    return;
  const QByteArray server = ProxyServer.trimmed().toUtf8();
  curl_easy_setopt(h, CURLOPT_PROXY, server.constData());
  curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(ProxyPorta));
  switch (ProxyTipo) {
  case ptHTTP:
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    // The tunnel keeps TLS end to end for https addresses.
    break;
  case ptSocks4:
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4));
    break;
  case ptSocks5:
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5));
    break;
  case ptNone:
    break;
  }
  if (!ProxyUtente.trimmed().isEmpty()) {
    const QByteArray u = ProxyUtente.toUtf8(), p = ProxyPassword.toUtf8();
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, u.constData());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, p.constData());
    if (ProxyTipo == ptHTTP)
      curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
}

// One request at a time on the shared handle. The reset clears the previous request's options but
// keeps libcurl's connection cache. fCorrente and fRisposta point to locals that the callbacks
// reach, and they are valid only during curl_easy_perform.
Risposta ClientHttp::Esegui(const Richiesta &r) {
  CURL *h = fCurl.get();
  curl_easy_reset(h);
  Risposta risposta;
  fCorrente = &r;
  fRisposta = &risposta;
  fPosCorpo = 0;
  fErroreCallback = nullptr;
  fCorpoErrore.clear();

  // The log file is reopened only when its name changes. If it fails to open, logging is off for
  // this request.
  if (!FileLog.isEmpty() && (!fLog || fLog->fileName() != FileLog)) {
    fLog = std::make_unique<QFile>(FileLog);
    if (!fLog->open(QIODevice::WriteOnly | QIODevice::Append))
      fLog.reset();
  } else if (FileLog.isEmpty()) {
    fLog.reset();
  }

  const QByteArray indirizzo = r.Indirizzo.toUtf8();
  const QByteArray utente = Utente.toUtf8(), password = Password.toUtf8(), agente = UserAgent.toUtf8();
  // libcurl writes into this buffer during curl_easy_perform, so it has to live on until the error
  // text is built.
  char dettaglio[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, indirizzo.constData());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, dettaglio);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, r.SeguiRedirect ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kRedirectMassimi);
  // Redirects keep a POST as a POST instead of turning it into a GET.
  curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectMs);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLetturaSecondi);
  // An empty cookie file turns on libcurl's cookie engine without reading a file, so cookies set
  // within one request, for example on a redirect, are sent again.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (fNuovaConnessione) {
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(h, CURLOPT_USERAGENT, agente.constData());
  // Basic credentials go out only when a user or a password is set.
  if (!Utente.isEmpty() || !Password.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, utente.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
  }
  ApplicaFiduciaTLS(h);
  ApplicaProxy(h);

  CurlSlist intestazioni;
  for (const QByteArray &i : r.Intestazioni)
    AggiungiACurlSlist(intestazioni, i.constData());
  // libcurl's wait for "100 Continue" only delays uploads on loopback and LAN.
  AggiungiACurlSlist(intestazioni, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, intestazioni.get());

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &ClientHttp::SuIntestazione);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ClientHttp::SuDati);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ClientHttp::SuProgresso);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  if (fLog) {
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &ClientHttp::SuDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
  }

  // PUT streams through SuLettura with a declared length. Any other method with an in-memory body,
  // and POST, sends Corpo as the request body under its own verb. Other methods without a body
  // only change the verb. A Leggi source on a method other than PUT sends an empty body.
  const bool conCorpo = r.Corpo != nullptr || static_cast<bool>(r.Leggi);
  if (r.Metodo == "PUT") {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ClientHttp::SuLettura);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    const qint64 lunghezza = r.Corpo ? r.Corpo->size() : (r.Leggi ? r.Lunghezza : 0);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(lunghezza));
  } else if (conCorpo || r.Metodo == "POST") {
    static const QByteArray vuoto;
    const QByteArray &corpo = r.Corpo ? *r.Corpo : vuoto;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, corpo.constData());
    if (r.Metodo != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.Metodo.constData());
  } else if (r.Metodo != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.Metodo.constData());
  }

  const CURLcode esito = curl_easy_perform(h);
  fCorrente = nullptr;
  fRisposta = nullptr;
  // A stored callback exception is rethrown before libcurl's code is read, so the caller sees the
  // original error rather than an abort.
  if (fErroreCallback)
    std::rethrow_exception(fErroreCallback);
  if (esito != CURLE_OK) {
    if (fInterrotto || esito == CURLE_ABORTED_BY_CALLBACK)
      throw ErroreWebDAV(QStringLiteral("Cancelled"));
    throw ErroreWebDAV(TestoErroreCurl(esito, dettaglio));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &risposta.Codice);
  // After redirects RigaStato holds the last reply's status line, because SuIntestazione replaces
  // it for each reply.
  if (!Successo(risposta.Codice)) {
    QString riga = risposta.RigaStato;
    if (riga.isEmpty())
      riga = QStringLiteral("HTTP/1.1 %1").arg(risposta.Codice);
    throw ErroreHttpWebDAV(riga, risposta.Codice, fCorpoErrore);
  }
  return risposta;
}

} // namespace webdav
