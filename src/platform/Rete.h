// The Internet connection state.
#pragma once

namespace Piattaforma {

// True when an interface that is up, running and not loopback holds an address
// other than a link-local one. FILOVANE_ONLINE=0 or 1 decides instead (tests).
bool InternetConnesso();

} // namespace Piattaforma
