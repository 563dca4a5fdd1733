// The FTP client against real vsftpd servers on loopback: plain FTP and
// implicit FTPS.
#include "ClientFTP.h"
#include "ServerFTP.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Fills n bytes from a generator seeded with seme, so the same seed gives the same bytes on every
// run; the tests compare what comes back against this value or against the server's copy.
QByteArray Casuale(qsizetype n, quint32 seme) {
  QByteArray b(n, Qt::Uninitialized);
  QRandomGenerator g(seme);
  for (qsizetype i = 0; i < n; ++i)
    b[i] = static_cast<char>(g.bounded(256));
  return b;
}

// Gives each parameter instance a readable suffix, so test output reads
// Server/ClientFTPTest.<test>/FTP or .../FTPS instead of a bare index.
QString Nome(ServerFTP::Modo m) {
  return m == ServerFTP::Modo::FTP ? QStringLiteral("FTP") : QStringLiteral("FTPS");
}

// Runs every TEST_P below once per server mode. The server object is shared by all tests of a
// mode, so each test works in a folder of its own instead of clearing the server.
class ClientFTPTest : public ::testing::TestWithParam<ServerFTP::Modo> {
protected:
  // The shared servers outlive single tests; they are stopped once, after the last test of the
  // suite has run.
  static void TearDownTestSuite() { ServerFTP::FermaCondivisi(); }

  void SetUp() override {
    // Condiviso hands back a server kept across tests; the fixture is rebuilt for each test, so
    // only a pointer to it is stored.
    server = &ServerFTP::Condiviso(GetParam());
    FILOVANE_RICHIEDI_SERVER(*server);
    // Each test works in a folder of its own below the server's root.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // For a parameterized test gtest's name carries a '/' and the instance index, which would
    // otherwise create a subfolder: "RenameDeleteAndMakeDir/1" becomes the folder
    // "RenameDeleteAndMakeDir_1".
    cartella = QString::fromLatin1(info->name()).replace('/', '_');
    ASSERT_TRUE(server->CreaCartella(cartella));
    // The CA file variable is process-wide and decides which certificate the client trusts. It is
    // set for FTPS and removed for FTP so that a value left by an earlier test cannot carry over.
    if (server->ModoServer() == ServerFTP::Modo::FTPS)
      qputenv("FILOVANE_TLS_CA_FILE", server->CertificatoCA().toLocal8Bit());
    else
      qunsetenv("FILOVANE_TLS_CA_FILE");
    // Every test starts from passive mode and binary type; tests that change these change only
    // this fixture's client.
    client.Host = server->Host();
    client.Port = server->Porta();
    client.Username = server->Utente();
    client.Password = server->Password();
    client.Passive = true;
    client.TransferType = TipoTrasferimentoFTP::Binario;
    // The TLS mode must be chosen before Connect: the certificate test further down shows it
    // throws on a live session.
    client.ImpostaTLSImplicito(server->ModoServer() == ServerFTP::Modo::FTPS);
  }

  // Clears the CA setting so the standalone tests after this suite start without one.
  void TearDown() override { qunsetenv("FILOVANE_TLS_CA_FILE"); }

  // Connects and enters the test's folder.
  void Entra() {
    // Connect leaves the client at the server root "/", so the relative folder name leads to
    // /<cartella>.
    client.Connect();
    client.ChangeDir(cartella);
  }

  // A path relative to the server root, for the server-side helpers; the client, already inside
  // the folder, uses the bare name.
  QString Su(const QString &nome) const { return cartella + '/' + nome; }

  ServerFTP *server = nullptr;
  QString cartella;
  // The name given here is what Name() returns, as the first test checks.
  TClientFTP client{QStringLiteral("serverFTP_tmp_test")};
  // Local scratch folder for files to upload and for download destinations; it is removed together
  // with the fixture.
  QTemporaryDir locale;
};

// Relative, parent ("..") and absolute folder changes must each show up in the path the server
// reports.
TEST_P(ClientFTPTest, LoginAndFoldersKeepTheServersCurrentFolder) {
  ASSERT_TRUE(server->CreaCartella(Su("a/b")));
  client.Connect();
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.RetrieveCurrentDir(), "/");
  client.ChangeDir(cartella);
  client.ChangeDir("a/b");
  EXPECT_EQ(client.RetrieveCurrentDir(), "/" + cartella + "/a/b");
  client.ChangeDir("..");
  EXPECT_EQ(client.RetrieveCurrentDir(), "/" + cartella + "/a");
  client.ChangeDir("/" + cartella);
  EXPECT_EQ(client.RetrieveCurrentDir(), "/" + cartella);
  EXPECT_EQ(client.Name(), "serverFTP_tmp_test");
  // The mark is taken right before Disconnect, so the log slice holds only what Disconnect sent: a
  // single QUIT.
  const qint64 segno = server->SegnoLog();
  client.Disconnect();
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(server->ComandiDa(segno), QStringList{"QUIT"});
  // After an explicit Disconnect a query throws instead of opening a new session, unlike the
  // dropped sessions in a later test.
  EXPECT_THROW(client.RetrieveCurrentDir(), ErroreFTP);
}

TEST_P(ClientFTPTest, RefusedCommandsKeepTheSessionAndTheFolder) {
  ASSERT_TRUE(server->ScriviFile(Su("c.txt"), "c"));
  Entra();
  const qint64 segno = server->SegnoLog();
  // Runs one operation that must be refused. The error carries the reply code as a number, and the
  // server's reply text starting with that code, e.g. 550 and "550 ...".
  const auto rifiutato = [](auto &&operazione, int codice) {
    try {
      operazione();
      ADD_FAILURE() << "no error";
    } catch (const ErroreFTP &e) {
      EXPECT_EQ(e.RispostaServer(), codice) << e.Testo().toStdString();
      EXPECT_TRUE(e.Testo().startsWith(QString::number(codice))) << e.Testo().toStdString();
    }
  };
  rifiutato([&] { client.ChangeDir("missing"); }, 550);
  rifiutato([&] { client.Delete("missing.txt"); }, 550);
  rifiutato([&] { client.Rename("missing.txt", "x.txt"); }, 550);
  // MKD on a name already taken by a file is refused with the same 550 as the missing names above.
  rifiutato([&] { client.MakeDir("c.txt"); }, 550);
  QBuffer b;
  b.open(QIODevice::WriteOnly);
  rifiutato([&] { client.Get("missing.txt", b); }, 550);
  // Even the failed CWD left the client in the test folder.
  EXPECT_EQ(client.RetrieveCurrentDir(), "/" + cartella);
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.Size("c.txt"), 1);
  // One login for the whole test: the refusals did not cost the session.
  EXPECT_TRUE(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"USER", "PASS"}).isEmpty())
      << server->ComandiDa(segno).join(" | ").toStdString();
}

