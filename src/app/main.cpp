// filovane: the window program.
#include "MainFilovane.h"

#include "Traduzione.h"
#include "Zeb.IOUtils.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quorvela"));
  QApplication::setApplicationName(QStringLiteral("filovane"));
  QApplication::setApplicationVersion(QStringLiteral(FILOVANE_VERSION));
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvela - Filovane"));
  InstallaTraduzioniQt();
  int esito = 0;
  {
    TFormMainFilovane finestra;
    finestra.show();
    esito = app.exec();
  }
  // Background clean-ups end before the program's static objects go away.
  AttendiEliminaFileVecchi_Batch();
  return esito;
}
