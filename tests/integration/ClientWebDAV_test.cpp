// The WebDAV client against a real Apache httpd with mod_dav on loopback: the
// root found from a bare host, the tree and its changes, transfers on worker
// threads, the encrypted file format, cancel, the queue, HTTPS trust and the
// traffic log.
#include "WebDAV.h"

#include "AmbienteTest.h"
#include "ServerWebDav.h"
#include "StampaTest.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Each test gets its own server folder named after the test, emptied in SetUp, and the fixture
// client w points at it, so tests never see each other's files.
class ClientWebDAV : public ::testing::Test {
protected:
  void SetUp() override {
    fServer = &ServerWebDav::Condiviso();
    FILOVANE_RICHIEDI_SERVER(*fServer);
    fCartella = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(fServer->Svuota(fCartella));
    Imposta(w, fServer->Url(fCartella));
  }

  // Gives a client the shared server's credentials and a base address; the base may be a bare
  // host, a full URL or an https one, as each test needs.
  void Imposta(TWebDAV &client, const QString &base) const {
    client.SetUserName(fServer->Utente());
    client.SetPassword(fServer->Password());
    client.SetBaseURL(base);
  }

  // The child of `cartella` named `nome`, or null.
  static TWDObject *Figlio(TWDObject *cartella, const QString &nome) {
    // A linear scan that returns the first child whose FileName matches; ChildsCount throws on a
    // node that is not a folder, so cartella must be one.
    for (int i = 0; i < cartella->ChildsCount(); ++i)
      if (cartella->GetChild(i)->FileName() == nome)
        return cartella->GetChild(i);
    return nullptr;
  }

  // Downloads synchronously (last argument true) into an in-memory buffer opened for read and
  // write and returns every byte written there; an exception from DownloadFile reaches the caller
  // unchanged.
  static QByteArray Scarica(TWDObject *o) {
    QBuffer b;
    b.open(QIODevice::ReadWrite);
    o->DownloadFile(&b, nullptr, true);
    return b.data();
  }

  ServerWebDav *fServer = nullptr;
  QString fCartella;
  TWebDAV w;
};

TEST_F(ClientWebDAV, RootFromABareHostFollowsTheFallbackAddress) {
  TWebDAV nudo;
  // No scheme: https is assumed; the plain-HTTP port is named with http://.
  Imposta(nudo, QStringLiteral("127.0.0.1:%1").arg(fServer->Porta()));
  EXPECT_EQ(nudo.BaseURL(), QStringLiteral("https://127.0.0.1:%1/").arg(fServer->Porta()));
  EXPECT_THROW(nudo.RootObject(), ErroreWebDAV); // TLS against a plain port: raised at once

  // With the plain server address the lookup tries / first and then /remote.php/webdav, where the
  // root is found; BaseURL is rewritten to that place while OCSLocation keeps the bare server
  // address.
  Imposta(nudo, fServer->Server());
  // The log mark taken before RootObject limits the checked requests to the ones this lookup made.
  const qint64 segno = fServer->SegnoLog();
  TWDObject *radice = nudo.RootObject();
  ASSERT_NE(radice, nullptr);
  EXPECT_TRUE(radice->IsFolder());
  EXPECT_EQ(nudo.BaseURL(), fServer->Url());
  EXPECT_EQ(nudo.OCSLocation(), fServer->Server());
  EXPECT_EQ(radice->HRef(), fServer->Server() + "/remote.php/webdav");
  // The root's Path is empty, and each child's Path starts with a slash.
  EXPECT_EQ(radice->Path(), "");
  EXPECT_EQ(ServerWebDav::Solo(fServer->RichiesteDa(segno), {"PROPFIND"}),
            QStringList({"PROPFIND /", "PROPFIND /remote.php/webdav"}));
}

TEST_F(ClientWebDAV, RootNotFoundOnAnyTargetRaisesTheStatusLine) {
  TWebDAV altro;
  Imposta(altro, fServer->Server() + "/nessuno/");
  altro.SetUserName(QStringLiteral("nessuno"));
  // The exception is ErroreHttpWebDAV, and what() holds only the status line.
  try {
    altro.RootObject();
    FAIL() << "no error";
  } catch (const ErroreHttpWebDAV &e) {
    // The third target's reply: no WebDAV there.
    EXPECT_EQ(QString::fromUtf8(e.what()), "HTTP/1.1 405 Method Not Allowed");
  }
}

