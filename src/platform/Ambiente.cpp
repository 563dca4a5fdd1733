/*
 * Expands %NAME% references against the process environment and reports the running executable's
 * path, with an override for tests. EspandiVariabiliAmbiente scans for pairs of percent signs and
 * asks valoreVariabile about each name between them; a null answer keeps that text literally.
 * PercorsoEseguibile reads the override under the same mutex that ImpostaPercorsoEseguibile writes
 * under, and only then falls back to Qt or /proc.
 */
#include "Ambiente.h"

#include "Identita.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcessEnvironment>

namespace Piattaforma {
namespace {

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation.
QMutex &mutexEseguibile() {
  static QMutex m;
  return m;
}

QString &percorsoFinto() {
  static QString p;
  return p;
}

// Value of a variable, or a null string when it is neither set nor given a fallback.
QString valoreVariabile(const QProcessEnvironment &ambiente, const QString &nome) {
  // "_" is the shell's last-argument bookkeeping, not a setting; it would eat
  // texts such as "%dd%_%mm%".
  if (nome == QLatin1String("_"))
    return QString();
  // A linear scan because the match ignores case; if two keys differ only in case, the first in
  // keys() order wins.
  for (const QString &chiave : ambiente.keys()) {
    if (chiave.compare(nome, Qt::CaseInsensitive) == 0) {
      const QString valore = ambiente.value(chiave);
      // A variable that is set but empty gives an empty non-null string, so the caller replaces
      // the reference with nothing instead of keeping it.
      return valore.isNull() ? QStringLiteral("") : valore;
    }
  }
  // These fallbacks apply only when no variable of that name is set at all.
  const QString maiuscolo = nome.toUpper();
  if (maiuscolo == QLatin1String("TEMP") || maiuscolo == QLatin1String("TMP"))
    return QDir::toNativeSeparators(QDir::tempPath());
  if (maiuscolo == QLatin1String("USERPROFILE")) {
    const QString home = ambiente.value(QStringLiteral("HOME"));
    return home.isEmpty() ? QDir::homePath() : home;
  }
  if (maiuscolo == QLatin1String("COMPUTERNAME"))
    return NomeHost();
  if (maiuscolo == QLatin1String("USERNAME")) {
    const QString utente = ambiente.value(QStringLiteral("USER"));
    return utente.isEmpty() ? ambiente.value(QStringLiteral("LOGNAME")) : utente;
  }
  return QString();
}

} // namespace

QString EspandiVariabiliAmbiente(const QString &testo) {
  if (!testo.contains(QLatin1Char('%')))
    return testo;
  const QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  QString risultato;
  risultato.reserve(testo.size());
  qsizetype i = 0;
  while (i < testo.size()) {
    const qsizetype inizio = testo.indexOf(QLatin1Char('%'), i);
    if (inizio < 0) {
      risultato += QStringView(testo).mid(i);
      break;
    }
    risultato += QStringView(testo).mid(i, inizio - i);
    const qsizetype fine = testo.indexOf(QLatin1Char('%'), inizio + 1);
    if (fine < 0) {
      risultato += QStringView(testo).mid(inizio);
      break;
    }
    const QString nome = testo.mid(inizio + 1, fine - inizio - 1);
    // An empty name ("%%") counts as no variable, so both signs stay: "%%" comes out as "%%".
    const QString valore = nome.isEmpty() ? QString() : valoreVariabile(ambiente, nome);
    if (valore.isNull()) {
      // Not a variable: keep the first "%" and look for a name from the second one on.
      risultato += QLatin1Char('%');
      risultato += QStringView(testo).mid(inizio + 1, fine - inizio - 1);
      // The closing "%" may open the next name, e.g. "%FOO%x%HOME%" with FOO unset gives "%FOO",
      // then "%x", then HOME's value.
      i = fine;
      continue;
    }
    risultato += valore;
    i = fine + 1;
  }
  return risultato;
}

QString PercorsoEseguibile() {
  {
    // The lock covers only the read of the override, so the fallbacks below run unlocked.
    QMutexLocker lock(&mutexEseguibile());
    if (!percorsoFinto().isEmpty())
      return percorsoFinto();
  }
  if (QCoreApplication::instance())
    return QCoreApplication::applicationFilePath();
  // Without a QCoreApplication the /proc/self/exe link is resolved; canonicalFilePath gives an
  // empty string when that fails.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void ImpostaPercorsoEseguibile(const QString &percorso) {
  QMutexLocker lock(&mutexEseguibile());
  percorsoFinto() = percorso;
}

} // namespace Piattaforma
