// Share replies of the OCS interface: every element of "data" read as a share,
// or refused with an error.
#include "WebDAVInterno.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  const QByteArray corpo(reinterpret_cast<const char *>(dati), static_cast<qsizetype>(n));
  webdav::ElementoXml doc;
  if (!webdav::LeggiXml(corpo, doc))
    return 0;
  if (const webdav::ElementoXml *data = doc.Figlio(QStringLiteral("data"))) {
    TOCSShare singola;
    try {
      singola.Leggi(*data);
    } catch (const ErroreWebDAV &) {
    }
    for (const webdav::ElementoXml &e : data->Figli) {
      TOCSShare s;
      try {
        s.Leggi(e);
      } catch (const ErroreWebDAV &) {
      }
    }
  }
  return 0;
}