TEST_F(ClientWebDAV, TreeChangesNamesAndRequests) {
  TWDObject *radice = w.RootObject();
  ASSERT_NE(radice, nullptr);
  EXPECT_EQ(radice->ChildsCount(), 0);
  // Spaces, accents and an ampersand check that names are sent encoded and read back decoded.
  const QString nome = QStringLiteral("perché sì & più.txt");
  TWDObject *cartella = radice->CreateFolder(QStringLiteral("Sotto cartella"));
  EXPECT_TRUE(fServer->Esiste(fCartella + "/Sotto cartella"));
  EXPECT_EQ(cartella->Path(), "/Sotto cartella");
  // HRef carries the percent-encoded name, so the space shows as %20, while Path keeps the plain
  // text.
  EXPECT_TRUE(cartella->HRef().endsWith("/Sotto%20cartella")) << cartella->HRef().toStdString();

  QBuffer dati;
  dati.setData("contenuto di prova");
  TWDObject *file = radice->UploadNewFile(nome, &dati, nullptr, true);
  EXPECT_EQ(fServer->LeggiFile(fCartella + '/' + nome), "contenuto di prova");
  EXPECT_EQ(file->FileName(), nome);
  EXPECT_EQ(file->UploadAttempt(), 0);

  // Read again from the server: name decoded, size, date, folder flag.
  w.Reset();
  // Reset drops the cached tree, so this RootObject lists the folder again from the server instead
  // of returning the nodes built above.
  radice = w.RootObject();
  ASSERT_EQ(radice->ChildsCount(), 2);
  file = Figlio(radice, nome);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->IsFolder());
  // 18 is the byte length of "contenuto di prova".
  EXPECT_EQ(file->Size(), 18);
  // The server's modification time must lie within two minutes of the local UTC clock.
  EXPECT_LE(qAbs(file->LastModified().secsTo(QDateTime::currentDateTimeUtc())), 120);
  EXPECT_EQ(file->Path(), '/' + nome);
  EXPECT_TRUE(Figlio(radice, "Sotto cartella")->IsFolder());
  EXPECT_EQ(radice->GetFilesCount(false), 1);
  EXPECT_EQ(radice->GetFoldersCount(false), 1);
  EXPECT_EQ(radice->GetFilesSize(true), 18);

  // Move, then rename in the new folder; copy back.
  cartella = Figlio(radice, "Sotto cartella");
  // The node object survives the move, so the same pointer is renamed afterwards and its
  // ParentObject is now the subfolder.
  file->MoveObject(cartella, false);
  file->Rename(QStringLiteral("nuovo nome.txt"));
  EXPECT_EQ(fServer->Elenco(fCartella + "/Sotto cartella"), QStringList({"nuovo nome.txt"}));
  EXPECT_EQ(file->ParentObject(), cartella);
  // The copy is a new node under the root with the source's size, while the source stays in the
  // subfolder.
  TWDObject *copia = file->CopyObject(radice, true);
  EXPECT_EQ(copia->Size(), 18);
  EXPECT_EQ(fServer->LeggiFile(fCartella + "/nuovo nome.txt"), "contenuto di prova");
  EXPECT_EQ(Scarica(copia), "contenuto di prova");

  // Checks made before any request.
  EXPECT_EQ(Testo([&] { radice->Delete(); }), "Can not delete root object");
  EXPECT_EQ(Testo([&] { radice->Rename("x"); }), "Can not rename root object");
  EXPECT_EQ(Testo([&] { cartella->MoveObject(cartella, true); }), "Can not move folder to itself");
  EXPECT_EQ(Testo([&] { cartella->CopyObject(file, true); }), "Destination is not folder");
  EXPECT_EQ(Testo([&] { file->CreateFolder("x"); }), "Object is not collection");
  EXPECT_EQ(Testo([&] { file->ChildsCount(); }), "Object is not collection and has no childs");
  EXPECT_EQ(Testo([&] { radice->UpdateFile(&dati, nullptr, true); }), "Can not update folder");
  EXPECT_EQ(Testo([&] { radice->DownloadFile(&dati, nullptr, true); }), "Can not download folder");
  // A move that may not replace: the server's refusal text.
  TWDObject *altro = radice->NewFileObject(QStringLiteral("nuovo nome.txt"));
  // The copy made above already sits in the root as "nuovo nome.txt", so moving the file there
  // without replacing is refused by the server with 412.
  EXPECT_EQ(Testo([&] { file->MoveObject(radice, false); }), "HTTP/1.1 412 Precondition Failed");
  (void)altro;

  // From this mark on, the delete of the copy must produce exactly one DELETE, for the copy's own
  // path.
  const qint64 segno = fServer->SegnoLog();
  copia->Delete();
  EXPECT_FALSE(fServer->Esiste(fCartella + "/nuovo nome.txt"));
  EXPECT_EQ(ServerWebDav::Solo(fServer->RichiesteDa(segno), {"DELETE"}),
            QStringList({"DELETE /remote.php/webdav/" + fCartella + "/nuovo nome.txt"}));
}

