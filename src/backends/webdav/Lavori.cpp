// Transfers and threaded deletions on worker threads: the queue, the workers
// with their own connections, progress, completion, cancel and waiting.
//
// One mutex of the client guards the queue, the running list and every
// node's operation fields; events run on the worker threads without it.
#include "WebDAVInterno.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QThread>

#include <chrono>
#include <limits>

using namespace webdav;

namespace webdav {

// Each job builds its own HTTP client from the client's current settings. Workers therefore never
// share a connection with each other or with the synchronous calls made through Http().
Lavoro::Lavoro(TWebDAV &webdav, TWDObject &nodo, TWDOperationType operazione)
    : fWebDAV(webdav), fNodo(nodo), fOperazione(operazione), fHttp(webdav.NuovoClient(true)) {}

void Lavoro::Avvia() {
  // The thread is detached and the job deletes itself at the end of Esegui. Other threads reach it
  // only through FProgressThread under fMutex, and OperationDone clears that pointer before the
  // delete.
  std::thread([this] { Esegui(); }).detach();
}

void Lavoro::Annulla() {
  // The flag is read by the progress callback, and the interrupt stops the request in flight.
  // ReportProgress then ends the job with "Cancelled".
  fCancel = true;
  fHttp->Interrompi();
}

void Lavoro::Completa(const QString &testo) {
  // The fFinished guard makes OperationDone run once per job. This holds even when a cancel and
  // the exception from the interrupted request both try to finish it.
  if (fFinished)
    return;
  fFinished = true;
  fWebDAV.OperationDone(&fNodo, testo);
}

bool Lavoro::ReportProgress(qint64 posizione, qint64 totale, bool finita) {
  if (fFinished)
    return true;
  // The callback gets the local cancel flag, and that flag is tested again after the callback
  // returns.
  bool cancel = fCancel;
  if (!cancel && fOnProgress)
    fOnProgress(&fNodo, static_cast<quint32>(posizione), static_cast<quint32>(totale), cancel);
  // Mid-transfer calls return true to go on. A pending Annulla or Termina instead ends the job
  // here with "Cancelled" and returns false.
  if (!finita) {
    if (!cancel && !fTermina)
      return true;
    fErrorMessage = QStringLiteral("Cancelled");
    {
      std::lock_guard lock(fWebDAV.fMutex);
      // The maximum marks the attempt count as cancelled. Trasferisci never increments past it,
      // and a successful upload resets it to 0.
      fNodo.FUploadAttempt = std::numeric_limits<qint32>::max();
    }
    fHttp->Interrompi();
    Completa(fErrorMessage);
    return false;
  }
  // finita comes only from Esegui, after a transfer returned and fErrorMessage was cleared, so the
  // node completes with no error.
  Completa(fErrorMessage);
  return true;
}

void Lavoro::Trasferisci() {
  const bool su = fOperazione == wdotUpload;
  QString indirizzo, password;
  {
    std::lock_guard lock(fWebDAV.fMutex);
    indirizzo = fNodo.FHRef;
    password = fWebDAV.FEncryptionPassword;
    if (su && fNodo.FUploadAttempt < std::numeric_limits<qint32>::max())
      ++fNodo.FUploadAttempt;
  }
  Richiesta r;
  r.Indirizzo = indirizzo;
  r.Upload = su;
  qint64 ultimo = -1;
  // A repeated byte count is skipped unless a cancel is pending, so a stalled transfer still
  // reaches ReportProgress to stop. Subtracting one keeps mid-transfer progress below the total:
  // 100 of 100 bytes reports 99. Only the final ReportProgress(1, 1, true) reports completion.
  r.Progresso = [this, &ultimo](qint64 fatto, qint64 totale) {
    if (fatto == ultimo && !fCancel && !fTermina)
      return true;
    ultimo = fatto;
    return ReportProgress(std::max<qint64>(fatto - 1, 0), totale, false);
  };
  if (!fStream)
    throw ErroreWebDAV(QStringLiteral("No stream"));
  QIODevice &stream = *fStream;
  // Uploads read the stream and downloads write it. A stream the caller already opened is used in
  // whatever mode it has.
  if (!stream.isOpen() && !stream.open(su ? QIODevice::ReadOnly : QIODevice::WriteOnly))
    throw ErroreWebDAV(stream.errorString());

  if (su) {
    r.Metodo = "PUT";
    r.SeguiRedirect = false;
    // A sequential stream gives -1, meaning an unknown length. Otherwise the bytes left from the
    // current position are sent: size 1000 at position 200 sends 800.
    const qint64 resto = stream.isSequential() ? -1 : stream.size() - stream.pos();
    std::unique_ptr<Cifratore> cifratore;
    if (!password.isEmpty()) {
      cifratore = std::make_unique<Cifratore>(password, stream);
      r.Leggi = [&cifratore](char *d, size_t n) { return cifratore->Leggi(d, n); };
      // With a password, the length sent is the encrypted size computed from the plain bytes left.
      r.Lunghezza = resto < 0 ? -1 : DimensioneCifrata(resto);
    } else {
      r.Leggi = [&stream](char *d, size_t n) {
        const qint64 letti = stream.read(d, static_cast<qint64>(n));
        if (letti < 0)
          throw ErroreWebDAV(stream.errorString());
        return static_cast<size_t>(letti);
      };
      r.Lunghezza = resto;
    }
    const Risposta risposta = fHttp->Esegui(r);
    // The ETag is written under fMutex because ETag() reads it from other threads.
    std::lock_guard lock(fWebDAV.fMutex);
    fNodo.FETag = QString::fromLatin1(risposta.ETag);
    return;
  }

  r.Metodo = "GET";
  if (!password.isEmpty()) {
    Decifratore decifratore(password, stream);
    r.Scrivi = [&decifratore](const char *d, size_t n) { decifratore.Scrivi(d, n); };
    fHttp->Esegui(r);
    // Fine runs only after the whole body was written; an exception from Esegui skips it.
    decifratore.Fine();
  } else {
    r.Scrivi = [&stream](const char *d, size_t n) { ScriviTutto(stream, d, static_cast<qint64>(n)); };
    fHttp->Esegui(r);
  }
}

void Lavoro::Esegui() {
  try {
    TWDProgressStart inizio;
    QIODevice *stream = nullptr;
    void *dati = nullptr;
    {
      std::lock_guard lock(fWebDAV.fMutex);
      // Callbacks, stream and user data are copied under the lock. FOnStart then runs without the
      // lock, so it may block or call the locking getters.
      inizio = fNodo.FOnStart;
      fOnProgress = fNodo.FOnProgress;
      stream = fNodo.FOperationStream;
      dati = fNodo.FUserData;
    }
    if (inizio) {
      // The stream and user data are written back after FOnStart, and the job uses that stream.
      inizio(&fNodo, stream, dati);
      std::lock_guard lock(fWebDAV.fMutex);
      fNodo.FOperationStream = stream;
      fNodo.FUserData = dati;
    }
    fStream = stream;
    if (fOperazione == wdotDelete) {
      Richiesta r;
      r.Metodo = "DELETE";
      {
        std::lock_guard lock(fWebDAV.fMutex);
        r.Indirizzo = fNodo.FHRef;
      }
      fHttp->Esegui(r);
      // A threaded DELETE completes with an empty message, and the node stays in the tree.
      Completa(QString());
    } else {
      Trasferisci();
      fErrorMessage.clear();
      if (fOperazione == wdotUpload) {
        std::lock_guard lock(fWebDAV.fMutex);
        fNodo.FUploadAttempt = 0;
      }
      // Completion goes through ReportProgress, so the progress callback sees the final step
      // before OperationDone.
      ReportProgress(1, 1, true);
    }
  } catch (const std::exception &e) {
    // If the job was already completed, as after a cancel, the exception of the interrupted
    // request is dropped.
    if (!fFinished) {
      QString testo = QString::fromUtf8(e.what());
      if (testo.isEmpty())
        testo = QStringLiteral("Unknown error");
      fErrorMessage = testo;
      Completa(testo);
    }
  }
  // The references are copied first because the members die with delete this. FineLavoro then
  // counts the worker out, and only after that can waiters on FLavoriNodo or fLavoriVivi free the
  // node or the client.
  TWebDAV &webdav = fWebDAV;
  TWDObject &nodo = fNodo;
  delete this;
  webdav.FineLavoro(&nodo);
}

} // namespace webdav

