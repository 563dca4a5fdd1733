// The clean-up reads the "ls" log of the WinSCP client as an XML document:
// any bytes give entries, none, or a reason, never a crash or a hang.
#include "ServerWinSCP.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  const QString testo = QString::fromUtf8(reinterpret_cast<const char *>(dati), static_cast<qsizetype>(n));
  QString errore;
  const QList<VoceLsWinSCP> voci = VociLsDaLogXml(testo.split(QLatin1Char('\n')), &errore);
  if (!errore.isEmpty() && !voci.isEmpty())
    __builtin_trap();
  for (const VoceLsWinSCP &v : voci) {
    if (v.Nome.isEmpty())
      __builtin_trap();
    DataOraXmlSchema(v.Modifica);
  }
  return 0;
}
