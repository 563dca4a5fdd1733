/*
 * Downloads one URL into a local file through libcurl and reduces every outcome to a numeric code
 * and a message. ScaricaURL checks connectivity and the destination folder, configures one easy
 * handle and runs scaricaNelFile through the tenta closure. scaricaNelFile streams the body to
 * disk via scriviNelFile, and tenta removes the partial file on failure. A failed HTTPS transfer
 * is tried once more over plain HTTP, unless MotiviErroreTLS reports a certificate or host-name
 * reason; it maps libcurl and X509 results to reason bits through motivoDaVerifica. A completed
 * file is then scanned by FileContieneTesto, so an error page sent with a success status still
 * counts as not found.
 */
#include "ScaricaURL.h"

#include "CodificaAnsi.h"
#include "Curl.h"
#include "Macro.h"
#include "Piattaforma.h"
#include "Traccia.h"
#include "Traduzione.h"
#include "Zeb.IOUtils.h"

#include <openssl/x509_vfy.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <optional>

namespace {

// Indexed by TMotivoErroreCertificato value (mecCertRevFailed = 0 up to mecCertNotAccepted = 8),
// so the order must follow the enum: DescriviErroreCertificato reads entry i for bit i.
constexpr std::array<const char *, 9> kNomiMotivi = {
    "CertRevFailed ", "InvalidCert ",          "CertRevoked ",    "InvalidCA ",        "CertCNInvalid ",
    "CertDateInvalid ", "CertWrongUsage ", "SecurityChannelError ", "CertNotAccepted ",
};

// Turns a reason into its bit in the set: mecInvalidCA (3) gives 8, mecCertNotAccepted (8) gives
// 256.
constexpr std::uint32_t bit(TMotivoErroreCertificato m) { return 1u << m; }

// Maps the verification result behind a CURLE_PEER_FAILED_VERIFICATION to exactly one reason; any
// code not listed falls to mecInvalidCert.
TMotivoErroreCertificato motivoDaVerifica(long risultato) {
  switch (risultato) {
  // libcurl checks the host name after the chain and leaves the result as it
  // was (good, or "unspecified" when the check came first): the name was refused.
  case X509_V_OK:
  case X509_V_ERR_UNSPECIFIED:
  case X509_V_ERR_HOSTNAME_MISMATCH:
  case X509_V_ERR_IP_ADDRESS_MISMATCH:
  case X509_V_ERR_EMAIL_MISMATCH:
    return mecCertCNInvalid;
  case X509_V_ERR_CERT_REVOKED:
    return mecCertRevoked;
  // CRL and OCSP failures mean the revocation state could not be established, kept apart from
  // X509_V_ERR_CERT_REVOKED above.
  case X509_V_ERR_UNABLE_TO_GET_CRL:
  case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
  case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
  case X509_V_ERR_CRL_SIGNATURE_FAILURE:
  case X509_V_ERR_CRL_NOT_YET_VALID:
  case X509_V_ERR_CRL_HAS_EXPIRED:
  case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
  case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
  case X509_V_ERR_DIFFERENT_CRL_SCOPE:
  case X509_V_ERR_OCSP_VERIFY_NEEDED:
  case X509_V_ERR_OCSP_VERIFY_FAILED:
  case X509_V_ERR_OCSP_CERT_UNKNOWN:
    return mecCertRevFailed;
  case X509_V_ERR_CERT_NOT_YET_VALID:
  case X509_V_ERR_CERT_HAS_EXPIRED:
  case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
  case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
    return mecCertDateInvalid;
  // Chain-building and trust-anchor failures, self-signed certificates included, all report an
  // unusable issuer.
  case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
  case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
  case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
  case X509_V_ERR_CERT_UNTRUSTED:
  case X509_V_ERR_INVALID_CA:
  case X509_V_ERR_CERT_CHAIN_TOO_LONG:
  case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    return mecInvalidCA;
  case X509_V_ERR_INVALID_PURPOSE:
  case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
  case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
  case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
    return mecCertWrongUsage;
  case X509_V_ERR_CERT_REJECTED:
    return mecCertNotAccepted;
  default:
    return mecInvalidCert;
  }
}

// Standard reason phrases: a server's own phrase may differ ("File not found"),
// and the "404 Not Found" test below relies on the standard one.
QString testoStatoHttp(long stato) {
  switch (stato) {
  case 400: return QStringLiteral("Bad Request");
  case 401: return QStringLiteral("Unauthorized");
  case 403: return QStringLiteral("Forbidden");
  case 404: return QStringLiteral("Not Found");
  case 405: return QStringLiteral("Method Not Allowed");
  case 407: return QStringLiteral("Proxy Authentication Required");
  case 408: return QStringLiteral("Request Timeout");
  case 410: return QStringLiteral("Gone");
  case 500: return QStringLiteral("Internal Server Error");
  case 501: return QStringLiteral("Not Implemented");
  case 502: return QStringLiteral("Bad Gateway");
  case 503: return QStringLiteral("Service Unavailable");
  case 504: return QStringLiteral("Gateway Timeout");
  default: return QStringLiteral("Error");
  }
}

// Scoped busy section: the constructor calls InizioAttesa and the destructor FineAttesa, so the
// busy count drops again even when the download throws into the catch of ScaricaURL. Copying is
// deleted so one object never ends two sections.
struct SezioneAttesa {
  SezioneAttesa() { InizioAttesa(); }
  ~SezioneAttesa() { FineAttesa(); }
  SezioneAttesa(const SezioneAttesa &) = delete;
  SezioneAttesa &operator=(const SezioneAttesa &) = delete;
};

// Outcome of one GET.
struct EsitoGet {
  bool riuscito = false;
  QString errore;            // the failure text, as the transfer library gives it
  std::uint32_t motivi = 0;  // TLS failure reasons
};

// libcurl write callback: it returns the byte count only when QFile wrote all of it. Returning 0
// makes libcurl abort the transfer with a write error, which then surfaces through rc in
// scaricaNelFile.
size_t scriviNelFile(char *dati, size_t dimensione, size_t quanti, void *file) {
  const qint64 n = static_cast<qint64>(dimensione * quanti);
  return static_cast<QFile *>(file)->write(dati, n) == n ? dimensione * quanti : 0;
}

// GET `url` into `file` (created anew). The body is streamed to disk whatever
// the status; a status of 400 or more counts as a failure named by its code.
EsitoGet scaricaNelFile(CURL *h, const QString &url, QFile &file) {
  EsitoGet esito;
  // Truncate empties what an earlier attempt on the same QFile left, such as the first try before
  // the HTTP retry.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    esito.errore = Traduci(QStringLiteral("Impossibile creare il file \"%1\": %2")).arg(file.fileName(), file.errorString());
    return esito;
  }
  const QByteArray indirizzo = url.toUtf8();
  // Zero-filled so that dettaglio[0] tells whether libcurl wrote a detail; without one,
  // curl_easy_strerror supplies the text.
  char dettaglio[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, indirizzo.constData());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, dettaglio);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, scriviNelFile);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &file);
  const CURLcode rc = curl_easy_perform(h);
  // The buffer lives on this stack frame while the handle is reused for a second try, so the
  // pointer is cleared before returning.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  // Closed before the status checks so that the caller sees the full size on disk and can remove
  // the file.
  file.close();

  if (rc != CURLE_OK) {
    esito.errore = dettaglio[0] ? QString::fromUtf8(dettaglio) : QString::fromUtf8(curl_easy_strerror(rc));
    long verifica = 0;
    // Only meaningful for TLS failures; MotiviErroreTLS consults it just for
    // CURLE_PEER_FAILED_VERIFICATION.
    curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verifica);
    esito.motivi = MotiviErroreTLS(rc, verifica);
    return esito;
  }
  long stato = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &stato);
  // A 404 gives the text "HTTP 404 Not Found", which the tenta closure in ScaricaURL matches to
  // report a missing file rather than a transfer error.
  if (stato >= 400) {
    esito.errore = QStringLiteral("HTTP %1 %2").arg(stato).arg(testoStatoHttp(stato));
    return esito;
  }
  esito.riuscito = true;
  return esito;
}

