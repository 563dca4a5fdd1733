// TGestioneFTP: upload with its synchronisation modes, rename, delete, folders.
//
// The modes are a contract with the program that reads the uploads; their
// order of remote operations:
//   ""     R written
//   "REN"  tmp_R written, renamed to R; on failure R written directly
//   "SEM"  R written, then the semaphore (R with extension EstensioneFileSem,
//          default DIS) written with the same content
//   "CHK"  R written, then R with extension CHK written with the same content
//   "APP"  the local file appended to R
#include "MotoreRamo.h"
#include "ZebInternet.h"

#include "Traccia.h"
#include "Traduzione.h"
#include "Zeb.IOUtils.h"

using namespace motore;

namespace {

// R with its extension (from the last ".", dot included) replaced by `estensione`.
QString CambiaEstensione(const QString &nome, const QString &estensione) {
  const qsizetype punto = nome.lastIndexOf(QLatin1Char('.'));
  return (punto >= 0 ? nome.left(punto) : nome) + QLatin1Char('.') + estensione;
}

} // namespace

void TGestioneFTP::Upload(const QString &FileLocale, const QString &RemoteFile) {
  // The local name as every other local path: macros expanded, "\" as "/".
  const QString LocalFile = FileLocale.isEmpty() ? FileLocale : TZebFile::PercorsoLocale(FileLocale);
  SvuotaImpostazioniErrore();
  CollegaEventiProgresso();
  const auto fine = [this] {
    TracciaDebug(QStringLiteral("> ") + NomeClasse + QStringLiteral("UpLoad. fine.  LastResult=") +
                 QString::number(fErroreN) + QStringLiteral(" LastMsg=") + fErroreMsg);
  };
  if (ApplicazioneInChiusura())
    return;
  if (LocalFile.isEmpty() || RemoteFile.isEmpty()) {
    TracciaDebug(QStringLiteral("UpLoad. file non indicato."));
    ImpostaErrore(30, Messaggio("Upload. Non è stato indicato il nome file."));
    fine();
    return;
  }
  if (!VerificaConnessione()) {
    fine();
    return;
  }
  if (!TZebFile::Exists(LocalFile)) {
    const QString msg = Messaggio("Upload. Il file \"%s\" non esiste.", {LocalFile});
    ImpostaErrore(21, msg);
    TracciaDebug(QStringLiteral("*** ") + msg);
    fine();
    return;
  }

  Ramo &ramo = RamoCorrente();
  const QString R = NomeDaPercorso(RemoteFile);
  bool diretto = false;
  switch (fSincronismoFileUpload) {
  case sfuNonIndicato:
    diretto = true;
    break;

  case sfuRename: {
    const QString T = QStringLiteral("tmp_") + R;
    TracciaDebug(QStringLiteral("Tentativo di Upload ") + Q(LocalFile) + QStringLiteral(" -> ") +
                 Q(QStringLiteral("tmp_") + RemoteFile) + QStringLiteral("..."));
    try {
      ramo.CaricaRinominando(LocalFile, T, R);
      TracciaDebug(QStringLiteral("Rename fatto."));
    } catch (const std::exception &e) {
      QString msg = TestoErrore(e);
      if (msg.isEmpty())
        msg = Messaggio("Errore durante Upload FTP con sicronismo REN.");
      ImpostaErrore(23, msg);
      TracciaDebug(msg);
    }
    if (Errore()) {
      // What the failed attempt left under the temporary name goes first:
      // nobody else takes it for a file of its own.
      try {
        if (ramo.EsisteFile(T)) {
          ramo.Elimina(T);
          TracciaDebug(QStringLiteral(">> eliminato ") + Q(T) + QLatin1Char('.'));
        }
      } catch (const std::exception &e) {
        TracciaDebug(QStringLiteral("** ") + TestoErrore(e));
      }
      TracciaDebug(QStringLiteral(">> invio senza sincronismo."));
      SvuotaImpostazioniErrore();
      diretto = true;
    }
    break;
  }

  case sfuSemaforo:
  case sfuSemaforoCHK: {
    const bool chk = fSincronismoFileUpload == sfuSemaforoCHK;
    const QString secondo =
        chk ? CambiaEstensione(R, QStringLiteral("CHK"))
            : CambiaEstensione(R, fEstensioneFileSem.isEmpty() ? QStringLiteral("DIS") : fEstensioneFileSem);
    try {
      if (chk) {
        ramo.CaricaConControllo(LocalFile, R, secondo);
      } else {
        ramo.Put(LocalFile, R, false);
        ramo.Put(LocalFile, secondo, false);
      }
    } catch (const std::exception &e) {
      QString msg = TestoErrore(e);
      if (msg.isEmpty())
        msg = chk ? Messaggio("Errore durante Upload FTP con sicronismo CHK.")
                  : Messaggio("Errore durante Upload con sicronismo SEM.");
      ImpostaErrore(24, msg);
      TracciaDebug(QStringLiteral("** ") + msg);
    }
    break;
  }

  case sfuAppend:
    TracciaDebug(QStringLiteral("Tentativo di Upload Append") + Q(LocalFile) + QStringLiteral(" -> ") +
                 Q(RemoteFile) + QStringLiteral("..."));
    try {
      const QString rifiuto = ramo.AppendRifiutato();
      if (!rifiuto.isEmpty()) {
        ImpostaErrore(26, rifiuto);
        TracciaDebug(QStringLiteral("** ") + rifiuto);
      } else {
        ramo.Put(LocalFile, R, true);
      }
      TracciaDebug(QStringLiteral("Upload Append fatto."));
    } catch (const std::exception &e) {
      ErroreDaEccezione(e, 26, "Errore durante Upload FTP con sicronismo APP.", "** ");
    }
    break;
  }

  if (diretto) {
    try {
      TracciaDebug(QStringLiteral("Tentativo di Upload ") + Q(LocalFile) + QStringLiteral(" -> ") +
                   Q(RemoteFile) + QStringLiteral("..."));
      ramo.Put(LocalFile, R, false);
      TracciaDebug(Traduci(QStringLiteral("Upload fatto.")) + QStringLiteral("  ") +
                   TZebFile::GetPrettyFileSize(LocalFile));
    } catch (const std::exception &e) {
      QString msg = TestoErrore(e);
      if (msg.isEmpty())
        msg = Messaggio("Errore durante Upload.");
      ImpostaErrore(msg.toUpper().contains(QLatin1String("READ TIMED OUT")) ? -117 : 17, msg);
      TracciaDebug(QStringLiteral("*** ") + msg);
    }
  }
  fine();
}

