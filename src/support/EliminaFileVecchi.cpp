/*
 * Deletes files under a folder that match a mask and are older than a number of days, and can also
 * delete old emptied folders. EliminaFileVecchi runs the clean-up at once and returns the count.
 * EliminaFileVecchi_Batch expands the paths, traces its parameters and queues the same work on a
 * one-thread pool, and AttendiEliminaFileVecchi_Batch waits for that pool. Both run esegui, which
 * can stop early when a time limit in seconds runs out.
 */
#include "Zeb.IOUtils.h"

#include "IOUtilsInterno.h"
#include "Orologio.h"
#include "Traccia.h"
#include "Traduzione.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThreadPool>

namespace {

struct Pulizia {
  QString cartella; // expanded, without trailing separator
  QString maschera;
  bool sottocartelle = false;
  double giorni = 0;
  bool eliminaCartelle = false;
  // Seconds after the start before the clean-up stops; zero or less means no limit.
  qint64 limiteSecondi = -1;
  bool dataCreazione = false; // files aged by creation time
  // When false, the searches are set up with TFindFileSenzaMacro::Imposta, since the batch path
  // has already expanded the mask.
  bool espandiMaschera = true;
};

QString senzaSeparatoreFinale(QString cartella) {
  // Keeps a lone "/" so that the root does not become an empty name.
  while (cartella.size() > 1 && cartella.endsWith(QLatin1Char('/')))
    cartella.chop(1);
  return cartella;
}

QDateTime soglia(double giorni) {
  // Example: 1.5 days moves back 129,600,000 ms from now.
  return Piattaforma::Adesso().addMSecs(-static_cast<qint64>(giorni * 86400000.0));
}

bool vecchio(const QDateTime &quando, double giorni) {
  // Missing dates never count as old.
  return DataValida(quando) && quando <= soglia(giorni);
}

// Runs the clean-up; `totale` receives the number of entries looked at.
int esegui(const Pulizia &p, const QDateTime &inizio, int &totale) {
  bool continua = true;
  int eliminati = 0;
  const QString percorsoMaschera = p.cartella + QLatin1Char('/') + p.maschera;
  auto controllaLimite = [&]() {
    // Checked after each entry, so the current deletion always finishes; a stop ends both the file
    // pass and the folder pass.
    if (p.limiteSecondi > 0 && inizio.secsTo(Piattaforma::Adesso()) > p.limiteSecondi) {
      continua = false;
      TracciaDebug(ZebIOInterno::Riempi(
          Traduci(QStringLiteral("Interruzione della eliminazione file vecchi per supero tempo %s sec")),
          {QString::number(p.limiteSecondi)}));
    }
  };

  TFindFile ricerca;
  if (!p.espandiMaschera)
    TFindFileSenzaMacro::Imposta(ricerca);
  ricerca.SetPathFileMask(percorsoMaschera);
  ricerca.SetInSubFolders(p.sottocartelle);
  const QStringList file = ricerca.SearchForFiles();
  TracciaDebug([&] {
    return QStringLiteral("> TFindFile.SearchForFiles \"%1\" ").arg(percorsoMaschera) +
           TempoImpiegato(QStringLiteral("Tempo impiegato: "), inizio);
  });
  totale = static_cast<int>(file.size());

  for (const QString &percorso : file) {
    if (!continua)
      break;
    const QDateTime quando =
        p.dataCreazione ? ZebIOInterno::DataOraCartella(percorso) : ZebIOInterno::DataOraFile(percorso);
    // Only successful removals are counted; a file that cannot be removed is skipped silently.
    if (vecchio(quando, p.giorni) && QFile::remove(percorso))
      ++eliminati;
    controllaLimite();
  }

  // Folders are considered only when subfolders are on, and only if the time limit has not struck.
  if (continua && p.eliminaCartelle && p.sottocartelle) {
    TFindFile cartelle;
    if (!p.espandiMaschera)
      TFindFileSenzaMacro::Imposta(cartelle);
    cartelle.SetPathFileMask(percorsoMaschera);
    cartelle.SetInSubFolders(true);
    cartelle.SetFileAttr(faDirectory);
    const QStringList trovate = cartelle.SearchForFiles();
    totale += static_cast<int>(trovate.size());
    // Deepest first, so that a folder emptied here can go too.
    for (qsizetype i = trovate.size() - 1; i >= 0 && continua; --i) {
      const QFileInfo voce(trovate[i]);
      // Symbolic links are left alone; rmdir removes only empty folders, so old folders that are
      // not empty stay.
      if (voce.isDir() && !voce.isSymLink() && vecchio(ZebIOInterno::DataOraCartella(trovate[i]), p.giorni) &&
          QDir().rmdir(trovate[i]))
        ++eliminati;
      controllaLimite();
    }
  }

  if (eliminati == 0) {
    // When nothing was deleted, a line is traced only if the run took over three seconds.
    if (inizio.secsTo(Piattaforma::Adesso()) > 3)
      TracciaDebug(ZebIOInterno::Riempi(
                       Traduci(QStringLiteral(
                           "EliminaFileVecchi, nessun file eliminato. Però tempo lungo per %s file totali.")),
                       {QString::number(totale)}) +
                   QLatin1Char(' ') + TempoImpiegato(QString(), inizio));
  } else {
    TracciaDebug(ZebIOInterno::Riempi(
        Traduci(
            QStringLiteral("EliminaFileVecchi, eliminati %s file vecchi su %s file totali da \"%s\".  %s")),
        {QString::number(eliminati), QString::number(totale), percorsoMaschera,
         TempoImpiegato(QString(), inizio)}));
  }
  return eliminati;
}

// One clean-up at a time in the background. Created after the statics that
// the clean-ups use (see EliminaFileVecchi_Batch), so that at exit it is
// destroyed, and waits for its work, before them.
QThreadPool &codaPulizie() {
  // One worker at a time; an expiry of -1 keeps its thread alive until the pool is destroyed.
  static QThreadPool coda;
  static const bool impostata = [] {
    coda.setMaxThreadCount(1);
    coda.setExpiryTimeout(-1);
    return true;
  }();
  Q_UNUSED(impostata);
  return coda;
}

QString testoGiorni(double giorni) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  // Formats with ten decimals, then trims trailing zeros and the decimal point: 7 gives "7" and
  // 0.5 gives "0.5", using the locale's decimal point.
  QString testo = locale.toString(giorni, 'f', 10);
  const QString decimale = locale.decimalPoint();
  if (testo.contains(decimale)) {
    while (testo.endsWith(QLatin1Char('0')))
      testo.chop(1);
    if (testo.endsWith(decimale))
      testo.chop(decimale.size());
  }
  return testo;
}

} // namespace

