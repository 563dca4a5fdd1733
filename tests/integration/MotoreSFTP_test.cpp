// TGestioneFTP over SFTP against a real OpenSSH sshd on loopback: every
// operation, the order of remote operations of each upload mode as the
// server's own SFTP log saw it, done markers, the download semaphore,
// refusals and their codes, the clean-up of old files, a dropped session,
// host keys (first use, changed, strict), key and keyboard-interactive login.
#include "ZebInternet.h"

#include "AmbienteTest.h"
#include "FileLog.h"
#include "FileTest.h"
#include "Macro.h"
#include "ServerSSH.h"
#include "StampaTest.h"
#include "TracciaTest.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Operation names kept when the server's SFTP log is compared. Solo drops every other kind of
// entry, so each expected list below holds only opens (read or write), renames, removes and
// mkdirs, in the order the server saw them.
const QStringList kScritture{"open", "rename", "posix-rename", "remove", "mkdir"};

// A fresh key pair of `tipo`; its public line.
QByteArray NuovaChiavePubblica(const QString &cartella, const QString &tipo) {
  // The key pair is named after its type, so the ed25519 and rsa passes of ChiaviDelServer write
  // different files in the same folder.
  const QString file = cartella + "/altra-" + tipo;
  // Any pair left under this name is removed first, so ssh-keygen writes a fresh one instead of
  // stopping at an existing file.
  QFile::remove(file);
  QFile::remove(file + ".pub");
  QProcess::execute("ssh-keygen", {"-q", "-t", tipo, "-N", "", "-f", file});
  // The .pub file holds one line, "type key comment". Trimming drops its newline, and callers keep
  // only the first two space-separated fields.
  return LeggiFile(file + ".pub").trimmed();
}

// The server and the local folder dir_ come from the base. Each test works in a remote folder
// named after itself, so the tests sharing the server never see each other's files.
class MotoreSFTP : public ConServerDiSuite<ServerSSH, CartellaTemporanea> {
protected:
  void Prepara() override {
    // The known_hosts path is set before the first Connetti. The connection made here records the
    // server's host key in this test's own file, which ChiaviDelServer then reads back.
    fKnownHosts = dir_.filePath("known_hosts");
    // Held in the fixture so the variable stays set for the whole test, not only for this setup.
    fVariabile = std::make_unique<VariabileAmbiente>("FILOVANE_SSH_KNOWN_HOSTS", fKnownHosts.toLocal8Bit());
    fCartella = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(server->CreaCartella(fCartella));
    fRemota = server->CartellaRadice() + '/' + fCartella;
    // Connect first, then enter the test's folder. The ASSERT stops the test if either step left
    // an error, because every later call assumes this folder is current.
    Connetti(m);
    m.ChangeDir(fRemota);
    ASSERT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  }

  void Connetti(TGestioneFTP &motore, const QString &password = QString()) {
    motore.SetTipoProtocollo(QStringLiteral("SFTP"));
    // An empty password means the server's own one. CredenzialiEChiavi passes a wrong one to make
    // login fail.
    motore.SetupConnessione(server->HostPorta(), server->Utente(), password.isEmpty() ? server->Password() : password);
    // ConnessioneECartelle reads these two values back, as 30 and 10000.
    motore.SetTimeout(30);
    motore.SetConnectTimeout(10000);
    motore.Connect();
  }

  // Writes the local file inside dir_ and returns its path, as used by Upload and FileIdentici.
  QString Locale(const QString &nome, const QByteArray &contenuto) { return CreaFileIn(dir_, nome, contenuto); }
  // The path relative to the server's root, the form the ServerSSH helpers take.
  QString Remoto(const QString &nome) const { return fCartella + '/' + nome; }
  bool ScriviRemoto(const QString &nome, const QByteArray &contenuto, const QDateTime &quando = QDateTime()) {
    return server->ScriviFile(Remoto(nome), contenuto, quando);
  }
  // Operations logged after the mark `segno` (taken with SegnoLog just before the call under
  // test), filtered to kScritture.
  QStringList Scritture(qint64 segno) const { return ServerSSH::Solo(server->OperazioniDa(segno), kScritture); }
  // The log gives absolute paths, so the expected entries read "/<test>/name".
  QString D() const { return '/' + fCartella + '/'; } // the test's folder as the log shows it

  QString fKnownHosts;
  std::unique_ptr<VariabileAmbiente> fVariabile;
  QString fCartella;
  QString fRemota;
  TGestioneFTP m;
};

