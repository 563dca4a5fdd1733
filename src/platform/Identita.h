// Who and where the program runs: host name, DNS domain, file-system id, address.
#pragma once

#include <QString>

namespace Piattaforma {

// The host name without its domain part (the Windows computer name is a single label).
QString NomeHost();

// The domain part of the canonical host name (after its first dot); empty when
// the canonical name is a single label or cannot be resolved.
QString DominioHost();

// The low 32 bits of the file-system id of `percorso` ("/" by default), the
// stand-in of a volume serial number; 0 when it cannot be read.
quint32 IdFileSystem(const QString &percorso = QStringLiteral("/"));

// The first IPv4 address of an interface that is up and not loopback, dotted;
// empty when there is none.
QString IndirizzoIPv4Locale();

} // namespace Piattaforma
