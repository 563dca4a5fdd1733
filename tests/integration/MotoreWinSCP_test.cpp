// TGestioneFTP over the WinSCP protocol: every operation runs our stand-in
// client (tests/fixtures/winscp/winscp.com), which does the transfers for real
// against a loopback vsftpd. Checked: codes, messages, what the server's
// protocol log saw in each upload mode, the clean-up with ages set on the
// server's disk, the client's misbehaviours, and that the password reaches
// neither the client's command line nor the trace.
#include "ZebInternet.h"

#include "AmbienteTest.h"
#include "ClienteWinSCP.h"
#include "FileTest.h"
#include "Macro.h"
#include "ServerFTP.h"
#include "StampaTest.h"
#include "TracciaTest.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <thread>

namespace {

// FTP verbs that change the server. The protocol log is filtered to these, so listings and logins
// do not count. SITE catches the CHMOD sent by the permissions switch.
const QStringList kVerbiScrittura{"STOR", "APPE", "RNFR", "RNTO", "DELE", "MKD", "SITE"};

// The FTP server lasts for the whole suite, with the temporary folder dir_. Prepara runs before
// each test.
class MotoreWinSCP : public ConServerFTPDiSuite<CartellaTemporanea> {
protected:
  // Points the engine at the client program through FILOVANE_WINSCP_COMMAND and moves TEMP into
  // dir_. It then creates the test's folder, connects and enters it. Both variables are kept in
  // the fixture, so they hold for the whole test.
  void Prepara() override {
    fComando = std::make_unique<VariabileAmbiente>("FILOVANE_WINSCP_COMMAND", ClienteWinSCPFinto().toLocal8Bit());
    fTemp = std::make_unique<VariabileAmbiente>("TEMP", dir_.filePath("temp").toLocal8Bit());
    // Each test works in a folder of its own below the login folder.
    fCartella = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(server->CreaCartella(fCartella));
    Connetti(m);
    // An absolute path, because a relative cd runs from the login folder.
    m.ChangeDir(QLatin1Char('/') + fCartella);
    ASSERT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  }

  // A null password means the server's own. Any other string, including an empty one, is passed
  // exactly as given.
  void Connetti(TGestioneFTP &motore, const QString &password = QString()) {
    motore.SetTipoProtocollo(QStringLiteral("WINSCP"));
    motore.SetupConnessione(server->HostPorta(), server->Utente(),
                            password.isNull() ? server->Password() : password);
    // The client's first argument becomes "/passive=on", which PasswordMaiSullaRigaDiComando
    // checks.
    motore.SetPassive(true);
    motore.Connect();
  }

  QString Locale(const QString &nome, const QByteArray &contenuto) { return CreaFileIn(dir_, nome, contenuto); }
  // Paths relative to the login folder. For example, Remoto("a.txt") is "<test>/a.txt".
  QString Remoto(const QString &nome) const { return fCartella + QLatin1Char('/') + nome; }
  bool ScriviRemoto(const QString &nome, const QByteArray &contenuto) {
    return server->ScriviFile(Remoto(nome), contenuto);
  }
  // The write verbs since segno, in the order the server received them.
  QStringList Scritture(qint64 segno) const {
    return ServerFTP::SoloVerbi(server->ComandiDa(segno), kVerbiScrittura);
  }
  // The logins of the client since `segno`: one per run.
  qsizetype Sessioni(qint64 segno) const {
    // Each client run logs in once, so counting USER commands counts the runs.
    return ServerFTP::SoloVerbi(server->ComandiDa(segno), {"USER"}).size();
  }
  // Moves the file's time on the server's disk back by giorni days. For example, 3 days is 259,200
  // seconds.
  void Invecchia(const QString &relativo, double giorni) {
    ASSERT_TRUE(server->ImpostaDataFile(
        relativo, QDateTime::currentDateTime().addSecs(-static_cast<qint64>(giorni * 86400))));
  }

