// TGestioneFTP over WebDAV against a real Apache httpd with mod_dav on
// loopback: every operation with its codes, messages and traces, the order of
// requests of each upload mode as the server's access log saw it, done
// markers, the download semaphore (also as a whole address), the clean-up
// with ages set on the server's disk, names with blanks and accents, a server
// stopped in the middle of a download, encrypted transfers.
#include "ZebInternet.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "ServerWebDav.h"
#include "StampaTest.h"
#include "TracciaTest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Only these verbs count as writes in Scritture. Reads such as GET or PROPFIND in the access log
// are dropped, so each upload case compares just its writes, in the order the server received
// them.
const QStringList kScritture{"PUT", "MOVE", "DELETE", "MKCOL", "COPY"};

// Each test gets a folder on the shared server named after the test, emptied first, plus a local
// temporary folder and an engine m already connected to that folder.
class MotoreWebDav : public ::testing::Test {
protected:
  // The order matters: the server check comes before any folder is emptied, and Connetti runs last
  // so the engine reads its tree from the emptied folder.
  void SetUp() override {
    fServer = &ServerWebDav::Condiviso();
    FILOVANE_RICHIEDI_SERVER(*fServer);
    ASSERT_TRUE(fLocale.isValid());
    // The test's own name is the remote folder, so tests never see each other's files.
    // ChangeDirWalksFromTheCurrentFolder relies on this, because its expected root file name is
    // exactly this name.
    fCartella = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(fServer->Svuota(fCartella));
    Connetti(m, fServer->Url(fCartella));
  }

  // The protocol is set before SetupConnessione and Connect. An ASSERT_TRUE inside a void helper
  // returns only from the helper, so the caller's later checks still run after a failed connect.
  void Connetti(TGestioneFTP &motore, const QString &indirizzo) {
    motore.SetTipoProtocollo(QStringLiteral("WEBDAV"));
    motore.SetupConnessione(indirizzo, fServer->Utente(), fServer->Password());
    motore.Connect();
    ASSERT_TRUE(motore.Connected()) << motore.ErroreN() << " " << motore.ErroreMsg().toStdString();
  }

  QString Locale(const QString &nome, const QByteArray &contenuto) { return CreaFileIn(fLocale, nome, contenuto); }

  // Takes the server's requests since segno, keeps the write verbs, and cuts the test folder's
  // prefix. For example, "PUT /remote.php/webdav/<test>/r.txt" becomes "PUT r.txt", which is the
  // form the upload table uses.
  QStringList Scritture(qint64 segno) const {
    QStringList r = ServerWebDav::Solo(fServer->RichiesteDa(segno), kScritture);
    r.replaceInStrings("/remote.php/webdav/" + fCartella + "/", "");
    return r;
  }

  ServerWebDav *fServer = nullptr;
  QString fCartella;
  QTemporaryDir fLocale;
  // Connected in SetUp. Tests that write on the server's disk before querying disconnect and
  // reconnect it, so its tree is read again and includes those files.
  TGestioneFTP m;
};

TEST_F(MotoreWebDav, ConnectTracesTheRootAndAFailedRootGives11) {
  TracciaRaccolta traccia;
  TGestioneFTP altro;
  Connetti(altro, fServer->Server()); // bare server: the root is found at the fallback address
  // Host reports the full address where the root was found, not the bare server that was given.
  EXPECT_EQ(altro.Host(), fServer->Url());
  EXPECT_EQ(altro.RetrieveCurrentDir(), "webdav");
  // The trace line for the root found at connect time has an empty path, the file name "webdav"
  // and zero bytes.
  EXPECT_TRUE(traccia.righe().contains("Path=\"\"  FileName=\"webdav\"  AvailableBytes=0 UsedBytes=0"))
      << traccia.righe().join('\n').toStdString();

  // A server that answers nothing: the connection's own text, code 11.
  TGestioneFTP spento;
  spento.SetTipoProtocollo(QStringLiteral("WEBDAV"));
  // Nothing is expected to answer on port 1 of loopback, so Connect fails with 11 and the engine
  // stays disconnected.
  spento.SetupConnessione(QStringLiteral("http://127.0.0.1:1/dav/"), QStringLiteral("u"), QStringLiteral("p"));
  spento.Connect();
  EXPECT_EQ(spento.ErroreN(), 11);
  EXPECT_FALSE(spento.Connected());
  // Disconnect clears the connected state and also resets the error code to 0.
  altro.Disconnect();
  EXPECT_FALSE(altro.Connected());
  EXPECT_EQ(altro.ErroreN(), 0);
}

