// The SFTP branch: no back-end in this build yet.
#include "MotoreRamo.h"

namespace motore {

std::unique_ptr<Ramo> CreaRamoSFTP(TGestioneFTP &motore) { return CreaRamoAssente(motore, tpftpSFTP); }

} // namespace motore
