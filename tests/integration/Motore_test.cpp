// TGestioneFTP against real vsftpd servers on loopback, plain FTP and implicit
// FTPS: every operation, the order of remote operations of each upload mode as
// the server's protocol log saw it, done markers, the download semaphore,
// refusals and their codes, the clean-up of old files, a dropped session.
#include "ZebInternet.h"

#include "FileLog.h"
#include "FileTest.h"
#include "Macro.h"
#include "ServerFTP.h"
#include "StampaTest.h"
#include "TracciaTest.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Modo = ServerFTP::Modo;

const QStringList kVerbiScrittura{"STOR", "APPE", "RNFR", "RNTO", "DELE", "MKD"};

// Fixture run once per Modo, against the shared plain-FTP server and the shared implicit-FTPS
// server. SetUp leaves the engine `m` connected and inside a folder that belongs to the running
// test alone. gtest builds a new fixture object for every test, so each test starts from a fresh
// engine with default settings.
class MotoreFTP : public ::testing::TestWithParam<Modo> {
protected:
  // The steps run in a fixed order. The CA variable must be set before any Connect, and the folder
  // must exist on the server's disk before ChangeDir enters it.
  void SetUp() override {
    // The server is shared and not owned by the fixture; only its address is kept.
    fServer = &ServerFTP::Condiviso(GetParam());
    FILOVANE_RICHIEDI_SERVER(*fServer);
    // For FTPS this points the engine at the server's CA certificate. CertificatoNonFidato removes
    // the variable to show that the login then fails.
    if (GetParam() == Modo::FTPS)
      qputenv("FILOVANE_TLS_CA_FILE", fServer->CertificatoCA().toLocal8Bit());
    // Locale() writes the local files of a test into this temporary folder, and the folder is
    // removed together with the fixture.
    ASSERT_TRUE(fLocale.isValid());
    // Each test works in a folder of its own below the login folder.
    fCartella = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
                    .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    // For a parameterised test the name carries the parameter's name, so
    // "ConnessioneECartelle/FTPS" becomes "ConnessioneECartelle_FTPS". The FTP and FTPS runs
    // therefore never get the same folder name.
    ASSERT_TRUE(fServer->CreaCartella(fCartella));
    // ChangeDir is given '/' plus the folder, an absolute path from the login root, so it does not
    // depend on where the login lands.
    Connetti(m);
    m.ChangeDir(QLatin1Char('/') + fCartella);
    ASSERT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  }

  // Sets protocol, credentials, passive mode and both timeouts before Connect. The values are
  // passed in the units the engine takes them.
  void Connetti(TGestioneFTP &motore) {
    motore.SetTipoProtocollo(GetParam() == Modo::FTPS ? QStringLiteral("FTPS") : QStringLiteral("FTP"));
    motore.SetupConnessione(fServer->HostPorta(), fServer->Utente(), fServer->Password());
    motore.SetPassive(true);
    motore.SetTimeout(30);
    motore.SetConnectTimeout(10000);
    motore.Connect();
    ASSERT_TRUE(motore.Connected()) << motore.ErroreN() << " " << motore.ErroreMsg().toStdString();
  }

  // A local file with `contenuto`.
  QString Locale(const QString &nome, const QByteArray &contenuto) { return CreaFileIn(fLocale, nome, contenuto); }
  static QByteArray Leggi(const QString &percorso) { return LeggiFile(percorso, "<missing>"); }
  // A file of the test's folder on the server's disk.
  QString Remoto(const QString &nome) const { return fCartella + QLatin1Char('/') + nome; }
  // Writes straight onto the server's disk, so a test's setup does not go through the engine being
  // tested. `quando` is passed on as it is, including the invalid default.
  bool ScriviRemoto(const QString &nome, const QByteArray &contenuto, const QDateTime &quando = QDateTime()) {
    return fServer->ScriviFile(Remoto(nome), contenuto, quando);
  }
  // The commands the server logged since `segno` (taken with SegnoLog() before the operation),
  // kept only when their verb is a write verb. Tests compare the whole ordered list with this.
  QStringList Scritture(qint64 segno) const { return ServerFTP::SoloVerbi(fServer->ComandiDa(segno), kVerbiScrittura); }

  ServerFTP *fServer = nullptr;
  // Removed with the fixture, together with every local file a test made.
  QTemporaryDir fLocale;
  QString fCartella;
  // The engine under test. The helper tests make their own TGestioneFTP so that this one keeps its
  // session.
  TGestioneFTP m;
};

// ---------------------------------------------------------------- connection and folders

TEST_P(MotoreFTP, ConnessioneECartelle) {
  // After SetUp the current folder is reported as an absolute path.
  EXPECT_EQ(m.RetrieveCurrentDir(), QLatin1Char('/') + fCartella);
  ASSERT_TRUE(fServer->CreaCartella(Remoto("sotto")));

  m.Connect(); // already connected: nothing happens, no error
  EXPECT_FALSE(m.Errore());

  // A trailing slash is accepted, and the folder is then reported without it.
  m.ChangeDir(QStringLiteral("sotto/"));
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(m.RetrieveCurrentDir(), QLatin1Char('/') + fCartella + QStringLiteral("/sotto"));

  m.ChangeDir(QStringLiteral(".."));
  // After Disconnect the current folder is reported as an empty string.
  m.Disconnect();
  EXPECT_FALSE(m.Errore());
  EXPECT_FALSE(m.Connected());
  EXPECT_EQ(m.RetrieveCurrentDir(), "");
  m.Disconnect(); // not connected: nothing to do
  EXPECT_FALSE(m.Errore());
  // After an explicit Disconnect the engine does not log in again, unlike after a session the
  // server cut (SessioneInterrotta). The change of folder ends with code 111.
  m.ChangeDir(QStringLiteral("sotto"));
  EXPECT_EQ(m.ErroreN(), 111);
}

TEST_P(MotoreFTP, ChangeDirSecondoTentativo) {
  // Made before the call so that it gathers the trace lines the call writes.
  TracciaRaccolta traccia;
  // Marks the log position so ComandiDa returns only the commands from here on.
  const qint64 segno = fServer->SegnoLog();
  // The backslashes become slashes: "manca\\anche\\" is sent as "manca/anche/", and then again
  // with the trailing slash removed.
  m.ChangeDir(QStringLiteral("manca\\anche\\"));
  // The first attempt (13) is replaced by the outcome of the second.
  EXPECT_EQ(m.ErroreN(), 18);
  EXPECT_TRUE(m.ErroreMsg().startsWith(QStringLiteral("550"))) << m.ErroreMsg().toStdString();
  EXPECT_EQ(ServerFTP::SoloVerbi(fServer->ComandiDa(segno), {"CWD"}),
            (QStringList{"CWD manca/anche/", "CWD manca/anche"}));
  // Both outcome lines are built from the final message, so both attempts are expected to end with
  // the same reply text. Only the codes differ.
  const QStringList attese{
      "Tentativo di ChangeDir \"manca/anche/\" su 127.0.0.1",
      "ChangeDir esito: 13 " + m.ErroreMsg(),
      "2. tentativo di ChangeDir \"manca/anche\" su 127.0.0.1",
      "2. ChangeDir esito: 18 " + m.ErroreMsg(),
  };
  // Checked line by line with contains, so the order of the trace is not asserted. A failure
  // prints the whole trace.
  for (const QString &riga : attese)
    EXPECT_TRUE(traccia.righe().contains(riga)) << riga.toStdString() << "\n" << traccia.righe().join('\n').toStdString();

  m.ChangeDir(QStringLiteral("manca"));
  EXPECT_EQ(m.ErroreN(), 13); // no trailing slash: no second attempt
  // A failed change of folder leaves the current folder where it was.
  EXPECT_EQ(m.RetrieveCurrentDir(), QLatin1Char('/') + fCartella);
}

