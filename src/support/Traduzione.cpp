/*
 * Keeps one process-wide catalogue behind a mutex. CaricaCatalogo reads the whole file into a new
 * table and swaps it in only once the file has opened, while Traduci reads under the same mutex
 * and falls back to the text itself.
 */
#include "Traduzione.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex mutexCatalogo;
QHash<QString, QString> catalogo;

} // namespace

bool CaricaCatalogo(const QString &percorso) {
  QFile f(percorso);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  QHash<QString, QString> nuovo;
  while (!f.atEnd()) {
    const QString riga = QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const qsizetype tab = riga.indexOf(QLatin1Char('\t'));
    // Lines with no tab, or beginning with one, are skipped; a repeated key keeps its last
    // translation.
    if (tab > 0)
      nuovo.insert(riga.left(tab), riga.mid(tab + 1));
  }
  QMutexLocker lock(&mutexCatalogo);
  catalogo = std::move(nuovo);
  return true;
}

QString Traduci(const QString &testo) {
  QString tradotto;
  {
    QMutexLocker lock(&mutexCatalogo);
    tradotto = catalogo.value(testo, testo);
  }
  const qsizetype nota = tradotto.indexOf(QLatin1Char('|'));
  return nota < 0 ? tradotto : tradotto.left(nota);
}
