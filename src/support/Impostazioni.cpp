#include "Impostazioni.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <map>
#include <memory>

namespace {

struct Cache {
  QMutex mutex;
  std::map<QString, QString> valori;
  bool caricata = false;
};

Cache &cache() {
  static Cache c;
  return c;
}

QString cartellaEseguibile() {
  if (QCoreApplication::instance())
    return QCoreApplication::applicationDirPath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

void carica(Cache &c) {
  c.valori.clear();
  const QStringList files = FileImpostazioni();
  // Later files have lower priority: the first file that names a key wins.
  for (auto it = files.crbegin(); it != files.crend(); ++it) {
    if (!QFileInfo::exists(*it))
      continue;
    QSettings ini(*it, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Filovane"));
    for (const QString &k : ini.childKeys())
      c.valori[k.toUpper()] = ini.value(k).toString();
  }
  c.caricata = true;
}

} // namespace

QStringList FileImpostazioni() {
  QStringList files;
  files << QDir(cartellaEseguibile()).filePath(QStringLiteral("filovane.ini"));
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty())
    config = QDir::home().filePath(QStringLiteral(".config"));
  files << QDir(config).filePath(QStringLiteral("Quorvela/filovane.ini"));
  return files;
}

void RicaricaImpostazioni() {
  QMutexLocker lock(&cache().mutex);
  cache().caricata = false;
}

QString Impostazione(const QString &chiave, const QString &predefinito) {
  const QString nome = chiave.toUpper();
  const QByteArray variabile = "FILOVANE_" + nome.toUtf8();
  if (qEnvironmentVariableIsSet(variabile.constData()))
    return qEnvironmentVariable(variabile.constData());
  auto &c = cache();
  QMutexLocker lock(&c.mutex);
  if (!c.caricata)
    carica(c);
  const auto it = c.valori.find(nome);
  return it != c.valori.end() ? it->second : predefinito;
}
