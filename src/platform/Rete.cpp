/*
 * Reports whether the machine seems online: an environment override first, otherwise a scan of the
 * network interfaces for a usable address.
 */
#include "Rete.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace Piattaforma {

bool InternetConnesso() {
  const QString forzato = qEnvironmentVariable("FILOVANE_ONLINE").trimmed();
  if (forzato == QLatin1String("0"))
    return false;
  if (forzato == QLatin1String("1"))
    return true;
  // One interface that is up, running and not loopback, with an address that is neither loopback
  // nor link-local, is enough; none gives false.
  const auto interfacce = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface &interfaccia : interfacce) {
    const auto flag = interfaccia.flags();
    if (!flag.testFlag(QNetworkInterface::IsUp) || !flag.testFlag(QNetworkInterface::IsRunning) ||
        flag.testFlag(QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry &voce : interfaccia.addressEntries()) {
      const QHostAddress indirizzo = voce.ip();
      if (!indirizzo.isNull() && !indirizzo.isLoopback() && !indirizzo.isLinkLocal())
        return true;
    }
  }
  return false;
}

} // namespace Piattaforma
