// The line reader of the WinSCP client's XML log takes whatever the client
// (or a server through it) left in the log.
#include "ServerWinSCP.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  const QString testo = QString::fromUtf8(reinterpret_cast<const char *>(dati), static_cast<qsizetype>(n));
  static TWinSCP_Server server;
  server.ImpostaUltimoLogXml(testo.split(QLatin1Char('\n')));
  for (const char *nome :
       {"message", "result success", "filename value", "type value", "modification value", "size value"}) {
    QStringList valori;
    const QString unico = server.LeggiValoreDaLogXml(QString::fromLatin1(nome));
    const QString tutti = server.LeggiValoreDaLogXml(QString::fromLatin1(nome), &valori);
    // Without a result list duplicates drop out: never more text than with it.
    if (unico.size() > tutti.size())
      __builtin_trap();
  }
  return 0;
}
