// The text reader takes any bytes a file holds: byte-order marks of UTF-8,
// UTF-16 LE and BE, else the ANSI code page.
#include "FileTesto.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  DecodificaTesto(QByteArray(reinterpret_cast<const char *>(dati), static_cast<qsizetype>(n)));
  return 0;
}