TEST_F(MotoreWebDav, ChangeDirWalksFromTheCurrentFolder) {
  ASSERT_TRUE(fServer->CreaCartella(fCartella + "/a/b"));
  // Reconnecting makes the engine's tree include a/b, which was created on the server after SetUp.
  m.Disconnect();
  Connetti(m, fServer->Url(fCartella));
  // Each case starts where the previous one left the current folder, so the table's order matters.
  // "/b" works only because "a" was entered just before. The "." after ".." takes the folder from
  // "a" back to the root. "A\\B" then starts again from the root.
  struct Caso {
    const char *percorso;
    int codice;
    const char *cartella; // the current folder's file name afterwards
  } casi[] = {
      {"..", 14, "ChangeDirWalksFromTheCurrentFolder"}, // the root has no parent
      {"a", 0, "a"},
      {"/b", 0, "b"}, // a leading "/" is below the current folder
      {"..", 0, "a"},
      {".", 0, "ChangeDirWalksFromTheCurrentFolder"},
      {"A\\B", 0, "b"}, // any case, backslashes
      {"/", 0, "ChangeDirWalksFromTheCurrentFolder"},
      {"nessuna/", 16, "ChangeDirWalksFromTheCurrentFolder"}, // second attempt without the slash
      {"000", 14, "ChangeDirWalksFromTheCurrentFolder"},      // blank by the text test
  };
  // Whether a case passes or fails, the current folder must still be set. Failing cases leave it
  // where the table says.
  for (const Caso &c : casi) {
    m.ChangeDir(QString::fromUtf8(c.percorso));
    EXPECT_EQ(m.ErroreN(), c.codice) << c.percorso;
    if (c.codice != 0) {
      // Every failing case has the same message, whatever its code.
      EXPECT_EQ(m.ErroreMsg(), "Errore durante ChangeDir WebDAV.") << c.percorso;
    }
    ASSERT_NE(m.WDCurrentDir(), nullptr);
    EXPECT_EQ(m.WDCurrentDir()->FileName(), QString::fromUtf8(c.cartella)) << c.percorso;
    // RetrieveCurrentDir keeps giving the root folder's name, whichever folder WDCurrentDir is in.
    EXPECT_EQ(m.RetrieveCurrentDir(), fCartella); // always the root's name
  }
}

