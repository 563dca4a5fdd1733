// Stand-ins for the desktop services that the rest of the program calls on.
#pragma once

#include "Ambiente.h"
#include "Cartelle.h"
#include "Identita.h"
#include "Orologio.h"
#include "Rete.h"

#include <QString>

#include <functional>

namespace Piattaforma {

// Where trace lines go. Off unless FILOVANE_TRACE=1 (standard error) or
// FILOVANE_TRACE_FILE=path (appended), or a sink was installed.
using DestinazioneTraccia = std::function<void(const QString &riga)>;

// Installs a sink that receives every trace line; an empty function removes it.
void ImpostaDestinazioneTraccia(DestinazioneTraccia destinazione);

// True when some destination would receive a line: callers skip formatting otherwise.
bool TracciaAttiva();

// Sends one line to every active destination.
void ScriviTraccia(const QString &riga);

// Forces the standard-error destination on or off (the CLI's --trace).
void ImpostaTracciaStandardError(bool attiva);

} // namespace Piattaforma