TEST_P(ClientFTPTest, NameListAndDetailedList) {
  // A date more than six months back, in UTC, so the server lists it in its short day-and-year
  // form.
  const QDateTime vecchia(QDate(2024, 3, 5), QTime(10, 20), QTimeZone::utc());
  ASSERT_TRUE(server->ScriviFile(Su("a.txt"), "0123456789"));
  ASSERT_TRUE(server->ScriviFile(Su("con spazi.txt"), "xy"));
  ASSERT_TRUE(server->CreaCartella(Su("dentro")));
  ASSERT_TRUE(server->ImpostaDataFile(Su("a.txt"), vecchia));
  Entra();

  // The plain listing returns bare names in the server's order, sorted here before comparing.
  QStringList nomi = client.List();
  nomi.sort();
  EXPECT_EQ(nomi, QStringList({"a.txt", "con spazi.txt", "dentro"}));

  const QList<VoceElencoFTP> voci = client.ListDettagliato();
  ASSERT_EQ(voci.size(), 3);
  // Entries are indexed by name because the server chooses the order of the detailed listing.
  std::map<QString, VoceElencoFTP> perNome;
  for (const auto &v : voci)
    perNome[v.Nome] = v;
  ASSERT_EQ(perNome.count("a.txt"), 1u);
  ASSERT_EQ(perNome.count("con spazi.txt"), 1u);
  ASSERT_EQ(perNome.count("dentro"), 1u);
  EXPECT_EQ(perNome["a.txt"].TipoVoce, VoceElencoFTP::Tipo::File);
  EXPECT_EQ(perNome["a.txt"].Dimensione, 10);
  // Older than six months: the server lists the day and the year only (in UTC).
  EXPECT_EQ(perNome["a.txt"].DataModifica.date(), QDate(2024, 3, 5));
  EXPECT_EQ(perNome["con spazi.txt"].Dimensione, 2);
  EXPECT_EQ(perNome["dentro"].TipoVoce, VoceElencoFTP::Tipo::Cartella);
}

TEST_P(ClientFTPTest, SizeAndModificationTime) {
  const QDateTime quando(QDate(2025, 7, 1), QTime(8, 9, 10), QTimeZone::utc());
  // The third argument sets the file's modification time on the server, which FileDate must
  // return.
  ASSERT_TRUE(server->ScriviFile(Su("s.bin"), Casuale(12345, 1), quando));
  Entra();
  client.TransferType = TipoTrasferimentoFTP::ASCII; // sizes are bytes whatever the type
  EXPECT_EQ(client.Size("s.bin"), 12345);
  // A missing file gives -1 rather than an error; FileDate likewise gives an invalid date below.
  EXPECT_EQ(client.Size("missing.bin"), -1);
  const QDateTime data = client.FileDate("s.bin");
  ASSERT_TRUE(data.isValid());
  // The instant matches to the second, while the value comes back in local time rather than in
  // UTC.
  EXPECT_EQ(data.toSecsSinceEpoch(), quando.toSecsSinceEpoch());
  EXPECT_EQ(data.timeSpec(), Qt::LocalTime);
  EXPECT_FALSE(client.FileDate("missing.bin").isValid());
  // A name relative to the current folder with a folder part.
  ASSERT_TRUE(server->ScriviFile(Su("sotto/t.bin"), "abc"));
  // A path with a folder part is resolved from the current folder, not from the root.
  EXPECT_EQ(client.Size("sotto/t.bin"), 3);
}

TEST_P(ClientFTPTest, TransfersOfFilesAndDevicesWithWorkNotifications) {
  // 3 MiB plus 17 bytes, so the size is not a round multiple and the last block of data is a
  // partial one.
  const QByteArray contenuto = Casuale(3 * 1024 * 1024 + 17, 2);
  const QString sorgente = locale.filePath("sorgente.bin");
  {
    QFile f(sorgente);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(contenuto), contenuto.size());
  }
  Entra();

  // Filled by the three work callbacks: begin and end counts, the announced total, the last
  // position, and whether positions never went backwards.
  struct Notifiche {
    int inizi = 0, fini = 0;
    qint64 totale = -1, ultima = -1;
    bool crescente = true;
  } n;
  // Each begin resets the last position to 0, so the ordering check looks at one transfer only.
  client.OnWorkBegin = [&](TClientFTP &, qint64 totale) { ++n.inizi, n.totale = totale, n.ultima = 0; };
  client.OnWork = [&](TClientFTP &, qint64 pos) {
    n.crescente = n.crescente && pos >= n.ultima;
    n.ultima = pos;
  };
  client.OnWorkEnd = [&](TClientFTP &) { ++n.fini; };

  // false overwrites; the append case further down passes true.
  client.Put(sorgente, "su.bin", false);
  EXPECT_EQ(server->LeggiFile(Su("su.bin")), contenuto);
  EXPECT_EQ(n.inizi, 1);
  EXPECT_EQ(n.fini, 1);
  EXPECT_EQ(n.totale, contenuto.size());
  EXPECT_EQ(n.ultima, contenuto.size());
  EXPECT_TRUE(n.crescente);

  // Back to the initial values (totals -1, crescente true) before the download.
  n = {};
  const QString scaricato = locale.filePath("giu.bin");
  client.Get("su.bin", scaricato);
  QFile g(scaricato);
  ASSERT_TRUE(g.open(QIODevice::ReadOnly));
  EXPECT_EQ(g.readAll(), contenuto);
  EXPECT_EQ(n.inizi, 1);
  EXPECT_EQ(n.fini, 1);
  EXPECT_EQ(n.totale, contenuto.size());
  EXPECT_EQ(n.ultima, contenuto.size());

  // A device as source and destination; append adds to the end.
  QBuffer in;
  // The data is set before open, so reading starts at position 0 and the whole content is sent.
  in.setData("prima parte\n");
  in.open(QIODevice::ReadOnly);
  client.Put(in, "app.txt", false);
  QBuffer in2;
  in2.setData("seconda parte\n");
  in2.open(QIODevice::ReadOnly);
  // Append sends the second buffer after the first, as the joined content checked on the next line
  // shows.
  client.Put(in2, "app.txt", true);
  EXPECT_EQ(server->LeggiFile(Su("app.txt")), "prima parte\nseconda parte\n");
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  out.write("gia' qui:"); // the device is written from its position on
  client.Get("app.txt", out);
  EXPECT_EQ(out.data(), "gia' qui:prima parte\nseconda parte\n");

  // An empty file still announces its (empty) transfer.
  n = {};
  // A zero-byte file on the server, to check that a transfer with no data still notifies begin and
  // end.
  ASSERT_TRUE(server->ScriviFile(Su("vuoto.txt"), QByteArray()));
  QBuffer vuoto;
  vuoto.open(QIODevice::WriteOnly);
  client.Get("vuoto.txt", vuoto);
  EXPECT_TRUE(vuoto.data().isEmpty());
  EXPECT_EQ(n.inizi, 1);
  EXPECT_EQ(n.fini, 1);

  // Uploads land in the server's current folder.
  EXPECT_TRUE(server->Esiste(Su("su.bin")));
  // The bare name at the server root must not exist: the upload did not go there.
  EXPECT_FALSE(server->Esiste("su.bin"));
}

