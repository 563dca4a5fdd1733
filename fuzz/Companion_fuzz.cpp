// The companion reader takes the text of a ".fileinfo" copy fetched from the
// server: any bytes, as the BOM-aware text reader hands them over, with and
// without the companion header in front.
#include "Scambio.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  const QString testo = QString::fromUtf8(reinterpret_cast<const char *>(dati), static_cast<qsizetype>(n));
  TRigaElenco riga;
  LeggiCompanion(testo, riga);
  TRigaElenco conIntestazione;
  LeggiCompanion(QStringLiteral("Quorvela - File Info - ") + testo, conIntestazione);
  return 0;
}