// ---------------------------------------------------------------- TWebDAV

void TWebDAV::DispatchOperations() {
  // Every caller shown holds fMutex here. Queued nodes start in order while fewer than FMaxThreads
  // are running.
  while (!FOperationsQueue.empty() && FObjectsInProcess.size() < FMaxThreads) {
    TWDObject *nodo = FOperationsQueue.front();
    FOperationsQueue.pop_front();
    // Node callbacks left unset take the client-wide ones at dispatch time.
    if (!nodo->FOnStart)
      nodo->FOnStart = FOnStart;
    if (!nodo->FOnProgress)
      nodo->FOnProgress = FOnProgress;
    if (!nodo->FOnDone)
      nodo->FOnDone = FOnDone;
    // A node whose operation was cleared while queued is dropped without starting.
    if (nodo->FCurrentOperation == wdotNone)
      continue;
    FObjectsInProcess.push_back(nodo);
    auto *lavoro = new Lavoro(*this, *nodo, nodo->FCurrentOperation);
    nodo->FProgressThread = lavoro;
    // Both counters drop in FineLavoro when the worker thread ends, which is after OperationDone.
    ++nodo->FLavoriNodo;
    ++fLavoriVivi;
    lavoro->Avvia();
  }
}

void TWebDAV::OperationDone(TWDObject *nodo, const QString &testo) {
  TWDProgressDone fatto;
  {
    std::lock_guard lock(fMutex);
    // This runs on the worker thread. The node leaves the running list before FOnDone, so
    // UndoneOperationsCount no longer counts it inside the callback.
    nodo->FProgressThread = nullptr;
    nodo->FErrorMessage = testo;
    FObjectsInProcess.erase(std::remove(FObjectsInProcess.begin(), FObjectsInProcess.end(), nodo),
                            FObjectsInProcess.end());
    fatto = nodo->FOnDone;
  }
  // FOnDone runs without the lock. FCurrentOperation is still set, so starting another operation
  // on this node from the callback throws "Some operation is in progress".
  if (fatto)
    fatto(nodo, testo);
  std::lock_guard lock(fMutex);
  nodo->FOperationStream = nullptr;
  nodo->FCurrentOperation = wdotNone;
  if (!testo.isEmpty() && nodo->FUploadByNew) {
    // Out of the tree at once; freed when its worker has ended.
    if (std::unique_ptr<TWDObject> staccato = nodo->StaccaDalPadre())
      fScartati.push_back(std::move(staccato));
  }
  nodo->FUploadByNew = false;
  // This wakes AvviaTrasferimento callers waiting with Wait, and the freed slot starts the next
  // queued node.
  nodo->FTrasferimentoFinito = true;
  DispatchOperations();
  fCambio.notify_all();
}

