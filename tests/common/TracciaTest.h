// Collects the trace lines written while the object lives, from any thread,
// with the trace switched on as at start.
#pragma once

#include "Piattaforma.h"
#include "Traccia.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

class TracciaRaccolta {
public:
  TracciaRaccolta() {
    RipristinaTracciaDebug();
    Piattaforma::ImpostaDestinazioneTraccia([this](const QString &riga) {
      QMutexLocker lock(&mutex_);
      righe_ << riga;
    });
  }
  ~TracciaRaccolta() { Piattaforma::ImpostaDestinazioneTraccia({}); }
  TracciaRaccolta(const TracciaRaccolta &) = delete;
  TracciaRaccolta &operator=(const TracciaRaccolta &) = delete;

  QStringList righe() const {
    QMutexLocker lock(&mutex_);
    return righe_;
  }
  // Forgets the lines collected so far.
  void svuota() {
    QMutexLocker lock(&mutex_);
    righe_.clear();
  }
  // How many lines begin with `inizio`.
  qsizetype conta(const QString &inizio) const {
    qsizetype n = 0;
    for (const QString &r : righe())
      n += r.startsWith(inizio) ? 1 : 0;
    return n;
  }

private:
  mutable QMutex mutex_;
  QStringList righe_;
};
