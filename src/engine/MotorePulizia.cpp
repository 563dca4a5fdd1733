// TGestioneFTP: removal of obsolete remote files, with its monthly report.
#include "MotoreRamo.h"
#include "ZebInternet.h"

#include "FileLog.h"
#include "Macro.h"
#include "Traccia.h"
#include "Zeb.IOUtils.h"

using namespace motore;

// Removes the files of one remote folder that are older than DeltaGiorni days, then calls itself
// once for each sub-folder found, and returns how many files were removed here and below. Each
// call appends its own report to the log. A sub-folder's report is written before its parent's,
// because the parent writes its report only after the recursion.
qint32 TGestioneFTP::DeleteFileObsoleti(const QString &StartPath, bool CercaSottoCartelle, double DeltaGiorni,
                                        qint64 MaxSecondiEsecuzione) {
  SvuotaImpostazioniErrore();
  CollegaEventiProgresso();
  // The guard stays alive for the whole call, recursion included. The start has counter 1. The
  // call 32 folders below the start has 33 and is still examined; one level deeper gives 34 and
  // returns 0.
  const LivelloCartella livello;
  if (livello.Oltre()) {
    TracciaDebug(QStringLiteral("*** ") + Q(StartPath) + QStringLiteral(" oltre ") +
                 QString::number(kProfonditaMassimaCartelle) + QStringLiteral(" livelli, non esaminata."));
    return 0;
  }
  qint32 conteggio = 0;
  // The start time feeds both the time limit and the elapsed time in the report.
  const QDateTime inizio = Adesso();
  if (ApplicazioneInChiusura())
    return 0;
  QString P = StartPath;
  if (P.isEmpty()) {
    P = QStringLiteral("/");
    TracciaDebug(QStringLiteral("Start path non indicato.Considero come partenza la cartella home"));
  }
  // Written as a negated comparison so that a NaN, for which every comparison is false, is
  // rejected too.
  if (!(DeltaGiorni > 0)) {
    TracciaDebug(QStringLiteral("Delta giorni non indicato."));
    return 0;
  }
  // Without a connection the call returns before any report line exists, so nothing is logged.
  if (!VerificaConnessione())
    return 0;

  QStringList resoconto;
  Ramo &ramo = RamoCorrente();
  ramo.ImpostaTrasferimento();
  TracciaDebug(QStringLiteral("Tentativo di pulizia file obsoleti cartella ") + Q(P) +
               QStringLiteral(" ..."));
  resoconto << QStringLiteral("--- ") + TestoDataOra(Adesso()) + QLatin1Char(' ') + NomeComputer() +
                   QLatin1Char(' ') + UserName();
  resoconto << Messaggio("Tentativo di pulizia file obsoleti cartella \"%s\" ...", {P});

  bool avanti = true;
  QStringList sottoCartelle;
  ChangeDir(P);
  // A relative start is replaced only when sub-folders will be walked, since only the paths built
  // for them need to be entered from elsewhere.
  if (!Errore() && (!P.startsWith(QLatin1Char('/')) || ramo.BarraRelativa()) && CercaSottoCartelle) {
    // The sub-folders are entered by path: a relative start would be read
    // again from inside itself.
    try {
      // WebDAV names its folder by a path from the root ("./a/b").
      const QString corrente = ramo.PercorsoCartellaCorrente();
      if (corrente.startsWith(QLatin1Char('/')) || ramo.BarraRelativa())
        P = corrente;
    } catch (const std::exception &e) {
      ErroreDaEccezione(e, 13, "Errore durante ChangeDir.", "* ");
    }
  }
  // An error from ChangeDir or from reading the current path skips the listing and the
  // sub-folders, but the report is still written.
  if (Errore()) {
    resoconto << Messaggio("Errore : %s", {fErroreMsg});
    avanti = false;
  } else {
    try {
      const QList<VoceRemota> voci = ramo.ElencoPulizia(P);
      for (const VoceRemota &voce : voci) {
        if (!avanti)
          break;
        if (voce.TipoVoce == VoceRemota::Tipo::File) {
          // A date the listing guessed (a year-less LIST line) decides
          // nothing: the server's own time of that file does (one query per
          // file that looks obsolete). A future date is never obsolete.
          QDateTime data = voce.DataModifica;
          if (voce.DataIncerta && FileObsoleto(data, Adesso(), DeltaGiorni)) {
            data = ramo.DataFile(voce.Nome);
            TracciaDebug(QStringLiteral("> ") + Q(voce.Nome) + QStringLiteral(" data incerta, dal server: ") +
                         (data.isValid() ? TestoDataOra(data) : QStringLiteral("nessuna")));
          }
          // A file whose time is not known has no known age: it stays.
          if (!data.isValid()) {
            TracciaDebug(QStringLiteral("*** ") + Q(voce.Nome) +
                         QStringLiteral(" senza data, non eliminato."));
          } else if (FileObsoleto(data, Adesso(), DeltaGiorni)) {
            QString rifiuto;
            // A refusal is reported and the walk goes on; after a true return, Errore() still
            // catches a code the branch stored through ImpostaErrore.
            if (!ramo.EliminaObsoleto(voce, rifiuto)) {
              resoconto << Messaggio("Errore eliminando : \"%s\" %s", {voce.Percorso, rifiuto});
            } else if (Errore()) {
              resoconto << Messaggio("Errore eliminando : \"%s\" %s", {voce.Percorso, fErroreMsg});
            } else {
              resoconto << Messaggio("Eliminato \"%s\" del %s", {voce.Percorso, TestoDataOra(data)});
              // Only removals with neither a refusal nor a stored error are counted.
              ++conteggio;
            }
          }
        } else if (voce.TipoVoce == VoceRemota::Tipo::Cartella && CercaSottoCartelle &&
                   voce.Nome != QLatin1String(".") && voce.Nome != QLatin1String("..")) {
          sottoCartelle << voce.Nome;
        }
        // Checked after each entry, so the entry under way always finishes. With a limit of 60
        // seconds passed during the 10th entry, the 11th is never examined and avanti also cancels
        // the sub-folder walk.
        if (MaxSecondiEsecuzione > 0 && inizio.secsTo(Adesso()) > MaxSecondiEsecuzione) {
          avanti = false;
          resoconto << Messaggio("Interruzione della eliminazione file obsoleti per supero tempo %s sec",
                                 {QString::number(MaxSecondiEsecuzione)});
        }
      }
    } catch (const std::exception &e) {
      avanti = false;
      resoconto << Messaggio("Errore : %s", {TestoErrore(e)});
    }
  }

  if (conteggio > 0)
    resoconto << Messaggio("Eliminati %s file.", {QString::number(conteggio)}) + QLatin1Char(' ') +
                     TempoImpiegato(QStringLiteral("Tempo impiegato: "), inizio);

  // Recursive calls pass -1, so only the first call has a time limit. For example, P "/a" and
  // sub-folder "b" give the start "/a/b/".
  if (avanti && CercaSottoCartelle)
    for (const QString &s : std::as_const(sottoCartelle))
      conteggio += DeleteFileObsoleti(AggiungiSlashFinale(P) + AggiungiSlashFinale(s), CercaSottoCartelle,
                                      DeltaGiorni, -1);

  // The name depends only on the month and the user, so one user's reports for a month accumulate
  // in the same file.
  const QString nomeLog = QStringLiteral("Brenzio_FileObsoleti-") +
                          Adesso().toString(QStringLiteral("yyyy-MM")) + QLatin1Char('_') +
                          TZebFile::PulisciNomeFile(UserName(), false) + QStringLiteral(".log");
  AccodaAlFileLog(&resoconto, nomeLog, 3, true);
  return conteggio;
}