  // Each environment override lives as long as the fixture, so it holds for every run the test
  // makes.
  std::unique_ptr<VariabileAmbiente> fComando, fTemp;
  QString fCartella;
  TGestioneFTP m;
};

// ---------------------------------------------------------------- connection and folders

TEST_F(MotoreWinSCP, ConnessioneECartelle) {
  EXPECT_TRUE(m.Connected());
  EXPECT_EQ(m.RetrieveCurrentDir(), "/" + fCartella);
  EXPECT_EQ(m.Host(), server->HostPorta());
  EXPECT_EQ(m.UserName(), server->Utente());

  // Disconnect keeps the mark: every run has its own session.
  m.Disconnect();
  EXPECT_FALSE(m.Errore());
  // Disconnect gives no error and leaves the engine marked connected.
  EXPECT_TRUE(m.Connected());

  // A second Connect does nothing.
  const qint64 segno = server->SegnoLog();
  // A second Connect logs nothing in, so no USER reaches the server.
  m.Connect();
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(Sessioni(segno), 0);

  ASSERT_TRUE(server->CreaCartella(Remoto("sotto")));
  ASSERT_TRUE(ScriviRemoto("sotto/dentro.txt", "x"));
  // A relative "cd" runs from the client's start folder (the login folder):
  // it is not combined with the remembered folder.
  m.ChangeDir("sotto");
  EXPECT_EQ(m.ErroreN(), 15);
  // The same folder, given from the login folder, works.
  m.ChangeDir(fCartella + "/sotto");
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  // The path is kept exactly as given, with no leading slash added.
  EXPECT_EQ(m.RetrieveCurrentDir(), fCartella + "/sotto");
  m.GetFileList("");
  EXPECT_EQ(m.FileList(), QStringList({"dentro.txt"}));

  // The trailing slash is kept too. sotto is a folder, so the listing has no files.
  m.ChangeDir("/" + fCartella + "/");
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(m.RetrieveCurrentDir(), "/" + fCartella + "/");
  m.GetFileList("");
  EXPECT_TRUE(m.FileList().isEmpty()) << m.FileList().join(',').toStdString();
}

TEST_F(MotoreWinSCP, CartellaMancanteConSecondoTentativo) {
  TracciaRaccolta traccia;
  // The first try with the trailing slash fails, and a second try without it fails too. Both
  // attempts give 15.
  m.ChangeDir("/" + fCartella + "/manca/");
  EXPECT_EQ(m.ErroreN(), 15);
  EXPECT_TRUE(m.ErroreMsg().contains("Error changing directory to '/" + fCartella + "/manca'"))
      << m.ErroreMsg().toStdString();
  // The second attempt's two trace lines each appear once.
  EXPECT_EQ(traccia.conta("2. tentativo di ChangeDir \"/" + fCartella + "/manca\""), 1);
  EXPECT_EQ(traccia.conta("2. ChangeDir esito: 15 "), 1);
  // The mark stays and the remembered folder is the last good one.
  EXPECT_TRUE(m.Connected());
  EXPECT_EQ(m.RetrieveCurrentDir(), "/" + fCartella);
}

TEST_F(MotoreWinSCP, PasswordSbagliata) {
  TGestioneFTP altro;
  TracciaRaccolta traccia;
  // The password has "@" and ":" in it, and it must still never appear in the trace.
  Connetti(altro, "sbagliata@:");
  EXPECT_EQ(altro.ErroreN(), 11);
  EXPECT_TRUE(altro.ErroreMsg().startsWith("Connection failed.; ")) << altro.ErroreMsg().toStdString();
  EXPECT_FALSE(altro.Connected());
  // "Connesso." is traced once even though this connect fails.
  EXPECT_EQ(traccia.conta("Connesso."), 1);
  EXPECT_FALSE(traccia.righe().join('\n').contains("sbagliata")) << traccia.righe().join('\n').toStdString();
  // The trace shows the address with "***" in place of the password.
  EXPECT_TRUE(traccia.righe().join('\n').contains("//" + server->Utente() + ":***@"));

  // Not connected: operations are refused before any run.
  altro.GetFileList("");
  // When not connected, 111 is given without running the client.
  EXPECT_EQ(altro.ErroreN(), 111);
}

// ---------------------------------------------------------------- listing and queries

TEST_F(MotoreWinSCP, ElencoEInterrogazioni) {
  ASSERT_TRUE(ScriviRemoto("a.txt", "12345"));
  ASSERT_TRUE(ScriviRemoto("a.txt.done", ""));
  ASSERT_TRUE(ScriviRemoto("b & c.csv", "1"));
  ASSERT_TRUE(server->CreaCartella(Remoto("cartella")));
  // a.txt is three days older than the others, so the one-entry listing picks b & c.csv.
  Invecchia(Remoto("a.txt"), 3);

  m.GetFileList("");
  EXPECT_FALSE(m.Errore());
  // Sorted, with the folder "cartella" left out and the done marker listed.
  EXPECT_EQ(m.FileList(), QStringList({"a.txt", "a.txt.done", "b & c.csv"}));

  // With marker management, a.txt is hidden because a.txt.done exists. The marker itself stays in
  // the list.
  m.SetManageDoneFiles(tmdfManage);
  m.GetFileList("");
  EXPECT_EQ(m.FileList(), QStringList({"a.txt.done", "b & c.csv"}));
  m.SetManageDoneFiles(tmdfNotDefined);

  m.GetFileList("*.csv");
  EXPECT_EQ(m.FileList(), QStringList({"b & c.csv"}));

  // The newest by the listing's own times.
  m.GetFileList("", 1);
  ASSERT_EQ(m.FileList().size(), 1);
  EXPECT_TRUE(m.FileList().first().endsWith(QChar(0x00B6) + QStringLiteral("b & c.csv")))
      << m.FileList().first().toStdString();

  EXPECT_EQ(m.GetFTPFileSize("a.txt"), 5);
  EXPECT_EQ(m.GetFTPFileSize("manca.txt"), 0); // a missing file reads as size 0 here
  EXPECT_TRUE(m.FtpFileExists("b & c.csv"));
  EXPECT_FALSE(m.FtpFileExists("manca.txt"));
  // This protocol gives no date: the QDateTime is invalid.
  EXPECT_FALSE(m.GetFTPFileDateTime("a.txt").isValid());
  // Different bytes of the same length, five, are reported identical. A four-byte file is not.
  EXPECT_TRUE(m.FileIdentici(Locale("cinque", "54321"), "a.txt"));
  EXPECT_FALSE(m.FileIdentici(Locale("quattro", "4321"), "a.txt"));
  // Failed queries leave the driver marked connected.
  EXPECT_TRUE(m.Connected());

  // Not available here: 90, with a message ending in the protocol's name.
  m.GetFileListSubDir("");
  EXPECT_EQ(m.ErroreN(), 90);
  EXPECT_TRUE(m.ErroreMsg().endsWith("protocollo WINSCP"));
}

// ---------------------------------------------------------------- download

TEST_F(MotoreWinSCP, Download) {
  // NUL, CR LF and 0xff come back unchanged, so the transfer does not alter any bytes.
  ASSERT_TRUE(ScriviRemoto("dati.bin", QByteArray("\x00\x01\r\n\xff", 5)));
  const QString locale = dir_.filePath("dati.bin");
  m.Download("dati.bin", locale);
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(LeggiFile(locale), QByteArray("\x00\x01\r\n\xff", 5));

  // A failed run leaves an existing file as it was, and no partial copy.
  const QString esistente = Locale("esistente.txt", "vecchio");
  m.Download("manca.bin", esistente);
  EXPECT_EQ(m.ErroreN(), 15);
  EXPECT_TRUE(m.ErroreMsg().contains("manca.bin")) << m.ErroreMsg().toStdString();
  EXPECT_EQ(LeggiFile(esistente), "vecchio");
  // No file with ".filovane-" in its name, hidden ones included, is left in dir_ after the failed
  // run.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).filter(".filovane-"), QStringList());
  // the failed get leaves the mark as the run set it
  EXPECT_FALSE(m.Connected());
  // The remembered folder is emptied along with the connected mark.
  EXPECT_EQ(m.RetrieveCurrentDir(), "");
}

TEST_F(MotoreWinSCP, DownloadSuStreamNonPrevisto) {
  TracciaRaccolta traccia;
  QIODevice *stream = nullptr;
  // Download creates a device even though stream download is not implemented here. It is returned
  // empty with no error and a trace line, and the unique_ptr owns it.
  m.Download("x", stream);
  std::unique_ptr<QIODevice> proprietario(stream);
  EXPECT_FALSE(m.Errore());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->size(), 0);
  EXPECT_EQ(traccia.conta("*** Download su Stream non implementato per WINSCP."), 1);
}

