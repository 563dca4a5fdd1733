// The WinSCP branch: no back-end in this build yet.
#include "MotoreRamo.h"

namespace motore {

std::unique_ptr<Ramo> CreaRamoWinSCP(TGestioneFTP &motore) { return CreaRamoAssente(motore, tpftpWinSCP); }

} // namespace motore
