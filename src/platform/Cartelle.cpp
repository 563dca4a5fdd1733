/*
 * Maps Windows shell folder ids to QStandardPaths locations or fixed Unix paths, then strips
 * trailing slashes. Unknown ids, and locations Qt cannot determine, give an empty string.
 */
#include "Cartelle.h"

#include <QDir>
#include <QStandardPaths>

namespace Piattaforma {
namespace {

QString scrivibile(QStandardPaths::StandardLocation dove) { return QStandardPaths::writableLocation(dove); }

QString senzaSeparatoreFinale(QString percorso) {
  // The size check keeps a lone "/" intact, so CSIDL_WINDOWS stays "/" while "/home/u//" becomes
  // "/home/u".
  while (percorso.size() > 1 && percorso.endsWith(QLatin1Char('/')))
    percorso.chop(1);
  return percorso;
}

} // namespace

QString CartellaDiSistema(int id) {
  QString cartella;
  switch (id) {
  case CSIDL_DESKTOP:
  case CSIDL_DESKTOPDIRECTORY:
    cartella = scrivibile(QStandardPaths::DesktopLocation);
    break;
  case CSIDL_PERSONAL:
    cartella = scrivibile(QStandardPaths::DocumentsLocation);
    break;
  case CSIDL_MYMUSIC:
    cartella = scrivibile(QStandardPaths::MusicLocation);
    break;
  case CSIDL_MYVIDEO:
    cartella = scrivibile(QStandardPaths::MoviesLocation);
    break;
  case CSIDL_MYPICTURES:
    cartella = scrivibile(QStandardPaths::PicturesLocation);
    break;
  case CSIDL_TEMPLATES:
    cartella = scrivibile(QStandardPaths::TemplatesLocation);
    break;
  case CSIDL_APPDATA:
  case CSIDL_LOCAL_APPDATA:
    cartella = scrivibile(QStandardPaths::GenericDataLocation);
    break;
  case CSIDL_COMMON_APPDATA: {
    // The list starts with the user's own folder; the system-wide ones follow.
    const QStringList elenco = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // With one entry or none there is no system-wide folder, so the fixed path is used.
    cartella = elenco.size() > 1 ? elenco.at(1) : QStringLiteral("/usr/local/share");
    break;
  }
  case CSIDL_COMMON_DOCUMENTS: {
    // When no public share is known the result stays empty instead of becoming a bare
    // "/Documents".
    const QString pubblica = scrivibile(QStandardPaths::PublicShareLocation);
    if (!pubblica.isEmpty())
      cartella = pubblica + QStringLiteral("/Documents");
    break;
  }
  case CSIDL_PROFILE:
    cartella = QDir::homePath();
    break;
  case CSIDL_WINDOWS:
    cartella = QStringLiteral("/");
    break;
  case CSIDL_SYSTEM:
    cartella = QStringLiteral("/usr/bin");
    break;
  case CSIDL_PROGRAM_FILES:
    cartella = QStringLiteral("/opt");
    break;
  case CSIDL_FILOVANE_DOWNLOADS:
    cartella = scrivibile(QStandardPaths::DownloadLocation);
    break;
  // Any other id leaves the folder empty.
  default:
    break;
  }
  return senzaSeparatoreFinale(cartella);
}

} // namespace Piattaforma