// ---------------------------------------------------------------- connection and folders

TEST_F(MotoreSFTP, ConnessioneECartelle) {
  EXPECT_TRUE(m.Connected());
  EXPECT_EQ(m.RetrieveCurrentDir(), fRemota);
  EXPECT_EQ(m.Timeout(), 30);
  EXPECT_EQ(m.ConnectTimeout(), 10000);

  TracciaRaccolta traccia;
  m.Connect(); // already connected: nothing, no trace
  EXPECT_FALSE(m.Errore());
  EXPECT_TRUE(traccia.righe().isEmpty());

  ASSERT_TRUE(server->CreaCartella(Remoto("sub")));
  // A trailing backslash is accepted. The current folder that comes back ends in "/sub" without
  // it.
  m.ChangeDir(QStringLiteral("sub\\"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(m.RetrieveCurrentDir(), fRemota + "/sub");
  m.ChangeDir(QStringLiteral(".."));
  EXPECT_EQ(m.RetrieveCurrentDir(), fRemota);

  traccia.svuota();
  // A failed change of folder is traced twice: first with the name as given, then a second attempt
  // with the trailing slash removed. The current folder stays where it was.
  m.ChangeDir(QStringLiteral("manca/"));
  EXPECT_EQ(m.ErroreN(), 18);
  EXPECT_EQ(m.ErroreMsg(), "Unable to open directory: " + fRemota + "/manca\r\nNo such file");
  EXPECT_TRUE(traccia.righe().contains("Tentativo di ChangeDir \"manca/\" su 127.0.0.1:" + QString::number(server->Porta())));
  EXPECT_TRUE(traccia.righe().contains("2. tentativo di ChangeDir \"manca\" su 127.0.0.1:" + QString::number(server->Porta())));
  EXPECT_EQ(m.RetrieveCurrentDir(), fRemota);

  ASSERT_TRUE(ScriviRemoto("file.txt", "x"));
  // A plain file is not a folder. It fails with code 13, not the 18 of a missing name.
  m.ChangeDir(QStringLiteral("file.txt"));
  EXPECT_EQ(m.ErroreN(), 13);
  EXPECT_TRUE(m.ErroreMsg().startsWith("Unable to open directory: " + fRemota + "/file.txt")) << m.ErroreMsg().toStdString();

  traccia.svuota();
  m.Disconnect();
  EXPECT_FALSE(m.Errore());
  EXPECT_FALSE(m.Connected());
  // The trace of a disconnect is exactly these two lines, with the host and port as passed to
  // SetupConnessione.
  EXPECT_EQ(traccia.righe(), (QStringList{"Tentativo di Disconnect da " + server->HostPorta(), "Disconnesso."}));
  m.Disconnect(); // not connected: nothing
  EXPECT_FALSE(m.Errore());
  m.ChangeDir(QStringLiteral("sub"));
  // After the disconnect, folder operations fail with their own code instead of reconnecting.
  EXPECT_EQ(m.ErroreN(), 111);
}

TEST_F(MotoreSFTP, IPv6EPortaPredefinita) {
  // Runs only when the server also listens on the IPv6 loopback. The address is bracketed so the
  // port after the colon can still be split off.
  if (server->Ipv6()) {
    TGestioneFTP v6;
    v6.SetTipoProtocollo(QStringLiteral("SFTP"));
    v6.SetupConnessione("[::1]:" + QString::number(server->Porta()), server->Utente(), server->Password());
    v6.SetTimeout(30);
    v6.Connect();
    EXPECT_TRUE(v6.Connected()) << v6.ErroreMsg().toStdString();
    EXPECT_EQ(v6.RetrieveCurrentDir(), server->CartellaRadice());
  }
  // No port, or a port that reads as 0: 22, where nothing of ours listens.
  for (const char *host : {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:abc"}) {
    TGestioneFTP e;
    e.SetTipoProtocollo(QStringLiteral("SFTP"));
    e.SetupConnessione(QString::fromLatin1(host), server->Utente(), server->Password());
    e.SetConnectTimeout(3000);
    e.Connect();
    if (e.Connected())
      continue; // a machine with its own sshd on 22
    // Only reached when nothing answered. The code and message are those of a failed connect.
    EXPECT_EQ(e.ErroreN(), 11) << host;
    EXPECT_TRUE(e.ErroreMsg().startsWith("Cannot connect to 127.0.0.1: SSH error")) << e.ErroreMsg().toStdString();
  }
}

TEST_F(MotoreSFTP, CredenzialiEChiavi) {
  {
    TGestioneFTP e;
    Connetti(e, QStringLiteral("sbagliata"));
    // A wrong password gives code 11, and the message names the user in quotes.
    EXPECT_EQ(e.ErroreN(), 11);
    EXPECT_TRUE(e.ErroreMsg().startsWith("Authentication failed for user \"" + server->Utente() + "\""))
        << e.ErroreMsg().toStdString();
    EXPECT_FALSE(e.Connected());
  }
  {
    // The key file is tried before the password.
    VariabileAmbiente chiave("FILOVANE_SSH_KEY_FILE", server->FileChiave().toLocal8Bit());
    TGestioneFTP e;
    Connetti(e, QStringLiteral("sbagliata"));
    EXPECT_TRUE(e.Connected()) << e.ErroreMsg().toStdString();
  }
  {
    VariabileAmbiente chiave("FILOVANE_SSH_KEY_FILE", dir_.filePath("manca").toLocal8Bit());
    TGestioneFTP e;
    Connetti(e);
    EXPECT_EQ(e.ErroreN(), 11);
    // A key file that is missing gets the same message as an unreadable one.
    EXPECT_EQ(e.ErroreMsg(), "Cannot read the private key file " + dir_.filePath("manca") + " (wrong passphrase, or not a key)");
  }
}

TEST_F(MotoreSFTP, ChiaviDelServer) {
  const QString host = "[127.0.0.1]:" + QString::number(server->Porta());
  // The first connection (SetUp) recorded the host as OpenSSH does.
  const QByteArray chiave = QString::fromLatin1(server->ChiaveHost()).section(' ', 0, 1).toLatin1();
  EXPECT_EQ(LeggiFile(fKnownHosts).trimmed(), host.toLatin1() + ' ' + chiave);

  TracciaRaccolta traccia;
  {
    TGestioneFTP e;
    Connetti(e);
    EXPECT_TRUE(e.Connected()) << e.ErroreMsg().toStdString();
  }
  // A changed key, or a host known only by another key type: refused, nothing sent.
  for (const QString tipo : {"ed25519", "rsa"}) {
    const QByteArray altra = NuovaChiavePubblica(dir_.path(), tipo);
    ASSERT_TRUE(ScriviFile(fKnownHosts, host.toLatin1() + ' ' + QString::fromLatin1(altra).section(' ', 0, 1).toLatin1() + '\n'));
    // The log mark is taken before connecting. An empty OperazioniDa afterwards shows that the
    // refusal came before any SFTP operation reached the server.
    const qint64 segno = server->SegnoLog();
    TGestioneFTP e;
    Connetti(e);
    EXPECT_EQ(e.ErroreN(), 11) << tipo.toStdString();
    EXPECT_TRUE(e.ErroreMsg().startsWith("Host key verification failed: the key of " + host + " (SHA256:"))
        << e.ErroreMsg().toStdString();
    EXPECT_TRUE(e.ErroreMsg().contains(fKnownHosts));
    EXPECT_FALSE(e.Connected());
    EXPECT_TRUE(server->OperazioniDa(segno).isEmpty());
  }
  // Strict: an unknown host is refused and not recorded.
  ASSERT_TRUE(QFile::remove(fKnownHosts));
  {
    VariabileAmbiente rigoroso("FILOVANE_SSH_STRICT", "1");
    TGestioneFTP e;
    Connetti(e);
    EXPECT_EQ(e.ErroreN(), 11);
    EXPECT_TRUE(e.ErroreMsg().contains("is not in " + fKnownHosts + " and SSH_STRICT refuses unknown hosts"))
        << e.ErroreMsg().toStdString();
    // A strict refusal also must not create the file.
    EXPECT_FALSE(QFile::exists(fKnownHosts));
  }
  // Not strict: recorded on first use, with its fingerprint in the trace.
  traccia.svuota();
  TGestioneFTP e;
  Connetti(e);
  EXPECT_TRUE(e.Connected());
  EXPECT_TRUE(QFile::exists(fKnownHosts));
  bool tracciata = false;
  for (const QString &r : traccia.righe())
    tracciata = tracciata || (r.contains("nuovo host " + host) && r.contains("SHA256:"));
  EXPECT_TRUE(tracciata) << traccia.righe().join('\n').toStdString();
}

TEST(MotoreSFTPTastiera, SoloKeyboardInteractive) {
  // A server of its own, outside the fixture. The test runs a right and a wrong password against
  // it; only the right one connects, and the failure names keyboard-interactive.
  ServerSSH tastiera(true);
  FILOVANE_RICHIEDI_SERVER(tastiera);
  QTemporaryDir cartella;
  // Host keys for this test go to a file inside the temporary folder.
  VariabileAmbiente known("FILOVANE_SSH_KNOWN_HOSTS", cartella.filePath("kh").toLocal8Bit());
  for (const bool giusta : {true, false}) {
    TGestioneFTP e;
    e.SetTipoProtocollo(QStringLiteral("SFTP"));
    e.SetupConnessione(tastiera.HostPorta(), tastiera.Utente(), giusta ? tastiera.Password() : QStringLiteral("no"));
    e.SetTimeout(30);
    e.Connect();
    EXPECT_EQ(e.Connected(), giusta) << e.ErroreMsg().toStdString();
    if (giusta)
      EXPECT_EQ(e.RetrieveCurrentDir(), tastiera.CartellaRadice());
    else
      EXPECT_TRUE(e.ErroreMsg().contains("keyboard-interactive")) << e.ErroreMsg().toStdString();
  }
}

// ---------------------------------------------------------------- listing and queries

TEST_F(MotoreSFTP, ElencoEInterrogazioni) {
  const QDateTime adesso = QDateTime::currentDateTime();
  const struct {
    const char *nome;
    int giorni;
  } files[] = {{"b.txt", 3}, {"a.txt", 1}, {"c.dat", 2}, {"città.txt", 5}, {"a.txt.done", 0}};
  for (const auto &f : files) {
    ASSERT_TRUE(ScriviRemoto(QString::fromUtf8(f.nome), QByteArray(f.giorni + 1, 'x'), adesso.addDays(-f.giorni)));
  }
  // A folder whose name matches *.txt. It is in none of the listings, which shows they return
  // files only.
  ASSERT_TRUE(server->CreaCartella(Remoto("cartella.txt")));

  m.GetFileList(QString());
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(m.FileList(), (QStringList{"a.txt", "a.txt.done", "b.txt", "c.dat", "città.txt"}));
  m.GetFileList(QStringLiteral("*.txt"));
  EXPECT_EQ(m.FileList(), (QStringList{"a.txt", "b.txt", "città.txt"}));
  // With done files managed, a.txt is left out because a.txt.done exists. The marker itself is
  // still listed.
  m.SetManageDoneFiles(tmdfManage);
  m.GetFileList(QString());
  EXPECT_EQ(m.FileList(), (QStringList{"a.txt.done", "b.txt", "c.dat", "città.txt"}));
  m.SetManageDoneFiles(tmdfNotDefined);
  // The newest two, by the server's modification times.
  m.GetFileList(QString(), 2);
  ASSERT_EQ(m.FileList().size(), 2);
  EXPECT_EQ(m.FileList()[0], adesso.addDays(-2).toString("yyyy-MM-dd HH:mm:ss") + QChar(0x00B6) + "c.dat");
  EXPECT_EQ(m.FileList()[1], adesso.addDays(-1).toString("yyyy-MM-dd HH:mm:ss") + QChar(0x00B6) + "a.txt");

  EXPECT_EQ(m.GetFTPFileSize(QStringLiteral("b.txt")), 4);
  EXPECT_EQ(m.GetFTPFileSize(fRemota + "/c.dat"), 3);
  EXPECT_EQ(m.GetFTPFileSize(QStringLiteral("manca.txt")), -1);
  EXPECT_TRUE(m.FtpFileExists(QStringLiteral("città.txt")));
  EXPECT_FALSE(m.FtpFileExists(QStringLiteral("manca.txt")));
  // Over SFTP this query gives an invalid date-time, even for a file that exists.
  EXPECT_FALSE(m.GetFTPFileDateTime(QStringLiteral("b.txt")).isValid());
  // The remote b.txt is four 'x' bytes. "1234" counts as identical and "12345" does not, so this
  // case is decided by size: 4 = 4, then 5 ≠ 4.
  EXPECT_TRUE(m.FileIdentici(Locale("b", "1234"), QStringLiteral("b.txt")));
  EXPECT_FALSE(m.FileIdentici(Locale("b", "12345"), QStringLiteral("b.txt")));

  m.GetFileListSubDir(QString());
  // The subfolder listing is not available over SFTP. It reports code 90 instead of returning
  // something.
  EXPECT_EQ(m.ErroreN(), 90);
  EXPECT_EQ(m.ErroreMsg(), "TGestioneFTP.GetFileListSubDir  funzione non ancora implementata per protocollo SFTP");
}

// ---------------------------------------------------------------- download

TEST_F(MotoreSFTP, Download) {
  // 3 MiB plus 5 bytes of a repeating pattern that is not constant. Any block copied out of place
  // or dropped would change the comparison.
  QByteArray dati(3 * 1024 * 1024 + 5, Qt::Uninitialized);
  for (qsizetype i = 0; i < dati.size(); ++i)
    dati[i] = static_cast<char>((i * 7) % 253);
  ASSERT_TRUE(ScriviRemoto("dati.bin", dati));
  const QDateTime quando = QDateTime::fromSecsSinceEpoch(1700000000);
  // A fixed modification time on the server, to check that it is carried over to the local copy.
  ASSERT_TRUE(server->ImpostaDataFile(Remoto("dati.bin"), quando));

  const QString locale = dir_.filePath("dati.bin");
  m.Download(QStringLiteral("dati.bin"), locale);
  ASSERT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(LeggiFile(locale), dati);
  EXPECT_EQ(QFileInfo(locale).lastModified().toSecsSinceEpoch(), 1700000000);

  // A failed download leaves the existing local file as it was.
  const QString esistente = Locale("esistente.txt", "mio");
  m.Download(QStringLiteral("manca.bin"), esistente);
  EXPECT_EQ(m.ErroreN(), 15);
  EXPECT_TRUE(m.ErroreMsg().startsWith("Unable to open file: " + fRemota + "/manca.bin\r\nNo such file")) << m.ErroreMsg().toStdString();
  EXPECT_EQ(LeggiFile(esistente), "mio");
  // The download writes into a hidden .part file next to the target. None may be left after a
  // failure.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).filter(".part").size(), 0);

  TracciaRaccolta traccia;
  QIODevice *flusso = nullptr;
  m.Download(QStringLiteral("dati.bin"), flusso);
  // The engine hands back a device that the caller owns. It is empty, and the trace says why.
  std::unique_ptr<QIODevice> posseduto(flusso);
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(flusso->size(), 0);
  EXPECT_TRUE(traccia.righe().contains("*** Download su Stream non implementato per SFTP."));
}

TEST_F(MotoreSFTP, MarcatoriDoneESemaforo) {
  ASSERT_TRUE(ScriviRemoto("A.TXT", "dati A"));
  m.SetManageDoneFiles(tmdfManage);
  m.SetSincronismoFileUpload(QStringLiteral("REN"));
  // Done marker and REN upload mode together. The expected writes show the marker being read, then
  // the data, then the marker written under tmp_ and renamed, following the upload mode.
  qint64 segno = server->SegnoLog();
  m.Download(QStringLiteral("A.TXT"), dir_.filePath("primo"));
  ASSERT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(LeggiFile(dir_.filePath("primo")), "dati A");
  EXPECT_EQ(Scritture(segno), (QStringList{"open " + D() + "A.TXT.done READ", "open " + D() + "A.TXT READ",
                                           "open " + D() + "tmp_A.TXT.done WRITE,CREATE,TRUNCATE",
                                           "rename " + D() + "tmp_A.TXT.done " + D() + "A.TXT.done"}));
  m.Download(QStringLiteral("A.TXT"), dir_.filePath("secondo"));
  // The marker now exists, so the second download is refused with code 25. No local file is
  // created.
  EXPECT_EQ(m.ErroreN(), 25);
  EXPECT_EQ(m.ErroreMsg(), "Il file indicato è già stato elaborato. Escluso.");
  EXPECT_FALSE(QFile::exists(dir_.filePath("secondo")));
  m.SetManageDoneFiles(tmdfNotDefined);

  // The semaphore: missing, the data is not asked for; present, semaphore first.
  ASSERT_TRUE(ScriviRemoto("dati.txt", "dati"));
  m.SetSincronismoFileDownload(QStringLiteral("SEM"));
  m.SetNomeFileSemaforoDownload(QStringLiteral("via.sem"));
  const QString locale = Locale("dati.txt", "locale");
  segno = server->SegnoLog();
  // The semaphore is missing. Only the semaphore is opened, the error is 16, and the local file
  // keeps its old contents.
  m.Download(QStringLiteral("dati.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 16);
  EXPECT_TRUE(m.ErroreMsg().startsWith("Unable to open file: " + fRemota + "/via.sem")) << m.ErroreMsg().toStdString();
  EXPECT_EQ(Scritture(segno), QStringList{"open " + D() + "via.sem READ"});
  EXPECT_EQ(LeggiFile(locale), "locale");

  ASSERT_TRUE(ScriviRemoto("via.sem", "ok"));
  segno = server->SegnoLog();
  // With the semaphore present, it is opened before the data file.
  m.Download(QStringLiteral("dati.txt"), locale);
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(Scritture(segno), (QStringList{"open " + D() + "via.sem READ", "open " + D() + "dati.txt READ"}));
  EXPECT_EQ(LeggiFile(locale), "dati");
  segno = server->SegnoLog();
  m.EliminaSemaforoDownLoad();
  // The semaphore is removed only when asked, in a separate call after the download.
  EXPECT_EQ(Scritture(segno), QStringList{"remove " + D() + "via.sem"});
  m.EliminaSemaforoDownLoad(); // already gone: traced only
  EXPECT_FALSE(m.Errore());
}

TEST_F(MotoreSFTP, SessioneInterrottaDuranteIlDownload) {
  // 200 MiB, so the download is still running when the other thread cuts the session.
  ASSERT_TRUE(ScriviRemoto("grande.bin", QByteArray(200 * 1024 * 1024, 'g')));
  const QString locale = Locale("grande.bin", "la copia di prima");
  std::atomic<bool> fatto{false};
  std::thread interruttore([&] {
    // Cut the session once the download is under way.
    for (int i = 0; i < 2000 && !fatto; ++i) {
      // The hidden part file is ".grande.bin.<something>.part". The session is cut only once data
      // has reached it.
      const QStringList parti = QDir(dir_.path()).entryList({".grande.bin.*.part"}, QDir::Files | QDir::Hidden);
      if (!parti.isEmpty() && QFileInfo(dir_.filePath(parti.first())).size() > 0) {
        server->InterrompiSessioni();
        return;
      }
      QThread::msleep(5);
    }
  });
  m.Download(QStringLiteral("grande.bin"), locale);
  fatto = true;
  interruttore.join();
  EXPECT_EQ(m.ErroreN(), 15);
  EXPECT_TRUE(m.ErroreMsg().contains("Connection Closed")) << m.ErroreMsg().toStdString();
  // The interrupted download leaves the previous local file in place and removes its .part.
  EXPECT_EQ(LeggiFile(locale), "la copia di prima");
  EXPECT_TRUE(QDir(dir_.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
  // The next change of folder reports the closed connection with its own code.
  m.ChangeDir(fRemota);
  // The error of a closed session is 40 for the change of folder, while the download itself
  // reported 15.
  EXPECT_EQ(m.ErroreN(), 40);
  EXPECT_TRUE(m.ErroreMsg().contains("Connection Closed")) << m.ErroreMsg().toStdString();
  // A new connection works again.
  m.Disconnect();
  // Disconnect first, so that Connect opens a new session instead of doing nothing as it does when
  // already connected.
  m.Connect();
  EXPECT_TRUE(m.Connected()) << m.ErroreMsg().toStdString();
}

// ---------------------------------------------------------------- upload and changes

TEST_F(MotoreSFTP, OrdineDelleOperazioniPerModo) {
  const QString file = Locale("ORDINI.TXT", "righe dell'ordine\r\n");
  // The open flags the server logs for a write that creates or truncates. APP differs in having no
  // TRUNCATE.
  const QString w = " WRITE,CREATE,TRUNCATE";
  const struct {
    const char *modo;
    QStringList scritture;
  } casi[] = {
      {"", {"open " + D() + "ORDINI.TXT" + w}},
      {"REN", {"open " + D() + "tmp_ORDINI.TXT" + w, "rename " + D() + "tmp_ORDINI.TXT " + D() + "ORDINI.TXT"}},
      {"SEM", {"open " + D() + "ORDINI.TXT" + w, "open " + D() + "ORDINI.DIS" + w}},
      {"CHK", {"open " + D() + "ORDINI.TXT" + w, "open " + D() + "ORDINI.CHK" + w}},
      {"APP", {"open " + D() + "ORDINI.TXT WRITE,CREATE"}},
  };
  for (const auto &c : casi) {
    server->Elenco(fCartella); // the folder is emptied between cases
    // Each remaining entry is removed through its local path, so the next case starts from an
    // empty folder.
    for (const QString &n : server->Elenco(fCartella))
      QFile::remove(server->Percorso(Remoto(n)));
    m.SetSincronismoFileUpload(QString::fromLatin1(c.modo));
    const qint64 segno = server->SegnoLog();
    m.Upload(file, QStringLiteral("ORDINI.TXT"));
    EXPECT_FALSE(m.Errore()) << c.modo << " " << m.ErroreMsg().toStdString();
    EXPECT_EQ(Scritture(segno), c.scritture) << c.modo;
    // In every mode the final contents are the local file's bytes, line ending included.
    EXPECT_EQ(server->LeggiFile(Remoto("ORDINI.TXT")), "righe dell'ordine\r\n") << c.modo;
  }
  // Append adds to what is there; the times of the local file travel.
  m.SetSincronismoFileUpload(QStringLiteral("APP"));
  m.Upload(file, QStringLiteral("ORDINI.TXT"));
  // The second APP upload appends rather than replaces, so the contents appear twice.
  EXPECT_EQ(server->LeggiFile(Remoto("ORDINI.TXT")), "righe dell'ordine\r\nrighe dell'ordine\r\n");
  EXPECT_EQ(QFileInfo(server->Percorso(Remoto("ORDINI.TXT"))).lastModified().toSecsSinceEpoch(),
            QFileInfo(file).lastModified().toSecsSinceEpoch());

  // REN over an existing name: the version-3 rename is refused, the file goes directly.
  m.SetSincronismoFileUpload(QStringLiteral("REN"));
  const qint64 segno = server->SegnoLog();
  m.Upload(file, QStringLiteral("ORDINI.TXT"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  // The copy left under the temporary name is removed before the direct upload.
  EXPECT_EQ(Scritture(segno), (QStringList{"open " + D() + "tmp_ORDINI.TXT" + w,
                                           "rename " + D() + "tmp_ORDINI.TXT " + D() + "ORDINI.TXT",
                                           "open " + D() + "tmp_ORDINI.TXT READ",
                                           "remove " + D() + "tmp_ORDINI.TXT",
                                           "open " + D() + "ORDINI.TXT" + w}));
  EXPECT_FALSE(QFileInfo::exists(server->Percorso(Remoto("tmp_ORDINI.TXT"))));
  EXPECT_EQ(server->LeggiFile(Remoto("ORDINI.TXT")), "righe dell'ordine\r\n");
}

TEST_F(MotoreSFTP, RinominaEliminaCartelleERifiuti) {
  ASSERT_TRUE(ScriviRemoto("a.txt", "a"));
  ASSERT_TRUE(server->CreaCartella(Remoto("altrove")));
  m.Rename(QStringLiteral("a.txt"), QStringLiteral("b.txt"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_TRUE(server->Esiste(Remoto("b.txt")));
  // A new name with "/" is the whole new path.
  m.Rename(QStringLiteral("b.txt"), fRemota + "/altrove/c.txt");
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_TRUE(server->Esiste(Remoto("altrove/c.txt")));
  m.Rename(QStringLiteral("manca.txt"), QStringLiteral("x.txt"));
  EXPECT_EQ(m.ErroreN(), 21);
  // Both paths in the message are absolute, and the server's reason follows after CRLF.
  EXPECT_TRUE(m.ErroreMsg().startsWith("Unable to rename file: " + fRemota + "/manca.txt -> " + fRemota + "/x.txt\r\n"))
      << m.ErroreMsg().toStdString();

  m.Delete(QStringLiteral("manca.txt"));
  EXPECT_EQ(m.ErroreN(), 25);
  EXPECT_EQ(m.ErroreMsg(), "Unable to delete file: " + fRemota + "/manca.txt\r\nNo such file");
  ASSERT_TRUE(ScriviRemoto("d.txt", "d"));
  m.Delete(QStringLiteral("d.txt"));
  EXPECT_FALSE(m.Errore());
  EXPECT_FALSE(server->Esiste(Remoto("d.txt")));

  const qint64 segno = server->SegnoLog();
  // Each level is created in turn. The current folder is left at the deepest one, so the test
  // changes back afterwards.
  m.MakeDir(QStringLiteral("x/y/z"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(m.RetrieveCurrentDir(), fRemota + "/x/y/z");
  EXPECT_EQ(ServerSSH::Solo(server->OperazioniDa(segno), {"mkdir"}),
            (QStringList{"mkdir " + D() + "x", "mkdir " + D() + "x/y", "mkdir " + D() + "x/y/z"}));
  m.ChangeDir(fRemota);

  // A missing local file fails before anything is sent, with code 21.
  m.Upload(dir_.filePath("manca"), QStringLiteral("r.txt"));
  EXPECT_EQ(m.ErroreN(), 21);
  // A local file the server may not write: refused with the server's text.
  ASSERT_TRUE(server->CreaCartella(Remoto("chiusa")));
  // The folder may be read and entered but not written. Creating the file fails with the server's
  // "Permission denied".
  QFile::setPermissions(server->Percorso(Remoto("chiusa")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  m.ChangeDir(QStringLiteral("chiusa"));
  m.Upload(Locale("r.txt", "r"), QStringLiteral("r.txt"));
  EXPECT_EQ(m.ErroreN(), 17);
  EXPECT_TRUE(m.ErroreMsg().startsWith("Unable to open file: " + fRemota + "/chiusa/r.txt\r\nPermission denied"))
      << m.ErroreMsg().toStdString();
  m.SetSincronismoFileUpload(QStringLiteral("SEM"));
  m.Upload(Locale("r.txt", "r"), QStringLiteral("r.txt"));
  // The same refusal in SEM mode is reported as 24, not 17.
  EXPECT_EQ(m.ErroreN(), 24);
}

// ---------------------------------------------------------------- clean-up

QString FileResoconto(const QString &utente) {
  // The report name carries the year-month and the user, so each user gets one file per month.
  const QString nome = QStringLiteral("Brenzio_FileObsoleti-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM")) +
                       QLatin1Char('_') + utente + QStringLiteral(".log");
  QString primaria = GetServerDir(true);
  if (!primaria.isEmpty() && !primaria.endsWith(QLatin1Char('/')))
    primaria += QLatin1Char('/');
  // The main location is the server folder, then the log subfolder, then a folder for the year,
  // then the file name. A relative result is resolved against the current folder.
  primaria += SottocartellaLog(3) + QDate::currentDate().toString(QStringLiteral("yyyy")) + QLatin1Char('/') + nome;
  primaria = QDir::current().absoluteFilePath(primaria);
  const QString ripiego = CartellaProduttore(CSIDL_COMMON_DOCUMENTS, true, false) + SottocartellaLog(3) + nome;
  // The main location is used if it exists, or if the fallback under the common documents does not
  // exist either. Otherwise the fallback is used.
  return QFile::exists(primaria) || !QFile::exists(ripiego) ? primaria : ripiego;
}

TEST_F(MotoreSFTP, PuliziaFileObsoleti) {
  const QDateTime adesso = QDateTime::currentDateTime();
  const struct {
    const char *nome;
    int giorni;
  } files[] = {{"vecchio.txt", 10}, {"nuovo.txt", 1}, {"sotto/vecchio2.txt", 12}, {"sotto/nuovo2.txt", 2}};
  for (const auto &f : files) {
    ASSERT_TRUE(ScriviRemoto(QString::fromLatin1(f.nome), "x", adesso.addDays(-f.giorni)));
  }
  const QString resoconto = FileResoconto(server->Utente());
  // The report's size before the run, so only the lines this run adds are read. QFileInfo gives 0
  // for a file that does not exist yet.
  const qint64 prima = QFileInfo(resoconto).size();
  // The limit is 5 days, applied recursively. vecchio.txt (10 days) and sotto/vecchio2.txt (12)
  // go, 2 in all; the files 1 and 2 days old stay.
  const qint32 n = m.DeleteFileObsoleti(fRemota, true, 5, 0);
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(server->Elenco(fCartella), (QStringList{"nuovo.txt", "sotto"}));
  EXPECT_EQ(server->Elenco(Remoto("sotto")), QStringList{"nuovo2.txt"});

  // The path is worked out again after the run, because the report may only now exist at the main
  // location.
  QFile f(FileResoconto(server->Utente()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  f.seek(std::max<qint64>(prima, 0));
  const QString testo = QString::fromLatin1(f.readAll());
  // The removal line names the file with the folder and its local date-time.
  EXPECT_TRUE(testo.contains("Eliminato \"" + fRemota + "/vecchio.txt\" del ")) << testo.toStdString();
  EXPECT_TRUE(testo.contains("Eliminato \"" + fRemota + "/sotto/vecchio2.txt\" del ")) << testo.toStdString();

  // A folder that cannot be entered: its error stays, nothing removed.
  EXPECT_EQ(m.DeleteFileObsoleti(fRemota + "/manca", true, 5, 0), 0);
  EXPECT_EQ(m.ErroreN(), 13);
}

} // namespace