TEST_P(MotoreFTP, CredenzialiRifiutate) {
  // A second engine, so the fixture's `m` stays logged in. With a wrong password the login gives
  // code 11 and no connection.
  TGestioneFTP altro;
  altro.SetTipoProtocollo(GetParam() == Modo::FTPS ? QStringLiteral("FTPS") : QStringLiteral("FTP"));
  altro.SetupConnessione(fServer->HostPorta(), fServer->Utente(), QStringLiteral("sbagliata"));
  altro.SetPassive(true);
  altro.Connect();
  EXPECT_EQ(altro.ErroreN(), 11);
  EXPECT_FALSE(altro.ErroreMsg().isEmpty());
  EXPECT_FALSE(altro.Connected());
}

TEST_P(MotoreFTP, CertificatoNonFidato) {
  if (GetParam() != Modo::FTPS)
    GTEST_SKIP() << "plain FTP has no certificate";
  // The variable is removed only around this Connect and is set again right after it, before the
  // checks. Later tests in the same process see it whatever the outcome here.
  qunsetenv("FILOVANE_TLS_CA_FILE");
  TGestioneFTP altro;
  altro.SetTipoProtocollo(QStringLiteral("FTPS"));
  altro.SetupConnessione(fServer->HostPorta(), fServer->Utente(), fServer->Password());
  altro.Connect();
  qputenv("FILOVANE_TLS_CA_FILE", fServer->CertificatoCA().toLocal8Bit());
  EXPECT_EQ(altro.ErroreN(), 11);
  // The engine's message must carry the word "certificate" from the TLS refusal.
  EXPECT_TRUE(altro.ErroreMsg().contains(QStringLiteral("certificate"))) << altro.ErroreMsg().toStdString();
  EXPECT_FALSE(altro.Connected());
}