TEST_P(ClientFTPTest, LocalFailuresAndHandlerErrorsEndTheTransferNotTheSession) {
  ASSERT_TRUE(server->ScriviFile(Su("grande.bin"), Casuale(2 * 1024 * 1024, 3)));
  Entra();
  qint64 segno = server->SegnoLog();
  // A missing local source fails before anything is sent, as the log check below confirms.
  EXPECT_THROW(client.Put(locale.filePath("manca.bin"), "x.bin", false), ErroreFTP);
  // The local folder "manca" does not exist, so the destination cannot be created; this also fails
  // before any RETR.
  EXPECT_THROW(client.Get("grande.bin", locale.filePath("manca/dentro.bin")), ErroreFTP);
  // Nothing reached the server for those.
  EXPECT_TRUE(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"STOR", "RETR"}).isEmpty());

  // A destination that refuses to be written.
  QBuffer soloLettura;
  // A buffer opened read-only refuses writes, so the download must fail with an error that names
  // the local side.
  soloLettura.open(QIODevice::ReadOnly);
  try {
    client.Get("grande.bin", soloLettura);
    ADD_FAILURE() << "wrote into a read-only device";
  } catch (const ErroreFTP &e) {
    EXPECT_TRUE(e.Testo().contains("local")) << e.Testo().toStdString();
  }

  // A file that fills up: the error shows whether it comes while the data
  // arrives (a large file) or at the last write (a small one).
  ASSERT_TRUE(server->ScriviFile(Su("piccolo.bin"), "pochi byte"));
  // The large file fails during reception, the small one at its final write; both must report a
  // local error.
  for (const char *nome : {"grande.bin", "piccolo.bin"}) {
    SCOPED_TRACE(nome);
    // /dev/full opens for writing, but every write to it fails with "no space left on device".
    QFile pieno(QStringLiteral("/dev/full"));
    ASSERT_TRUE(pieno.open(QIODevice::WriteOnly));
    try {
      client.Get(QString::fromLatin1(nome), pieno);
      ADD_FAILURE() << "a full device took the download";
    } catch (const ErroreFTP &e) {
      EXPECT_TRUE(e.Testo().contains("local")) << e.Testo().toStdString();
    }
  }

  // An error of the caller's progress handler ends the transfer and reaches
  // the caller as it was; the end notification still comes.
  int fini = 0;
  // Throws at the first notification with a nonzero position, i.e. once data has arrived; the
  // exception is not an ErroreFTP, and EXPECT_THROW checks that it reaches the caller unchanged.
  client.OnWork = [](TClientFTP &, qint64 pos) {
    if (pos > 0)
      throw std::logic_error("interrotto dal chiamante");
  };
  client.OnWorkEnd = [&](TClientFTP &) { ++fini; };
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  EXPECT_THROW(client.Get("grande.bin", out), std::logic_error);
  EXPECT_EQ(fini, 1);
  // Less than the whole 2 MiB was written, so the transfer did stop early.
  EXPECT_LT(out.size(), 2 * 1024 * 1024);
  // Removed so the remaining transfers of this test run without the throwing handler.
  client.OnWork = nullptr;

  // The session and its folder survive all of it.
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.RetrieveCurrentDir(), "/" + cartella);
  // The full download below shows that the interrupted transfers left nothing half-open on the
  // session.
  EXPECT_EQ(client.Size("grande.bin"), 2 * 1024 * 1024);
  QBuffer intero;
  intero.open(QIODevice::WriteOnly);
  client.Get("grande.bin", intero);
  EXPECT_EQ(intero.data(), server->LeggiFile(Su("grande.bin")));
}

TEST_P(ClientFTPTest, RenameDeleteAndMakeDir) {
  ASSERT_TRUE(server->ScriviFile(Su("r.txt"), "r"));
  Entra();
  // The mark is taken after login. SoloVerbi keeps, in order, the full command lines whose verb is
  // listed.
  const qint64 segno = server->SegnoLog();
  client.Rename("r.txt", "rinominato.txt");
  EXPECT_FALSE(server->Esiste(Su("r.txt")));
  EXPECT_EQ(server->LeggiFile(Su("rinominato.txt")), "r");
  client.MakeDir("nuova");
  EXPECT_TRUE(QFileInfo(server->Percorso(Su("nuova"))).isDir());
  client.Delete("rinominato.txt");
  EXPECT_FALSE(server->Esiste(Su("rinominato.txt")));
  // The exact list shows each operation ran once, in call order, using control commands only (no
  // STOR or RETR).
  EXPECT_EQ(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"RNFR", "RNTO", "MKD", "DELE", "STOR", "RETR"}),
            QStringList({"RNFR r.txt", "RNTO rinominato.txt", "MKD nuova", "DELE rinominato.txt"}));
}

TEST_P(ClientFTPTest, NamesWithBlanksAndSpecialCharacters) {
  Entra();
  // Blanks, '#', '%' and '?' mean something in URLs and must still arrive as literal characters of
  // the name; the accented name checks non-ASCII names sent as UTF-8.
  for (const QString &nome : {QStringLiteral("a b#1%20?.txt"), QStringLiteral("perché ü.txt")}) {
    QBuffer in;
    in.setData(nome.toUtf8());
    in.open(QIODevice::ReadOnly);
    client.Put(in, nome, false);
    EXPECT_EQ(server->LeggiFile(Su(nome)), nome.toUtf8()) << nome.toStdString();
    // Size counts UTF-8 bytes: "perché ü.txt" has 12 characters but 14 bytes, because é and ü take
    // two bytes each.
    EXPECT_EQ(client.Size(nome), nome.toUtf8().size());
    EXPECT_TRUE(client.List().contains(nome));
    client.Delete(nome);
    EXPECT_FALSE(server->Esiste(Su(nome)));
  }
  // A line break would smuggle a second command: refused before sending.
  const qint64 segno = server->SegnoLog();
  EXPECT_THROW(client.Delete("x\r\nDELE y"), ErroreFTP);
  EXPECT_THROW(client.ChangeDir("a\nb"), ErroreFTP);
  EXPECT_TRUE(server->ComandiDa(segno).isEmpty());
}

