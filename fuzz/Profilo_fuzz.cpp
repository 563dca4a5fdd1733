// The profile decoders take any text a web server returns: "CRIPT2:" profiles
// and "CryptV2:" values, with fixed keys of the shapes the settings hold.
#include "Profilo.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  static const ChiaviCifratura chiavi{QStringLiteral("31"), 47, 211, 5003};
  const QByteArray byte(reinterpret_cast<const char *>(dati), static_cast<qsizetype>(n));
  const QString testo = QString::fromLatin1(byte);
  // A malformed Base64 layer is refused with an exception: that is the contract.
  try {
    DecodificaProfilo(QStringLiteral("CRIPT2:") + testo, chiavi);
  } catch (const std::exception &) {
  }
  try {
    DecodificaBase64(byte);
  } catch (const std::exception &) {
  }
  DecodificaCryptV2(QStringLiteral("CryptV2:") + testo, chiavi);
  return 0;
}
