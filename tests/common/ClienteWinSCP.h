// Our stand-in for the external WinSCP console client (tests/fixtures/winscp):
// give its path to the driver through FILOVANE_WINSCP_COMMAND.
#pragma once

#include "ServerTest.h"

#include <QString>

inline QString ClienteWinSCPFinto() { return ScriptServerDiProva(QStringLiteral("../fixtures/winscp/winscp.com")); }
