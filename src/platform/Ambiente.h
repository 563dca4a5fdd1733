// Environment expansion and the running program's own path.
#pragma once

#include <QString>

namespace Piattaforma {

// Replaces every %NAME% whose NAME is set in the process environment (names
// compared without regard to case) by its value. TEMP and TMP fall back to the
// system temporary folder, USERPROFILE to HOME, COMPUTERNAME to the host name
// and USERNAME to the login name, so that the paths written for the Windows
// peers resolve here too. Names that are not set stay as they are, "%" included.
QString EspandiVariabiliAmbiente(const QString &testo);

// Full path of the running executable.
QString PercorsoEseguibile();

// Test seam: pretends the executable lives at `percorso`; empty restores the real one.
void ImpostaPercorsoEseguibile(const QString &percorso);

} // namespace Piattaforma
