// The WebDAV client reads PROPFIND replies from any server: any bytes give a
// root with children, no root, or an error, never a crash or a hang.
#include "WebDAV.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  const QByteArray corpo(reinterpret_cast<const char *>(dati), static_cast<qsizetype>(n));
  try {
    webdav::ProvaMultistatus(QStringLiteral("http://h:1/remote.php/webdav/"), corpo);
  } catch (const ErroreWebDAV &) {
  }
  return 0;
}
