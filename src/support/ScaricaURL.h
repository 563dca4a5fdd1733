// Download of one file over HTTP or HTTPS into a local file (the connection
// profile), the Internet-state test, and the names of TLS failure reasons.
#pragma once

#include <curl/curl.h>

#include <QString>

#include <cstdint>

// Bits of the set of secure-connection failure reasons.
enum TMotivoErroreCertificato : int {
  mecCertRevFailed = 0,
  mecInvalidCert = 1,
  mecCertRevoked = 2,
  mecInvalidCA = 3,
  mecCertCNInvalid = 4,
  mecCertDateInvalid = 5,
  mecCertWrongUsage = 6,
  mecSecurityChannelError = 7,
  mecCertNotAccepted = 8,
};

// The reasons that concern the server's certificate or host name (every bit
// but mecSecurityChannelError): after them a download is never tried again
// over plain HTTP.
inline constexpr std::uint32_t kMotiviCertificato = 0x1FFu & ~(1u << mecSecurityChannelError);

// True when the machine reports an Internet connection (FILOVANE_ONLINE=0/1 decides in tests).
bool InternetDisponibile();

// Downloads `url` into `nomefile` (macros allowed), streaming the body to disk.
// `codice`: 0 done; -1 nothing done (empty argument, file not found on the
// server); -2 no Internet connection; -3 missing destination folder or failed
// transfer; -4 transfer reported done but the file is not there. `messaggio`
// tells what happened. With `verbose` the steps go to the trace. Never throws.
void ScaricaURL(const QString &url, const QString &nomefile, qint32 &codice, bool verbose, QString &messaggio);

// The name of the lowest set reason of `motivi` ("InvalidCA " ...; each name
// ends with one blank); empty for an empty set.
QString DescriviErroreCertificato(std::uint32_t motivi);

// The failure reasons of a transfer that ended with `esito`, from libcurl's
// result and the certificate verification result (CURLINFO_SSL_VERIFYRESULT,
// an X509_V_* code). Empty for failures outside TLS.
std::uint32_t MotiviErroreTLS(CURLcode esito, long risultatoVerifica);