// Whether the file's text holds `cercato` (case-insensitive). The file is read
// in pieces, decoded by its byte-order mark, else in the ANSI code page.
bool FileContieneTesto(const QString &nomefile, const QString &cercato) {
  QFile f(nomefile);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const QByteArray inizio = f.peek(4);
  std::optional<QStringConverter::Encoding> codifica;
  if (inizio.startsWith("\xEF\xBB\xBF"))
    codifica = QStringConverter::Utf8;
  else if (inizio.startsWith("\xFF\xFE"))
    codifica = QStringConverter::Utf16LE;
  else if (inizio.startsWith("\xFE\xFF"))
    codifica = QStringConverter::Utf16BE;
  // The decoder is used only when a mark was found; the UTF-8 fallback only gives it a valid
  // encoding, since unmarked pieces go through DecodificaAnsi.
  QStringDecoder decodificatore(codifica.value_or(QStringConverter::Utf8));

  const QString ago = cercato.toLower();
  QString coda;
  while (!f.atEnd()) {
    const QByteArray pezzo = f.read(1 << 16);
    // Pieces are decoded one at a time, and the stateful decoder carries a character split across
    // the 64 KiB boundary into the next piece.
    const QString testo = coda + (codifica ? decodificatore.decode(pezzo) : DecodificaAnsi(pezzo)).toLower();
    if (testo.contains(ago))
      return true;
    // Keeping the last ago.size() characters lets a match that straddles two pieces be found. With
    // "404 not found" (13 characters), a piece ending in "404 not" is joined to a next one
    // starting with " found".
    coda = testo.right(ago.size());
  }
  return false;
}

} // namespace