void TGestioneFTP::Rename(const QString &Filename, const QString &FileNameNew) {
  SvuotaImpostazioniErrore();
  if (ApplicazioneInChiusura())
    return;
  if (Filename.isEmpty() || FileNameNew.isEmpty()) {
    TracciaDebug(QStringLiteral("Rename. Nome file non indicato."));
    return;
  }
  if (Filename == FileNameNew) {
    TracciaDebug(
        QStringLiteral("Rename. Nome origine e nome destinazione coincidono, non faccio il rename."));
    return;
  }
  if (!VerificaConnessione())
    return;
  TracciaDebug(QStringLiteral("Tentativo di Rename ") + Q(Filename) + QStringLiteral(" -> ") +
               Q(FileNameNew) + QStringLiteral("..."));
  try {
    RamoCorrente().ImpostaTrasferimento();
    RamoCorrente().Rinomina(Filename, FileNameNew);
    TracciaDebug(QStringLiteral("Rename fatto."));
  } catch (const std::exception &e) {
    ErroreDaEccezione(e, 21, "Errore durante Rename FTP.", "** ");
  }
}

void TGestioneFTP::Delete(const QString &Filename) {
  SvuotaImpostazioniErrore();
  if (ApplicazioneInChiusura())
    return;
  if (Filename.isEmpty()) {
    TracciaDebug(QStringLiteral("Delete. file non indicato."));
    return;
  }
  if (!VerificaConnessione())
    return;
  TracciaDebug(QStringLiteral("Tentativo di Delete ") + Q(Filename) + QStringLiteral(" ..."));
  try {
    RamoCorrente().ImpostaTrasferimento();
    RamoCorrente().Elimina(Filename);
    TracciaDebug(QStringLiteral("Delete fatto."));
  } catch (const std::exception &e) {
    ErroreDaEccezione(e, 25, "Errore durante Delete FTP.", "** ");
  }
}

