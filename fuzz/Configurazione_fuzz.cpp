// The configuration reader takes the "ZebConfigurazione.ini", the redirect file
// and the launcher batch file of a folder: any bytes in any of them (the first
// input byte picks the file), read fresh each time (cache emptied).
#include "Macro.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  static QTemporaryDir cartella;
  if (n == 0 || !cartella.isValid())
    return 0;
  static const char *const nomi[] = {"ZebConfigurazione.ini", "RedirectZebConfigurazione.ini", "Zeb_Launcher.bat"};
  const char *nome = nomi[dati[0] % 3];
  const QString percorso = cartella.filePath(QLatin1String(nome));
  {
    QFile f(percorso);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return 0;
    f.write(reinterpret_cast<const char *>(dati + 1), static_cast<qint64>(n - 1));
  }
  for (const char *chiave : {"CartellaDati", "Dir"}) {
    SvuotaCacheConfigurazione();
    LeggiConfigurazione(QLatin1String(chiave), cartella.path(), false);
    LeggiConfigurazione(QLatin1String(chiave), cartella.path(), true);
  }
  QFile::remove(percorso);
  return 0;
}
