// TGestioneFTP: download to a file or a device, the download semaphore and the
// ".done" markers.
#include "MotoreRamo.h"
#include "ZebInternet.h"

#include "Macro.h"
#include "Traccia.h"
#include "Zeb.IOUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

using namespace motore;

namespace {

// Matches the ".done" suffix ignoring case, so "A.CSV.DONE" counts as a marker.
bool FinisceConDone(const QString &nome) {
  return nome.endsWith(QLatin1String(".done"), Qt::CaseInsensitive);
}

} // namespace

// The opening checks of both Download forms: a file not given ends the call
// without an error, a ".done" marker excluded from the exchange with 26.
bool TGestioneFTP::DownloadAmmesso(const QString &RemoteFile, bool fileIndicato) {
  if (!fileIndicato) {
    TracciaDebug(QStringLiteral("Download. file non indicato."));
    return false;
  }
  if (fManageDoneFiles == tmdfExclude && FinisceConDone(RemoteFile)) {
    const QString msg = Messaggio("Il file indicato è escluso dallo scambio dati.");
    ImpostaErrore(26, msg);
    TracciaDebug(QStringLiteral("*** ") + msg);
    return false;
  }
  return true;
}

void TGestioneFTP::EseguiDownload(const QString &remoto, const QString &locale) {
  // Semaphore mode without a semaphore name is error 16, raised before anything is transferred.
  if (fSincronismoFileDownload == sfdSemaforo && fNomeFileSemaforoDownload.isEmpty()) {
    const QString msg =
        Messaggio("Richiesto sincronismo con semaforo ma non è indicato il nome del semaforo.");
    ImpostaErrore(16, msg);
    TracciaDebug(QStringLiteral("*** ") + msg);
    return;
  }

  // The semaphore moves like the data file: same passive flag, same type.
  RamoCorrente().ImpostaTrasferimento();
  if (fSincronismoFileDownload == sfdSemaforo) {
    const QString semaforo = fNomeFileSemaforoDownload;
    try {
      // The local copy name joins the temp folder, a minute-resolution time stamp and the instance
      // number, so two engines working in the same minute write different files.
      const QString copia = EspandiMacro(QStringLiteral("%TEMP%\\Quorvela\\ftp_semdown_")) +
                            Adesso().toString(QStringLiteral("yyMMddHHmm")) +
                            QString::number(fNumeroIstanza) + QStringLiteral(".txt");
      const QString cartella = QFileInfo(copia).absolutePath();
      TZebDirectory::ForceDirectories(cartella);
      // Older semaphore copies matching the pattern are removed in the background; main waits for
      // these batch removals before it exits.
      EliminaFileVecchi_Batch(cartella, QStringLiteral("ftp_semdown_*.txt"), 0, 10);
      TracciaDebug(QStringLiteral("Download del semaforo ") + Q(semaforo) + QStringLiteral(" -> ") +
                   Q(copia) + QStringLiteral("..."));
      RamoCorrente().ScaricaSemaforo(semaforo, copia);
      TracciaDebug(QStringLiteral("Download semaforo fatto."));
    } catch (const std::exception &e) {
      ErroreDaEccezione(e, 16, "Errore durante Download semaforo FTP.", "*** ");
    }
    // A semaphore that cannot be fetched leaves code 16 and stops the call, so the data file is
    // downloaded only after its semaphore has arrived.
    if (Errore())
      return;
  }

  try {
    TracciaDebug(QStringLiteral("Tentativo di Download ") + Q(remoto) + QStringLiteral(" -> ") + Q(locale) +
                 QStringLiteral("..."));
    RamoCorrente().ImpostaTrasferimento();
    RamoCorrente().Scarica(remoto, locale);
    TracciaDebug(QStringLiteral("Download fatto."));
  } catch (const std::exception &e) {
    ErroreDaEccezione(e, 15, "Errore durante Download FTP.", "*** ");
  }
  // A failure leaves no partial file: only the temporary copy was written.
}

// True when the marker of `RemoteFile` exists on the server (error 25 set).
bool TGestioneFTP::SondaMarcatoreDone(const QString &RemoteFile) {
  const QString marcatore = RemoteFile + QStringLiteral(".done");
  // The probe copy lands in the temp folder under the marker's own file name: for "in/b.csv" it is
  // "b.csv.done".
  const QString sonda = EspandiMacro(QStringLiteral("%TEMP%\\")) + NomeDaPercorso(marcatore);
  EseguiDownload(marcatore, sonda);
  bool esiste = false;
  // Any download failure is taken as "marker absent" and cleared. A success sets 25, so the caller
  // skips the requested file.
  if (Errore()) {
    SvuotaImpostazioniErrore();
  } else {
    TracciaDebug(QStringLiteral("> ho scaricato e quindi esiste il file ") + Q(marcatore) +
                 QStringLiteral(" allora NON scarico file richiesto."));
    ImpostaErrore(25, Messaggio("Il file indicato è già stato elaborato. Escluso."));
    esiste = true;
  }
  // The probe copy is deleted in every case; only whether it could be downloaded matters.
  QFile::remove(sonda);
  return esiste;
}