TEST_F(MotoreWinSCP, MarcatoriDone) {
  ASSERT_TRUE(ScriviRemoto("ORDINI.TXT", "righe"));
  m.SetManageDoneFiles(tmdfManage);
  const QString locale = dir_.filePath("ORDINI.TXT");
  const qint64 segno = server->SegnoLog();
  // With marker management, the only write is the STOR of an empty ORDINI.TXT.done.
  m.Download("ORDINI.TXT", locale);
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(LeggiFile(locale), "righe");
  EXPECT_TRUE(server->Esiste(Remoto("ORDINI.TXT.done")));
  EXPECT_EQ(server->LeggiFile(Remoto("ORDINI.TXT.done")), "");
  EXPECT_EQ(Scritture(segno), QStringList({"STOR /" + fCartella + "/ORDINI.TXT.done"}));

  // The local copy is removed first, so the refusal can be seen to write no file.
  QFile::remove(locale);
  m.Download("ORDINI.TXT", locale);
  EXPECT_EQ(m.ErroreN(), 25);
  EXPECT_FALSE(QFile::exists(locale));

  m.SetManageDoneFiles(tmdfExclude);
  // With markers excluded, asking for the marker itself, in any case, gives 26.
  m.Download("ORDINI.TXT.DONE", locale);
  EXPECT_EQ(m.ErroreN(), 26);
}