bool InternetDisponibile() { return Piattaforma::InternetConnesso(); }

// Returns the first matching name from bit 0 upward, so motivi 0x18 (bits 3 and 4) gives
// "InvalidCA " and the host-name reason goes unnamed; only bits 0 to 8 are looked at.
QString DescriviErroreCertificato(std::uint32_t motivi) {
  for (std::size_t i = 0; i < kNomiMotivi.size(); ++i) {
    if (motivi & (1u << i))
      return QString::fromLatin1(kNomiMotivi[i]);
  }
  return {};
}

// Each result gives at most one bit, and results outside TLS give 0.
std::uint32_t MotiviErroreTLS(CURLcode esito, long risultatoVerifica) {
  switch (esito) {
  case CURLE_PEER_FAILED_VERIFICATION:
    return bit(motivoDaVerifica(risultatoVerifica));
  case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    return bit(mecCertNotAccepted);
  case CURLE_SSL_INVALIDCERTSTATUS:
    return bit(mecCertRevFailed);
  case CURLE_SSL_CACERT_BADFILE: // the trust that should check the server is unusable
    return bit(mecInvalidCA);
  // Handshake and local-configuration failures say nothing against the server's certificate, so
  // they fall outside kMotiviCertificato and still allow the HTTP retry.
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_SSL_ENGINE_NOTFOUND:
  case CURLE_SSL_ENGINE_SETFAILED:
  case CURLE_SSL_ENGINE_INITFAILED:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_SHUTDOWN_FAILED:
  case CURLE_SSL_CRL_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
  case CURLE_SSL_CLIENTCERT:
  case CURLE_USE_SSL_FAILED:
    return bit(mecSecurityChannelError);
  default:
    return 0;
  }
}

