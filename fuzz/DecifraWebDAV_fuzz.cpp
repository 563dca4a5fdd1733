// Decryption of downloads in the encrypted format: any bytes from a server are
// data, "Wrong password" (nothing written), or a size or padding error.
#include "WebDAVInterno.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  QBuffer uscita;
  uscita.open(QIODevice::WriteOnly);
  // The first byte chooses the pieces' size; the check value of "p" may be
  // found by the fuzzer in the rest.
  const size_t pezzo = n > 0 ? (dati[0] % 37) + 1 : 1;
  try {
    webdav::Decifratore d(QStringLiteral("p"), uscita);
    for (size_t i = n > 0 ? 1 : 0; i < n; i += pezzo)
      d.Scrivi(reinterpret_cast<const char *>(dati) + i, std::min(pezzo, n - i));
    d.Fine();
  } catch (const ErroreWebDAV &e) {
    if (QString::fromUtf8(e.what()) == QLatin1String("Wrong password") && uscita.size() != 0)
      __builtin_trap();
  }
  if (uscita.size() > static_cast<qint64>(n))
    __builtin_trap();
  return 0;
}