// A session cut by the server in the middle: the next operation runs on a new
// session in the same folder.
TEST_P(MotoreFTP, SessioneInterrotta) {
  ASSERT_TRUE(fServer->CreaCartella(Remoto("dentro")));
  m.ChangeDir(QStringLiteral("dentro"));
  ASSERT_FALSE(m.Errore());
  // Cuts every open session on the server while `m` is inside "dentro". The upload below uses a
  // bare name, so the file landing in "dentro" shows that the new session went back to that
  // folder.
  fServer->InterrompiSessioni();

  m.Upload(Locale("dopo.txt", "dopo il taglio"), QStringLiteral("dopo.txt"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(fServer->LeggiFile(Remoto("dentro/dopo.txt")), "dopo il taglio");
  m.GetFileList(QString());
  EXPECT_EQ(m.FileList(), QStringList{"dopo.txt"});
}

// A session cut while the engine is in a folder that is gone when the client
// logs in again: the change of folder reports the closed connection (40).
TEST_P(MotoreFTP, ChangeDirConnessioneChiusa) {
  ASSERT_TRUE(fServer->CreaCartella(Remoto("sparisce")));
  m.ChangeDir(QStringLiteral("sparisce"));
  ASSERT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  fServer->InterrompiSessioni();
  // The folder is removed on disk after the cut, so the new session cannot go back into it.
  ASSERT_TRUE(QDir(fServer->Percorso(Remoto("sparisce"))).removeRecursively());

  TracciaRaccolta traccia;
  m.ChangeDir(QStringLiteral("altra"));
  EXPECT_EQ(m.ErroreN(), 40) << m.ErroreMsg().toStdString();
  EXPECT_TRUE(m.ErroreMsg().contains(QStringLiteral("Connection Closed"))) << m.ErroreMsg().toStdString();
  // The closed connection shows in the trace as a line of its own, "* " plus the message, besides
  // the ChangeDir outcome line.
  EXPECT_TRUE(traccia.righe().contains(QStringLiteral("* ") + m.ErroreMsg())) << traccia.righe().join('\n').toStdString();
  EXPECT_TRUE(traccia.righe().contains(QStringLiteral("ChangeDir esito: 40 ") + m.ErroreMsg()));
}

// ---------------------------------------------------------------- listing and queries

TEST_P(MotoreFTP, ElencoDoneMaschereECorrezione) {
  // Seven files mixing case, two of them with markers: "a.txt.done" and "c.txt.DONE" in upper
  // case.
  for (const char *nome : {"a.txt", "a.txt.done", "b.txt", "B.CSV", "z.pdf", "C.TXT", "c.txt.DONE"})
    ASSERT_TRUE(ScriviRemoto(QString::fromLatin1(nome), "x"));

  // The table traces each setting. Manage hides a.txt and C.TXT, which have markers (matched
  // ignoring case), but keeps the markers. Exclude drops every name ending in .done, in any case.
  // The masks match ignoring case, so "*.txt" takes C.TXT and not a.txt.done. Only five masks are
  // read, so z.pdf is not found. With Exclude, "a*" leaves only a.txt.
  const struct {
    TManageDoneFiles done;
    const char *maschera;
    QStringList attesi;
  } casi[] = {
      // Alphabetical ignoring case, never the server's order.
      {tmdfNotDefined, "", {"a.txt", "a.txt.done", "B.CSV", "b.txt", "C.TXT", "c.txt.DONE", "z.pdf"}},
      {tmdfManage, "", {"a.txt.done", "B.CSV", "b.txt", "c.txt.DONE", "z.pdf"}},
      {tmdfExclude, "", {"a.txt", "B.CSV", "b.txt", "C.TXT", "z.pdf"}},
      {tmdfNotDefined, "*.txt|*.csv", {"a.txt", "B.CSV", "b.txt", "C.TXT"}},
      {tmdfNotDefined, "*", {"a.txt", "a.txt.done", "B.CSV", "b.txt", "C.TXT", "c.txt.DONE", "z.pdf"}},
      {tmdfNotDefined, "x|y|w|v|u|*.pdf", {}}, // a sixth mask is ignored
      {tmdfExclude, "a*", {"a.txt"}},
  };
  // The same engine runs every case, and each case sets both the marker mode and the mask, so
  // nothing carries over from the case before.
  for (const auto &c : casi) {
    m.SetManageDoneFiles(c.done);
    m.GetFileList(QString::fromLatin1(c.maschera));
    EXPECT_FALSE(m.Errore());
    // The marker mode is printed as a number so a failure names its case.
    EXPECT_EQ(m.FileList(), c.attesi) << int(c.done) << " " << c.maschera;
  }
}

TEST_P(MotoreFTP, ElencoVuotoEUltimaParola) {
  TracciaRaccolta traccia;
  m.GetFileList(QString());
  EXPECT_FALSE(m.Errore());
  EXPECT_TRUE(m.FileList().isEmpty());
  // An empty listing is not an error. The trace records that there is nothing to go on with.
  EXPECT_TRUE(traccia.righe().contains(QStringLiteral("FileList.Count = 0.  inutile continuare.")));

  ASSERT_TRUE(ScriviRemoto(QStringLiteral("mio file.txt"), "x"));
  ASSERT_TRUE(ScriviRemoto(QStringLiteral("dati.txt"), "x"));
  // With ULT a name holding a space is given as its last word, so "mio file.txt" is listed as
  // "file.txt". The result is sorted with the other names.
  m.SetCorrezioneNomi(QStringLiteral("ULT"));
  m.GetFileList(QString());
  EXPECT_EQ(m.FileList(), (QStringList{"dati.txt", "file.txt"}));
}

TEST_P(MotoreFTP, ElencoRecenti) {
  // The dates are written to the server relative to this moment, and the expected entries are
  // built from the same value.
  const QDateTime adesso = QDateTime::currentDateTime();
  const struct {
    const char *nome;
    int giorniFa;
  } files[] = {{"vecchio.txt", 30}, {"medio.txt", 10}, {"nuovo.txt", 2}, {"nuovo.txt.done", 1}};
  for (const auto &f : files) {
    // Ages of 30, 10, 2 and 1 days. The newest file is a marker, and the selection leaves it out.
    ASSERT_TRUE(ScriviRemoto(QString::fromLatin1(f.nome), "x", adesso.addDays(-f.giorniFa)));
  }
  // The name listing holds the folder too; the server gives it no date.
  ASSERT_TRUE(fServer->CreaCartella(Remoto("cartella")));
  // The second argument asks for the newest N names, each returned as its date, the separator
  // QChar(0x00B6), then the name.
  m.GetFileList(QString(), 2);
  ASSERT_EQ(m.FileList().size(), 2) << m.FileList().join(',').toStdString();
  // Builds an expected entry. For 2 days it is now minus two days, formatted to the second, the
  // separator, then "nuovo.txt". Times are compared only to the second.
  const auto voce = [&](int giorniFa, const char *nome) {
    return adesso.addDays(-giorniFa).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QChar(0x00B6) + QLatin1String(nome);
  };
  // The newest two, markers left out, in date order; a name without a date is
  // not the newest.
  EXPECT_EQ(m.FileList(), (QStringList{voce(10, "medio.txt"), voce(2, "nuovo.txt")}));

  // Asked for more than the dated names, the undated one comes too.
  m.GetFileList(QString(), 10);
  // With ten asked for, all three dated files come oldest first, then the folder with "NULL" in
  // place of a date. The marker is still left out.
  EXPECT_EQ(m.FileList(), (QStringList{voce(30, "vecchio.txt"), voce(10, "medio.txt"), voce(2, "nuovo.txt"),
                                       QStringLiteral("NULL") + QChar(0x00B6) + QStringLiteral("cartella")}));
}

TEST_P(MotoreFTP, ElencoSottoCartelle) {
  // Files at three depths. "uno/c.csv" is there to be dropped by the mask.
  for (const char *nome : {"a.txt", "uno/b.txt", "uno/c.csv", "uno/due/d.txt", "tre/e.txt"})
    ASSERT_TRUE(ScriviRemoto(QString::fromLatin1(nome), "x"));
  // An empty folder adds nothing to the walk.
  ASSERT_TRUE(fServer->CreaCartella(Remoto("vuota")));
  const QString base = QLatin1Char('/') + fCartella + QLatin1Char('/');
  // The walk returns full paths from the root, sorted, and only names that fit the mask. c.csv and
  // the empty folder give no entries.
  m.GetFileListSubDir(QStringLiteral("*.txt"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(m.FileList(), (QStringList{base + "a.txt", base + "tre/e.txt", base + "uno/b.txt", base + "uno/due/d.txt"}));

  // The walk starts in the current folder (the last one the previous walk
  // entered); the note on the date selection is cleared by the listings.
  m.ChangeDir(base);
  // The second argument switches to the per-folder date selection, and the result still counts as
  // a success.
  m.GetFileListSubDir(QStringLiteral("*.txt"), 3);
  EXPECT_EQ(m.ErroreN(), 0);
  // The date selection takes the newest of each folder; the mask does not apply to it.
  EXPECT_EQ(m.FileList().size(), 5);
  // Every entry of the date selection carries the date separator.
  for (const QString &voce : m.FileList())
    EXPECT_TRUE(voce.contains(QChar(0x00B6))) << voce.toStdString();
}

TEST_P(MotoreFTP, DimensioneDataEsistenza) {
  // 1234 bytes of 'z'.
  ASSERT_TRUE(ScriviRemoto(QStringLiteral("dati.bin"), QByteArray(1234, 'z')));
  // The time is given to the second, and the engine must read back this exact value.
  const QDateTime quando(QDate(2026, 3, 5), QTime(14, 7, 9));
  ASSERT_TRUE(fServer->ImpostaDataFile(Remoto("dati.bin"), quando));

  EXPECT_EQ(m.GetFTPFileSize(QStringLiteral("dati.bin")), 1234);
  // A missing file gives -1 for its size and an invalid date.
  EXPECT_EQ(m.GetFTPFileSize(QStringLiteral("manca.bin")), -1);
  EXPECT_EQ(m.GetFTPFileDateTime(QStringLiteral("dati.bin")), quando);
  EXPECT_FALSE(m.GetFTPFileDateTime(QStringLiteral("manca.bin")).isValid());
  EXPECT_TRUE(m.FtpFileExists(QStringLiteral("dati.bin")));
  EXPECT_FALSE(m.FtpFileExists(QStringLiteral("manca.bin")));
  // None of the queries on a missing file leaves an error set.
  EXPECT_FALSE(m.Errore());

  // A local file of the same size but other bytes counts as identical, so only the size is
  // compared. A different size, or a missing local file, counts as different.
  EXPECT_TRUE(m.FileIdentici(Locale("uguale.bin", QByteArray(1234, 'q')), QStringLiteral("dati.bin")));
  EXPECT_FALSE(m.FileIdentici(Locale("diverso.bin", QByteArray(12, 'q')), QStringLiteral("dati.bin")));
  EXPECT_FALSE(m.FileIdentici(fLocale.filePath(QStringLiteral("non-esiste")), QStringLiteral("dati.bin")));
}

// ---------------------------------------------------------------- download

TEST_P(MotoreFTP, DownloadSuFileESuStream) {
  // 300004 bytes, enough for many progress events.
  const QByteArray contenuto = QByteArray(300000, 'a') + "fine";
  ASSERT_TRUE(ScriviRemoto(QStringLiteral("grande.dat"), contenuto));
  m.SetMode(TipoTrasferimentoFTP::Binario);
  int inizi = 0;
  int fini = 0;
  quint32 ultimaPosizione = 0;
  quint32 ultimoTotale = 0;
  // Each callback is counted. The last event must report the full size as both position and total.
  m.SetFTPProgressStart([&](const void *) { ++inizi; });
  m.SetFTPProgressEvent([&](const void *, quint32 p, quint32 t) {
    ultimaPosizione = p;
    ultimoTotale = t;
  });
  m.SetFTPProgressEnd([&](const void *) { ++fini; });

  const QString locale = fLocale.filePath(QStringLiteral("grande.dat"));
  m.Download(QStringLiteral("grande.dat"), locale);
  ASSERT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(Leggi(locale), contenuto);
  EXPECT_EQ(inizi, 1);
  EXPECT_EQ(fini, 1);
  EXPECT_EQ(ultimaPosizione, quint32(contenuto.size()));
  EXPECT_EQ(ultimoTotale, quint32(contenuto.size()));

  // Given a null device, the engine makes one, and the caller owns it, hence the unique_ptr. The
  // cast relies on that device being a QBuffer.
  QIODevice *flusso = nullptr;
  m.Download(QStringLiteral("grande.dat"), flusso);
  ASSERT_NE(flusso, nullptr);
  std::unique_ptr<QIODevice> posseduto(flusso);
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(static_cast<QBuffer *>(flusso)->data(), contenuto);

  // A device given by the caller is written into. A failed download (15) leaves its earlier
  // content "prima:" as it was.
  QBuffer mio;
  mio.open(QIODevice::WriteOnly);
  mio.write("prima:");
  QIODevice *dato = &mio;
  m.Download(QStringLiteral("manca.dat"), dato);
  EXPECT_EQ(m.ErroreN(), 15);
  EXPECT_EQ(mio.data(), "prima:");
}

// A download never destroys the local file that was there: it is replaced
// only by a complete new copy.
TEST_P(MotoreFTP, DownloadSostituisceSoloSeCompleto) {
  ASSERT_TRUE(ScriviRemoto(QStringLiteral("r.txt"), "nuovo contenuto"));
  const QString locale = Locale("r.txt", "vecchio");

  // The missing remote file fails with 15 and the server's 550 reply, and the old local copy is
  // untouched.
  m.Download(QStringLiteral("manca.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 15);
  EXPECT_TRUE(m.ErroreMsg().startsWith(QStringLiteral("550"))) << m.ErroreMsg().toStdString();
  EXPECT_EQ(Leggi(locale), "vecchio");

  m.Download(QStringLiteral("r.txt"), locale);
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(Leggi(locale), "nuovo contenuto");
  // No temporary copy is left beside the target.
  EXPECT_EQ(QDir(fLocale.path()).entryList(QDir::Files), QStringList{"r.txt"});

  // A local target in a folder that does not exist fails with 15.
  m.Download(QStringLiteral("r.txt"), fLocale.filePath(QStringLiteral("cartella-che-non-c-e/r.txt")));
  EXPECT_EQ(m.ErroreN(), 15);
}

// A session cut in the middle of a download: the download runs once more on a
// new session and the target gets the whole file, in both forms. When the
// second attempt is cut too, the local file that was there stays as it was.
TEST_P(MotoreFTP, DownloadInterrottoRiprende) {
  // 8 MiB whose bytes change with the position, so a piece written twice or at the wrong offset
  // breaks the equality check.
  QByteArray contenuto(8 * 1024 * 1024, Qt::Uninitialized);
  for (qsizetype i = 0; i < contenuto.size(); ++i)
    contenuto[i] = static_cast<char>((i * 7919) >> 3);
  ASSERT_TRUE(ScriviRemoto(QStringLiteral("grande.bin"), contenuto));
  m.SetMode(TipoTrasferimentoFTP::Binario);
  // Cuts the session at the first bytes of the first `tagli` attempts (a new
  // attempt starts again from position 0).
  int tagli = 0;
  int tagliati = 0;
  int inizi = 0;
  int fini = 0;
  quint32 ultima = 0;
  // `primo` marks the first event of a run, and `ultima` the last position. A position lower than
  // the one before means a new attempt has started from zero.
  bool primo = true;
  m.SetFTPProgressStart([&](const void *) { ++inizi; });
  m.SetFTPProgressEnd([&](const void *) { ++fini; });
  m.SetFTPProgressEvent([&](const void *, quint32 p, quint32) {
    // With tagli 1, the first event cuts the session and later events do nothing. With tagli 2,
    // the first event of the retry (a lower position) cuts again, so the download fails.
    if ((primo || p < ultima) && tagliati < tagli) {
      ++tagliati;
      fServer->InterrompiSessioni();
    }
    primo = false;
    ultima = p;
  });
  // Resets the counters between the three runs, which share the same callbacks.
  const auto azzera = [&](int quanti) {
    tagli = quanti;
    tagliati = inizi = fini = 0;
    ultima = 0;
    primo = true;
  };
  // An old local copy that must survive a failed run.
  const QString locale = Locale(QStringLiteral("grande.bin"), "vecchio");

  azzera(1);
  m.Download(QStringLiteral("grande.bin"), locale);
  EXPECT_FALSE(m.Errore()) << m.ErroreN() << " " << m.ErroreMsg().toStdString();
  EXPECT_EQ(tagliati, 1);
  EXPECT_TRUE(Leggi(locale) == contenuto) << "local size " << QFileInfo(locale).size();
  EXPECT_EQ(QDir(fLocale.path()).entryList(QDir::Files), QStringList{"grande.bin"});
  // Start and end are reported once for the whole download, even with one retry inside it.
  EXPECT_EQ(inizi, 1);
  EXPECT_EQ(fini, 1);

  QBuffer flusso;
  flusso.open(QIODevice::WriteOnly);
  flusso.write("prima:");
  QIODevice *dato = &flusso;
  azzera(1);
  m.Download(QStringLiteral("grande.bin"), dato);
  EXPECT_FALSE(m.Errore()) << m.ErroreN() << " " << m.ErroreMsg().toStdString();
  EXPECT_EQ(tagliati, 1);
  // The stream gets "prima:" and then the whole file once. Bytes from the cut attempt are not left
  // in it.
  EXPECT_TRUE(flusso.data() == "prima:" + contenuto) << "stream size " << flusso.data().size();

  ASSERT_TRUE(QFile::remove(locale));
  // The previous success overwrote the local file, so the old content is written again.
  Locale(QStringLiteral("grande.bin"), "vecchio");
  azzera(2);
  m.Download(QStringLiteral("grande.bin"), locale);
  EXPECT_EQ(m.ErroreN(), 15);
  EXPECT_TRUE(m.ErroreMsg().contains(QStringLiteral("Connection Closed"))) << m.ErroreMsg().toStdString();
  EXPECT_EQ(tagliati, 2);
  // With both attempts cut, the download fails with 15 and "Connection Closed", and the old local
  // content and the file list stay as they were.
  EXPECT_EQ(Leggi(locale), "vecchio");
  EXPECT_EQ(QDir(fLocale.path()).entryList(QDir::Files), QStringList{"grande.bin"});
  EXPECT_EQ(inizi, 1);
  EXPECT_EQ(fini, 1);
}

TEST_P(MotoreFTP, MarcatoriDone) {
  ASSERT_TRUE(ScriviRemoto(QStringLiteral("A.TXT"), "dati A"));
  // Manage makes a successful download leave a marker on the server. REN is the upload mode the
  // marker goes through.
  m.SetManageDoneFiles(tmdfManage);
  m.SetSincronismoFileUpload(QStringLiteral("REN"));
  // A local path under the expanded %TEMP% with the marker's name. It is removed first, so the
  // later check of its absence holds for this run only.
  const QString sonda = EspandiMacro(QStringLiteral("%TEMP%\\A.TXT.done"));
  QFile::remove(sonda);

  const qint64 segno = fServer->SegnoLog();
  const QString primo = fLocale.filePath(QStringLiteral("primo.txt"));
  m.Download(QStringLiteral("A.TXT"), primo);
  ASSERT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(Leggi(primo), "dati A");
  // The marker goes through the upload mode: a temporary name, then the rename.
  EXPECT_EQ(Scritture(segno), (QStringList{"STOR tmp_A.TXT.done", "RNFR tmp_A.TXT.done", "RNTO A.TXT.done"}));
  EXPECT_TRUE(fServer->Esiste(Remoto("A.TXT.done")));
  // The marker is empty.
  EXPECT_EQ(fServer->LeggiFile(Remoto("A.TXT.done")), "");

  const QString secondo = fLocale.filePath(QStringLiteral("secondo.txt"));
  m.Download(QStringLiteral("A.TXT"), secondo);
  // Once a marker exists, the same download is refused with 25 and no local file is created. The
  // stream form gets the same code.
  EXPECT_EQ(m.ErroreN(), 25);
  EXPECT_EQ(m.ErroreMsg(), "Il file indicato è già stato elaborato. Escluso.");
  EXPECT_FALSE(QFile::exists(secondo));
  EXPECT_FALSE(QFile::exists(sonda));

  QIODevice *flusso = nullptr;
  m.Download(QStringLiteral("A.TXT"), flusso);
  std::unique_ptr<QIODevice> posseduto(flusso);
  EXPECT_EQ(m.ErroreN(), 25);

  // Excluded markers: a marker itself cannot be fetched.
  m.SetManageDoneFiles(tmdfExclude);
  m.Download(QStringLiteral("a.txt.DONE"), fLocale.filePath(QStringLiteral("m")));
  // With Exclude, a marker cannot be fetched (26), even with a name differing in case from the one
  // on disk. FtpFileExists also hides markers only in that mode.
  EXPECT_EQ(m.ErroreN(), 26);
  EXPECT_FALSE(m.FtpFileExists(QStringLiteral("A.TXT.done")));
  m.SetManageDoneFiles(tmdfNotDefined);
  EXPECT_TRUE(m.FtpFileExists(QStringLiteral("A.TXT.done")));
}

TEST_P(MotoreFTP, SemaforoDiDownload) {
  ASSERT_TRUE(ScriviRemoto(QStringLiteral("dati.txt"), "dati"));
  // SEM makes each download wait on a semaphore file. Its name is set separately.
  m.SetSincronismoFileDownload(QStringLiteral("SEM"));

  // Without a name nothing is transferred.
  qint64 segno = fServer->SegnoLog();
  m.Download(QStringLiteral("dati.txt"), fLocale.filePath(QStringLiteral("x")));
  EXPECT_EQ(m.ErroreN(), 16);
  EXPECT_EQ(m.ErroreMsg(), "Richiesto sincronismo con semaforo ma non è indicato il nome del semaforo.");
  // No RETR at all: the request stops before any transfer.
  EXPECT_TRUE(ServerFTP::SoloVerbi(fServer->ComandiDa(segno), {"RETR"}).isEmpty());

  // The semaphore missing: the data file is not asked for, the local file is kept.
  m.SetNomeFileSemaforoDownload(QStringLiteral("via.sem"));
  const QString locale = Locale("dati.txt", "locale");
  segno = fServer->SegnoLog();
  m.Download(QStringLiteral("dati.txt"), locale);
  EXPECT_EQ(m.ErroreN(), 16);
  EXPECT_TRUE(m.ErroreMsg().startsWith(QStringLiteral("550"))) << m.ErroreMsg().toStdString();
  // Only the semaphore was asked for; the data file never was.
  EXPECT_EQ(ServerFTP::SoloVerbi(fServer->ComandiDa(segno), {"RETR"}), QStringList{"RETR via.sem"});
  EXPECT_EQ(Leggi(locale), "locale");

  // With the semaphore: semaphore first, then the data; twice in the same minute.
  ASSERT_TRUE(ScriviRemoto(QStringLiteral("via.sem"), "ok"));
  // Each download retrieves the semaphore first, then the data, and a repeat right after works the
  // same way.
  for (int volta = 0; volta < 2; ++volta) {
    segno = fServer->SegnoLog();
    m.Download(QStringLiteral("dati.txt"), locale);
    EXPECT_FALSE(m.Errore()) << volta << " " << m.ErroreMsg().toStdString();
    EXPECT_EQ(ServerFTP::SoloVerbi(fServer->ComandiDa(segno), {"RETR"}), (QStringList{"RETR via.sem", "RETR dati.txt"}));
    EXPECT_EQ(Leggi(locale), "dati");
  }

  // Its removal is left to the host program.
  EXPECT_TRUE(fServer->Esiste(Remoto("via.sem")));
  m.SetSincronismoFileDownload(QString());
  // EliminaSemaforoDownLoad acts only in SEM mode.
  m.EliminaSemaforoDownLoad(); // not in semaphore mode: nothing
  EXPECT_TRUE(fServer->Esiste(Remoto("via.sem")));
  m.SetSincronismoFileDownload(QStringLiteral("SEM"));
  segno = fServer->SegnoLog();
  m.EliminaSemaforoDownLoad();
  EXPECT_FALSE(m.Errore());
  // It deletes the semaphore with a single DELE.
  EXPECT_EQ(Scritture(segno), QStringList{"DELE via.sem"});
  EXPECT_FALSE(fServer->Esiste(Remoto("via.sem")));
  m.EliminaSemaforoDownLoad(); // already gone: only traced, never an error
  EXPECT_FALSE(m.Errore());
}

// ---------------------------------------------------------------- upload and changes

TEST_P(MotoreFTP, OrdineDelleOperazioniPerModo) {
  // The table traces each upload mode. A path with folders sends only the file name into the
  // current folder. REN stores under "tmp_" and then renames. SEM stores the data and then a
  // semaphore with the extension changed to DIS, or to the one set. CHK changes or adds a .CHK
  // extension (DATI gives DATI.CHK). APP appends.
  const QByteArray dati = "righe dell'ordine\r\n";
  const struct {
    const char *modo;
    const char *estensione;
    const char *locale;
    const char *remoto;
    QStringList scritture;
    QStringList presenti;
  } casi[] = {
      {"", "", "ORDINI.TXT", "ORDINI.TXT", {"STOR ORDINI.TXT"}, {"ORDINI.TXT"}},
      {"", "", "ORDINI.TXT", "out\\sotto/ORDINI.TXT", {"STOR ORDINI.TXT"}, {"ORDINI.TXT"}},
      {"REN", "", "ORDINI.TXT", "ORDINI.TXT", {"STOR tmp_ORDINI.TXT", "RNFR tmp_ORDINI.TXT", "RNTO ORDINI.TXT"}, {"ORDINI.TXT"}},
      {"SEM", "", "ORDINI.TXT", "ORDINI.TXT", {"STOR ORDINI.TXT", "STOR ORDINI.DIS"}, {"ORDINI.DIS", "ORDINI.TXT"}},
      {"SEM", "OK", "ORDINI.TXT", "ORDINI.TXT", {"STOR ORDINI.TXT", "STOR ORDINI.OK"}, {"ORDINI.OK", "ORDINI.TXT"}},
      {"CHK", "", "ORDINI.TXT", "ORDINI.TXT", {"STOR ORDINI.TXT", "STOR ORDINI.CHK"}, {"ORDINI.CHK", "ORDINI.TXT"}},
      {"CHK", "", "DATI", "DATI", {"STOR DATI", "STOR DATI.CHK"}, {"DATI", "DATI.CHK"}},
      {"APP", "", "ORDINI.TXT", "ORDINI.TXT", {"APPE ORDINI.TXT"}, {"ORDINI.TXT"}},
  };
  // Each case works in a folder modoN of its own, so the listing shows only that case's files.
  int n = 0;
  for (const auto &c : casi) {
    const QString cartella = QStringLiteral("modo%1").arg(++n);
    ASSERT_TRUE(fServer->CreaCartella(Remoto(cartella)));
    m.ChangeDir(QLatin1Char('/') + Remoto(cartella));
    ASSERT_FALSE(m.Errore());
    // All three settings are set again in every case, so nothing carries over from the case
    // before.
    m.SetSincronismoFileUpload(QString::fromLatin1(c.modo));
    m.SetEstensioneFileSem(QString::fromLatin1(c.estensione));
    m.SetMode(TipoTrasferimentoFTP::Binario);
    const qint64 segno = fServer->SegnoLog();
    m.Upload(Locale(QString::fromLatin1(c.locale), dati), QString::fromLatin1(c.remoto));
    EXPECT_FALSE(m.Errore()) << c.modo << " " << m.ErroreMsg().toStdString();
    EXPECT_EQ(Scritture(segno), c.scritture) << c.modo << " " << c.remoto;
    EXPECT_EQ(fServer->Elenco(Remoto(cartella)), c.presenti) << c.modo;
    // Every file in the folder, the semaphore and the CHK file included, holds the same bytes as
    // the data.
    for (const QString &p : c.presenti)
      EXPECT_EQ(fServer->LeggiFile(Remoto(cartella + QLatin1Char('/') + p)), dati) << c.modo << " " << p.toStdString();
  }
  // A second append adds at the end.
  m.Upload(Locale("ORDINI.TXT", dati), QStringLiteral("ORDINI.TXT"));
  // The engine is still in the last case's folder with APP set, and n is 8 there, so the second
  // append doubles the content.
  EXPECT_EQ(fServer->LeggiFile(Remoto(QStringLiteral("modo%1/ORDINI.TXT").arg(n))), dati + dati);
}

TEST_P(MotoreFTP, RenFallisceEPoiInvioDiretto) {
  // A folder in the way of the temporary name makes its store fail.
  ASSERT_TRUE(fServer->CreaCartella(Remoto("tmp_ORDINI.TXT")));
  m.SetSincronismoFileUpload(QStringLiteral("REN"));
  TracciaRaccolta traccia;
  const qint64 segno = fServer->SegnoLog();
  m.Upload(Locale("ORDINI.TXT", "dati"), QStringLiteral("ORDINI.TXT"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  // After the temporary store fails, the engine stores straight under the final name. No rename is
  // sent, and the result is a success.
  EXPECT_EQ(Scritture(segno), (QStringList{"STOR tmp_ORDINI.TXT", "STOR ORDINI.TXT"}));
  EXPECT_EQ(fServer->LeggiFile(Remoto("ORDINI.TXT")), "dati");
  EXPECT_TRUE(traccia.righe().contains(QStringLiteral(">> invio senza sincronismo.")));
  EXPECT_TRUE(traccia.righe().contains(QStringLiteral("> TGestioneFTPUpLoad. fine.  LastResult=0 LastMsg=")));
}

TEST_P(MotoreFTP, SemInterrottoSeIlPrimoFallisce) {
  // A folder with the data file's name makes the first store fail.
  ASSERT_TRUE(fServer->CreaCartella(Remoto("ORDINI.TXT")));
  m.SetSincronismoFileUpload(QStringLiteral("SEM"));
  const qint64 segno = fServer->SegnoLog();
  m.Upload(Locale("ORDINI.TXT", "dati"), QStringLiteral("ORDINI.TXT"));
  // SEM stops after the failed data store with 24 and never stores the semaphore.
  EXPECT_EQ(m.ErroreN(), 24);
  EXPECT_EQ(Scritture(segno), QStringList{"STOR ORDINI.TXT"});
  EXPECT_FALSE(fServer->Esiste(Remoto("ORDINI.DIS")));
}

TEST_P(MotoreFTP, OperazioniRifiutate) {
  const QString locale = Locale("x.txt", "x");
  const struct {
    const char *nome;
    std::function<void()> op;
    int codice;
  } casi[] = {
      {"upload di un file locale mancante", [&] { m.Upload(fLocale.filePath(QStringLiteral("manca")), QStringLiteral("m")); }, 21},
      {"upload su una cartella", [&] {
         EXPECT_TRUE(fServer->CreaCartella(Remoto("occupato")));
         m.Upload(locale, QStringLiteral("occupato"));
       }, 17},
      {"append su una cartella", [&] {
         m.SetSincronismoFileUpload(QStringLiteral("APP"));
         m.Upload(locale, QStringLiteral("occupato"));
         m.SetSincronismoFileUpload(QString());
       }, 26},
      {"rename di un file mancante", [&] { m.Rename(QStringLiteral("manca"), QStringLiteral("altro")); }, 21},
      {"delete di un file mancante", [&] { m.Delete(QStringLiteral("manca")); }, 25},
      {"mkdir sotto un file", [&] {
         EXPECT_TRUE(ScriviRemoto(QStringLiteral("file.txt"), "x"));
         m.MakeDir(QLatin1Char('/') + Remoto("file.txt/sotto"));
       }, 18},
      {"download di un file mancante", [&] { m.Download(QStringLiteral("manca"), fLocale.filePath(QStringLiteral("g"))); }, 15},
  };
  for (const auto &c : casi) {
    c.op();
    EXPECT_EQ(m.ErroreN(), c.codice) << c.nome << ": " << m.ErroreMsg().toStdString();
    EXPECT_FALSE(m.ErroreMsg().isEmpty()) << c.nome;
  }
  m.Upload(fLocale.filePath(QStringLiteral("manca")), QStringLiteral("m"));
  // The message for a missing local file quotes its full path.
  EXPECT_EQ(m.ErroreMsg(), "Upload. Il file \"" + fLocale.filePath(QStringLiteral("manca")) + "\" non esiste.");
}

TEST_P(MotoreFTP, RenameDeleteMakeDir) {
  ASSERT_TRUE(ScriviRemoto(QStringLiteral("a.txt"), "a"));
  qint64 segno = fServer->SegnoLog();
  // Renaming a file to its own name sends no write at all.
  m.Rename(QStringLiteral("a.txt"), QStringLiteral("a.txt"));
  EXPECT_FALSE(m.Errore());
  EXPECT_TRUE(Scritture(segno).isEmpty());
  // A rename that only changes case goes through, and the server's disk then holds only the new
  // name.
  m.Rename(QStringLiteral("a.txt"), QStringLiteral("A.TXT"));
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(fServer->Elenco(fCartella), QStringList{"A.TXT"});
  m.Delete(QStringLiteral("A.TXT"));
  EXPECT_FALSE(m.Errore());
  EXPECT_TRUE(fServer->Elenco(fCartella).isEmpty());

  // Absolute, relative and existing paths; the engine ends in the folder.
  const QString base = QLatin1Char('/') + fCartella;
  // Every missing level is made, and the engine ends inside the deepest one.
  m.MakeDir(base + QStringLiteral("/uno/due/tre"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(m.RetrieveCurrentDir(), base + QStringLiteral("/uno/due/tre"));
  EXPECT_TRUE(QFileInfo(fServer->Percorso(Remoto("uno/due/tre"))).isDir());

  m.ChangeDir(base);
  // Backslashes and a trailing separator are accepted in a relative path.
  m.MakeDir(QStringLiteral("rel\\a\\b\\"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(m.RetrieveCurrentDir(), base + QStringLiteral("/rel/a/b"));
  EXPECT_TRUE(QFileInfo(fServer->Percorso(Remoto("rel/a/b"))).isDir());

  // A new first level of an absolute path is made below the root, wherever
  // the engine is.
  const QString radice = QLatin1Char('/') + fCartella + QStringLiteral("_radice");
  m.ChangeDir(base + QStringLiteral("/uno"));
  m.MakeDir(radice + QStringLiteral("/sotto"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(m.RetrieveCurrentDir(), radice + QStringLiteral("/sotto"));
  EXPECT_TRUE(QFileInfo(fServer->Percorso(fCartella + QStringLiteral("_radice/sotto"))).isDir());
  // The new first level is made under the root and not under the folder the engine was in.
  EXPECT_FALSE(fServer->Esiste(Remoto("uno/") + fCartella + QStringLiteral("_radice")));

  m.ChangeDir(base);
  segno = fServer->SegnoLog();
  // The folder already exists, so one CWD reaches it and nothing is made.
  m.MakeDir(QStringLiteral("uno/due"));
  EXPECT_FALSE(m.Errore());
  EXPECT_TRUE(Scritture(segno).isEmpty()); // it exists: one change of folder, nothing made
  EXPECT_EQ(ServerFTP::SoloVerbi(fServer->ComandiDa(segno), {"CWD"}), QStringList{"CWD uno/due"});

  // Here the name comes back unchanged.
  EXPECT_EQ(m.NomeFileProgressivo(QStringLiteral("report.pdf"), 4), "report.pdf");
}

TEST_P(MotoreFTP, ModoAttivoSuFTP) {
  if (GetParam() == Modo::FTPS)
    GTEST_SKIP() << "FTPS uses passive data connections";
  // Active mode: the server connects back for data, which is seen as PORT or EPRT in the log.
  m.SetPassive(false);
  m.Upload(Locale("att.txt", "attivo"), QStringLiteral("att.txt"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  const qint64 segno = fServer->SegnoLog();
  m.GetFileList(QString());
  EXPECT_EQ(m.FileList(), QStringList{"att.txt"});
  EXPECT_FALSE(ServerFTP::SoloVerbi(fServer->ComandiDa(segno), {"PORT", "EPRT"}).isEmpty());
}

// ---------------------------------------------------------------- a server that stalls

// tests/servers/ftp-silente/serve.py on loopback: answers the login and the
// passive data connections but never the verbs given; records the commands.
class ServerSilente : public ServerPython {
public:
  // `verbi` is a comma-separated list of the verbs the server never answers, such as "STOR,APPE".
  explicit ServerSilente(QString verbi) : fVerbi(std::move(verbi)) {}
  bool Avvia() { return ServerPython::Avvia(QStringLiteral("ftp-silente/serve.py"), {QStringLiteral("--stall"), fVerbi}); }
  // The command lines the server recorded, in order.
  QStringList Comandi() const { return Righe(); }

private:
  QString fVerbi;
};

// A stalled store reports -117 only in the plain upload; the modes keep their
// own codes with the same text.
TEST(MotoreServerSilente, CaricamentoBloccatoScadeConIlCodiceDelModo) {
  // Both stores stall. The engine has to give up through its read timeout.
  ServerSilente server(QStringLiteral("STOR,APPE"));
  FILOVANE_RICHIEDI_SERVER(server);
  QTemporaryDir locale;
  const QString file = locale.filePath(QStringLiteral("ORDINI.TXT"));
  ASSERT_TRUE(ScriviFile(file, "righe\r\n"));
  // The table traces each mode. Plain gives -117. REN stalls on "tmp_", falls back to a plain
  // store that stalls too, and ends with -117. SEM stops after its first store with 24. APP gives
  // 26. Every message starts with "Read timed out: ".
  const struct {
    const char *modo;
    int codice;
    QStringList scritture; // the stores the server saw, in order
  } casi[] = {
      {"", -117, {"STOR ORDINI.TXT"}},
      {"REN", -117, {"STOR tmp_ORDINI.TXT", "STOR ORDINI.TXT"}}, // falls back to the plain upload
      {"SEM", 24, {"STOR ORDINI.TXT"}},
      {"APP", 26, {"APPE ORDINI.TXT"}},
  };
  TGestioneFTP m;
  m.SetTipoProtocollo(QStringLiteral("FTP"));
  m.SetupConnessione(server.HostPorta(), QStringLiteral("utente"), QStringLiteral("segreta"));
  m.SetPassive(true);
  // A short timeout, so each stalled store ends quickly.
  m.SetTimeout(1);
  m.SetConnectTimeout(5000);
  m.Connect();
  ASSERT_TRUE(m.Connected()) << m.ErroreN() << " " << m.ErroreMsg().toStdString();
  // One engine and one session run all the cases, one after the other.
  for (const auto &c : casi) {
    SCOPED_TRACE(c.modo);
    // Marks how many commands the server had recorded, so that mid() keeps only this case's
    // commands.
    const qsizetype prima = server.Comandi().size();
    m.SetSincronismoFileUpload(QString::fromLatin1(c.modo));
    TracciaRaccolta traccia;
    m.Upload(file, QStringLiteral("ORDINI.TXT"));
    EXPECT_EQ(m.ErroreN(), c.codice) << m.ErroreMsg().toStdString();
    EXPECT_TRUE(m.ErroreMsg().startsWith(QStringLiteral("Read timed out: "))) << m.ErroreMsg().toStdString();
    // The end-of-upload trace line carries the same code and message that the engine reports.
    EXPECT_TRUE(traccia.righe().contains(QStringLiteral("> TGestioneFTPUpLoad. fine.  LastResult=") +
                                       QString::number(c.codice) + QStringLiteral(" LastMsg=") + m.ErroreMsg()))
        << traccia.righe().join('\n').toStdString();
    EXPECT_EQ(ServerFTP::SoloVerbi(server.Comandi().mid(prima), {"STOR", "APPE"}), c.scritture);
  }
}

// ---------------------------------------------------------------- clean-up

// The report file of the clean-up for the server's user, in the folder where
// the log append puts it (or its fallback).
QString FileResoconto(const QString &utente) {
  // Builds the name from the fixed prefix, the year-month of today, '_', the user and ".log". In
  // March 2026, for user "ftp", it ends "-2026-03_ftp.log".
  const QString nome = QStringLiteral("Brenzio_FileObsoleti-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM")) +
                       QLatin1Char('_') + utente + QStringLiteral(".log");
  // The primary path is the server folder with '/' ensured, the log sub-folder, the year and '/',
  // then the name.
  QString primaria = GetServerDir(true);
  if (!primaria.isEmpty() && !primaria.endsWith(QLatin1Char('/')))
    primaria += QLatin1Char('/');
  primaria += SottocartellaLog(3) + QDate::currentDate().toString(QStringLiteral("yyyy")) + QLatin1Char('/') + nome;
  primaria = QDir::current().absoluteFilePath(primaria); // without a configured folder it is relative
  // The fallback path has no year folder.
  QString ripiego = CartellaProduttore(CSIDL_COMMON_DOCUMENTS, true, false) + SottocartellaLog(3) + nome;
  // The fallback is chosen only when it exists and the primary does not. Otherwise the primary is
  // returned, even when neither exists yet.
  return QFile::exists(primaria) || !QFile::exists(ripiego) ? primaria : ripiego;
}

QStringList RigheNuove(const QString &file, qint64 dimensionePrima) {
  QFile f(file);
  // Starts reading at the size the file had before. A file that cannot be opened gives an empty
  // list.
  if (!f.open(QIODevice::ReadOnly) || !f.seek(std::max<qint64>(dimensionePrima, 0)))
    return {};
  // Decoded as Latin-1 and split on CRLF, dropping empty pieces.
  return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Same parameters and setup as MotoreFTP, plus a tree of files with set ages for the clean-up
// tests.
class PuliziaFTP : public MotoreFTP {
protected:
  void Prepara() {
    const QDateTime adesso = QDateTime::currentDateTime();
    const struct {
      const char *nome;
      double giorni;
    } files[] = {{"vecchio.txt", 10}, {"nuovo.txt", 1}, {"sotto/vecchio2.txt", 12}, {"sotto/nuovo2.txt", 2},
                 {"sotto/piu/vecchio3.txt", 20}};
    for (const auto &f : files) {
      ASSERT_TRUE(ScriviRemoto(QString::fromLatin1(f.nome), "x"));
      // Days are turned into seconds, so a fraction of a day also works.
      ASSERT_TRUE(fServer->ImpostaDataFile(Remoto(QString::fromLatin1(f.nome)),
                                           adesso.addSecs(-static_cast<qint64>(f.giorni * 86400))));
    }
  }
};

TEST_P(PuliziaFTP, SenzaSottoCartelle) {
  Prepara();
  const QString resoconto = FileResoconto(fServer->Utente());
  // The size before the call, so only the report lines of this run are read.
  const qint64 prima = QFileInfo(resoconto).size();
  // Without sub-folders only the start folder's old file goes, so the count is 1.
  const qint32 n = m.DeleteFileObsoleti(QLatin1Char('/') + fCartella, false, 5, 0);
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(fServer->Elenco(fCartella), (QStringList{"nuovo.txt", "sotto"}));
  EXPECT_EQ(fServer->Elenco(Remoto("sotto")), (QStringList{"nuovo2.txt", "piu", "vecchio2.txt"}));

  // If the report did not exist before, its path is worked out again, because the choice between
  // primary and fallback depends on which file exists now.
  const QStringList righe = RigheNuove(QFileInfo(resoconto).exists() ? resoconto : FileResoconto(fServer->Utente()), prima);
  ASSERT_EQ(righe.size(), 4) << resoconto.toStdString() << "\n" << righe.join('\n').toStdString();
  // A header line that ends with the computer and the user, then the attempt, each deletion, and a
  // total.
  EXPECT_TRUE(righe[0].startsWith(QStringLiteral("--- "))) << righe[0].toStdString();
  EXPECT_TRUE(righe[0].endsWith(QLatin1Char(' ') + NomeComputer() + QLatin1Char(' ') + fServer->Utente()));
  EXPECT_EQ(righe[1], "Tentativo di pulizia file obsoleti cartella \"/" + fCartella + "\" ...");
  EXPECT_TRUE(righe[2].startsWith(QStringLiteral("Eliminato \"vecchio.txt\" del "))) << righe[2].toStdString();
  EXPECT_TRUE(righe[3].startsWith(QStringLiteral("Eliminati 1 file. Tempo impiegato: "))) << righe[3].toStdString();
}

TEST_P(PuliziaFTP, ConSottoCartelle) {
  Prepara();
  const qint64 segno = fServer->SegnoLog();
  const qint32 n = m.DeleteFileObsoleti(QLatin1Char('/') + fCartella, true, 5, 0);
  // All three old files go, and the empty folder "piu" is kept.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(fServer->Elenco(fCartella), (QStringList{"nuovo.txt", "sotto"}));
  EXPECT_EQ(fServer->Elenco(Remoto("sotto")), (QStringList{"nuovo2.txt", "piu"}));
  EXPECT_TRUE(fServer->Elenco(Remoto("sotto/piu")).isEmpty());
  // Listing, removals in listing order, then the sub-folders depth first.
  EXPECT_EQ(ServerFTP::SoloVerbi(fServer->ComandiDa(segno), {"LIST", "DELE"}),
            (QStringList{"LIST", "DELE vecchio.txt", "LIST", "DELE vecchio2.txt", "LIST", "DELE vecchio3.txt"}));
  // The engine ends in the last folder it walked into.
  EXPECT_EQ(m.RetrieveCurrentDir(), QLatin1Char('/') + fCartella + QStringLiteral("/sotto/piu"));
}

TEST_P(PuliziaFTP, LimiteDiTempo) {
  Prepara();
  // The name sorts last in the start folder, so it is the old file reached last there.
  ASSERT_TRUE(ScriviRemoto(QStringLiteral("zz-vecchio.txt"), "x"));
  ASSERT_TRUE(fServer->ImpostaDataFile(Remoto("zz-vecchio.txt"), QDateTime::currentDateTime().addDays(-30)));
  // Each look at the clock moves it on by one second.
  QDateTime orologio = QDateTime::currentDateTime();
  // A clock that moves on by one second at each read, so the 2-second limit is passed after a few
  // reads, whatever the real time.
  m.ImpostaOrologio([&orologio] { return orologio = orologio.addSecs(1); });
  const QString resoconto = FileResoconto(fServer->Utente());
  const qint64 prima = QFileInfo(resoconto).size();
  // The last argument is the time limit in seconds, as the report line below shows.
  const qint32 n = m.DeleteFileObsoleti(QLatin1Char('/') + fCartella, true, 5, 2);
  EXPECT_GE(n, 0);
  EXPECT_LT(n, 2); // stopped before the last old file of the start folder
  EXPECT_TRUE(fServer->Esiste(Remoto("zz-vecchio.txt")));
  EXPECT_TRUE(fServer->Esiste(Remoto("sotto/vecchio2.txt"))); // sub-folders skipped
  const QStringList righe = RigheNuove(FileResoconto(fServer->Utente()), prima);
  EXPECT_TRUE(righe.contains(QStringLiteral("Interruzione della eliminazione file obsoleti per supero tempo 2 sec")))
      << righe.join('\n').toStdString();
}

TEST_P(PuliziaFTP, CasiSenzaLavoro) {
  Prepara();
  TracciaRaccolta traccia;
  // A delta of zero days does nothing, leaves no error, and notes it in the trace.
  EXPECT_EQ(m.DeleteFileObsoleti(QLatin1Char('/') + fCartella, true, 0, 0), 0);
  EXPECT_FALSE(m.Errore());
  EXPECT_TRUE(traccia.righe().contains(QStringLiteral("Delta giorni non indicato.")));
  EXPECT_TRUE(fServer->Esiste(Remoto("vecchio.txt")));

  EXPECT_EQ(m.DeleteFileObsoleti(QLatin1Char('/') + fCartella + QStringLiteral("/manca"), true, 5, 0), 0);
  // A missing start folder gives 0 removals, with the failed change of folder left as the error.
  EXPECT_EQ(m.ErroreN(), 13); // the change of folder failed
  EXPECT_TRUE(fServer->Esiste(Remoto("vecchio.txt")));

  // An empty start is the login folder: this test's folder lies below it.
  m.ChangeDir(QLatin1Char('/') + fCartella);
  // An empty start uses the login folder. With 5000 days nothing there is old enough, and the
  // engine ends at "/".
  EXPECT_EQ(m.DeleteFileObsoleti(QString(), false, 5000, 0), 0);
  EXPECT_TRUE(traccia.righe().contains(QStringLiteral("Start path non indicato.Considero come partenza la cartella home")));
  EXPECT_EQ(m.RetrieveCurrentDir(), "/");
}

// Gives the parameters the names "FTP" and "FTPS". These become part of the test names, and so of
// the folder names SetUp builds.
const auto kNomeModo = [](const ::testing::TestParamInfo<Modo> &info) {
  return info.param == Modo::FTPS ? std::string("FTPS") : std::string("FTP");
};
INSTANTIATE_TEST_SUITE_P(Server, MotoreFTP, ::testing::Values(Modo::FTP, Modo::FTPS), kNomeModo);
INSTANTIATE_TEST_SUITE_P(Server, PuliziaFTP, ::testing::Values(Modo::FTP, Modo::FTPS), kNomeModo);

} // namespace