TEST_F(MotoreWinSCP, Semaforo) {
  ASSERT_TRUE(ScriviRemoto("dati.txt", "d"));
  m.SetSincronismoFileDownload("SEM");
  m.SetNomeFileSemaforoDownload("pronto.sem");
  const QString locale = dir_.filePath("dati.txt");

  // Without pronto.sem the download gives 16, the message names the semaphore, and no local file
  // is written.
  m.Download("dati.txt", locale);
  EXPECT_EQ(m.ErroreN(), 16);
  EXPECT_TRUE(m.ErroreMsg().contains("pronto.sem")) << m.ErroreMsg().toStdString();
  EXPECT_FALSE(QFile::exists(locale));
  EXPECT_TRUE(m.Connected()); // marked connected again after the semaphore's run

  ASSERT_TRUE(ScriviRemoto("pronto.sem", "s"));
  m.Download("dati.txt", locale);
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(LeggiFile(locale), "d");

  // Removes pronto.sem on the server. The test also removes any pronto.sem left in
  // CartellaProgramma.
  m.EliminaSemaforoDownLoad();
  EXPECT_FALSE(server->Esiste(Remoto("pronto.sem")));
  QFile::remove(CartellaProgramma() + "pronto.sem");
}

// ---------------------------------------------------------------- upload

TEST_F(MotoreWinSCP, OrdineDelleOperazioniPerModo) {
  const QString dir = "/" + fCartella + "/";
  // Each mode with its writes and its number of client runs. SEM needs two runs, and with the "OK"
  // extension the marker is .OK instead of .DIS. REN renames within its single run.
  const struct {
    const char *modo;
    const char *estensione;
    QStringList scritture;
    qsizetype sessioni;
  } casi[] = {
      {"", "", {"STOR " + dir + "ORDINI.TXT"}, 1},
      {"REN",
       "",
       {"STOR " + dir + "tmp_ORDINI.TXT", "RNFR " + dir + "tmp_ORDINI.TXT", "RNTO " + dir + "ORDINI.TXT"},
       1},
      {"SEM", "", {"STOR " + dir + "ORDINI.TXT", "STOR " + dir + "ORDINI.DIS"}, 2},
      {"SEM", "OK", {"STOR " + dir + "ORDINI.TXT", "STOR " + dir + "ORDINI.OK"}, 2},
      {"CHK", "", {"STOR " + dir + "ORDINI.TXT", "STOR " + dir + "ORDINI.CHK"}, 1},
  };
  const QString locale = Locale("ORDINI.TXT", "contenuto");
  for (const auto &c : casi) {
    // Each case starts from an emptied test folder, so the per-file content check sees only this
    // mode's files.
    server->EliminaFileRadice();
    for (const QString &n : server->Elenco(fCartella))
      QFile::remove(server->Percorso(Remoto(n)));
    m.SetSincronismoFileUpload(c.modo);
    m.SetEstensioneFileSem(c.estensione);
    TracciaRaccolta traccia;
    const qint64 segno = server->SegnoLog();
    // The folder part "remota/" does not appear in the writes: both files land in the current
    // folder.
    m.Upload(locale, "remota/ORDINI.TXT");
    EXPECT_FALSE(m.Errore()) << c.modo << " " << m.ErroreMsg().toStdString();
    EXPECT_EQ(Scritture(segno), c.scritture) << c.modo;
    EXPECT_EQ(Sessioni(segno), c.sessioni) << c.modo;
    // Every file left, marker included, holds the uploaded content.
    for (const QString &n : server->Elenco(fCartella))
      EXPECT_EQ(server->LeggiFile(Remoto(n)), "contenuto") << c.modo << " " << n.toStdString();
    if (QByteArray(c.modo) == "REN") {
      EXPECT_EQ(
          traccia.conta("In questo caso il rename l'ho già fatto prima, per fare una sola connessione."), 1);
    }
  }
}