TEST_P(ClientFTPTest, DroppedControlConnectionIsReopenedInTheSameFolder) {
  ASSERT_TRUE(server->CreaCartella(Su("dentro")));
  ASSERT_TRUE(server->ScriviFile(Su("dentro/l.txt"), "leggimi"));
  Entra();
  // The session now sits two levels down, so a new session must return to /<cartella>/dentro, not
  // just to the test folder.
  client.ChangeDir("dentro");
  // Every kind of operation after a drop: each one finds the session gone.
  using Operazione = std::function<void()>;
  // Each entry pairs a trace label with an operation that also checks its own result.
  const std::vector<std::pair<const char *, Operazione>> operazioni = {
      {"put",
       [&] {
         QBuffer in;
         in.setData("dopo");
         in.open(QIODevice::ReadOnly);
         client.Put(in, "dopo.txt", false);
         EXPECT_EQ(server->LeggiFile(Su("dentro/dopo.txt")), "dopo");
       }},
      {"get",
       [&] {
         QBuffer out;
         out.open(QIODevice::WriteOnly);
         client.Get("l.txt", out);
         EXPECT_EQ(out.data(), "leggimi");
       }},
      {"list", [&] { EXPECT_TRUE(client.List().contains("l.txt")); }},
      {"size", [&] { EXPECT_EQ(client.Size("l.txt"), 7); }},
      {"mkdir",
       [&] {
         client.MakeDir("sub");
         EXPECT_TRUE(server->Esiste(Su("dentro/sub")));
       }},
      {"pwd", [&] { EXPECT_EQ(client.RetrieveCurrentDir(), "/" + cartella + "/dentro"); }},
  };
  for (const auto &[nome, operazione] : operazioni) {
    SCOPED_TRACE(nome);
    const qint64 segno = server->SegnoLog();
    // The sessions are cut on the server side just before the operation, so the client only
    // notices when it next talks to the server.
    server->InterrompiSessioni();
    operazione();
    EXPECT_TRUE(client.Connected());
    const QStringList comandi = server->ComandiDa(segno);
    // A new login, then the folder first, then the operation.
    ASSERT_GE(comandi.size(), 3) << comandi.join(" | ").toStdString();
    // USER first shows the client logged in again instead of reusing the dead session.
    EXPECT_EQ(comandi[0].section(' ', 0, 0), "USER");
    // The CWD to the absolute path shows the folder was restored on the new session before the
    // operation ran.
    const qsizetype cwd = comandi.indexOf("CWD /" + cartella + "/dentro");
    EXPECT_GE(cwd, 0) << comandi.join(" | ").toStdString();
  }
  // The upload after the reconnect went into dentro, not into the root where a new session starts.
  EXPECT_FALSE(server->Esiste("dopo.txt"));
}

// A write-only stream (a pipe, a socket): what was written cannot be put back.
class FlussoSequenziale : public QIODevice {
public:
  // Being sequential marks the device as one with no position to go back to; the test below
  // expects a broken download into it not to be retried.
  bool isSequential() const override { return true; }
  // Everything written to the stream, kept so the test can check what arrived.
  QByteArray dati;

protected:
  // Reading always fails: the device only takes writes.
  qint64 readData(char *, qint64) override { return -1; }
  // Accepts all n bytes on every call.
  qint64 writeData(const char *d, qint64 n) override {
    dati.append(d, n);
    return n;
  }
};

TEST_P(ClientFTPTest, SessionDroppedDuringATransfer) {
  ASSERT_TRUE(server->CreaCartella(Su("dentro")));
  // 8 MiB, so the first progress notification, where the cut happens, comes well before the end of
  // the data.
  const QByteArray contenuto = Casuale(8 * 1024 * 1024, 4);
  ASSERT_TRUE(server->ScriviFile(Su("dentro/grande.bin"), contenuto));
  Entra();
  client.ChangeDir("dentro");
  const QString percorso = locale.filePath("grande.bin");
  // Each destination gets "prima:" where the caller wrote it before, if any;
  // the session is cut at the first bytes of the download.
  struct Caso {
    const char *nome;
    std::function<QIODevice *()> apri; // null: Get into a path
    // Whether the client is expected to repeat the download on a new session and finish it,
    // leaving exactly the prefix followed by the whole content.
    bool ripetuto;
  };
  // The destinations are declared outside the loop so their content can still be read after each
  // Get.
  QBuffer buffer;
  QFile file(locale.filePath("accodato.bin"));
  FlussoSequenziale flusso;
  const std::vector<Caso> casi = {
      {"path", nullptr, true},
      {"buffer",
       [&]() -> QIODevice * {
         // "prima:" is written before the download; after a retry the result must be "prima:" plus
         // the content once, so the retry must restart at the position where the first attempt
         // began.
         buffer.open(QIODevice::WriteOnly);
         buffer.write("prima:");
         return &buffer;
       },
       true},
      {"file in append mode",
       [&]() -> QIODevice * {
         // The prefix is written through a separate handle, then the file is reopened for append:
         // bytes from the broken attempt must be gone after the retry while the prefix stays.
         QFile prima(file.fileName());
         EXPECT_TRUE(prima.open(QIODevice::WriteOnly) && prima.write("prima:") == 6);
         prima.close();
         file.open(QIODevice::WriteOnly | QIODevice::Append);
         return &file;
       },
       true},
      {"stream",
       [&]() -> QIODevice * {
         // Bytes already handed to the stream cannot be taken back, which is why this case is not
         // retried.
         flusso.open(QIODevice::WriteOnly);
         flusso.write("prima:");
         return &flusso;
       },
       false},
  };
  for (const Caso &c : casi) {
    SCOPED_TRACE(c.nome);
    bool interrotta = false;
    int inizi = 0, fini = 0;
    // The handlers are replaced in each round so the counters refer to the current case only.
    client.OnWorkBegin = [&](TClientFTP &, qint64) { ++inizi; };
    client.OnWorkEnd = [&](TClientFTP &) { ++fini; };
    // Cuts the sessions at the first progress notification only, leaving the retry's new session
    // alone.
    client.OnWork = [&](TClientFTP &, qint64) {
      if (!interrotta) {
        interrotta = true;
        server->InterrompiSessioni();
      }
    };
    const qint64 segno = server->SegnoLog();
    // A null apri means the download goes to a local path instead of a device.
    QIODevice *destinazione = c.apri ? c.apri() : nullptr;
    try {
      if (destinazione)
        client.Get("grande.bin", *destinazione);
      else
        client.Get("grande.bin", percorso);
      // Completing without an error is right only for the cases that are retried.
      EXPECT_TRUE(c.ripetuto) << "the transfer survived the end of its session";
    } catch (const ErroreFTP &e) {
      EXPECT_FALSE(c.ripetuto) << e.Testo().toStdString();
      EXPECT_TRUE(e.Testo().contains("Connection Closed")) << e.Testo().toStdString();
    }
    EXPECT_TRUE(interrotta);
    // Even with a retry, begin and end are reported once each for the whole call.
    EXPECT_EQ(inizi, 1);
    EXPECT_EQ(fini, 1);
    // The path case starts with no file, so nothing is expected before the content.
    const QByteArray prefisso = destinazione ? QByteArray("prima:") : QByteArray();
    QByteArray ricevuto;
    if (!destinazione) {
      QFile f(percorso);
      ricevuto = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    } else if (destinazione == &file) {
      // The append handle is closed first so the read below sees everything that was written.
      file.close();
      QFile f(file.fileName());
      ricevuto = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    } else if (destinazione == &flusso) {
      ricevuto = flusso.dati;
    } else {
      ricevuto = buffer.data();
    }
    if (c.ripetuto) {
      EXPECT_TRUE(ricevuto == prefisso + contenuto) << ricevuto.size();
      // The second attempt starts on a new session in the same folder.
      const QStringList comandi = server->ComandiDa(segno);
      // Two RETRs: the one that was cut and the retry.
      EXPECT_EQ(ServerFTP::SoloVerbi(comandi, {"RETR"}), QStringList(2, "RETR grande.bin"))
          << comandi.join(" | ").toStdString();
      EXPECT_GE(comandi.indexOf("CWD /" + cartella + "/dentro"), 0) << comandi.join(" | ").toStdString();
    } else {
      // The stream keeps the prefix and whatever arrived before the cut, and the data is
      // incomplete.
      EXPECT_TRUE(ricevuto.startsWith(prefisso));
      EXPECT_LT(ricevuto.size(), prefisso.size() + contenuto.size());
    }
  }
  client.OnWork = nullptr;
  // The next operation finds a new session in the same folder.
  EXPECT_TRUE(client.Connected());
  QBuffer ancora;
  ancora.open(QIODevice::WriteOnly);
  // A full download on the same client shows the session is usable again in the same folder.
  client.Get("grande.bin", ancora);
  EXPECT_EQ(ancora.data(), contenuto);
  EXPECT_EQ(client.RetrieveCurrentDir(), "/" + cartella + "/dentro");
}

