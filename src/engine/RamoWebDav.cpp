// The WebDav branch: no back-end in this build yet.
#include "MotoreRamo.h"

namespace motore {

std::unique_ptr<Ramo> CreaRamoWebDav(TGestioneFTP &motore) { return CreaRamoAssente(motore, tpftpWebDav); }

} // namespace motore