TEST_F(MotoreWinSCP, UploadAppendSwitchesEErrori) {
  const QString locale = Locale("a.txt", "abc");
  const QString dir = "/" + fCartella + "/";

  // APP is refused before any run: 26 and no login.
  m.SetSincronismoFileUpload("APP");
  qint64 segno = server->SegnoLog();
  m.Upload(locale, "a.txt");
  EXPECT_EQ(m.ErroreN(), 26);
  EXPECT_EQ(m.ErroreMsg(), "Errore: con il programma WinSCP non è possibile fare un append.");
  EXPECT_EQ(Sessioni(segno), 0);

  m.SetSincronismoFileUpload("");
  // A missing local file never reaches the client.
  segno = server->SegnoLog();
  // A missing local file gives 21, again with no login.
  m.Upload(dir_.filePath("manca"), "x");
  EXPECT_EQ(m.ErroreN(), 21);
  EXPECT_EQ(Sessioni(segno), 0);

  // The switch produces a SITE CHMOD right after the STOR, and the file has mode 0640 on disk.
  m.SetCommandPutSwitches("-permissions=640");
  segno = server->SegnoLog();
  m.Upload(locale, "a.txt");
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(Scritture(segno), QStringList({"STOR " + dir + "a.txt", "SITE CHMOD 640 " + dir + "a.txt"}));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(server->Percorso(Remoto("a.txt"))).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  m.SetCommandPutSwitches("");

  // A folder in the way: the put is refused; the mark follows the run.
  ASSERT_TRUE(server->CreaCartella(Remoto("occupato")));
  // Uploading onto a folder gives 23 and drops the connected mark. After that, GetFileList gives
  // 111 until Connetti runs again.
  m.Upload(locale, "occupato");
  EXPECT_EQ(m.ErroreN(), 23);
  EXPECT_TRUE(m.ErroreMsg().contains("occupato")) << m.ErroreMsg().toStdString();
  EXPECT_FALSE(m.Connected());
  m.GetFileList("");
  EXPECT_EQ(m.ErroreN(), 111);
  Connetti(m);
  ASSERT_TRUE(m.Connected());

  // REN: both runs fail, the plain upload's failure is what remains.
  m.SetSincronismoFileUpload("REN");
  // Both names are taken by folders, so the REN upload fails and the plain upload's 23 is what is
  // reported.
  ASSERT_TRUE(server->CreaCartella(Remoto("tmp_occupato")));
  // Connetti does not enter the test folder, so the current folder is set again before the upload.
  m.ChangeDir(dir);
  m.Upload(locale, "occupato");
  EXPECT_EQ(m.ErroreN(), 23);
}

// ---------------------------------------------------------------- rename, delete, folders

