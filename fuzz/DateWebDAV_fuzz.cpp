// The date readers of PROPFIND replies ("getlastmodified", "creationdate")
// take whatever text a server sends: a date, none, or an error.
#include "WebDAV.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  const QString testo = QString::fromUtf8(reinterpret_cast<const char *>(dati), static_cast<qsizetype>(n));
  const QDateTime d = webdav::ParseInternetDate(testo);
  if (d.isValid() && d.offsetFromUtc() != 0) // the zone name is never applied
    __builtin_trap();
  try {
    (void)webdav::ParseISO8601(testo);
  } catch (const ErroreWebDAV &) {
  }
  return 0;
}
