// filovane: the window program.
#include "MainFilovane.h"

#include "Traduzione.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quorvela"));
  QApplication::setApplicationName(QStringLiteral("filovane"));
  QApplication::setApplicationVersion(QStringLiteral(FILOVANE_VERSION));
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvela - Filovane"));
  TFormMainFilovane finestra;
  finestra.show();
  return app.exec();
}