// A download broken by the server, with no server left to try again on: the
// error tells the break first, then the failed new session.
TEST_P(ClientFTPTest, ABrokenTransferIsReportedBeforeTheFailedRetry) {
  // A server of its own, not the shared one, because this test stops it in the middle of a
  // download.
  ServerFTP proprio(GetParam());
  FILOVANE_RICHIEDI_SERVER(proprio);
  // This server's certificate, not the shared FTPS server's that SetUp trusted.
  if (proprio.ModoServer() == ServerFTP::Modo::FTPS)
    qputenv("FILOVANE_TLS_CA_FILE", proprio.CertificatoCA().toLocal8Bit());
  ASSERT_TRUE(proprio.ScriviFile("grande.bin", Casuale(8 * 1024 * 1024, 5)));
  // Only the port is switched; host, user and password stay the ones SetUp took from the shared
  // server.
  client.Port = proprio.Porta();
  // A short connect timeout so the retry against the stopped server fails quickly.
  client.ConnectTimeout = 3000;
  client.Connect();
  bool fermato = false;
  client.OnWork = [&](TClientFTP &, qint64) {
    if (!fermato) {
      fermato = true;
      // Stops the server at the first progress notification, so the retry has nothing to connect
      // to.
      proprio.Ferma();
    }
  };
  try {
    client.Get("grande.bin", locale.filePath("grande.bin"));
    ADD_FAILURE() << "the download survived the end of its server";
  } catch (const ErroreFTP &e) {
    const QString testo = e.Testo();
    EXPECT_TRUE(testo.startsWith("Connection Closed during the operation")) << testo.toStdString();
    EXPECT_TRUE(testo.contains("; trying again: Could not connect")) << testo.toStdString();
  }
  EXPECT_TRUE(fermato);
  client.OnWork = nullptr;
}

TEST_P(ClientFTPTest, WrongPasswordIsRefused) {
  client.Password = "sbagliata";
  try {
    client.Connect();
    ADD_FAILURE() << "connected with a wrong password";
  } catch (const ErroreFTP &e) {
    // 530 is the login refusal reply, which must appear in the error text.
    EXPECT_TRUE(e.Testo().contains("530")) << e.Testo().toStdString();
  }
  // A refused login leaves the client unconnected.
  EXPECT_FALSE(client.Connected());
}

TEST_P(ClientFTPTest, ActiveAndPassiveDataConnections) {
  ASSERT_TRUE(server->ScriviFile(Su("d.txt"), "dati"));
  Entra();
  for (const bool passivo : {true, false}) {
    SCOPED_TRACE(passivo ? "passive" : "active");
    client.Passive = passivo;
    const qint64 segno = server->SegnoLog();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    client.Get("d.txt", out);
    EXPECT_EQ(out.data(), "dati");
    // Exactly one data-connection command per download: PASV or EPSV when passive, PORT or EPRT
    // when active.
    const QStringList dati = ServerFTP::SoloVerbi(server->ComandiDa(segno), {"PASV", "EPSV", "PORT", "EPRT"});
    ASSERT_EQ(dati.size(), 1) << server->ComandiDa(segno).join(" | ").toStdString();
    // Over TLS the data connections are always passive.
    const bool attesoPassivo = passivo || GetParam() == ServerFTP::Modo::FTPS;
    EXPECT_EQ(dati[0] == "EPSV" || dati[0] == "PASV", attesoPassivo) << dati[0].toStdString();
  }
}