TEST_F(MotoreWebDav, ListingAndQueries) {
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/uno.txt", "1"));
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/due con spazi è.txt", "22"));
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/sub/tre.txt", "333"));
  // The fixed date lets GetFTPFileDateTime be compared exactly. It also makes uno.txt older than
  // the other file for the one-entry listing below.
  ASSERT_TRUE(fServer->ImpostaDataFile(fCartella + "/uno.txt", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5))));
  // Reconnect so the listing sees the files written straight onto the server's disk.
  m.Disconnect();
  Connetti(m, fServer->Url(fCartella));
  m.GetFileList(QString());
  // Names come back sorted, and the folder "sub" is not listed.
  EXPECT_EQ(m.FileList(), QStringList({"due con spazi è.txt", "uno.txt"})); // folders left out
  // Asking for one entry returns the file not dated back to 2020. The entry has a prefix, then
  // "¶", then the name.
  m.GetFileList(QStringLiteral("*.txt"), 1);
  ASSERT_EQ(m.FileList().size(), 1);
  EXPECT_TRUE(m.FileList().at(0).endsWith(QStringLiteral("¶due con spazi è.txt"))) << m.FileList().at(0).toStdString();

  EXPECT_EQ(m.GetFTPFileSize(QStringLiteral("due con spazi è.txt")), 2);
  // Over WebDAV a missing file gives -1 as its size.
  EXPECT_EQ(m.GetFTPFileSize(QStringLiteral("manca.txt")), -1);
  // The name is matched ignoring case, so UNO.TXT finds uno.txt.
  EXPECT_EQ(m.GetFTPFileDateTime(QStringLiteral("UNO.TXT")), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
  EXPECT_TRUE(m.FtpFileExists(QStringLiteral("sub")));
  EXPECT_FALSE(m.FtpFileExists(QStringLiteral("manca.txt")));
  // A folder part enters that folder first.
  EXPECT_EQ(m.GetFTPFileSize(QStringLiteral("sub\\tre.txt")), 3);
  // The query leaves the current folder in sub as a side effect, which is why the next step goes
  // back with "..".
  EXPECT_EQ(m.WDCurrentDir()->FileName(), "sub");
  m.ChangeDir(QStringLiteral(".."));
  EXPECT_TRUE(m.FtpFileExists(QStringLiteral("sub/tre.txt")));

  // Not available for WEBDAV: code 90 with a fixed message that names the protocol.
  m.GetFileListSubDir(QString());
  EXPECT_EQ(m.ErroreN(), 90);
  EXPECT_EQ(m.ErroreMsg(), "TGestioneFTP.GetFileListSubDir  funzione non ancora implementata per protocollo WEBDAV");
}

TEST_F(MotoreWebDav, UploadModesInTheirOrderOfRequests) {
  const QString locale = Locale("dati.txt", "contenuto");
  struct Caso {
    const char *modo;
    QStringList richieste;
    int codice;
  } casi[] = {
      {"", {"PUT r.txt"}, 0},
      {"REN", {"PUT tmp_r.txt", "MOVE tmp_r.txt"}, 0},
      {"SEM", {"PUT r.txt", "PUT r.DIS"}, 0},
      {"CHK", {"PUT r.txt", "PUT r.CHK"}, 0},
      {"APP", {}, 26},
  };
  // Every mode uploads the same local file to r.txt. The log mark taken just before each upload
  // limits the comparison to that upload's own requests.
  for (const Caso &c : casi) {
    m.SetSincronismoFileUpload(QString::fromUtf8(c.modo));
    const qint64 segno = fServer->SegnoLog();
    TracciaRaccolta traccia;
    m.Upload(locale, QStringLiteral("r.txt"));
    EXPECT_EQ(m.ErroreN(), c.codice) << c.modo;
    EXPECT_EQ(Scritture(segno), c.richieste) << c.modo;
    if (c.codice == 26) {
      EXPECT_EQ(m.ErroreMsg(), "Errore: con il protocollo WEBDAV non è possibile fare un append.");
      // Even the refused append writes the "Upload Append fatto." trace line, exactly once.
      EXPECT_EQ(traccia.conta("Upload Append fatto."), 1);
    }
  }
  // After all modes, r.txt holds the content, the CHK marker holds the same content, and the REN
  // mode's MOVE left no tmp_ file behind.
  EXPECT_EQ(fServer->LeggiFile(fCartella + "/r.txt"), "contenuto");
  EXPECT_EQ(fServer->LeggiFile(fCartella + "/r.CHK"), "contenuto");
  EXPECT_FALSE(fServer->Esiste(fCartella + "/tmp_r.txt"));
  // The listing after uploads into a folder read before: every file, once.
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/altro.txt", "x"));
  // A second engine connects after altro.txt exists. Its upload of a name already in the tree it
  // read must not make that name appear twice.
  TGestioneFTP nuovo;
  Connetti(nuovo, fServer->Url(fCartella));
  nuovo.Upload(locale, QStringLiteral("r.txt"));
  nuovo.GetFileList(QString());
  // Sorted, and each name appears once. r.DIS and r.CHK come from the first engine's SEM and CHK
  // modes.
  EXPECT_EQ(nuovo.FileList(), QStringList({"altro.txt", "r.CHK", "r.DIS", "r.txt"}));
}