int EliminaFileVecchi(const QString &cartella, const QString &maschera, bool sottocartelle, double giorni,
                      bool eliminaCartelle, qint64 limiteSecondi) {
  const QDateTime inizio = Piattaforma::Adesso();
  Pulizia p;
  p.cartella = senzaSeparatoreFinale(ZebIOInterno::PercorsoLocale(cartella));
  p.maschera = maschera;
  p.sottocartelle = sottocartelle;
  p.giorni = giorni;
  p.eliminaCartelle = eliminaCartelle;
  p.limiteSecondi = limiteSecondi;
  // An empty name or a folder that is not writable deletes nothing and returns 0.
  if (cartella.isEmpty() || !ZebIOInterno::CartellaScrivibile(p.cartella))
    return 0;
  int totale = 0;
  return esegui(p, inizio, totale);
}

void EliminaFileVecchi_Batch(const QString &cartella, const QString &maschera, int opzioni, double giorni) {
  const QString espansa = ZebIOInterno::PercorsoLocale(cartella);
  // A share that does not answer is left to the background; an empty folder
  // name would mean the current folder, which is never cleaned on a guess.
  if (espansa.isEmpty() || (!espansa.startsWith(QLatin1String("//")) && !QFileInfo(espansa).isDir()))
    return;

  Pulizia p;
  p.cartella = senzaSeparatoreFinale(espansa);
  // The mask is expanded once here; the trace below still shows it as given.
  p.maschera = ZebIOInterno::PercorsoLocale(maschera);
  p.sottocartelle = (opzioni & efvbSottocartelle) != 0;
  p.eliminaCartelle = (opzioni & efvbCartelleVuote) != 0;
  p.dataCreazione = (opzioni & efvbDataCreazione) != 0;
  p.giorni = giorni;
  p.espandiMaschera = false;

  QString parametri =
      TraVirgolette(p.cartella + QLatin1Char('/') + maschera) + QLatin1Char(' ') + testoGiorni(giorni);
  if (p.sottocartelle)
    parametri += QLatin1String(" -s");
  if (p.eliminaCartelle)
    parametri += QLatin1String(" -e");
  if (p.dataCreazione)
    parametri += QLatin1String(" -creationdate");
  TracciaDebug(QStringLiteral("> EliminaFileVecchi_Batch: Tralvecco ") + parametri);

  // Touch what the worker uses before the queue exists (order of destruction at exit).
  (void)Piattaforma::Adesso();
  (void)Traduci(QString());
  (void)TracciaDebugAttiva();
  (void)TempoImpiegato(QString(), Piattaforma::Adesso());
  // The settings are copied into the task and the call returns at once; the task's count is
  // discarded.
  codaPulizie().start([p] {
    int totale = 0;
    esegui(p, Piattaforma::Adesso(), totale);
  });
}

// True when the queued clean-ups ended within millisecondi; -1 waits without limit.
bool AttendiEliminaFileVecchi_Batch(int millisecondi) { return codaPulizie().waitForDone(millisecondi); }