TEST_P(ClientFTPTest, TransferTypeReachesTheServerAndBytesMoveUnchanged) {
  // This server does not convert line ends: in either type the bytes arrive
  // as they are (the client never rewrites them).
  const QByteArray righe = "uno\r\ndue\nfine";
  ASSERT_TRUE(server->ScriviFile(Su("righe.txt"), righe));
  // The mark is taken before login, so the checks see the whole session, including the first TYPE.
  const qint64 sessione = server->SegnoLog();
  Entra();
  // The type in effect at each transfer (the last TYPE the session sent before
  // it) is the one asked for; a TYPE the server is already in is not sent
  // again, except the one libcurl sends at a connection's first transfer.
  const auto controlla = [&](const char *verbo, const QString &atteso) {
    const QStringList comandi = ServerFTP::SoloVerbi(server->ComandiDa(sessione), {"TYPE", verbo});
    const QString elenco = comandi.join(" | ");
    qsizetype i = comandi.size() - 1;
    while (i >= 0 && !comandi[i].startsWith(QLatin1String(verbo)))
      --i;
    ASSERT_GE(i, 0) << elenco.toStdString();
    qsizetype t = i - 1;
    while (t >= 0 && !comandi[t].startsWith("TYPE"))
      --t;
    ASSERT_GE(t, 0) << elenco.toStdString();
    EXPECT_EQ(comandi[t], atteso) << elenco.toStdString();
  };
  struct Caso {
    TipoTrasferimentoFTP tipo;
    int tipiInviati; // TYPE commands of the round: RETR, then STOR
  };
  for (const Caso &caso : {Caso{TipoTrasferimentoFTP::ASCII, 3}, Caso{TipoTrasferimentoFTP::Binario, 1},
                           Caso{TipoTrasferimentoFTP::Binario, 0}, Caso{TipoTrasferimentoFTP::ASCII, 2}}) {
    const bool ascii = caso.tipo == TipoTrasferimentoFTP::ASCII;
    SCOPED_TRACE(ascii ? "ASCII" : "binary");
    client.TransferType = caso.tipo;
    const qint64 segno = server->SegnoLog();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    client.Get("righe.txt", out);
    EXPECT_EQ(out.data(), righe);
    controlla("RETR", ascii ? "TYPE A" : "TYPE I");
    QBuffer in;
    in.setData(righe);
    in.open(QIODevice::ReadOnly);
    client.Put(in, "copia.txt", false);
    EXPECT_EQ(server->LeggiFile(Su("copia.txt")), righe);
    controlla("STOR", ascii ? "TYPE A" : "TYPE I");
    // Counts only this round's TYPE lines, starting from the mark taken before the round.
    const QStringList giro = ServerFTP::SoloVerbi(server->ComandiDa(segno), {"TYPE", "RETR", "STOR"});
    EXPECT_EQ(giro.filter(QRegularExpression("^TYPE ")).size(), caso.tipiInviati) << giro.join(" | ").toStdString();
  }
  // After listings (libcurl lists in type A) a binary download still runs in
  // type I, the server having been left in A by the last ASCII transfer.
  client.TransferType = TipoTrasferimentoFTP::Binario;
  for (const bool dettagliato : {false, true}) {
    SCOPED_TRACE(dettagliato ? "after a detailed listing" : "after a name listing");
    if (dettagliato)
      EXPECT_FALSE(client.ListDettagliato().isEmpty());
    else
      EXPECT_TRUE(client.List().contains("righe.txt"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    client.Get("righe.txt", out);
    EXPECT_EQ(out.data(), righe);
    controlla("RETR", "TYPE I");
    client.TransferType = TipoTrasferimentoFTP::ASCII;
    // /dev/null as the local source uploads zero bytes, only to make A the session's last type.
    client.Put(QStringLiteral("/dev/null"), "vuoto.txt", false); // leaves the server in A
    client.TransferType = TipoTrasferimentoFTP::Binario;
  }
}

// The third argument names the instances FTP and FTPS through Nome.
INSTANTIATE_TEST_SUITE_P(Server, ClientFTPTest,
                         ::testing::Values(ServerFTP::Modo::FTP, ServerFTP::Modo::FTPS),
                         [](const auto &p) { return Nome(p.param).toStdString(); });

// --- Only one of the two servers -----------------------------------------

TEST(ClientFTPS, ConnectionRefusedWithoutTrustInTheCertificate) {
  ServerFTP server(ServerFTP::Modo::FTPS);
  FILOVANE_RICHIEDI_SERVER(server);
  // With neither a CA file nor a pin, the server's self-signed certificate must be refused.
  qunsetenv("FILOVANE_TLS_CA_FILE");
  qunsetenv("FILOVANE_TLS_PIN");
  TClientFTP client;
  client.Host = server.Host();
  client.Port = server.Porta();
  client.Username = server.Utente();
  client.Password = server.Password();
  client.ImpostaTLSImplicito(true);
  const qint64 segno = server.SegnoLog();
  try {
    client.Connect();
    ADD_FAILURE() << "connected to a server whose certificate is not trusted";
  } catch (const ErroreFTP &e) {
    EXPECT_TRUE(e.Testo().contains("certificate")) << e.Testo().toStdString();
  }
  EXPECT_FALSE(client.Connected());
  // Not even the user name went out.
  EXPECT_TRUE(ServerFTP::SoloVerbi(server.ComandiDa(segno), {"USER", "PASS"}).isEmpty());

  // The same server once its certificate is trusted; the TLS mode cannot
  // change under a live session.
  qputenv("FILOVANE_TLS_CA_FILE", server.CertificatoCA().toLocal8Bit());
  // The same client object connects once the variable is set: the setting is read when the
  // connection is made.
  client.Connect();
  EXPECT_TRUE(client.Connected());
  // Both values throw on a live session, even the one already in effect.
  EXPECT_THROW(client.ImpostaTLSImplicito(true), ErroreFTP);
  EXPECT_THROW(client.ImpostaTLSImplicito(false), ErroreFTP);
  EXPECT_TRUE(client.TLSImplicito());
  client.Disconnect();
  qunsetenv("FILOVANE_TLS_CA_FILE");
}

// The trusted certificates follow the CA file setting and its content from
// one connection to the next, also while sessions on several threads share
// what was loaded.
TEST(ClientFTPS, TrustFollowsTheCAFileAndItsContent) {
  ServerFTP server(ServerFTP::Modo::FTPS);
  FILOVANE_RICHIEDI_SERVER(server);
  qunsetenv("FILOVANE_TLS_PIN");
  QTemporaryDir cartella;
  ASSERT_TRUE(cartella.isValid());
  // Another self-signed certificate for the same names: valid, but not the server's.
  QProcess openssl;
  // A new key and self-signed certificate with the same CN and subject alternative names as the
  // server's, so a refusal can only come from the certificate not being the trusted one, never
  // from the name.
  openssl.start("openssl",
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                 "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                 cartella.filePath("altra.key"), "-out", cartella.filePath("altra.pem")});
  // Key generation may take a while, so the wait is up to 60 seconds.
  ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0)
      << openssl.readAllStandardError().toStdString();
  const auto leggi = [](const QString &percorso) {
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QByteArray suo = leggi(server.CertificatoCA());
  const QByteArray altro = leggi(cartella.filePath("altra.pem"));
  ASSERT_FALSE(suo.isEmpty());
  ASSERT_FALSE(altro.isEmpty());
  const QString fileCa = cartella.filePath("fidati.pem");
  const auto scrivi = [&](const QByteArray &contenuto) {
    QFile f(fileCa);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(contenuto) == contenuto.size();
  };
  // Sets up a fresh client for the server, then returns the error text, or an empty string on
  // success.
  const auto prova = [&server](TClientFTP &client) -> QString {
    client.Host = server.Host();
    client.Port = server.Porta();
    client.Username = server.Utente();
    client.Password = server.Password();
    client.Passive = true;
    client.ImpostaTLSImplicito(true);
    try {
      client.Connect();
      client.List(); // a data connection too
      client.Disconnect();
      return {};
    } catch (const ErroreFTP &e) {
      return e.Testo();
    }
  };
  const struct {
    const char *passo;
    QByteArray contenuto; // of the CA file; null: the setting names a missing file
    const char *errore;   // in the refusal; null: connects
  } passi[] = {
      {"the server's certificate", suo, nullptr},
      {"another certificate at the same path", altro, "certificate"},
      {"the server's certificate again", suo, nullptr},
      {"both", altro + suo, nullptr},
      {"a missing file", QByteArray(), "cannot be read"},
  };
  // The steps run in order on the same path, so trust must follow the file's current content at
  // each connection. A file holding both certificates still trusts the server.
  for (const auto &p : passi) {
    SCOPED_TRACE(p.passo);
    // A null content stands for a missing file; the certificates read above were checked to be
    // non-empty, so they are never null.
    if (p.contenuto.isNull()) {
      qputenv("FILOVANE_TLS_CA_FILE", cartella.filePath("manca.pem").toLocal8Bit());
    } else {
      ASSERT_TRUE(scrivi(p.contenuto));
      qputenv("FILOVANE_TLS_CA_FILE", fileCa.toLocal8Bit());
    }
    TClientFTP client;
    const QString errore = prova(client);
    if (p.errore)
      EXPECT_TRUE(errore.contains(p.errore)) << errore.toStdString();
    else
      EXPECT_TRUE(errore.isEmpty()) << errore.toStdString();
  }

  ASSERT_TRUE(scrivi(suo));
  qputenv("FILOVANE_TLS_CA_FILE", fileCa.toLocal8Bit());
  // Four threads, each making up to three connections and stopping at its first error, all
  // trusting the same file at the same time.
  std::vector<QString> errori(4);
  std::vector<std::thread> fili;
  for (QString &errore : errori)
    fili.emplace_back([&prova, &errore] {
      for (int i = 0; i < 3 && errore.isEmpty(); ++i) {
        TClientFTP client;
        errore = prova(client);
      }
    });
  for (std::thread &f : fili)
    f.join();
  for (const QString &errore : errori)
    EXPECT_TRUE(errore.isEmpty()) << errore.toStdString();
  qunsetenv("FILOVANE_TLS_CA_FILE");
}

// The SHA-256 fingerprint of a PEM certificate, as TLS_PIN takes it.
QString Impronta(const QString &pem) {
  // openssl prints a line of the form <label>=<colon-separated hex>; the part after '=' is kept.
  // Any failure gives an empty string, which the test asserts against.
  QProcess openssl;
  openssl.start("openssl", {"x509", "-in", pem, "-noout", "-fingerprint", "-sha256"});
  if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
    return {};
  return QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section('=', 1);
}

// A trusted or pinned certificate of another name is refused all the same: the
// host name is always checked. A pin trusts the server's own certificate
// without a CA file; a wrong pin trusts nothing.
TEST(ClientFTPS, HostNameAndPin) {
  ServerFTP giusto(ServerFTP::Modo::FTPS);
  FILOVANE_RICHIEDI_SERVER(giusto);
  ServerFTP altroNome(ServerFTP::Modo::FTPS);
  // This server's certificate names altro.example, a name other than the host the client connects
  // to.
  altroNome.ImpostaNomeCertificato("altro.example");
  FILOVANE_RICHIEDI_SERVER(altroNome);
  const QString pinGiusto = Impronta(giusto.CertificatoCA());
  const QString pinAltro = Impronta(altroNome.CertificatoCA());
  ASSERT_FALSE(pinGiusto.isEmpty());
  ASSERT_FALSE(pinAltro.isEmpty());
  const struct {
    const char *passo;
    ServerFTP *server;
    QString ca, pin;
    bool connette;
  } passi[] = {
      {"the name does not match, CA file", &altroNome, altroNome.CertificatoCA(), QString(), false},
      {"the name does not match, pinned", &altroNome, QString(), pinAltro, false},
      {"the server's pin", &giusto, QString(), pinGiusto, true},
      {"the pin without colons, lower case", &giusto, QString(), pinGiusto.toLower().remove(':'), true},
      {"another certificate's pin", &giusto, QString(), pinAltro, false},
  };
  // Each step sets both variables and removes the ones it does not give, so nothing carries over
  // from the previous step. The lower-case, colon-free pin must still match.
  for (const auto &p : passi) {
    SCOPED_TRACE(p.passo);
    if (p.ca.isEmpty())
      qunsetenv("FILOVANE_TLS_CA_FILE");
    else
      qputenv("FILOVANE_TLS_CA_FILE", p.ca.toLocal8Bit());
    if (p.pin.isEmpty())
      qunsetenv("FILOVANE_TLS_PIN");
    else
      qputenv("FILOVANE_TLS_PIN", p.pin.toLatin1());
    TClientFTP client;
    client.Host = p.server->Host();
    client.Port = p.server->Porta();
    client.Username = p.server->Utente();
    client.Password = p.server->Password();
    client.Passive = true;
    client.ImpostaTLSImplicito(true);
    const qint64 segno = p.server->SegnoLog();
    try {
      client.Connect();
      client.List();
      EXPECT_TRUE(p.connette);
    } catch (const ErroreFTP &e) {
      EXPECT_FALSE(p.connette) << e.Testo().toStdString();
      EXPECT_TRUE(e.Testo().contains("certificate")) << e.Testo().toStdString();
      // A refused certificate stops the session before login: no USER or PASS appears in the log.
      EXPECT_TRUE(ServerFTP::SoloVerbi(p.server->ComandiDa(segno), {"USER", "PASS"}).isEmpty());
    }
  }
  qunsetenv("FILOVANE_TLS_CA_FILE");
  qunsetenv("FILOVANE_TLS_PIN");
}

TEST(ClientFTPAscii, AsciiTypeLetsTheServerConvertLineEnds) {
  // The second argument selects a server that converts line ends in type A, unlike the shared
  // servers.
  ServerFTP server(ServerFTP::Modo::FTP, true);
  FILOVANE_RICHIEDI_SERVER(server);
  ASSERT_TRUE(server.ScriviFile("righe.txt", "uno\ndue\n"));
  TClientFTP client;
  client.Host = server.Host();
  client.Port = server.Porta();
  client.Username = server.Utente();
  client.Password = server.Password();
  client.Passive = true;
  client.Connect();

  const auto scarica = [&] {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    client.Get("righe.txt", out);
    return out.data();
  };
  const auto carica = [&](const QString &nome, const QByteArray &dati) {
    QBuffer in;
    in.setData(dati);
    in.open(QIODevice::ReadOnly);
    client.Put(in, nome, false);
  };

  client.TransferType = TipoTrasferimentoFTP::ASCII;
  // In type A the server sends each LF as CRLF: the 8 stored bytes arrive as 10.
  EXPECT_EQ(scarica(), "uno\r\ndue\r\n");
  carica("ascii.txt", "a\r\nb\r\n");
  // Uploads convert the other way: CRLF is stored as LF.
  EXPECT_EQ(server.LeggiFile("ascii.txt"), "a\nb\n");

  client.TransferType = TipoTrasferimentoFTP::Binario;
  EXPECT_EQ(scarica(), "uno\ndue\n");
  carica("binario.txt", "a\r\nb\r\n");
  EXPECT_EQ(server.LeggiFile("binario.txt"), "a\r\nb\r\n");
  // The byte size, also right after an ASCII transfer.
  client.TransferType = TipoTrasferimentoFTP::ASCII;
  EXPECT_EQ(scarica(), "uno\r\ndue\r\n");
  // Size still reports the 8 bytes stored on the server, not the 10 of the ASCII download.
  EXPECT_EQ(client.Size("righe.txt"), 8);
}

} // namespace

namespace {

TEST(ClientFTPSenzaServer, NoServerOnThePortAndNoHost) {
  TClientFTP client;
  client.Host = "127.0.0.1";
  client.Port = 1; // nothing listens there
  client.Username = "u";
  client.ConnectTimeout = 5000;
  try {
    client.Connect();
    ADD_FAILURE() << "connected to a closed port";
  } catch (const ErroreFTP &e) {
    EXPECT_TRUE(e.Testo().contains("Could not connect to 127.0.0.1:1")) << e.Testo().toStdString();
  }
  EXPECT_FALSE(client.Connected());
  // An empty host fails at Connect; List then fails too, since there is no session.
  client.Host.clear();
  EXPECT_THROW(client.Connect(), ErroreFTP);
  EXPECT_THROW(client.List(), ErroreFTP);
}

// A listening socket on loopback that never accepts; its port.
class AscoltoMuto {
public:
  // Binding to port 0 lets the system pick a free port, which getsockname then reads back. If any
  // step fails, the port stays 0, and the tests assert against that.
  explicit AscoltoMuto(int coda) {
    fAscolto = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in indirizzo{};
    indirizzo.sin_family = AF_INET;
    indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t lunghezza = sizeof indirizzo;
    if (fAscolto < 0 || ::bind(fAscolto, reinterpret_cast<sockaddr *>(&indirizzo), sizeof indirizzo) != 0 ||
        ::listen(fAscolto, coda) != 0 ||
        ::getsockname(fAscolto, reinterpret_cast<sockaddr *>(&indirizzo), &lunghezza) != 0)
      return;
    fPorta = ntohs(indirizzo.sin_port);
  }
  // Closes the filler sockets first, then the listening socket.
  ~AscoltoMuto() {
    for (int s : fRiempitivi)
      ::close(s);
    if (fAscolto >= 0)
      ::close(fAscolto);
  }
  AscoltoMuto(const AscoltoMuto &) = delete;
  AscoltoMuto &operator=(const AscoltoMuto &) = delete;

  quint16 Porta() const { return fPorta; }

  // Fills the queue of connections waiting to be accepted: the system then
  // ignores new connection requests, as an unreachable host does. The
  // requests are not waited for (the ones beyond the queue never finish).
  bool RiempiCoda(int quante) {
    for (int i = 0; i < quante; ++i) {
      // Non-blocking, so connect returns at once with EINPROGRESS and the request is left pending.
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in indirizzo{};
      indirizzo.sin_family = AF_INET;
      indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      indirizzo.sin_port = htons(fPorta);
      if (s < 0)
        return false;
      // Recorded before connect so the destructor closes it even if connect fails.
      fRiempitivi.push_back(s);
      if (::connect(s, reinterpret_cast<sockaddr *>(&indirizzo), sizeof indirizzo) != 0 &&
          errno != EINPROGRESS)
        return false;
    }
    return true;
  }

private:
  int fAscolto = -1;
  quint16 fPorta = 0;
  std::vector<int> fRiempitivi;
};

TEST(ClientFTPSenzaServer, ASilentServerEndsInAReadTimeOut) {
  // The connection is accepted by the system, but the greeting never comes.
  AscoltoMuto muto(4);
  // A port of 0 means the listening socket could not be set up.
  ASSERT_NE(muto.Porta(), 0);
  TClientFTP client;
  client.Host = "127.0.0.1";
  client.Port = muto.Porta();
  client.Username = "u";
  // Bounds the wait for the greeting: after 1 s the client gives up with a read time-out.
  client.TransferTimeout = 1000;
  try {
    client.Connect();
    ADD_FAILURE() << "connected to a silent server";
  } catch (const ErroreFTP &e) {
    EXPECT_TRUE(e.Testo().startsWith("Read timed out: ")) << e.Testo().toStdString();
  }
  EXPECT_FALSE(client.Connected());
}

TEST(ClientFTPSenzaServer, AConnectionNeverMadeEndsInAConnectTimeOut) {
  // With the waiting queue full, connection requests go unanswered.
  AscoltoMuto muto(0);
  ASSERT_NE(muto.Porta(), 0);
  // With a backlog of 0, two pending connections fill the queue, so the client's own request gets
  // no answer until ConnectTimeout runs out.
  ASSERT_TRUE(muto.RiempiCoda(2));
  TClientFTP client;
  client.Host = "127.0.0.1";
  client.Port = muto.Porta();
  client.Username = "u";
  client.ConnectTimeout = 1000;
  client.TransferTimeout = 1000;
  try {
    client.Connect();
    ADD_FAILURE() << "connected through a full queue";
  } catch (const ErroreFTP &e) {
    EXPECT_TRUE(e.Testo().startsWith("Connect timed out: ")) << e.Testo().toStdString();
    // The failure must be reported as a connect time-out only, with no read time-out anywhere in
    // the text.
    EXPECT_FALSE(e.Testo().contains("Read timed out", Qt::CaseInsensitive)) << e.Testo().toStdString();
  }
  EXPECT_FALSE(client.Connected());
}

} // namespace