void ScaricaURL(const QString &url, const QString &nomefile, qint32 &codice, bool verbose, QString &messaggio) {
  // codice starts at -1, so an empty url or nomefile returns with -1 and an empty message, and
  // nothing is traced.
  codice = -1;
  messaggio.clear();
  if (url.isEmpty() || nomefile.isEmpty())
    return;
  if (!InternetDisponibile()) {
    codice = -2;
    messaggio = Traduci(QStringLiteral("Non c'è connessione a internet"));
    if (verbose)
      TracciaDebug(messaggio);
    return;
  }

  QString file = EspandiMacro(nomefile);
  file.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // The old file goes first so that a failed download cannot leave it behind to be taken for the
  // new one; the -4 test below depends on this.
  if (QFileInfo::exists(file) && QFile::remove(file) && verbose)
    TracciaDebug(QStringLiteral("Eliminato file che deve essere sovrascritto \"%1\"").arg(file));

  try {
    SezioneAttesa attesa;
    const qsizetype barra = file.lastIndexOf(QLatin1Char('/'));
    // barra > 0 skips the folder test both for a bare name and for a file directly under "/".
    const QString cartella = barra > 0 ? file.left(barra) : QString();
    QString motivo;
    if (!cartella.isEmpty() && !TZebDirectory::ExistsEx(cartella, motivo)) {
      codice = -3;
      messaggio = motivo;
    } else {
      CurlEasy h = NuovoCurlEasy();
      curl_easy_setopt(h.get(), CURLOPT_USERAGENT, "Quorvela");
      // Both the first request and every redirect are limited to HTTP and HTTPS, with at most 10
      // hops.
      curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 10L);
      curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, 60L);
      // A transfer slower than 1 byte per second for 60 seconds is aborted, so a stalled server
      // cannot hang the call; making the connection gets 60 seconds too.
      curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME, 60L);
      ApplicaFiduciaTLS(h.get());
      QFile locale(file);

      // Runs one GET and writes codice and messaggio through the captures. A 404 leaves codice at
      // -1, any other failure sets -3, and the partial file is removed either way. Messages always
      // name the original url, even on the HTTP retry.
      const auto tenta = [&](const QString &indirizzo, bool primo) {
        if (verbose)
          TracciaDebug(primo ? QStringLiteral("> prova download \"%1\"").arg(indirizzo)
                             : QStringLiteral("> ritenta download \"%1\"").arg(indirizzo));
        EsitoGet esito = scaricaNelFile(h.get(), indirizzo, locale);
        if (esito.riuscito) {
          if (verbose)
            TracciaDebug(QStringLiteral("> Ricevuto file \"%1\" da \"%2\"  size=%3")
                             .arg(file, indirizzo, QString::number(QFileInfo(file).size())));
          return esito;
        }
        locale.remove();
        if (esito.errore.contains(QLatin1String("404 Not Found"), Qt::CaseInsensitive)) {
          messaggio = FormatSicuro(Traduci(QStringLiteral("File non trovato \"%s\"")), {url});
        } else {
          codice = -3;
          messaggio = FormatSicuro(Traduci(QStringLiteral("Errore durante download. %s")), {esito.errore}) +
                      QLatin1Char(' ') + DescriviErroreCertificato(esito.motivi);
        }
        if (verbose)
          TracciaDebug(messaggio);
        return esito;
      };

      EsitoGet esito = tenta(url, true);
      // Only a non-404 failure of an https URL is tried again, and only when motivi is 0 (no TLS
      // reason) or holds just mecSecurityChannelError.
      if (!esito.riuscito && codice == -3 && url.startsWith(QLatin1String("https"), Qt::CaseInsensitive)) {
        if (esito.motivi & kMotiviCertificato) {
          // A refused certificate or host name may be an impostor: never ask it again in clear.
          if (verbose)
            TracciaDebug(QStringLiteral("> nessun nuovo tentativo in HTTP dopo un errore del certificato"));
        } else {
          // Reset so that the report tells only the outcome of the second attempt.
          codice = -1;
          messaggio.clear();
          esito = tenta(QString(url).remove(4, 1), false);
        }
      }

      if (esito.riuscito) {
        // A server that answers a missing file with a success status and an error page is caught
        // here and reported as not found with codice -1.
        if (FileContieneTesto(file, QStringLiteral("404 Not Found"))) {
          codice = -1;
          messaggio = FormatSicuro(Traduci(QStringLiteral("File non trovato \"%s\"")), {url});
        } else if (!QFileInfo::exists(file)) {
          codice = -4;
          messaggio = Traduci(QStringLiteral("File non scaricato"));
        } else {
          codice = 0;
          messaggio = FormatSicuro(Traduci(QStringLiteral("Eseguito download %s")), {file});
        }
      }
    }
  } catch (const std::exception &e) {
    // Any std::exception escaping the setup or the transfer becomes a -3 failure, so the caller
    // gets a code and a message rather than the exception.
    codice = -3;
    messaggio = FormatSicuro(Traduci(QStringLiteral("Errore durante download. %s")), {QString::fromUtf8(e.what())});
  }
  if (verbose)
    TracciaDebug(messaggio);
}
