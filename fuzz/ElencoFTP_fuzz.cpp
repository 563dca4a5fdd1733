// The FTP listing parsers take any bytes a server sends.
#include "ClientFTP.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  const QByteArray testo(reinterpret_cast<const char *>(dati), static_cast<qsizetype>(n));
  static const QDateTime adesso(QDate(2026, 4, 1), QTime(12, 0), QTimeZone::utc());
  AnalizzaElencoDettagliato(testo, adesso);
  AnalizzaElencoMLSD(testo);
  return 0;
}
