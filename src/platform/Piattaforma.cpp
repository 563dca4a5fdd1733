/*
 * Sends trace lines to up to three destinations: an installed callback, standard error and a file
 * named by FILOVANE_TRACE_FILE. One process-wide state under a single mutex holds the callback and
 * the standard-error choice, which comes from FILOVANE_TRACE on first use unless
 * ImpostaTracciaStandardError set it first.
 */
#include "Piattaforma.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace Piattaforma {
namespace {

struct StatoTraccia {
  QMutex mutex;
  DestinazioneTraccia destinazione;
  int standardError = -1; // -1: not decided yet, read from the environment
};

StatoTraccia &stato() {
  static StatoTraccia s;
  return s;
}

// The caller must hold the mutex; the first call fixes the choice for the rest of the run.
bool standardErrorAttivo(StatoTraccia &s) {
  if (s.standardError < 0)
    s.standardError = qEnvironmentVariable("FILOVANE_TRACE") == QLatin1String("1") ? 1 : 0;
  return s.standardError == 1;
}

} // namespace

void ImpostaDestinazioneTraccia(DestinazioneTraccia destinazione) {
  QMutexLocker lock(&stato().mutex);
  stato().destinazione = std::move(destinazione);
}

void ImpostaTracciaStandardError(bool attiva) {
  QMutexLocker lock(&stato().mutex);
  stato().standardError = attiva ? 1 : 0;
}

bool TracciaAttiva() {
  auto &s = stato();
  QMutexLocker lock(&s.mutex);
  return s.destinazione || standardErrorAttivo(s) || qEnvironmentVariableIsSet("FILOVANE_TRACE_FILE");
}

void ScriviTraccia(const QString &riga) {
  auto &s = stato();
  QMutexLocker lock(&s.mutex);
  // The sink runs under the lock, so a sink that calls back into these functions waits on the same
  // mutex.
  if (s.destinazione)
    s.destinazione(riga);
  if (standardErrorAttivo(s)) {
    const QByteArray testo = riga.toUtf8();
    std::fprintf(stderr, "%s\n", testo.constData());
  }
  // The file is reopened for every line; a failed open drops only this destination.
  const QString file = qEnvironmentVariable("FILOVANE_TRACE_FILE");
  if (!file.isEmpty()) {
    QFile f(file);
    if (f.open(QIODevice::Append | QIODevice::Text))
      f.write(riga.toUtf8() + '\n');
  }
}

} // namespace Piattaforma