TEST_F(MotoreWinSCP, RinominaEliminaCartelle) {
  ASSERT_TRUE(ScriviRemoto("a.txt", "a"));
  m.Rename("a.txt", "b.txt");
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_TRUE(server->Esiste(Remoto("b.txt")));
  // A missing source gives 13, and the engine stays connected.
  m.Rename("manca.txt", "c.txt");
  EXPECT_EQ(m.ErroreN(), 13);
  EXPECT_TRUE(m.Connected());

  m.Delete("b.txt");
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_FALSE(server->Esiste(Remoto("b.txt")));
  // Deleting the same file again gives 25 with the server's text, and the engine stays connected.
  m.Delete("b.txt");
  EXPECT_EQ(m.ErroreN(), 25);
  EXPECT_TRUE(m.ErroreMsg().contains("Error deleting file")) << m.ErroreMsg().toStdString();
  EXPECT_TRUE(m.Connected());

  // All three levels are created, and the current folder becomes the last one.
  m.MakeDir("uno/due/tre");
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_TRUE(QFileInfo(server->Percorso(Remoto("uno/due/tre"))).isDir());
  EXPECT_EQ(m.RetrieveCurrentDir(), "/" + fCartella + "/uno/due/tre");

  // An existing folder: one change of folder, nothing made.
  const qint64 segno = server->SegnoLog();
  // The folder exists, so there is one run for the change of folder and no MKD.
  m.MakeDir("/" + fCartella + "/uno");
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(Sessioni(segno), 1);
  EXPECT_TRUE(Scritture(segno).isEmpty());
}

// ---------------------------------------------------------------- clean-up