TEST_F(ClientWebDAV, FailedRequestsCarryTheStatusLine) {
  TWDObject *radice = w.RootObject();
  TWDObject *fantasma = radice->NewFileObject(QStringLiteral("manca.txt"));
  QBuffer b;
  b.open(QIODevice::ReadWrite);
  EXPECT_EQ(Testo([&] { fantasma->DownloadFile(&b, nullptr, true); }), "HTTP/1.1 404 Not Found");
  // The failure text is also kept on the node.
  EXPECT_EQ(fantasma->ErrorMessage(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(b.size(), 0); // the error page never reaches the target
  // "a/b" asks for a folder inside one that does not exist, which the server refuses with 409.
  EXPECT_EQ(Testo([&] { radice->CreateFolder(QStringLiteral("a/b")); }), "HTTP/1.1 409 Conflict");
  // An upload whose folder does not exist: the new node leaves the tree.
  const int prima = radice->ChildsCount();
  QBuffer dati;
  dati.setData("x");
  EXPECT_EQ(Testo([&] { radice->UploadNewFile(QStringLiteral("no/file.txt"), &dati, nullptr, true); }),
            "HTTP/1.1 409 Conflict");
  // The node added for the failed upload is removed again, so the count equals the one taken
  // before.
  EXPECT_EQ(radice->ChildsCount(), prima);
}

TEST_F(ClientWebDAV, EncryptedRoundTripWrongPasswordAndPlainReadOfTheStoredForm) {
  TWDObject *radice = w.RootObject();
  w.SetEncryptionPassword(QStringLiteral("segreto è"));
  struct Caso {
    QByteArray dati;
    qint64 memorizzati;
  } casi[] = {{QByteArray(), 32}, {QByteArray(32, 'a'), 64}, {QByteArray("breve"), 32}, {QByteArray(100000, 'z'), 16 + 100000 / 16 * 16 + 16}};
  int i = 0;
  for (const Caso &c : casi) {
    const QString nome = QStringLiteral("c%1.bin").arg(i++);
    QBuffer sorgente;
    sorgente.setData(c.dati);
    radice->UploadNewFile(nome, &sorgente, nullptr, true);
    const QByteArray memorizzato = fServer->LeggiFile(fCartella + '/' + nome);
    EXPECT_EQ(memorizzato.size(), c.memorizzati) << nome.toStdString();
    // Every stored file starts with the MD5 of the password text.
    EXPECT_EQ(memorizzato.left(16), QCryptographicHash::hash("segreto è", QCryptographicHash::Md5));
    EXPECT_EQ(Scarica(Figlio(radice, nome)), c.dati) << nome.toStdString();
  }
  // Another password: nothing written to the target.
  w.SetEncryptionPassword(QStringLiteral("altra"));
  QBuffer b;
  b.open(QIODevice::ReadWrite);
  EXPECT_EQ(Testo([&] { Figlio(radice, "c3.bin")->DownloadFile(&b, nullptr, true); }), "Wrong password");
  EXPECT_EQ(b.size(), 0);
  // A stored body that is not whole blocks.
  w.SetEncryptionPassword(QStringLiteral("segreto è"));
  QByteArray tronco = fServer->LeggiFile(fCartella + "/c1.bin");
  // c1.bin is 64 bytes; cutting 5 leaves 59, so the 43 bytes after the 16-byte header are not
  // whole blocks.
  tronco.chop(5);
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/tronco.bin", tronco));
  // A new local node is needed because the cached tree does not list a file written straight to
  // the server.
  TWDObject *t = radice->NewFileObject(QStringLiteral("tronco.bin"));
  EXPECT_EQ(Testo([&] { Scarica(t); }), "Wrong stream size - must be multiple of 16");
  // Without a password the stored form comes as it is.
  w.SetEncryptionPassword(QString());
  // With an empty password the download returns the stored header and blocks unchanged.
  EXPECT_EQ(Scarica(Figlio(radice, "c1.bin")), fServer->LeggiFile(fCartella + "/c1.bin"));
}

TEST_F(ClientWebDAV, CancelFromProgressAndLaterSuccessResetsTheAttempts) {
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/grande.bin", QByteArray(8 << 20, 'g')));
  TWDObject *radice = w.RootObject();
  TWDObject *grande = Figlio(radice, "grande.bin");
  ASSERT_NE(grande, nullptr);
  std::atomic<int> chiamate{0};
  // The first report with bytes received sets annulla, which stops the transfer; the check keeps
  // the progress within the total.
  grande->SetOnProgress([&](const TWDObject *, quint32 p, quint32 t, bool &annulla) {
    ++chiamate;
    EXPECT_LE(p, t);
    if (p > 0)
      annulla = true;
  });
  QString fatto = "mai";
  grande->SetOnDone([&](const TWDObject *, const QString &e) { fatto = e; });
  QBuffer b;
  b.open(QIODevice::ReadWrite);
  EXPECT_EQ(Testo([&] { grande->DownloadFile(&b, nullptr, true); }), "Cancelled");
  EXPECT_EQ(fatto, "Cancelled");
  // After a cancel UploadAttempt holds the largest int value.
  EXPECT_EQ(grande->UploadAttempt(), 2147483647);
  EXPECT_LT(b.size(), 8 << 20);
  grande->SetOnProgress(nullptr);
  QBuffer dati;
  dati.setData("piccolo");
  // A successful synchronous update of the same node sets UploadAttempt back to 0, calls OnDone
  // with an empty text and leaves nothing pending.
  grande->UpdateFile(&dati, nullptr, true);
  EXPECT_EQ(grande->UploadAttempt(), 0);
  EXPECT_EQ(fatto, "");
  EXPECT_EQ(w.UndoneOperationsCount(), 0);
}

TEST_F(ClientWebDAV, OneThreadQueuesTheSecondTransferUntilTheFirstEnds) {
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/a.bin", QByteArray(1 << 20, 'a')));
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/b.bin", QByteArray(10, 'b')));
  // Zero is raised to one thread, so transfers run one after another.
  w.SetMaxThreads(0);
  EXPECT_EQ(w.MaxThreads(), 1);
  TWDObject *radice = w.RootObject();
  TWDObject *a = Figlio(radice, "a.bin");
  TWDObject *b = Figlio(radice, "b.bin");
  std::mutex m;
  QStringList ordine;
  const auto annota = [&](const QString &s) {
    std::lock_guard lock(m);
    ordine << s;
  };
  w.SetOnStartDefault([&](const TWDObject *s, QIODevice *&, void *&) { annota("start " + s->FileName()); });
  w.SetOnDoneDefault([&](const TWDObject *s, const QString &) { annota("done " + s->FileName()); });
  QBuffer ba, bb;
  ba.open(QIODevice::ReadWrite);
  bb.open(QIODevice::ReadWrite);
  // Asynchronous: both calls return at once and b waits in the queue while a runs.
  a->DownloadFile(&ba, nullptr, false);
  b->DownloadFile(&bb, nullptr, false);
  // A node whose transfer is still queued or running refuses another.
  EXPECT_EQ(Testo([&] { a->DownloadFile(&ba, nullptr, false); }), "Some operation is in progress");
  // The callbacks run on the worker thread, hence the mutex around the shared list while this
  // thread polls.
  while (w.UndoneOperationsCount() > 0)
    QThread::msleep(5);
  w.CancelAll(); // nothing left: returns at once
  // All of a ends before b starts: one thread, served in call order.
  EXPECT_EQ(ordine, QStringList({"start a.bin", "done a.bin", "start b.bin", "done b.bin"}));
  EXPECT_EQ(ba.size(), 1 << 20);
  EXPECT_EQ(bb.data(), QByteArray(10, 'b'));
}

TEST_F(ClientWebDAV, CancelAllStopsRunningAndQueuedTransfers) {
  // 32 MiB with a 5 ms pause per progress report keeps the transfer running while CancelAll is
  // called.
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/a.bin", QByteArray(32 << 20, 'a')));
  TWDObject *radice = w.RootObject();
  TWDObject *a = Figlio(radice, "a.bin");
  std::atomic<bool> partito{false};
  a->SetOnProgress([&](const TWDObject *, quint32 p, quint32, bool &) {
    if (p > 0)
      partito = true;
    QThread::msleep(5); // a slow receiver
  });
  QBuffer b;
  b.open(QIODevice::ReadWrite);
  a->DownloadFile(&b, nullptr, false);
  while (!partito)
    QThread::msleep(1);
  // CancelAll returns only once nothing is pending, which the next line checks with no waiting.
  w.CancelAll();
  EXPECT_EQ(w.UndoneOperationsCount(), 0);
  EXPECT_EQ(a->ErrorMessage(), "Cancelled");
}

TEST_F(ClientWebDAV, DestroyingANodeWithARunningWorkerWaitsForIt) {
  // 16 MiB and a 2 ms pause per report keep the worker busy when Reset runs 20 ms after the start.
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/a.bin", QByteArray(16 << 20, 'a')));
  QString esito = "mai";
  {
    TWebDAV locale;
    Imposta(locale, fServer->Url(fCartella));
    TWDObject *a = Figlio(locale.RootObject(), "a.bin");
    a->SetOnProgress([](const TWDObject *, quint32, quint32, bool &) { QThread::msleep(2); });
    a->SetOnDone([&](const TWDObject *, const QString &e) { esito = e; });
    QBuffer b;
    b.open(QIODevice::ReadWrite);
    a->DownloadFile(&b, nullptr, false);
    QThread::msleep(20);
    locale.Reset(); // frees the node: its worker is stopped and waited for
  }
  // OnDone ran with "Cancelled" before Reset returned, since esito is read only after the client
  // is gone.
  EXPECT_EQ(esito, "Cancelled");
}

TEST_F(ClientWebDAV, HttpsTrustedThroughTheCaFileAndRefusedWithoutIt) {
  TWebDAV tls;
  Imposta(tls, fServer->Url(fCartella, true));
  {
    VariabileAmbiente ca("FILOVANE_TLS_CA_FILE", std::nullopt);
    // With no CA file given the server's certificate is not accepted, and the error text says so.
    const QString testo = Testo([&] { tls.RootObject(); });
    EXPECT_TRUE(testo.contains("certificate", Qt::CaseInsensitive)) << testo.toStdString();
  }
  // With the server's CA file the same client succeeds after its failed lookup, and uploads over
  // TLS.
  VariabileAmbiente ca("FILOVANE_TLS_CA_FILE", fServer->CertificatoCA().toLocal8Bit());
  TWDObject *radice = tls.RootObject();
  ASSERT_NE(radice, nullptr);
  QBuffer dati;
  dati.setData("via tls");
  radice->UploadNewFile(QStringLiteral("t.txt"), &dati, nullptr, true);
  EXPECT_EQ(fServer->LeggiFile(fCartella + "/t.txt"), "via tls");
}

TEST_F(ClientWebDAV, TrafficLogHidesTheCredentials) {
  QTemporaryDir cartella;
  const QString log = cartella.filePath("traffico.log");
  w.SetLogFileName(log);
  ASSERT_NE(w.RootObject(), nullptr);
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray testo = f.readAll();
  EXPECT_TRUE(testo.contains("PROPFIND /remote.php/webdav/" + fCartella.toUtf8() + " HTTP/1.1"));
  // The Authorization value is masked, and neither the password nor the base64 of user:password
  // appears anywhere in the log.
  EXPECT_TRUE(testo.contains("Authorization: ***"));
  EXPECT_TRUE(testo.contains("<D:propfind xmlns:D=\"DAV:\">"));
  EXPECT_FALSE(testo.contains(fServer->Password().toUtf8()));
  EXPECT_FALSE(testo.contains(QByteArray(fServer->Utente().toUtf8() + ':' + fServer->Password().toUtf8()).toBase64()));
}

} // namespace
