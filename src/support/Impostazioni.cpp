#include "Impostazioni.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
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

// The key=value lines of section [Filovane], values as written: QSettings would
// turn "a,b" into a list (read back as nothing), end a value at ";" and eat
// backslashes, and host lists and user agents hold such characters. A value
// wholly in double quotes loses the quotes.
void leggiFile(const QString &percorso, std::map<QString, QString> &valori) {
  QFile file(percorso);
  if (!file.open(QIODevice::ReadOnly))
    return;
  QByteArray dati = file.readAll();
  if (dati.startsWith("\xEF\xBB\xBF"))
    dati.remove(0, 3);
  bool dentro = false;
  for (const QString &grezza : QString::fromUtf8(dati).split(QLatin1Char('\n'))) {
    const QString riga = grezza.trimmed();
    if (riga.isEmpty() || riga.startsWith(QLatin1Char(';')) || riga.startsWith(QLatin1Char('#')))
      continue;
    if (riga.startsWith(QLatin1Char('[')) && riga.endsWith(QLatin1Char(']'))) {
      dentro =
          riga.mid(1, riga.size() - 2).trimmed().compare(QLatin1String("Filovane"), Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype uguale = riga.indexOf(QLatin1Char('='));
    if (!dentro || uguale <= 0)
      continue;
    QString valore = riga.mid(uguale + 1).trimmed();
    if (valore.size() >= 2 && valore.startsWith(QLatin1Char('"')) && valore.endsWith(QLatin1Char('"')))
      valore = valore.mid(1, valore.size() - 2);
    valori[riga.left(uguale).trimmed().toUpper()] = valore;
  }
}

void carica(Cache &c) {
  c.valori.clear();
  const QStringList files = FileImpostazioni();
  // Later files have lower priority: the first file that names a key wins.
  for (auto it = files.crbegin(); it != files.crend(); ++it)
    leggiFile(*it, c.valori);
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
