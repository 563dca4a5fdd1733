// TLS trust shared by every libcurl user (FTPS, WebDAV over HTTPS, the HTTP
// download): the system store always verifies peer and host name; the settings
// may only add trust (a PEM file of certificates, a pinned certificate), never
// switch verification off.
#include "Curl.h"

#include "Impostazioni.h"
#include "Traccia.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace {

QString fileCaAggiuntivo() { return Impostazione(QStringLiteral("TLS_CA_FILE")).trimmed(); }

// Pinned fingerprints as lower-case hex without colons; several may be given,
// separated by commas, semicolons or blanks.
QStringList impronteFidate() {
  QStringList impronte;
  const QString testo = Impostazione(QStringLiteral("TLS_PIN"));
  static const QRegularExpression separatori(QStringLiteral("[,;\\s]+"));
  for (QString voce : testo.split(separatori, Qt::SkipEmptyParts)) {
    voce.remove(QLatin1Char(':'));
    if (voce.startsWith(QLatin1String("sha256/"), Qt::CaseInsensitive))
      voce = voce.mid(7);
    impronte << voce.toLower();
  }
  return impronte;
}

QString improntaSha256(X509 *certificato) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int lunghezza = 0;
  if (!certificato || X509_digest(certificato, EVP_sha256(), md, &lunghezza) != 1)
    return {};
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char *>(md), static_cast<qsizetype>(lunghezza)).toHex());
}

// Replaces OpenSSL's chain check: the normal verification first; when it fails,
// a leaf whose SHA-256 fingerprint is pinned is trusted all the same. The host
// name is still checked by libcurl after the handshake.
int verificaCatena(X509_STORE_CTX *ctx, void *) {
  if (X509_verify_cert(ctx) > 0)
    return 1;
  const QStringList impronte = impronteFidate();
  if (impronte.isEmpty())
    return 0;
  const QString impronta = improntaSha256(X509_STORE_CTX_get0_cert(ctx));
  if (!impronta.isEmpty() && impronte.contains(impronta)) {
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
  }
  return 0;
}

CURLcode preparaContesto(CURL *, void *contestoSsl, void *) {
  auto *ctx = static_cast<SSL_CTX *>(contestoSsl);
  const QString fileCa = fileCaAggiuntivo();
  if (!fileCa.isEmpty()) {
    if (!QFile::exists(fileCa)) {
      TracciaDebug(QStringLiteral("*** TLS: file dei certificati \"%1\" non trovato").arg(fileCa));
      return CURLE_SSL_CACERT_BADFILE;
    }
    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    const QByteArray percorso = QFile::encodeName(fileCa);
    if (!store || X509_STORE_load_file(store, percorso.constData()) != 1) {
      TracciaDebug(QStringLiteral("*** TLS: file dei certificati \"%1\" non leggibile").arg(fileCa));
      return CURLE_SSL_CACERT_BADFILE;
    }
  }
  if (!impronteFidate().isEmpty())
    SSL_CTX_set_cert_verify_callback(ctx, verificaCatena, nullptr);
  return CURLE_OK;
}

} // namespace

void ApplicaFiduciaTLS(CURL *h) {
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The library's default protocol versions (never SSL 2 or 3).
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_DEFAULT));
  if (fileCaAggiuntivo().isEmpty() && impronteFidate().isEmpty())
    return;
#if LIBCURL_VERSION_NUM >= 0x075700
  // A shared cached store would keep (or miss) the added certificates across
  // handles with other settings: build the store per connection instead.
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, preparaContesto);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, nullptr);
}