void TWebDAV::FineLavoro(TWDObject *nodo) {
  std::lock_guard lock(fMutex);
  // This is called after the job deleted itself. The node's destructor and TWebDAV's destructor
  // wait for these counters to reach zero.
  --nodo->FLavoriNodo;
  --fLavoriVivi;
  fCambio.notify_all();
}

void TWebDAV::LiberaScartati() {
  // Nodes are moved into finiti so they are destroyed when it leaves scope, after the lock is
  // released. Each TWDObject destructor takes fMutex itself.
  std::vector<std::unique_ptr<TWDObject>> finiti;
  {
    std::lock_guard lock(fMutex);
    for (auto it = fScartati.begin(); it != fScartati.end();) {
      // A parked node is freed only once no worker on it is left.
      if ((*it)->FLavoriNodo == 0) {
        finiti.push_back(std::move(*it));
        it = fScartati.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void TWebDAV::Attendi(const std::function<bool()> &fatto) {
  QCoreApplication *app = QCoreApplication::instance();
  // On the Qt main thread, events are processed in slices of up to 10 ms between checks, so work
  // queued to that thread keeps running during the wait. Other threads just block on fCambio. The
  // predicate is always evaluated with fMutex held.
  const bool principale = app && QThread::currentThread() == app->thread();
  std::unique_lock lock(fMutex);
  if (!principale) {
    fCambio.wait(lock, fatto);
    return;
  }
  while (!fatto()) {
    lock.unlock();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    lock.lock();
    fCambio.wait_for(lock, std::chrono::milliseconds(10), fatto);
  }
}

void TWebDAV::CancelAll() {
  {
    std::lock_guard lock(fMutex);
    // Queued operations never start; a caller waiting for one goes on.
    for (TWDObject *nodo : FOperationsQueue) {
      nodo->FCurrentOperation = wdotNone;
      nodo->FOperationStream = nullptr;
      nodo->FErrorMessage = QStringLiteral("Cancelled");
      nodo->FTrasferimentoFinito = true;
    }
    FOperationsQueue.clear();
    // Running jobs are only interrupted here; each finishes through OperationDone on its own
    // thread.
    for (auto it = FObjectsInProcess.rbegin(); it != FObjectsInProcess.rend(); ++it)
      if ((*it)->FProgressThread)
        (*it)->FProgressThread->Annulla();
    fCambio.notify_all();
  }
  // This waits until nothing is queued or running and every worker thread has ended.
  Attendi([this] { return FObjectsInProcess.empty() && FOperationsQueue.empty() && fLavoriVivi == 0; });
}

int TWebDAV::UndoneOperationsCount() const {
  std::lock_guard lock(fMutex);
  // Running jobs plus queued ones.
  return static_cast<int>(FObjectsInProcess.size() + FOperationsQueue.size());
}

// ---------------------------------------------------------------- TWDObject

void TWDObject::AvviaTrasferimento(TWDOperationType operazione, QIODevice *Stream, void *UserData, bool Wait) {
  // Parked nodes from failed new uploads are freed before a new transfer is queued.
  FWebDAV.LiberaScartati();
  {
    std::lock_guard lock(FWebDAV.fMutex);
    if (FIsFolder)
      throw ErroreWebDAV(operazione == wdotUpload ? QStringLiteral("Can not update folder")
                                                  : QStringLiteral("Can not download folder"));
    if (FProgressThread || FCurrentOperation != wdotNone)
      throw ErroreWebDAV(QStringLiteral("Some operation is in progress"));
    FUserData = UserData;
    FOperationStream = Stream;
    FCurrentOperation = operazione;
    FErrorMessage.clear();
    FTrasferimentoFinito = false;
    // The node may start at once if a worker slot is free.
    FWebDAV.FOperationsQueue.push_back(this);
    FWebDAV.DispatchOperations();
  }
  if (!Wait)
    return;
  // With Wait, the call blocks until OperationDone or CancelAll marks the node finished, then
  // turns a stored error into an exception. Without Wait, the outcome is seen only through FOnDone
  // or ErrorMessage().
  FWebDAV.Attendi([this] { return FTrasferimentoFinito; });
  QString errore;
  {
    std::lock_guard lock(FWebDAV.fMutex);
    errore = FErrorMessage;
  }
  if (!errore.isEmpty())
    throw ErroreWebDAV(errore);
}

void TWDObject::UpdateFile(QIODevice *Stream, void *UserData, bool Wait) {
  AvviaTrasferimento(wdotUpload, Stream, UserData, Wait);
}

void TWDObject::DownloadFile(QIODevice *Stream, void *UserData, bool Wait) {
  AvviaTrasferimento(wdotDownload, Stream, UserData, Wait);
}

TWDObject *TWDObject::UploadNewFile(const QString &Filename, QIODevice *Stream, void *UserData, bool Wait) {
  if (!FIsFolder)
    throw ErroreWebDAV(QStringLiteral("Can not upload new file to file"));
  TWDObject *nodo = NewFileObject(Filename);
  {
    std::lock_guard lock(FWebDAV.fMutex);
    // If the upload fails, OperationDone detaches this node and a later LiberaScartati frees it.
    // After a failure the returned pointer must not be used.
    nodo->FUploadByNew = true;
  }
  nodo->UpdateFile(Stream, UserData, Wait);
  return nodo;
}