TEST_F(MotoreWebDav, DownloadsMarkersAndTheSemaphore) {
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/dati.txt", "dati remoti"));
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/SEM.TXT", "s"));
  m.Disconnect();
  Connetti(m, fServer->Url(fCartella));
  const QString locale = fLocale.filePath("giu.txt");
  // The remote name is matched ignoring case: DATI.txt finds dati.txt.
  m.Download(QStringLiteral("DATI.txt"), locale);
  ASSERT_EQ(m.ErroreN(), 0) << m.ErroreMsg().toStdString();
  EXPECT_EQ(LeggiFile(locale), "dati remoti");

  // Not there: 16, and the existing local file stays.
  TracciaRaccolta traccia;
  // A missing file gives 16 with the "Cloud Storage" text. The done trace is still written once,
  // and the local copy from before is left alone.
  m.Download(QStringLiteral("manca.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 16);
  EXPECT_EQ(m.ErroreMsg(), "Errore durante Download file Cloud Storage.");
  EXPECT_EQ(traccia.conta("Download fatto."), 1);
  EXPECT_EQ(LeggiFile(locale), "dati remoti");

  // Markers: the download leaves one; a second download is refused with 25.
  m.SetManageDoneFiles(tmdfManage);
  // The first managed download creates dati.txt.done next to the file on the server. The second
  // download sees the marker and is refused with 25.
  m.Download(QStringLiteral("dati.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 0) << m.ErroreMsg().toStdString();
  EXPECT_TRUE(fServer->Esiste(fCartella + "/dati.txt.done"));
  m.Download(QStringLiteral("dati.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 25);
  // Turn markers off so the semaphore downloads below are not refused by dati.txt.done.
  m.SetManageDoneFiles(tmdfNotDefined);

  // The semaphore by name, then as a whole address written in capitals.
  m.SetSincronismoFileDownload(QStringLiteral("SEM"));
  // The semaphore name is lower case, but it finds SEM.TXT on the server.
  m.SetNomeFileSemaforoDownload(QStringLiteral("sem.txt"));
  m.Download(QStringLiteral("dati.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 0) << m.ErroreMsg().toStdString();
  m.SetNomeFileSemaforoDownload(QStringLiteral("manca.sem"));
  // A missing semaphore also gives 16, but with the WEBDAV text instead of the "Cloud Storage"
  // text used for a missing data file.
  m.Download(QStringLiteral("dati.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 16);
  EXPECT_EQ(m.ErroreMsg(), "Errore durante Download file WEBDAV.");
  // The same semaphore as a whole address, with the scheme in capitals, is found too.
  m.SetNomeFileSemaforoDownload(fServer->Url(fCartella + "/SEM.TXT").replace("http://", "HTTP://"));
  m.Download(QStringLiteral("dati.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 0) << m.ErroreMsg().toStdString();
  // Removing it: by its address.
  m.EliminaSemaforoDownLoad();
  EXPECT_FALSE(fServer->Esiste(fCartella + "/SEM.TXT"));
  m.SetSincronismoFileDownload(QString());
}

TEST_F(MotoreWebDav, UrlFormAndStreamDownloads) {
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/con spazio.txt", "via indirizzo"));
  const QString base = m.Host();
  const QString locale = fLocale.filePath("u.txt");
  // Everything is put in capitals, then the DAV prefix, the folder and the file name are put back.
  // Only the scheme and host part differ in case, and the name keeps its blank.
  m.Download(fServer->Url(fCartella + "/con spazio.txt").toUpper().replace("/REMOTE.PHP/WEBDAV/", "/remote.php/webdav/").replace(fCartella.toUpper(), fCartella).replace("CON SPAZIO.TXT", "con spazio.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 0) << m.ErroreMsg().toStdString();
  EXPECT_EQ(LeggiFile(locale), "via indirizzo");
  // A download by full address leaves the host and the connected state as they were.
  EXPECT_EQ(m.Host(), base);
  EXPECT_TRUE(m.Connected());
  m.GetFileList(QString()); // the session's tree is still usable
  EXPECT_EQ(m.ErroreN(), 0);

  // A missing file given by address also gives 16, and the earlier local copy stays.
  m.Download(fServer->Url(fCartella + "/manca.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 16);
  EXPECT_EQ(LeggiFile(locale), "via indirizzo");

  // flusso starts as null. Download creates the device and hands it back, and the test deletes it
  // at the end. The casts rely on the device being a QBuffer.
  QIODevice *flusso = nullptr;
  m.Download(QStringLiteral("con spazio.txt"), flusso);
  ASSERT_NE(flusso, nullptr);
  EXPECT_EQ(m.ErroreN(), 0);
  EXPECT_EQ(static_cast<QBuffer *>(flusso)->data(), "via indirizzo");
  m.Download(QStringLiteral("manca.txt"), flusso); // no match: no error, stream unchanged
  EXPECT_EQ(m.ErroreN(), 0);
  EXPECT_EQ(static_cast<QBuffer *>(flusso)->data(), "via indirizzo");
  delete flusso;
}

TEST_F(MotoreWebDav, RenameDeleteMakeDirAndProgressiveNames) {
  const QString locale = Locale("r.txt", "x");
  // report.pdf goes into the test root, and the Rename below moves it from there.
  m.Upload(locale, QStringLiteral("report.pdf"));
  // MakeDir creates both levels and leaves the current folder in b. The ChangeDir(".") after it
  // returns to the root, as "." did in the ChangeDir test.
  m.MakeDir(QStringLiteral("a/b"));
  EXPECT_EQ(m.ErroreN(), 0) << m.ErroreMsg().toStdString();
  EXPECT_TRUE(QFileInfo(fServer->Percorso(fCartella + "/a/b")).isDir());
  EXPECT_EQ(m.WDCurrentDir()->FileName(), "b");
  m.ChangeDir(QStringLiteral("."));

  m.Rename(QStringLiteral("report.pdf"), QStringLiteral("a/b/finale.pdf")); // moved and renamed
  EXPECT_EQ(m.ErroreN(), 0) << m.ErroreMsg().toStdString();
  EXPECT_EQ(fServer->Elenco(fCartella + "/a/b"), QStringList({"finale.pdf"}));
  m.Rename(QStringLiteral("manca.pdf"), QStringLiteral("x.pdf")); // nothing found: no error
  EXPECT_EQ(m.ErroreN(), 0);

  // With numbers 1, 2, 3 and 5 on the server, the next name goes past the highest number, giving 6
  // rather than the gap at 4. The second argument sets the digits. A name with no numbered files
  // starts at 001.
  for (const char *n : {"report_0001.pdf", "report_0002.pdf", "report_0003.pdf", "report_0005.pdf"})
    m.Upload(locale, QString::fromUtf8(n));
  EXPECT_EQ(m.NomeFileProgressivo(QStringLiteral("report.pdf"), 4), "report_0006.pdf");
  EXPECT_EQ(m.NomeFileProgressivo(QStringLiteral("report_0003.pdf"), 4), "report_0006.pdf");
  EXPECT_EQ(m.NomeFileProgressivo(QStringLiteral("altro.pdf"), 3), "altro_001.pdf");

  m.Delete(QStringLiteral("a")); // a folder only: nothing deleted
  EXPECT_EQ(m.ErroreN(), 0);
  EXPECT_TRUE(fServer->Esiste(fCartella + "/a"));
  // Delete matches the name ignoring case.
  m.Delete(QStringLiteral("REPORT_0001.PDF"));
  EXPECT_EQ(m.ErroreN(), 0);
  EXPECT_FALSE(fServer->Esiste(fCartella + "/report_0001.pdf"));
}

TEST_F(MotoreWebDav, CleanUpRemovesOldFilesDownTheTree) {
  // Ten days back. With 5 passed below, files this old go, while nuovo.txt, written now, stays.
  const QDateTime vecchia = QDateTime::currentDateTime().addDays(-10);
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/vecchio.txt", "v"));
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/nuovo.txt", "n"));
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/sub/vecchio2.txt", "v"));
  ASSERT_TRUE(fServer->ImpostaDataFile(fCartella + "/vecchio.txt", vecchia));
  ASSERT_TRUE(fServer->ImpostaDataFile(fCartella + "/sub/vecchio2.txt", vecchia));
  // Reconnect so the engine reads the ages that were set on the server's disk.
  m.Disconnect();
  Connetti(m, fServer->Url(fCartella));
  // true makes the walk go down into sub. Two files are deleted, vecchio.txt and sub/vecchio2.txt,
  // and sub itself stays, now empty.
  EXPECT_EQ(m.DeleteFileObsoleti(QStringLiteral("."), true, 5, 0), 2);
  EXPECT_EQ(fServer->Elenco(fCartella), QStringList({"nuovo.txt", "sub"}));
  EXPECT_EQ(fServer->Elenco(fCartella + "/sub"), QStringList());
  // A start below the current folder, with a leading "/" (still relative over WebDAV).
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/sub/giu/vecchio3.txt", "v", vecchia));
  m.Disconnect();
  Connetti(m, fServer->Url(fCartella));
  // Only vecchio3.txt is old at this point, so the count is 1.
  EXPECT_EQ(m.DeleteFileObsoleti(QStringLiteral("/sub"), true, 5, 0), 1);
  EXPECT_EQ(m.ErroreN(), 0) << m.ErroreMsg().toStdString();
  EXPECT_EQ(fServer->Elenco(fCartella + "/sub/giu"), QStringList());
}

TEST_F(MotoreWebDav, EncryptedUploadAndDownload) {
  m.SetEncryptionPassword(QStringLiteral("chiave"));
  const QString locale = Locale("c.txt", QByteArray(1000, 'c'));
  m.Upload(locale, QStringLiteral("c.txt"));
  EXPECT_EQ(m.ErroreN(), 0);
  // The stored file is longer than the 1000 plain bytes, so what is on the server is not the plain
  // text.
  EXPECT_EQ(fServer->LeggiFile(fCartella + "/c.txt").size(), 16 + 1008);
  const QString giu = fLocale.filePath("giu.txt");
  m.Download(QStringLiteral("c.txt"), giu);
  EXPECT_EQ(m.ErroreN(), 0) << m.ErroreMsg().toStdString();
  EXPECT_EQ(LeggiFile(giu), QByteArray(1000, 'c'));
  // With the wrong password the download gives 15 with "Wrong password", and the earlier local
  // copy is left unchanged.
  m.SetEncryptionPassword(QStringLiteral("sbagliata"));
  m.Download(QStringLiteral("c.txt"), giu);
  EXPECT_EQ(m.ErroreN(), 15);
  EXPECT_EQ(m.ErroreMsg(), "Wrong password");
  EXPECT_EQ(LeggiFile(giu), QByteArray(1000, 'c'));
}

TEST_F(MotoreWebDav, ThroughAnHttpProxyAlsoForHttps) {
  // The proxy settings come from environment variables that last for the test's scope.
  // FILOVANE_TLS_CA_FILE points at the server's CA certificate for the https round.
  VariabileAmbiente server("FILOVANE_OPZIONIPROXY_PROXYSERVER", "127.0.0.1");
  VariabileAmbiente porta("FILOVANE_OPZIONIPROXY_PROXYPORT", QByteArray::number(fServer->PortaProxy()));
  VariabileAmbiente ca("FILOVANE_TLS_CA_FILE", fServer->CertificatoCA().toLocal8Bit());
  ASSERT_TRUE(fServer->ScriviFile(fCartella + "/p.txt", "via proxy"));
  // One plain round and one TLS round, each with a fresh engine and its own log mark, so only that
  // round's proxy lines are searched.
  for (const bool tls : {false, true}) {
    TGestioneFTP p;
    p.SetProxyType(ptHTTP);
    const qint64 segno = fServer->SegnoLog();
    Connetti(p, fServer->Url(fCartella, tls));
    const QString locale = fLocale.filePath(QStringLiteral("p%1.txt").arg(tls));
    p.Download(QStringLiteral("p.txt"), locale);
    EXPECT_EQ(p.ErroreN(), 0) << p.ErroreMsg().toStdString();
    EXPECT_EQ(LeggiFile(locale), "via proxy");
    const QStringList richieste = fServer->RichiesteDa(segno);
    // The proxy's own lines: absolute addresses, or the tunnel.
    if (tls)
      EXPECT_TRUE(richieste.contains(QStringLiteral("CONNECT localhost:%1 200").arg(fServer->PortaTLS())))
          << richieste.join('\n').toStdString();
    else
      EXPECT_TRUE(richieste.contains("GET " + fServer->Url(fCartella + "/p.txt") + " 200"))
          << richieste.join('\n').toStdString();
  }
  // A proxy that answers nothing: the connection fails, with its own text.
  VariabileAmbiente morta("FILOVANE_OPZIONIPROXY_PROXYPORT", "1");
  // Port 1 now replaces the proxy port. Connect fails with 11, and the message names the proxy or
  // the connection.
  TGestioneFTP p;
  p.SetProxyType(ptHTTP);
  p.SetTipoProtocollo(QStringLiteral("WEBDAV"));
  p.SetupConnessione(fServer->Url(fCartella), fServer->Utente(), fServer->Password());
  p.Connect();
  EXPECT_EQ(p.ErroreN(), 11);
  EXPECT_TRUE(p.ErroreMsg().contains("proxy", Qt::CaseInsensitive) || p.ErroreMsg().contains("connect", Qt::CaseInsensitive))
      << p.ErroreMsg().toStdString();
}

TEST(MotoreWebDavArresto, ServerStoppedInTheMiddleOfADownload) {
  // A server of its own, because stopping the shared one would break the other tests.
  ServerWebDav server; // its own: it is stopped here
  FILOVANE_RICHIEDI_SERVER(server);
  // 64 << 20 is 64 MiB, so the download is still running when the first progress call stops the
  // server.
  ASSERT_TRUE(server.ScriviFile("grande.bin", QByteArray(64 << 20, 'g')));
  QTemporaryDir cartella;
  const QString locale = cartella.filePath("grande.bin");
  // An earlier local copy that the failed download must leave untouched.
  ASSERT_TRUE(ScriviFile(locale, "la copia di prima"));
  TGestioneFTP m;
  m.SetTipoProtocollo(QStringLiteral("WEBDAV"));
  m.SetupConnessione(server.Url(), server.Utente(), server.Password());
  m.Connect();
  ASSERT_TRUE(m.Connected());
  bool fermato = false;
  // The server is stopped only on the first progress call with p above zero. fermato keeps it from
  // being stopped twice.
  m.SetFTPProgressEvent([&](const void *, quint32 p, quint32) {
    if (p > 0 && !fermato) {
      fermato = true;
      server.Arresta();
    }
  });
  m.Download(QStringLiteral("grande.bin"), locale);
  EXPECT_TRUE(fermato);
  // The broken download gives 15 with a non-empty message, and the local file keeps the earlier
  // copy.
  EXPECT_EQ(m.ErroreN(), 15);
  EXPECT_FALSE(m.ErroreMsg().isEmpty());
  EXPECT_EQ(LeggiFile(locale), "la copia di prima");
}

} // namespace