TEST_F(MotoreWinSCP, PuliziaFileObsoleti) {
  ASSERT_TRUE(ScriviRemoto("vecchio.txt", "v"));
  ASSERT_TRUE(ScriviRemoto("recente.txt", "r"));
  ASSERT_TRUE(ScriviRemoto("sotto/vecchio2.txt", "v"));
  ASSERT_TRUE(ScriviRemoto("bloccata/vecchio3.txt", "v"));
  ASSERT_TRUE(ScriviRemoto("bloccata/vecchio4.txt", "v"));
  Invecchia(Remoto("vecchio.txt"), 10);
  Invecchia(Remoto("recente.txt"), 1);
  Invecchia(Remoto("sotto/vecchio2.txt"), 10);
  Invecchia(Remoto("bloccata/vecchio3.txt"), 10);
  Invecchia(Remoto("bloccata/vecchio4.txt"), 10);
  // The server may not remove files in this folder: refused one by one.
  ASSERT_TRUE(QFile::setPermissions(server->Percorso(Remoto("bloccata")),
                                    QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::ExeOther));

  TracciaRaccolta traccia;
  const qint64 segno = server->SegnoLog();
  // Two files go: vecchio.txt and sotto/vecchio2.txt. recente.txt, one day old, stays, and so do
  // the two files the server refuses.
  const qint32 n = m.DeleteFileObsoleti("/" + fCartella, true, 5, 0);
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(server->Esiste(Remoto("vecchio.txt")));
  EXPECT_TRUE(server->Esiste(Remoto("recente.txt")));
  EXPECT_FALSE(server->Esiste(Remoto("sotto/vecchio2.txt")));
  EXPECT_TRUE(server->Esiste(Remoto("bloccata/vecchio3.txt")));
  EXPECT_TRUE(server->Esiste(Remoto("bloccata/vecchio4.txt")));
  // Both refusals were tried: the walk goes on after the first.
  const QStringList dele = ServerFTP::SoloVerbi(server->ComandiDa(segno), {"DELE"});
  // Four DELE commands: the two that worked plus both refused ones in bloccata.
  EXPECT_EQ(dele.size(), 4) << dele.join(',').toStdString();
  EXPECT_TRUE(m.Connected());
  // Gives the owner write access to bloccata again.
  QFile::setPermissions(server->Percorso(Remoto("bloccata")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // A missing start folder gives 15.
  m.DeleteFileObsoleti("/" + fCartella + "/manca", false, 5, 0);
  EXPECT_EQ(m.ErroreN(), 15);
}

// ---------------------------------------------------------------- the client's misbehaviour

TEST_F(MotoreWinSCP, ClienteCheSiBloccaCadeOTronca) {
  ASSERT_TRUE(ScriviRemoto("a.txt", "a"));
  {
    // FILOVANE_WINSCP_FINTO selects how the client behaves. With "crash" there is no log, so the
    // connect gives 11 with the fixed text.
    VariabileAmbiente modo("FILOVANE_WINSCP_FINTO", QByteArray("crash"));
    TGestioneFTP altro;
    Connetti(altro);
    EXPECT_EQ(altro.ErroreN(), 11);
    EXPECT_EQ(altro.ErroreMsg(), "Nessun log. Mancata connessione.");
  }
  {
    VariabileAmbiente modo("FILOVANE_WINSCP_FINTO", QByteArray("stall"));
    // With "stall" and a timeout of 1, the connect gives up with the same 11 in well under ten
    // seconds.
    VariabileAmbiente limite("FILOVANE_WINSCP_TIMEOUT", QByteArray("1"));
    QElapsedTimer t;
    t.start();
    TGestioneFTP altro;
    Connetti(altro);
    EXPECT_EQ(altro.ErroreN(), 11);
    EXPECT_EQ(altro.ErroreMsg(), "Nessun log. Mancata connessione.");
    EXPECT_LT(t.elapsed(), 10000);
  }
  {
    // A log cut short is no success: the listing fails, the clean-up reports it.
    VariabileAmbiente modo("FILOVANE_WINSCP_FINTO", QByteArray("truncate"));
    TracciaRaccolta traccia;
    // The truncated log gives an empty listing and the trace line below. The clean-up then deletes
    // nothing, even though a.txt is ten days old.
    m.GetFileList("");
    EXPECT_TRUE(m.FileList().isEmpty());
    EXPECT_EQ(traccia.conta("** A.\"\"  Nessun log. Mancata connessione."), 1);
    Invecchia(Remoto("a.txt"), 10);
    EXPECT_EQ(m.DeleteFileObsoleti("/" + fCartella, false, 5, 0), 0);
    EXPECT_TRUE(server->Esiste(Remoto("a.txt")));
  }
}

// ---------------------------------------------------------------- the password

TEST_F(MotoreWinSCP, PasswordMaiSullaRigaDiComando) {
  const QString registro = dir_.filePath("registro.jsonl");
  const QString via = dir_.filePath("via");
  // The run is held until the file `via` is written. This keeps the client alive long enough to
  // read its command line.
  VariabileAmbiente modo("FILOVANE_WINSCP_FINTO", ("wait:" + via).toLocal8Bit());
  VariabileAmbiente reg("FILOVANE_WINSCP_FINTO_REGISTRO", registro.toLocal8Bit());
  TracciaRaccolta traccia;

  TGestioneFTP altro;
  // Connect runs in a thread because the client blocks until `via` is written.
  std::thread esecuzione([&] { Connetti(altro); });
  QByteArray riga;
  // Polls the register up to 500 times at 20 ms, about ten seconds, for the client's first line.
  for (int i = 0; i < 500 && riga.isEmpty(); ++i) {
    riga = LeggiFile(registro).trimmed();
    if (riga.isEmpty())
      QThread::msleep(20);
  }
  const QJsonObject dati = QJsonDocument::fromJson(riga).object();
  const qint64 pid = dati.value("pid").toInteger();
  // The running process's arguments are read before it is released by writing `via`.
  const QByteArray cmdline = LeggiFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
  ScriviFile(via, "");
  esecuzione.join();

  // These checks come after the join, so the thread is always joined even if the register stayed
  // empty.
  ASSERT_GT(pid, 0) << riga.toStdString();
  ASSERT_FALSE(cmdline.isEmpty());
  const QByteArray password = server->Password().toUtf8();
  EXPECT_FALSE(cmdline.contains(password)) << cmdline.toStdString();
  EXPECT_TRUE(cmdline.contains("/script=")) << cmdline.toStdString();
  EXPECT_TRUE(cmdline.contains("/xmllog=")) << cmdline.toStdString();
  // The first argument follows Passive, the script and its folder are private to the owner, and
  // the client runs in CartellaProgramma.
  EXPECT_EQ(dati.value("argv").toArray().first().toString(), "/passive=on"); // the engine's Passive
  EXPECT_EQ(dati.value("script_mode").toString(), "0o600");
  EXPECT_EQ(dati.value("folder_mode").toString(), "0o700");
  EXPECT_EQ(QDir(dati.value("cwd").toString()), QDir(CartellaProgramma()));
  EXPECT_TRUE(altro.Connected()) << altro.ErroreMsg().toStdString();

  const QString tutto = traccia.righe().join('\n');
  EXPECT_FALSE(tutto.contains(QString::fromUtf8(password)));
  // The trace also shows the user and host with "***" in place of the password.
  EXPECT_TRUE(tutto.contains("//" + server->Utente() + ":***@" + server->HostPorta()));
}

} // namespace