bool TGestioneFTP::CreaCartellaRemota(const QString &prefisso) {
  if (prefisso.isEmpty() || NomeDaPercorso(prefisso).isEmpty())
    return true;
  bool riuscita = false;
  try {
    TracciaDebug(QStringLiteral("Tentativo di MakeDir ") + Q(prefisso) + QStringLiteral(" su ") + Host());
    ChangeDir(prefisso);
    if (!Errore()) {
      riuscita = true;
    } else {
      // The parent of a first level ("/a") is the root, not the folder the
      // engine happens to be in.
      const qsizetype ultimo =
          std::max(prefisso.lastIndexOf(QLatin1Char('/')), prefisso.lastIndexOf(QLatin1Char('\\')));
      ChangeDir(ultimo > 0 ? prefisso.left(ultimo) : ultimo == 0 ? QStringLiteral("/") : QString());
      RamoCorrente().ImpostaTrasferimento();
      RamoCorrente().CreaCartella(NomeDaPercorso(prefisso));
      ChangeDir(prefisso);
      riuscita = !Errore();
    }
    TracciaDebug(QStringLiteral("MakeDir fatto. errore=") + SiNo(Errore()) + QLatin1Char(' ') + fErroreMsg);
  } catch (const std::exception &e) {
    QString msg = TestoErrore(e);
    if (msg.isEmpty())
      msg = Messaggio("Errore durante MakeDir (%s) su percorso (%s).", {prefisso, RetrieveCurrentDir()});
    ImpostaErrore(18, msg);
    TracciaDebug(QStringLiteral("** ") + msg);
    riuscita = false;
  }
  return riuscita;
}

void TGestioneFTP::MakeDir(const QString &path) {
  SvuotaImpostazioniErrore();
  if (ApplicazioneInChiusura() || path.isEmpty())
    return;
  if (!VerificaConnessione())
    return;
  TracciaDebug(QStringLiteral("MakeDir, verifico ") + Q(path) + QStringLiteral("..."));
  ChangeDir(path);
  if (!Errore())
    return;
  SvuotaImpostazioniErrore();
  if (RamoCorrente().MakeDirProprio(path))
    return;

  // Every level is tested with a change of folder: a relative path is made
  // absolute first so that each level is found from the same place.
  QString completo = path;
  if (!completo.startsWith(QLatin1Char('/')) && !completo.startsWith(QLatin1Char('\\')))
    completo = AggiungiSlashFinale(RetrieveCurrentDir()) + completo;

  QString livello;
  bool riuscita = true;
  for (qsizetype i = 0; i < completo.size(); ++i) {
    const QChar c = completo.at(i);
    if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
      if (!CreaCartellaRemota(completo.left(i))) {
        riuscita = false;
        break;
      }
      livello.clear();
    } else {
      livello += c;
    }
  }
  if (riuscita && !livello.isEmpty())
    CreaCartellaRemota(completo);
}

QString TGestioneFTP::NomeFileProgressivo(const QString &nomefile, quint8 ncifre) {
  SvuotaImpostazioniErrore();
  if (nomefile.isEmpty()) {
    TracciaDebug(QStringLiteral("Nome file non indicato."));
    return nomefile;
  }
  if (!VerificaConnessione())
    return nomefile;
  // Progressive names are looked up in the folder listing of WebDAV only; the
  // other protocols give the name back unchanged.
  return RamoCorrente().NomeFileProgressivo(nomefile, ncifre);
}
