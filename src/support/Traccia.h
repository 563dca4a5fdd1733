// The diagnostic trace.
#pragma once

#include <QString>

// Sends one line to the trace when the trace is on.
void TracciaDebug(const QString &riga);