void TGestioneFTP::InviaMarcatoreDone(const QString &RemoteFile) {
  const QString sorgente =
      EspandiMacro(QStringLiteral("%TEMP%\\Quorvela\\_filevuoto%date-iso%-%hh%%nn%%ss%.txt"));
  TZebDirectory::ForceDirectories(QFileInfo(sorgente).absolutePath());
  QFile vuoto(sorgente);
  if (vuoto.open(QIODevice::WriteOnly | QIODevice::Truncate))
    vuoto.close();
  // An empty local file is created and uploaded under the remote name plus ".done".
  Upload(sorgente, RemoteFile + QStringLiteral(".done"));
  TracciaDebug(QStringLiteral("Inviato file DONE: ") + Q(sorgente));
}

void TGestioneFTP::Download(const QString &RemoteFile, const QString &FileLocale) {
  // The local name as every other local path: macros expanded, "\" as "/".
  const QString LocalFile = FileLocale.isEmpty() ? FileLocale : TZebFile::PercorsoLocale(FileLocale);
  SvuotaImpostazioniErrore();
  CollegaEventiProgresso();
  if (ApplicazioneInChiusura())
    return;
  // Both names must be non-empty; otherwise the call ends without setting an error.
  if (!DownloadAmmesso(RemoteFile, !RemoteFile.isEmpty() && !LocalFile.isEmpty()))
    return;
  if (!VerificaConnessione())
    return;

  // In manage mode an existing marker means the file was already processed, and the download is
  // skipped with code 25.
  if (fManageDoneFiles == tmdfManage && SondaMarcatoreDone(RemoteFile))
    return;
  EseguiDownload(RemoteFile, LocalFile);
  // The marker is uploaded only after a download that set no error.
  if (fManageDoneFiles == tmdfManage && !Errore())
    InviaMarcatoreDone(RemoteFile);
}

void TGestioneFTP::Download(const QString &RemoteFile, QIODevice *&LocalStream) {
  SvuotaImpostazioniErrore();
  CollegaEventiProgresso();
  // A null stream is replaced by a new, open in-memory buffer, which is handed back through the
  // reference parameter.
  if (!ApplicazioneInChiusura() && LocalStream == nullptr) {
    auto *buffer = new QBuffer;
    buffer->open(QIODevice::ReadWrite);
    LocalStream = buffer;
  }
  if (!DownloadAmmesso(RemoteFile, !RemoteFile.isEmpty()))
    return;
  if (fManageDoneFiles == tmdfManage && SondaMarcatoreDone(RemoteFile))
    return;

  if (!RamoCorrente().StreamAmmesso()) {
    // Without their back-end these protocols end in the missing-server error.
    if (!VerificaServer())
      return;
    // When a server exists this path sets no error code; only the trace records that stream
    // download is unavailable for this protocol.
    TracciaDebug(QStringLiteral("*** Download su Stream non implementato per ") + TipoProtocollo() +
                 QLatin1Char('.'));
    return;
  }
  if (!VerificaConnessione())
    return;

  try {
    TracciaDebug(QStringLiteral("Tentativo di Download ") + Q(RemoteFile) +
                 QStringLiteral(" su stream dati..."));
    RamoCorrente().ImpostaTrasferimento();
    RamoCorrente().ScaricaSuStream(RemoteFile, *LocalStream);
    TracciaDebug(QStringLiteral("Download  su stream fatto."));
  } catch (const std::exception &e) {
    ErroreDaEccezione(e, 15, "Errore durante Download su stream da FTP.", "*** ");
  }
  if (fManageDoneFiles == tmdfManage && !Errore())
    InviaMarcatoreDone(RemoteFile);
}

void TGestioneFTP::EliminaSemaforoDownLoad() {
  // Acts only when connected, in semaphore mode, with a name set. Failures are only traced and
  // never stored as an error.
  if (ApplicazioneInChiusura() || !Connected() || fNomeFileSemaforoDownload.isEmpty() ||
      fSincronismoFileDownload != sfdSemaforo)
    return;
  const QString semaforo = NormalizzaPercorsoRemoto(fNomeFileSemaforoDownload);
  try {
    RamoCorrente().EliminaSemaforo(semaforo);
  } catch (const std::exception &e) {
    TracciaDebug(QStringLiteral("*** ") + TestoErrore(e));
  }
}
