#include "Traccia.h"

#include "Piattaforma.h"

void TracciaDebug(const QString &riga) {
  if (Piattaforma::TracciaAttiva())
    Piattaforma::ScriviTraccia(riga);
}
