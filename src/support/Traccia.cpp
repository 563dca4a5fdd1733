/*
 * Holds the process-wide trace switch, the busy-section count and the event pumping, kept in two
 * pieces of static state. The trace counter starts at 1, and only its fall to 0 writes the
 * switch-off line. The busy state, created on first use, holds the count, the cursor and
 * termination callbacks that the window installs, and the time of the last event pass, which
 * ElaboraMessaggi uses to throttle itself.
 */
#include "Traccia.h"

#include "Impostazioni.h"
#include "Macro.h"
#include "Piattaforma.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>

namespace {

// The trace is on while the counter is above 0; only start-up changes it.
std::atomic<int> contatoreTraccia{1};

struct StatoAttesa {
  int contatore = 0;
  std::function<void(bool)> cursore;
  std::function<bool()> terminata;
  QDateTime ultimaElaborazione; // invalid: never, the zero date
};

StatoAttesa &attesa() {
  static StatoAttesa s;
  return s;
}

bool daQuotare(const QString &voce) {
  for (const QChar c : voce) {
    // Code points up to 32 cover the blank and every control character.
    if (c.unicode() <= 32 || c == QLatin1Char('"') || c == QLatin1Char(','))
      return true;
  }
  return false;
}

} // namespace

bool TracciaDebugAttiva() { return contatoreTraccia.load() > 0 && Piattaforma::TracciaAttiva(); }

void TracciaDebug(const QString &riga) {
  if (contatoreTraccia.load() > 0)
    Piattaforma::ScriviTraccia(riga);
}

void DisattivaTracciaDebug() {
  // Only the call that brings the counter to 0 writes the line. Later calls drive it below 0, and
  // the trace stays off until RipristinaTracciaDebug stores 1.
  if (--contatoreTraccia == 0)
    Piattaforma::ScriviTraccia(QStringLiteral("OutputDebugString disattivato."));
}

bool VerificaPostazioneTraccia() {
  const QString nome = NomeComputer();
  const QStringList postazioni =
      Impostazione(QStringLiteral("TRACE_WORKSTATIONS")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (!nome.isEmpty() && postazioni.contains(nome, Qt::CaseSensitive))
    return true;
  DisattivaTracciaDebug();
  return false;
}

void RipristinaTracciaDebug() { contatoreTraccia.store(1); }

QString TestoConVirgole(const QStringList &lista) {
  // A single empty item would join to an empty text, so it is written as a pair of quotes; an
  // empty list still gives an empty text.
  if (lista.size() == 1 && lista.first().isEmpty())
    return QStringLiteral("\"\"");
  QStringList voci;
  voci.reserve(lista.size());
  for (const QString &voce : lista) {
    if (daQuotare(voce)) {
      QString quotata = voce;
      quotata.replace(QLatin1Char('"'), QStringLiteral("\"\""));
      voci << QLatin1Char('"') + quotata + QLatin1Char('"');
    } else {
      voci << voce;
    }
  }
  return voci.join(QLatin1Char(','));
}

void TracciaLista(const QStringList *lista, const QString &titolo, int limite) {
  if (!lista || !TracciaDebugAttiva())
    return;
  TracciaDebug(QStringLiteral("- ") + titolo + QStringLiteral(":  (count=") + QString::number(lista->size()) +
               QLatin1Char(')'));
  // Past the limit, the first five values are joined without the quoting of TestoConVirgole: with
  // limite 3 and 7 items the line is "- primi 5 valori: a,b,c,d,e,...".
  if (lista->size() <= limite)
    TracciaDebug(QStringLiteral("- valori: ") + TestoConVirgole(*lista));
  else
    TracciaDebug(QStringLiteral("- primi 5 valori: ") + lista->mid(0, 5).join(QLatin1Char(',')) +
                 QStringLiteral(",..."));
}

void InizioAttesa() {
  auto &s = attesa();
  ++s.contatore;
  if (s.cursore)
    s.cursore(true);
}

void FineAttesa() {
  auto &s = attesa();
  --s.contatore;
  if (s.contatore <= 0) {
    // Clamped so that an unmatched FineAttesa cannot leave the count negative and swallow the next
    // InizioAttesa; every call that ends at 0 calls the cursor with false.
    s.contatore = 0;
    if (s.cursore)
      s.cursore(false);
  }
}

int ContatoreAttesa() { return attesa().contatore; }

void ImpostaCursoreAttesa(std::function<void(bool)> cursore) { attesa().cursore = std::move(cursore); }

void ImpostaApplicazioneTerminata(std::function<bool()> terminata) {
  attesa().terminata = std::move(terminata);
}

bool ApplicazioneTerminata() {
  const auto &s = attesa();
  return s.terminata ? s.terminata() : QCoreApplication::closingDown();
}

void ElaboraMessaggi(double intervallo) {
  QCoreApplication *applicazione = QCoreApplication::instance();
  // Runs only on the application's own thread, the one whose events processEvents would handle.
  if (!applicazione || QThread::currentThread() != applicazione->thread())
    return;
  auto &s = attesa();
  const QDateTime adesso = Piattaforma::Adesso();
  const QDateTime ultima = s.ultimaElaborazione.isValid() ? s.ultimaElaborazione : Piattaforma::DataOraZero();
  // Elapsed time in days: 1500 ms gives about 0.0000174, above UnSecondoInGiorni, so events are
  // processed. The first call measures from Piattaforma::DataOraZero.
  const double trascorso = static_cast<double>(ultima.msecsTo(adesso)) / 86400000.0;
  // Written as a negation, so a NaN interval also returns without processing.
  if (!(trascorso > intervallo))
    return;
  s.ultimaElaborazione = adesso;
  QCoreApplication::processEvents();
  if (ApplicazioneTerminata())
    TracciaDebug(QStringLiteral("! Attenzione ! Application.Terminated=true"));
}
