// The window's commands without the window, against a real vsftpd (and a real
// HTTP server for the profile): companions, the list with its fallbacks, drops,
// the checked download, the delete and the connect from the profile.
#include "Scambio.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "ServerFTP.h"
#include "ServerHttp.h"
#include "StampaTest.h"
#include "TracciaTest.h"

#include "CodificaAnsi.h"
#include "DateUtils.h"
#include "Macro.h"
#include "Orologio.h"
#include "Piattaforma.h"
#include "Profilo.h"
#include "Traccia.h"
#include "ZebInternet.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

// A list row prints as its seven columns.
inline void PrintTo(const TRigaElenco &riga, std::ostream *os) {
  // Google Test finds this PrintTo through argument-dependent lookup and uses it when an EXPECT_EQ
  // on rows fails, so a mismatch shows every column's text; the separator goes before each column
  // but the first.
  for (int c = 0; c < TRigaElenco::NumeroColonne; ++c)
    *os << (c ? " | " : "") << riga.Colonna(c).toStdString();
}

namespace {

// Records what the exchange reports; answers questions with `risposta`.
struct VistaProva : TVistaScambio {
  // `log` and `tipi` grow in step, one entry each per RigaLog call, so index i of both describes
  // the same line and `tipi.last()` is the kind of the last line.
  QStringList log;
  QList<TTipoRigaLog> tipi;
  // Every question's text is kept, and each one gets the same `risposta`; setting it to false lets
  // a test follow the refusal path.
  QStringList domande;
  bool risposta = true;
  // Counts StatoConnesso calls, so a second successful connect shows as 2.
  int connesso = 0;
  // Mirrors the list on screen: replaced whole by ElencoFile, then patched row by row by
  // RigaAggiornata and RigaInserita.
  QList<TRigaElenco> elenco;
  // Hooks run after the line or listing is recorded, while the exchange is still in the middle of
  // its work, so a test can act at that moment (start a second drop, write or delete a file on the
  // server).
  std::function<void(const QString &)> allaRiga;
  std::function<void(const QList<TRigaElenco> &)> allElenco;

  // The hook is called last, so a hook that reads `log` already sees this line.
  void RigaLog(const QString &testo, TTipoRigaLog tipo) override {
    log << testo;
    tipi << tipo;
    if (allaRiga)
      allaRiga(testo);
  }
  // The question kind is not recorded; only its text is.
  bool Conferma(TTipoDomanda, const QString &testo) override {
    domande << testo;
    return risposta;
  }
  // "elenco N" goes into `eventi` before the rows are replaced, so full listings and single
  // inserts can be compared as one ordered list.
  void ElencoFile(const QList<TRigaElenco> &righe) override {
    eventi << QStringLiteral("elenco %1").arg(righe.size());
    elenco = righe;
    if (allElenco)
      allElenco(righe);
  }
  // Row fills are written in place by index and leave no entry in `eventi`; the index must already
  // exist in `elenco`.
  void RigaAggiornata(int indice, const TRigaElenco &riga) override { elenco[indice] = riga; }
  // The event records position, name, and "MD5" or "-" depending on whether the row carries a
  // digest, e.g. "inserita 0 a.txt MD5".
  void RigaInserita(int indice, const TRigaElenco &riga) override {
    eventi
        << QStringLiteral("inserita %1 %2 %3").arg(indice).arg(riga.Nome, riga.MD5.isEmpty() ? "-" : "MD5");
    elenco.insert(indice, riga);
  }
  // The list's updates other than row fills, in order.
  QStringList eventi;
  void StatoConnesso() override { ++connesso; }
  // Every reason is kept, so a test can count failed refreshes, while only the last session flag
  // survives.
  void ElencoNonAggiornato(const QString &motivo, bool sessione) override {
    nonAggiornato << motivo;
    sessioneAttiva = sessione;
  }
  // Names passed when a transfer starts; the download test checks that the first one is the file
  // asked for.
  void FileInTrasferimento(const QString &nome) override { trasferiti << nome; }
  QStringList trasferiti;
  QStringList nonAggiornato;
  bool sessioneAttiva = true;
};

// Upper-case hex digest of the data, the form a companion's "MD5=" line must carry; the download
// test builds the lower-case variant from it with toLower.
QString Md5(const QByteArray &dati) {
  return QString::fromLatin1(QCryptographicHash::hash(dati, QCryptographicHash::Md5).toHex().toUpper());
}

// Formats a time the way the list shows dates: the default QLocale (Italian during this suite)
// with the platform's short date, a space and its long time, so the tests need not hard-code a
// format.
QString DataElenco(const QDateTime &x) {
  return QLocale().toString(x, Piattaforma::FormatoDataBreve() + QLatin1Char(' ') +
                                   Piattaforma::FormatoOraLungo());
}

// Each line is ANSI-encoded and followed by CR LF, the last one included; three lines give three
// CR LF pairs and no trailing bare text.
QByteArray Companion(const QStringList &righe) {
  QByteArray b;
  for (const QString &r : righe)
    b += CodificaAnsi(r) + "\r\n";
  return b;
}

// The FTP server belongs to the whole suite; each test uses `server`, `percorso`, `crea` and
// `LeggiFile` from the base for its files.
class ScambioTest : public ConServerFTPDiSuite<CartellaTemporanea> {
protected:
  // Time zone and locale are set before the base starts the server; TearDownTestSuite undoes the
  // steps in the opposite order.
  static void SetUpTestSuite() {
    // Dates are read in Central European time and shown in an Italian locale.
    fuso.emplace("Europe/Rome");
    lingua.emplace(QLocale(QLocale::Italian, QLocale::Italy));
    ConServerFTPDiSuite::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    ConServerFTPDiSuite::TearDownTestSuite();
    lingua.reset();
    fuso.reset();
  }

  // Makes the `temp` folder that TEMP points to and the download folder, then connects `motore`,
  // so every test starts with a live session.
  void Prepara() override {
    ASSERT_TRUE(QDir().mkpath(percorso("temp")));
    ASSERT_TRUE(QDir().mkpath(percorso("scaricati")));
    Connetti(motore);
  }

  // Passive mode is set before Connect; on failure the assertion carries the engine's own error
  // text. Called again after a Disconnect in the clean-up test.
  void Connetti(TGestioneFTP &m) {
    m.SetupConnessione(server->HostPorta(), server->Utente(), server->Password());
    m.SetPassive(true);
    m.Connect();
    ASSERT_TRUE(m.Connected()) << m.ErroreMsg().toStdString();
  }

  // Optional statics so they can be created in SetUpTestSuite and destroyed in TearDownTestSuite
  // at chosen points; `static inline` needs no definition outside the class.
  static inline std::optional<FusoDiProva> fuso;
  static inline std::optional<LocaleDiProva> lingua;
  // The companion copies and work files go below the test's own folder.
  VariabileAmbiente cartellaTemp{"TEMP", percorso("temp").toLocal8Bit()};
  // Connected in Prepara; tests that need a disconnected or separate engine build their own.
  TGestioneFTP motore;
  VistaProva vista;
};

// ---- Upload

TEST_F(ScambioTest, CompanionHasEightAnsiCrLfLinesHeaderAndUpperCaseMd5) {
  // 500 copies of a 14-byte line make 7000 bytes, so the companion's size line must read
  // "Size=7000".
  const QByteArray contenuto = QByteArray("riga di prova\n").repeated(500);
  // The folder name carries a letter outside ASCII: the companion holds it in the ANSI code page.
  const QString p = crea(QStringLiteral("cartella è/dati.bin"), contenuto);
  // The modification time carries 123 milliseconds, so the companion's Date line must keep them.
  const QDateTime dataFile(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
  {
    // The scope closes the file before the upload reads it.
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(dataFile, QFileDevice::FileModificationTime));
  }
  // The number 4242 names the work file: the companion is written as "4242.fileinfo" in the
  // temporary folder, checked further down.
  TScambio scambio(motore, vista, 4242);
  // `prima` and `dopo` bracket the upload with one second of margin on each side; the LoadDate
  // line must fall between them.
  const QDateTime prima = QDateTime::currentDateTime().addMSecs(-1000);
  ASSERT_TRUE(scambio.CaricaFileTrascinati({p})) << vista.log.join('\n').toStdString();
  const QDateTime dopo = QDateTime::currentDateTime().addMSecs(1000);

  EXPECT_EQ(server->LeggiFile("dati.bin"), contenuto);
  const QByteArray companion = server->LeggiFile("dati.bin.fileinfo");
  ASSERT_TRUE(companion.endsWith("\r\n"));
  // Splitting on '\n' after the final CR LF leaves an empty last element, removed here; each
  // remaining line must then end in CR and hold no other CR, so every line ends exactly in CR LF.
  QList<QByteArray> righe = companion.split('\n');
  righe.removeLast();
  ASSERT_EQ(righe.size(), 8) << companion.toStdString();
  for (QByteArray &r : righe) {
    ASSERT_TRUE(r.endsWith('\r'));
    r.chop(1);
    EXPECT_FALSE(r.contains('\r'));
  }
  // The companion begins with no byte-order mark.
  EXPECT_FALSE(companion.startsWith("\xEF\xBB\xBF"));

  // Only the start of the header is checked: fixed text, the executable's name and a space.
  EXPECT_TRUE(DecodificaAnsi(righe[0]).startsWith("Quorvela - File Info - " + NomeEseguibile(true) + " "))
      << righe[0].toStdString();
  EXPECT_EQ(righe[1], "File=" + CodificaAnsi(p));
  EXPECT_TRUE(righe[1].contains('\xE8')) << "è in windows-1252";
  EXPECT_EQ(righe[2], "Size=" + QByteArray::number(contenuto.size()));
  ASSERT_TRUE(righe[3].startsWith("Date="));
  EXPECT_EQ(DataOraDaXml(QString::fromLatin1(righe[3].mid(5))), dataFile);
  // In the Rome time zone in March the offset is +01:00, so 14:07:09.123 local is written with
  // that offset and its three-digit milliseconds.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Date=2024-03-05T14:07:09\\.123\\+01:00$"))
                  .match(QString::fromLatin1(righe[3]))
                  .hasMatch())
      << righe[3].toStdString();
  // Domain and computer name are joined by a space and trimmed, so an empty domain leaves only the
  // computer name.
  EXPECT_EQ(DecodificaAnsi(righe[4]), "Origin=" + (DominioDNS() + ' ' + NomeComputer()).trimmed());
  ASSERT_TRUE(righe[5].startsWith("LoadDate="));
  const QDateTime caricato = DataOraDaXml(QString::fromLatin1(righe[5].mid(9)));
  EXPECT_TRUE(caricato >= prima && caricato <= dopo) << righe[5].toStdString();
  EXPECT_EQ(righe[6], "MD5=" + Md5(contenuto).toLatin1());
  // Optional days as "gg", then units each followed by a space, or "zero"; for example "03s 500ms
  // " matches.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^LoadDuration=(\\d+gg )?(\\d+(h|m|s|ms) )*(zero)?$"))
                  .match(QString::fromLatin1(righe[7]))
                  .hasMatch())
      << righe[7].toStdString();

  // The work file is the one uploaded.
  EXPECT_EQ(LeggiFile(QDir(CartellaTemporaneaFilovane()).filePath(QStringLiteral("4242.fileinfo"))),
            companion);

  // Exactly three lines: the start, the completion with its time taken, and the listing, whose
  // count reads "1 files".
  ASSERT_EQ(vista.log.size(), 3) << vista.log.join('\n').toStdString();
  EXPECT_EQ(vista.log[0], "Inizio upload \"" + p + "\"...");
  EXPECT_TRUE(vista.log[1].startsWith("Upload completato. \"" + p + "\" Tempo impiegato: "))
      << vista.log[1].toStdString();
  EXPECT_EQ(vista.log[2], "Elenco dei file eseguito.  1 files.");
  ASSERT_EQ(vista.elenco.size(), 1);
  EXPECT_EQ(vista.elenco[0].Nome, "dati.bin");
  EXPECT_EQ(vista.elenco[0].MD5, Md5(contenuto));
  // The list's date column comes from the companion's Date, shown in local time in the list's
  // format.
  EXPECT_EQ(vista.elenco[0].Data, DataElenco(dataFile));
}

TEST_F(ScambioTest, TwoDroppedFilesThenAQueuedDropEachFileFollowedByItsCompanion) {
  const QString a = crea("a.txt", "alfa");
  const QString b = crea("b.txt", "beta");
  const QString c = crea("c.txt", "gamma");
  // The number 7 only names this exchange's work file.
  TScambio scambio(motore, vista, 7);
  // A drop that arrives while the first is being handled (the window pumps
  // messages during uploads) must wait for it, not nest inside it.
  bool secondoDrop = false;
  // On the first start line for a.txt the exchange is busy; the second drop is accepted (true) yet
  // queued, and `secondoDrop` keeps the hook from dropping again on later lines.
  vista.allaRiga = [&](const QString &riga) {
    if (!secondoDrop && riga.startsWith("Inizio upload") && riga.contains("a.txt")) {
      secondoDrop = true;
      EXPECT_TRUE(scambio.EsecuzioneInCorso());
      EXPECT_TRUE(scambio.CaricaFileTrascinati({c}));
    }
  };
  // SegnoLog marks the server log's current end, so ComandiDa returns only the commands sent from
  // here on.
  const qint64 segno = server->SegnoLog();
  ASSERT_TRUE(scambio.CaricaFileTrascinati({a, b})) << vista.log.join('\n').toStdString();
  EXPECT_FALSE(scambio.EsecuzioneInCorso());

  // c.txt is stored only after b.txt's companion, never between a file and its companion, which
  // proves the queued drop waited for the first.
  EXPECT_EQ(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"STOR"}),
            QStringList({"STOR a.txt", "STOR a.txt.fileinfo", "STOR b.txt", "STOR b.txt.fileinfo",
                         "STOR c.txt", "STOR c.txt.fileinfo"}));
  // Each file joins the list once it is on the server; one listing at the end.
  EXPECT_EQ(vista.eventi, QStringList({"inserita 0 a.txt MD5", "inserita 1 b.txt MD5", "inserita 2 c.txt MD5",
                                       "elenco 3"}));
  // Three files over two drops still give a single listing line, with the count of 3.
  EXPECT_EQ(vista.log.filter(QRegularExpression("^Elenco dei file eseguito\\.  \\d files\\.$")),
            QStringList({"Elenco dei file eseguito.  3 files."}));
  // The third start line belongs to c.txt, so the queued file went last.
  const QStringList inizio = vista.log.filter("Inizio upload");
  ASSERT_EQ(inizio.size(), 3);
  EXPECT_TRUE(inizio[2].contains("c.txt"));
}

TEST_F(ScambioTest, PastedFileAddressesGoTheWayOfADrop) {
  const QString a = crea("incollati/a.txt", "alfa");
  const QString b = crea("incollati/b c.txt", "beta");
  TScambio scambio(motore, vista, 22);
  const qint64 segno = server->SegnoLog();
  // The first address is plain, the second fully encoded (its space as %20), and the trailing line
  // is ordinary text that is skipped; both files are uploaded, each followed by its companion.
  ASSERT_TRUE(scambio.CaricaFileIncollati(QUrl::fromLocalFile(a).toString() + "\n" +
                                          QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded) +
                                          "\nun testo qualunque\n"))
      << vista.log.join('\n').toStdString();
  EXPECT_EQ(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"STOR"}),
            QStringList({"STOR a.txt", "STOR a.txt.fileinfo", "STOR b c.txt", "STOR b c.txt.fileinfo"}));
  EXPECT_EQ(vista.log.filter("Inizio upload").size(), 2);

  // A text that names no file says so and uploads nothing.
  vista.log.clear();
  const qint64 dopo = server->SegnoLog();
  // A text with no file address returns false and logs one error line.
  EXPECT_FALSE(scambio.CaricaFileIncollati("solo parole"));
  EXPECT_EQ(vista.log, QStringList({"Nessun file da caricare negli appunti."}));
  EXPECT_EQ(vista.tipi.last(), TTipoRigaLog::Errore);
  EXPECT_TRUE(ServerFTP::SoloVerbi(server->ComandiDa(dopo), {"STOR"}).isEmpty());
}

TEST_F(ScambioTest, AManyFileDropShowsEachFileAtItsPlaceAndEndsWithWhatTheServerHolds) {
  // Rows already listed, a file that is replaced, and one put there by someone
  // else during the drop.
  ASSERT_TRUE(server->ScriviFile("b.txt", "vecchio"));
  ASSERT_TRUE(server->ScriviFile("m.txt", "m"));
  TScambio scambio(motore, vista, 24);
  ASSERT_TRUE(scambio.AggiornaElencoFile());
  vista.eventi.clear();
  vista.log.clear();
  QStringList percorsi;
  // Files d, a, b and z are made under "molti"; a missing manca.txt is put at position 2, just
  // before b.txt, so its upload fails and the drop as a whole returns false.
  for (const char *nome : {"d.txt", "a.txt", "b.txt", "z.txt"})
    percorsi << crea(QStringLiteral("molti/%1").arg(nome), QByteArray("contenuto ") + nome);
  percorsi.insert(2, percorso("molti/manca.txt")); // fails: no row
  // When z.txt's upload starts, a file from elsewhere appears on the server; only the final
  // listing can show it.
  vista.allaRiga = [&](const QString &riga) {
    if (riga.startsWith("Inizio upload") && riga.endsWith("z.txt\"...")) {
      EXPECT_TRUE(server->ScriviFile("altro.txt", "di un altro"));
    }
  };
  const qint64 segno = server->SegnoLog();
  // Traced: the list starts as b, m; d sorts between them (index 1); a goes first (index 0); b is
  // already shown and only refilled; z lands after a, b, d, m (index 4); the final listing holds 6
  // rows, altro.txt included.
  EXPECT_FALSE(scambio.CaricaFileTrascinati(percorsi));
  // b.txt was on show: its row is filled again, no row is added for it.
  EXPECT_EQ(vista.eventi, QStringList({"inserita 1 d.txt MD5", "inserita 0 a.txt MD5", "inserita 4 z.txt MD5",
                                       "elenco 6"}));
  QStringList nomi;
  for (const TRigaElenco &r : vista.elenco)
    nomi << r.Nome;
  EXPECT_EQ(nomi, QStringList({"a.txt", "altro.txt", "b.txt", "d.txt", "m.txt", "z.txt"}));
  // Row 2, b.txt, carries the new content's digest, so the refill used the uploaded file's data.
  EXPECT_EQ(vista.elenco[2].MD5, Md5("contenuto b.txt"));
  EXPECT_EQ(vista.log.filter("Elenco dei file eseguito.").size(), 1);
  // The companions just written are not fetched back.
  EXPECT_TRUE(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"RETR"}).isEmpty())
      << server->ComandiDa(segno).join('\n').toStdString();
}

TEST_F(ScambioTest, ARefreshFetchesOnlyTheCompanionsThatChanged) {
  // A day back is well outside the last minutes, so companions with this time may be served from
  // the local copies.
  const QDateTime ieri = QDateTime::currentDateTime().addDays(-1);
  const QString h = QStringLiteral("Quorvela - File Info - filovane.exe 01/02/2023");
  // Writes a 4-byte file and its companion, holding the header and an MD5 line, with the given
  // time.
  const auto scrivi = [&](const QString &nome, const QByteArray &md5, const QDateTime &quando) {
    ASSERT_TRUE(server->ScriviFile(nome, "dati"));
    ASSERT_TRUE(server->ScriviFile(nome + ".fileinfo", Companion({h, "MD5=" + md5}), quando));
  };
  for (const char *nome : {"a.txt", "b.txt", "c.txt"})
    scrivi(nome, "AAAA", ieri);
  TScambio scambio(motore, vista, 25);
  const auto recuperati = [&](qint64 segno) {
    return ServerFTP::SoloVerbi(server->ComandiDa(segno), {"RETR"});
  };

  // The first refresh has no copies yet and fetches all three companions.
  qint64 segno = server->SegnoLog();
  ASSERT_TRUE(scambio.AggiornaElencoFile());
  EXPECT_EQ(recuperati(segno),
            QStringList({"RETR a.txt.fileinfo", "RETR b.txt.fileinfo", "RETR c.txt.fileinfo"}));

  // Nothing changed on the server, so no companion is fetched and the digests come from the
  // copies.
  segno = server->SegnoLog();
  ASSERT_TRUE(scambio.AggiornaElencoFile());
  EXPECT_TRUE(recuperati(segno).isEmpty()) << recuperati(segno).join(' ').toStdString();
  EXPECT_EQ(vista.elenco[1].MD5, "AAAA");

  // b's companion changes (same size, another time), c's goes away.
  scrivi("b.txt", "BBBB", ieri.addSecs(3600));
  // With c's companion gone, its row shows no digest and the server's size, "4 b".
  ASSERT_TRUE(QFile::remove(server->Percorso("c.txt.fileinfo")));
  segno = server->SegnoLog();
  ASSERT_TRUE(scambio.AggiornaElencoFile());
  // Only b's companion is fetched: its time differs although its size is the same.
  EXPECT_EQ(recuperati(segno), QStringList({"RETR b.txt.fileinfo"}));
  ASSERT_EQ(vista.elenco.size(), 3);
  EXPECT_EQ(vista.elenco[0].MD5, "AAAA");
  EXPECT_EQ(vista.elenco[1].MD5, "BBBB");
  EXPECT_EQ(vista.elenco[2].MD5, "") << "an old copy of a companion gone from the server is not read";
  EXPECT_EQ(vista.elenco[2].Dimensione, "4 b");

  // A companion whose time is that of the last minutes is fetched each time:
  // a listing time may be as coarse as the minute.
  scrivi("b.txt", "CCCC", QDateTime::currentDateTime());
  // First pass reads CCCC; the second rewrites the companion with DDDD without a time argument,
  // and both passes fetch it because its time falls in the last minutes.
  for (const char *md5 : {"CCCC", "DDDD"}) {
    if (QByteArray(md5) == "DDDD") {
      ASSERT_TRUE(server->ScriviFile("b.txt.fileinfo", Companion({h, "MD5=DDDD"})));
    }
    segno = server->SegnoLog();
    ASSERT_TRUE(scambio.AggiornaElencoFile());
    EXPECT_EQ(recuperati(segno), QStringList({"RETR b.txt.fileinfo"}));
    EXPECT_EQ(vista.elenco[1].MD5, md5);
  }
}

TEST_F(ScambioTest, FailedUploadWritesTheEngineMessageAndNoCompanion) {
  // The path names no file, so the engine's upload fails before any STOR reaches the server.
  const QString manca = percorso("non-esiste.txt");
  TScambio scambio(motore, vista, 8);
  const qint64 segno = server->SegnoLog();
  EXPECT_FALSE(scambio.CaricaFileTrascinati({manca}));
  ASSERT_GE(vista.log.size(), 2);
  // The error is the second line, after the start line, and goes on with the engine's message
  // after the fixed text.
  EXPECT_TRUE(vista.log[1].startsWith("Errore durante l'Upload del file \"" + manca + "\". "))
      << vista.log[1].toStdString();
  EXPECT_EQ(vista.tipi[1], TTipoRigaLog::Errore);
  EXPECT_TRUE(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"STOR"}).isEmpty());
  // The refresh still runs after the failure and finds nothing on the server.
  EXPECT_EQ(vista.log.last(), "Elenco dei file eseguito.  0 files.");
}

TEST_F(ScambioTest, DroppedFilesAreSkippedWhileDisconnected) {
  const QString a = crea("a.txt", "alfa");
  // Disconnected before the exchange is built: the drop returns false, logs nothing and stores
  // nothing.
  motore.Disconnect();
  TScambio scambio(motore, vista, 9);
  EXPECT_FALSE(scambio.CaricaFileTrascinati({a}));
  EXPECT_TRUE(vista.log.isEmpty()) << vista.log.join('\n').toStdString();
  EXPECT_TRUE(server->Elenco().isEmpty());
}

TEST_F(ScambioTest, CompanionCopiesOlderThanFiveDaysGoAtTheEndOfADropAndAtEachRefresh) {
  const QString cartella = CartellaTemporaneaFilovane();
  // Writes a file that starts like a companion in the work folder and sets its modification time
  // `giorni` days back.
  const auto copia = [&](const QString &nome, int giorni) {
    const QString p = QDir(cartella).filePath(nome);
    EXPECT_TRUE(ScriviFile(p, "Quorvela - File Info - x\r\n"));
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(QDateTime::currentDateTime().addDays(-giorni),
                                                              QFileDevice::FileModificationTime));
    return p;
  };
  // Six days is past the five-day limit, four is within it, and a name without the companion
  // suffix is kept whatever its age.
  const QString vecchia = copia("vecchia.txt.fileinfo", 6);
  const QString recente = copia("recente.txt.fileinfo", 4);
  const QString altro = copia("vecchio.txt", 6); // not a companion copy

  // A drop whose files are all skipped (no list refresh) still ends with the clean-up.
  motore.Disconnect();
  // The drop is skipped because the engine is disconnected, yet the clean-up still runs at its
  // end.
  TScambio scambio(motore, vista, 20);
  EXPECT_FALSE(scambio.CaricaFileTrascinati({crea("a.txt", "alfa")}));
  EXPECT_FALSE(QFileInfo::exists(vecchia));
  EXPECT_TRUE(QFileInfo::exists(recente));
  EXPECT_TRUE(QFileInfo::exists(altro));

  // A refresh cleans up too.
  const QString seconda = copia("seconda.txt.fileinfo", 6);
  // Reconnected so the refresh below succeeds and runs its own clean-up.
  Connetti(motore);
  ASSERT_TRUE(scambio.AggiornaElencoFile());
  EXPECT_FALSE(QFileInfo::exists(seconda));
  EXPECT_TRUE(QFileInfo::exists(recente));
}

// ---- List

TEST_F(ScambioTest, ListColumnsComeFromTheCompanionWithFallbacksToTheServer) {
  // The server time of every file here; columns with no usable companion value fall back to it.
  const QDateTime dataServer(QDate(2023, 7, 1), QTime(10, 20, 30));
  const auto file = [&](const QString &nome, const QByteArray &contenuto) {
    ASSERT_TRUE(server->ScriviFile(nome, contenuto, dataServer));
  };
  const QString intestazione = QStringLiteral("Quorvela - File Info - filovane.exe 05/03/2024 14:08:00");
  file("a.txt", "aaaa");
  // A full companion: Size 1048576 is 1024 Kb, shown as "1.024,0 Kb" with Italian separators; Date
  // shows as 14:07:09 local; LoadDate 13:08:00Z shows as 14:08:00 local; digest and duration are
  // copied as they are.
  file("a.txt.fileinfo",
       Companion({intestazione, "File=C:\\dati\\a.txt", "Size=1048576", "Date=2024-03-05T14:07:09.123+01:00",
                  "Origin=quorvela.local PC01", "LoadDate=2024-03-05T13:08:00.000Z",
                  "MD5=0CC175B9C0F1B6A831C399E269772661", "LoadDuration=03s 500ms "}));
  // With no companion, only the server's date and size, "10 b", are shown.
  file("b.txt", "bbbbbbbbbb"); // no companion
  file("c.txt", "ccc");        // companion without the header
  // Without the header line the companion is ignored entirely, so c.txt shows the server's values
  // like b.txt.
  file("c.txt.fileinfo", Companion({"File=x", "Size=99", "Date=2024-03-05T14:07:09Z", "Origin=altrove"}));
  file("d.txt", "dd"); // "Date" that is not a timestamp
  // A Date that is not a timestamp falls back to the server date; Size 2048 is still shown as
  // "2.048 b" and Origin is kept, while the load date, digest and duration columns stay empty.
  file("d.txt.fileinfo", Companion({intestazione, "Size=2048", "Origin=dominio PC02", "Date=ieri sera",
                                    "LoadDate=2024-03-05T13:08:00Z", "MD5=ABC", "LoadDuration=01s "}));
  file("e.txt", "eeeee"); // "Size" missing
  // With no Size line the size column reads "zero"; the date comes from the companion.
  file("e.txt.fileinfo", Companion({intestazione, "Origin=PC03", "Date=2024-01-10T08:00:00.000+01:00"}));
  // A companion written in UTF-16 with a byte-order mark reads like an ANSI one.
  QByteArray utf16("\xFF\xFE", 2);
  const QString testoF = intestazione + "\r\nSize=5121\r\nOrigin=PC04 città\r\n";
  utf16 += QByteArray(reinterpret_cast<const char *>(testoF.utf16()), testoF.size() * 2);
  file("f.txt", "f");
  file("f.txt.fileinfo", utf16);
  // An upper-case suffix still marks a companion, so X.FILEINFO is neither listed nor counted.
  file("X.FILEINFO", Companion({intestazione})); // a companion, never a list item
  // The last companion listed cannot be fetched: the error it leaves in the
  // engine must not cost the files without companion their server values.
  file("zz.txt.fileinfo", Companion({intestazione, "Size=1"}));
  // Clearing every permission makes the server unable to send the file; zz.txt itself does not
  // exist, so no row names it.
  ASSERT_TRUE(QFile::setPermissions(server->Percorso("zz.txt.fileinfo"), QFileDevice::Permissions()));

  TScambio scambio(motore, vista, 10);
  // Six files, a to f; the companions are not counted.
  ASSERT_TRUE(scambio.AggiornaElencoFile()) << vista.log.join('\n').toStdString();
  EXPECT_EQ(vista.log, QStringList({"Elenco dei file eseguito.  6 files."}));
  // The exchange's own copy of the list equals what the view received.
  ASSERT_EQ(scambio.Elenco(), vista.elenco);

  const QString dataDelServer = DataElenco(dataServer);
  const QList<TRigaElenco> atteso = {
      {"a.txt", DataElenco(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123))), "1.024,0 Kb",
       "quorvela.local PC01", DataElenco(QDateTime(QDate(2024, 3, 5), QTime(14, 8, 0))),
       "0CC175B9C0F1B6A831C399E269772661", "03s 500ms "},
      {"b.txt", dataDelServer, "10 b", "", "", "", ""},
      {"c.txt", dataDelServer, "3 b", "", "", "", ""},
      {"d.txt", dataDelServer, "2.048 b", "dominio PC02", "", "", ""},
      {"e.txt", DataElenco(QDateTime(QDate(2024, 1, 10), QTime(8, 0))), "zero", "PC03", "", "", ""},
      {"f.txt", dataDelServer, "5,0 Kb", QString::fromUtf8("PC04 città"), "", "", ""},
  };
  ASSERT_EQ(vista.elenco.size(), atteso.size());
  // Compared column by column so a failure names the exact row and column.
  for (int i = 0; i < atteso.size(); ++i)
    for (int c = 0; c < TRigaElenco::NumeroColonne; ++c)
      EXPECT_EQ(vista.elenco[i].Colonna(c), atteso[i].Colonna(c)) << "row " << i << " column " << c;
  // The example of the list: 14:07:09 in Central European time.
  EXPECT_TRUE(vista.elenco[0].Data.endsWith("14:07:09")) << vista.elenco[0].Data.toStdString();
}

TEST_F(ScambioTest, AFailingSizeOrDateQueryLeavesItsColumnEmptyWithOneTraceLine) {
  // The file that stays must show its 5-byte size and a date.
  ASSERT_TRUE(server->ScriviFile("resta.txt", "12345"));
  ASSERT_TRUE(server->ScriviFile("sparito.txt", "x"));
  // The file goes away between the listing and the questions about its size and date.
  vista.allElenco = [&](const QList<TRigaElenco> &righe) {
    if (!righe.isEmpty())
      QFile::remove(server->Percorso("sparito.txt"));
  };
  TracciaRaccolta traccia;
  TScambio scambio(motore, vista, 19);
  ASSERT_TRUE(scambio.AggiornaElencoFile());
  ASSERT_EQ(vista.elenco.size(), 2);
  EXPECT_EQ(vista.elenco[0].Dimensione, "5 b");
  EXPECT_FALSE(vista.elenco[0].Data.isEmpty());
  // The failed row keeps only its name; every other column is empty.
  TRigaElenco soloNome;
  soloNome.Nome = "sparito.txt";
  EXPECT_EQ(vista.elenco[1], soloNome);
  // Two trace lines starting with "*** ", one for each failed question.
  EXPECT_EQ(traccia.conta("*** "), 2) << traccia.righe().join('\n').toStdString();
}

TEST_F(ScambioTest, EmptyFolderAndListingWhileDisconnected) {
  TScambio scambio(motore, vista, 11);
  // An empty folder is a successful listing with a count of 0.
  ASSERT_TRUE(scambio.AggiornaElencoFile());
  EXPECT_EQ(vista.log, QStringList({"Elenco dei file eseguito.  0 files."}));
  motore.Disconnect();
  vista.log.clear();
  // Disconnected: false, nothing logged, and the list stays empty.
  EXPECT_FALSE(scambio.AggiornaElencoFile());
  EXPECT_TRUE(vista.log.isEmpty());
  EXPECT_TRUE(vista.elenco.isEmpty());
}

TEST_F(ScambioTest, AListingThatFailsKeepsTheRowsAndSaysSoEachTimeUntilTheServerIsBack) {
  // A server of this test's own, so that it can go away.
  ServerFTP proprio;
  FILOVANE_RICHIEDI_SERVER(proprio);
  ASSERT_TRUE(proprio.ScriviFile("a.txt", "a"));
  ASSERT_TRUE(proprio.ScriviFile("b.txt", "b"));
  TGestioneFTP m;
  m.SetupConnessione(proprio.HostPorta(), proprio.Utente(), proprio.Password());
  m.SetPassive(true);
  m.Connect();
  ASSERT_TRUE(m.Connected()) << m.ErroreMsg().toStdString();
  TScambio scambio(m, vista, 30);
  ASSERT_TRUE(scambio.AggiornaElencoFile());
  const QList<TRigaElenco> prima = vista.elenco;
  ASSERT_EQ(prima.size(), 2);

  // A session cut in the middle comes back by itself: still a plain refresh.
  proprio.InterrompiSessioni();
  vista.log.clear();
  ASSERT_TRUE(scambio.AggiornaElencoFile()) << vista.log.join('\n').toStdString();
  EXPECT_EQ(vista.log, QStringList({"Elenco dei file eseguito.  2 files."}));

  // The server goes away between two refreshes: an error, never "0 files".
  proprio.Ferma();
  for (int volta = 1; volta <= 2; ++volta) {
    SCOPED_TRACE(volta);
    vista.log.clear();
    vista.tipi.clear();
    EXPECT_FALSE(scambio.AggiornaElencoFile());
    ASSERT_FALSE(vista.log.isEmpty());
    EXPECT_EQ(vista.tipi.last(), TTipoRigaLog::Errore);
    EXPECT_TRUE(vista.log.filter("Elenco dei file eseguito.").isEmpty())
        << vista.log.join('\n').toStdString();
    // The engine reports the failed listing with a code of its own (or, once
    // the session is known lost, the failed connect again).
    EXPECT_TRUE(m.Errore());
    // One reason per failed refresh: 1 after the first pass, 2 after the second.
    EXPECT_EQ(vista.nonAggiornato.size(), volta);
    EXPECT_FALSE(vista.nonAggiornato.last().isEmpty());
    EXPECT_FALSE(scambio.ElencoAggiornato());
    EXPECT_EQ(vista.elenco, prima) << "the rows stay";
    EXPECT_EQ(scambio.Elenco(), prima);
  }
  // A drop after the session was lost tries to connect and says it failed.
  vista.log.clear();
  vista.tipi.clear();
  EXPECT_FALSE(scambio.CaricaFileTrascinati({crea("dopo.txt", "x")}));
  ASSERT_FALSE(vista.log.isEmpty());
  EXPECT_TRUE(vista.log.last().startsWith("Connessione NON eseguita. "))
      << vista.log.join('\n').toStdString();
  EXPECT_EQ(vista.tipi.last(), TTipoRigaLog::Errore);
}

TEST_F(ScambioTest, TheEngineTellsAFailedListingFromAnEmptyFolder) {
  ServerFTP proprio;
  FILOVANE_RICHIEDI_SERVER(proprio);
  TGestioneFTP m;
  m.SetupConnessione(proprio.HostPorta(), proprio.Utente(), proprio.Password());
  m.SetPassive(true);
  m.Connect();
  ASSERT_TRUE(m.Connected()) << m.ErroreMsg().toStdString();
  // An empty folder leaves no error and an empty file list.
  m.GetFileList(QString());
  EXPECT_FALSE(m.Errore()) << "an empty folder is no error";
  EXPECT_TRUE(m.FileList().isEmpty());
  // Once the server is stopped, the same call must set an error and leave exactly one trace line
  // starting with "** A.".
  proprio.Ferma();
  TracciaRaccolta traccia;
  m.GetFileList(QString());
  // The engine's code for a failed listing, told apart from an empty result.
  EXPECT_EQ(m.ErroreN(), 92);
  EXPECT_FALSE(m.ErroreMsg().isEmpty());
  EXPECT_TRUE(m.FileList().isEmpty());
  EXPECT_EQ(traccia.conta("** A."), 1) << traccia.righe().join('\n').toStdString();
}

// ---- Checked download

struct CasoDownload {
  // One download case: file name, its content, whether a companion is written and with which
  // lines, and whether the file must stay.
  const char *nome;
  QByteArray contenuto;
  bool conCompanion;
  QStringList righeCompanion; // "%MD5%" stands for the content's digest
  bool resta;                 // the downloaded file stays
  QString riga;               // the one log line ("%T%" = target), empty for none
};

TEST_F(ScambioTest, CheckedDownloadKeepsOnlyFilesThatMatchTheirCompanion) {
  const QString h = QStringLiteral("Quorvela - File Info - filovane.exe 01/02/2023");
  const QByteArray dati = "contenuto del file scaricato";
  // A wrong digest or a lower-case one both delete the file, so the comparison keeps case; no
  // companion deletes it; a companion without MD5 or without the header keeps it; a Date that is
  // not a timestamp deletes it with an error line.
  const QList<CasoDownload> casi = {
      {"buono.txt", dati, true, {h, "MD5=%MD5%", "Date=2023-01-02T03:04:05.000+01:00"}, true, ""},
      {"alterato.txt",
       dati,
       true,
       {h, "MD5=00112233445566778899AABBCCDDEEFF"},
       false,
       "File scaricato difettoso  \"%T%\". Eliminato."},
      {"minuscolo.txt", dati, true, {h, "MD5=%md5%"}, false, "File scaricato difettoso  \"%T%\". Eliminato."},
      {"senza.txt", dati, false, {}, false, "File scaricato privo di fileinfo \"%T%\". Eliminato."},
      {"senzamd5.txt", dati, true, {h, "Size=28"}, true, ""},
      {"senzaintestazione.txt", dati, true, {"MD5=%MD5%"}, true, ""},
      {"datarotta.txt",
       dati,
       true,
       {h, "MD5=%MD5%", "Date=domani"},
       false,
       "Errore durante controllo del file ricevuto \"%T%\". Eliminato. "},
  };
  // Each case gets its own view and exchange, so the log holds that case's lines only; all cases
  // share the download folder.
  for (const auto &caso : casi) {
    SCOPED_TRACE(caso.nome);
    const QString nome = QString::fromLatin1(caso.nome);
    ASSERT_TRUE(server->ScriviFile(nome, caso.contenuto));
    if (caso.conCompanion) {
      QStringList righe = caso.righeCompanion;
      // The placeholders become the content's digest in upper and in lower case.
      righe.replaceInStrings("%MD5%", Md5(caso.contenuto));
      righe.replaceInStrings("%md5%", Md5(caso.contenuto).toLower());
      ASSERT_TRUE(server->ScriviFile(nome + ".fileinfo", Companion(righe)));
    }
    VistaProva v;
    TScambio scambio(motore, v, 12);
    const QString cartella = percorso("scaricati");
    const QString t = QDir(cartella).filePath(nome);
    // The name to fetch, the number of items in the list, and the target folder.
    const TEsitoDownload esito = scambio.actDownLoadExecute(nome, 3, cartella);
    EXPECT_EQ(QFileInfo::exists(t), caso.resta);
    EXPECT_EQ(esito, caso.resta ? TEsitoDownload::Eseguito : TEsitoDownload::NonEseguito);
    if (caso.riga.isEmpty()) {
      // A download that worked names the file and where it went.
      ASSERT_EQ(v.log.size(), 1) << v.log.join('\n').toStdString();
      EXPECT_TRUE(v.log[0].startsWith("Download completato. \"" + t + "\" Tempo impiegato: "))
          << v.log[0].toStdString();
      EXPECT_EQ(v.tipi[0], TTipoRigaLog::Informazione);
      EXPECT_EQ(v.trasferiti.value(0), nome);
    } else {
      ASSERT_EQ(v.log.size(), 1) << v.log.join('\n').toStdString();
      EXPECT_TRUE(v.log[0].startsWith(QString(caso.riga).replace("%T%", t))) << v.log[0].toStdString();
    }
    if (caso.resta) {
      EXPECT_EQ(LeggiFile(t), caso.contenuto);
    }
  }
  // The companion's "Date" became the file's time.
  EXPECT_EQ(QFileInfo(QDir(percorso("scaricati")).filePath("buono.txt")).lastModified(),
            QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)));
}

TEST_F(ScambioTest, DownloadOverAnExistingFileAsksFirst) {
  const QByteArray dati = "nuovo";
  ASSERT_TRUE(server->ScriviFile("doppio.txt", dati));
  ASSERT_TRUE(
      server->ScriviFile("doppio.txt.fileinfo", Companion({"Quorvela - File Info - x", "MD5=" + Md5(dati)})));
  // A local file with the same name already waits in the download folder.
  const QString t = crea("scaricati/doppio.txt", "vecchio");
  TScambio scambio(motore, vista, 13);

  // With the question refused the result is Annullato: nothing logged, no RETR sent, and the old
  // content kept.
  vista.risposta = false;
  const qint64 segno = server->SegnoLog();
  EXPECT_EQ(scambio.actDownLoadExecute("doppio.txt", 1, percorso("scaricati")), TEsitoDownload::Annullato);
  EXPECT_EQ(vista.domande, QStringList({"Il file \"" + t + "\"\r\nesiste già, vuoi sovrascriverlo ?"}));
  EXPECT_TRUE(vista.log.isEmpty());
  EXPECT_TRUE(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"RETR"}).isEmpty());
  EXPECT_EQ(LeggiFile(t), "vecchio");

  // With the question accepted the download runs and the new content replaces the old.
  vista.risposta = true;
  EXPECT_EQ(scambio.actDownLoadExecute("doppio.txt", 1, percorso("scaricati")), TEsitoDownload::Eseguito);
  EXPECT_EQ(LeggiFile(t), dati);
}

TEST_F(ScambioTest, DownloadChecksAndNamesThatWouldLeaveTheFolder) {
  const QString cartella = percorso("scaricati");
  struct Caso {
    QString nome;
    int elementi;
    bool connesso;
    QString riga;
  };
  // Checks run in order: connection, item count, empty name, then names that would leave the
  // folder (".", "..", and ".." with either slash); each case stops at its first failing check.
  const QList<Caso> casi = {
      {"a.txt", 1, false, "Non connesso."},
      {"a.txt", 0, true, "Nessun file da scaricare."},
      {"", 2, true, "Non è indicato quale file scaricare."},
      {"..", 1, true, "Nome di file non utilizzabile in locale: \"..\". Download rifiutato."},
      {".", 1, true, "Nome di file non utilizzabile in locale: \".\". Download rifiutato."},
      {"../fuori.txt", 1, true,
       "Nome di file non utilizzabile in locale: \"../fuori.txt\". Download rifiutato."},
      {"..\\fuori.txt", 1, true,
       "Nome di file non utilizzabile in locale: \"..\\fuori.txt\". Download rifiutato."},
  };
  // Never connected, used for the case that must stop at the connection check.
  TGestioneFTP scollegato;
  const qint64 segno = server->SegnoLog();
  for (const auto &caso : casi) {
    SCOPED_TRACE(caso.nome.toStdString());
    VistaProva v;
    TScambio scambio(caso.connesso ? motore : scollegato, v, 14);
    EXPECT_EQ(scambio.actDownLoadExecute(caso.nome, caso.elementi, cartella), TEsitoDownload::NonEseguito);
    EXPECT_EQ(v.log, QStringList({caso.riga}));
  }
  // No case fetched anything, the folder stayed empty and nothing was written beside it.
  EXPECT_TRUE(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"RETR"}).isEmpty());
  EXPECT_TRUE(QDir(cartella).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(percorso("fuori.txt")));
}

TEST_F(ScambioTest, AMissingDownloadFolderIsMadeBeforeTheTransferOrReportedAsSuch) {
  const QByteArray dati = "contenuto";
  ASSERT_TRUE(server->ScriviFile("a.txt", dati));
  ASSERT_TRUE(
      server->ScriviFile("a.txt.fileinfo", Companion({"Quorvela - File Info - x", "MD5=" + Md5(dati)})));
  TScambio scambio(motore, vista, 21);

  // Never made (the default documents folder of a new user), two levels deep.
  const QString nuova = percorso("Documenti/nuova");
  EXPECT_EQ(scambio.actDownLoadExecute("a.txt", 1, nuova), TEsitoDownload::Eseguito)
      << vista.log.join('\n').toStdString();
  EXPECT_EQ(LeggiFile(nuova + "/a.txt"), dati);
  ASSERT_EQ(vista.log.size(), 2);
  EXPECT_EQ(vista.log[0], "Creata la cartella di download \"" + nuova + "\".");
  EXPECT_TRUE(vista.log[1].startsWith("Download completato. ")) << vista.log[1].toStdString();

  // A file where the folder should be: said before any transfer.
  const QString occupata = crea("occupata", "un file");
  vista.log.clear();
  const qint64 segno = server->SegnoLog();
  EXPECT_EQ(scambio.actDownLoadExecute("a.txt", 1, occupata), TEsitoDownload::NonEseguito);
  EXPECT_EQ(vista.log, QStringList({"Impossibile creare la cartella di download \"" + occupata +
                                    "\". Download non eseguito."}));
  EXPECT_EQ(vista.tipi.last(), TTipoRigaLog::Errore);
  EXPECT_TRUE(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"RETR"}).isEmpty());
  EXPECT_EQ(LeggiFile(occupata), "un file");
}

// ---- Delete

TEST_F(ScambioTest, DeleteRemovesTheFileAndItsCompanion) {
  ASSERT_TRUE(server->ScriviFile("a.txt", "a"));
  ASSERT_TRUE(server->ScriviFile("a.txt.fileinfo", Companion({"Quorvela - File Info - x"})));
  ASSERT_TRUE(server->ScriviFile("b.txt", "b"));
  ASSERT_TRUE(server->ScriviFile("c.txt", "c"));
  TScambio scambio(motore, vista, 15);

  // Refused: false, one question asked, nothing logged, and both the file and its companion stay
  // on the server.
  vista.risposta = false;
  EXPECT_FALSE(scambio.ActDeleteExecute("a.txt", 3));
  EXPECT_EQ(vista.domande, QStringList({"Eliminare il file  \"a.txt\"  dal sito FTP?"}));
  EXPECT_TRUE(vista.log.isEmpty());
  EXPECT_EQ(server->Elenco(), QStringList({"a.txt", "a.txt.fileinfo", "b.txt", "c.txt"}));

  vista.risposta = true;
  // Accepted: the file and its companion are gone, and one line for the delete is followed by the
  // refresh with 2 files.
  EXPECT_TRUE(scambio.ActDeleteExecute("a.txt", 3));
  EXPECT_EQ(server->Elenco(), QStringList({"b.txt", "c.txt"}));
  EXPECT_EQ(vista.log, QStringList({"File eliminato. \"a.txt\"", "Elenco dei file eseguito.  2 files."}));

  // Without a companion: no word about it.
  vista.log.clear();
  EXPECT_TRUE(scambio.ActDeleteExecute("b.txt", 2));
  EXPECT_EQ(server->Elenco(), QStringList({"c.txt"}));
  EXPECT_EQ(vista.log, QStringList({"File eliminato. \"b.txt\"", "Elenco dei file eseguito.  1 files."}));

  // A failing delete names the engine's reason and still refreshes.
  vista.log.clear();
  // The error line must carry the engine's reason after the fixed text, and the refresh follows
  // all the same.
  EXPECT_FALSE(scambio.ActDeleteExecute("manca.txt", 1));
  ASSERT_EQ(vista.log.size(), 2);
  EXPECT_TRUE(vista.log[0].startsWith("Errore durante la cancellazione: ")) << vista.log[0].toStdString();
  EXPECT_GT(vista.log[0].size(), QStringLiteral("Errore durante la cancellazione: ").size());
  EXPECT_EQ(vista.log[1], "Elenco dei file eseguito.  1 files.");
}

TEST_F(ScambioTest, DeleteChecksInOrder) {
  // Never connected, so the first case stops at the connection check.
  TGestioneFTP scollegato;
  const struct {
    bool connesso;
    int elementi;
    QString nome;
    QString riga;
  } casi[] = {{false, 1, "a", "Non connesso."},
              {true, 0, "a", "Non c'è alcun file."},
              {true, 1, "", "Nessun file selezionato."}};
  // Each case fails at its own check, in the order connection, count, name, and no question is
  // asked in any of them.
  for (const auto &caso : casi) {
    VistaProva v;
    TScambio scambio(caso.connesso ? motore : scollegato, v, 16);
    EXPECT_FALSE(scambio.ActDeleteExecute(caso.nome, caso.elementi));
    EXPECT_EQ(v.log, QStringList({caso.riga}));
    EXPECT_TRUE(v.domande.isEmpty());
  }
}

// ---- Connect from the profile

class ConnessioneTest : public ScambioTest {
protected:
  // The HTTP server is started once for the suite after the FTP server, and the profile variables
  // are set process-wide for every test in it.
  static void SetUpTestSuite() {
    ScambioTest::SetUpTestSuite();
    http = new ServerHttp();
    FILOVANE_RICHIEDI_SERVER(*http);
    // Keys of this test run (the deployed ones live in filovane.ini).
    qputenv("FILOVANE_PROFILO_CHIAVE", "47");
    qputenv("FILOVANE_PROFILO_INIZIO", "61");
    qputenv("FILOVANE_PROFILO_MOLTIPLICATORE", "523");
    qputenv("FILOVANE_PROFILO_INCREMENTO", "7411");
    // The profile's address is the file that Pubblica writes on this server.
    qputenv("FILOVANE_PROFILE_URL", http->Url("http", "clienti/filovane.txt").toUtf8());
  }
  // The HTTP server is deleted before the base stops the FTP server and restores locale and time
  // zone.
  static void TearDownTestSuite() {
    delete http;
    http = nullptr;
    ScambioTest::TearDownTestSuite();
  }
  // Skipped when the HTTP server could not start, after the base has already set up the test.
  void SetUp() override {
    ScambioTest::SetUp();
    if (!http || !http->Attivo())
      GTEST_SKIP() << "no HTTP server";
  }
  // The lines are joined with CR LF, encoded by CodificaProfilo, then turned into ANSI bytes and
  // written at the profile's address.
  void Pubblica(const QStringList &righe) {
    ASSERT_TRUE(http->ScriviFile("clienti/filovane.txt", CodificaAnsi(CodificaProfilo(righe.join("\r\n")))));
  }
  static inline ServerHttp *http = nullptr;
};

TEST_F(ConnessioneTest, ConnectAppliesTheProfileChangesFolderAndLists) {
  // The profile's Dir names "sotto", whose single file gives the listing's count of 1; its keys
  // come in mixed case and are all applied.
  ASSERT_TRUE(server->CreaCartella("sotto"));
  ASSERT_TRUE(server->ScriviFile("sotto/uno.txt", "1"));
  Pubblica({"tipoprotocollo=ftp", "server=" + server->HostPorta(), "USER=" + server->Utente(),
            "Password=" + server->Password(), "Passive=yes", "Timeout=30s", "Dir=sotto"});
  // A fresh, unconfigured engine: the connect must take host, user, password and options from the
  // profile.
  TGestioneFTP nuovo;
  TScambio scambio(nuovo, vista, 17);
  QStringList traccia;
  {
    // The trace is collected only while the connect runs.
    TracciaRaccolta raccolta;
    ASSERT_TRUE(scambio.ActConnettiExecute()) << vista.log.join('\n').toStdString();
    traccia = raccolta.righe();
  }
  // The download's message reaches the trace; the password reaches neither trace nor log.
  EXPECT_FALSE(traccia.filter(QRegularExpression("^> ")).isEmpty());
  for (const QString &riga : traccia)
    EXPECT_FALSE(riga.contains(server->Password())) << riga.toStdString();
  // The host shown has no port, and the listing follows the connect at once.
  EXPECT_EQ(vista.log, QStringList({"Connessione a \"127.0.0.1\" ...", "Connessione eseguita.",
                                    "Elenco dei file eseguito.  1 files."}));
  EXPECT_EQ(vista.connesso, 1);
  // Passive=yes gives passive mode, "30s" a time-out of 30, and Dir the current folder /sotto.
  EXPECT_TRUE(nuovo.Passive());
  EXPECT_EQ(nuovo.Timeout(), 30);
  EXPECT_EQ(nuovo.RetrieveCurrentDir(), "/sotto");
  // The local copy of the profile does not outlive the read.
  EXPECT_FALSE(QFileInfo::exists(QDir(CartellaTemporaneaFilovane()).filePath("parametri.txt")));
  for (const QString &riga : vista.log)
    EXPECT_FALSE(riga.contains(server->Password()));

  // Connetti again while connected: a fresh profile, a new session.
  vista.log.clear();
  // A second connect while connected downloads the profile again and counts a second
  // StatoConnesso.
  ASSERT_TRUE(scambio.ActConnettiExecute());
  EXPECT_EQ(vista.connesso, 2);
}

TEST_F(ConnessioneTest, ConnectFailuresLeaveTheDisconnectedState) {
  struct Caso {
    const char *nome;
    QStringList profilo; // empty: no profile on the server (or the page below)
    QString ultima;      // prefix of the last log line
    QByteArray pagina;   // served as it is instead of a profile
  };
  const QString hp = server->HostPorta();
  const QString sbagliata = QStringLiteral("Sbagliata-7qX");
  // No profile, a wrong password, a missing folder, a time-out out of range and a page that is not
  // a profile each end with their own error line.
  const QList<Caso> casi = {
      {"no profile",
       {},
       "Impossibile scaricare il profilo da " + http->Url("http", "clienti/filovane.txt") + ": ",
       {}},
      {"wrong password",
       {"Server=" + hp, "User=" + server->Utente(), "Password=" + sbagliata},
       "Connessione NON eseguita. ",
       {}},
      {"missing folder",
       {"Server=" + hp, "User=" + server->Utente(), "Password=" + server->Password(), "Dir=manca"},
       "Errore durante ChangeDir: ",
       {}},
      {"time-out out of range", {"Server=" + hp, "Timeout=99999999"}, "Errore ", {}},
      // A page without the "CRIPT2:" prefix gives no values: an empty host.
      {"not a profile",
       {},
       "Connessione NON eseguita. ",
       "<html><body>Server=" + hp.toLatin1() + "</body></html>"},
  };
  for (const auto &caso : casi) {
    SCOPED_TRACE(caso.nome);
    // The previous case's profile is removed, so a case with neither profile nor page finds
    // nothing at the address.
    QFile::remove(QDir(http->Radice()).filePath("clienti/filovane.txt"));
    if (!caso.profilo.isEmpty())
      Pubblica(caso.profilo);
    if (!caso.pagina.isEmpty()) {
      ASSERT_TRUE(http->ScriviFile("clienti/filovane.txt", caso.pagina));
    }
    VistaProva v;
    TGestioneFTP nuovo;
    TScambio scambio(nuovo, v, 18);
    TracciaRaccolta traccia;
    EXPECT_FALSE(scambio.ActConnettiExecute());
    // Neither password, the refused one included, reaches the trace or the log.
    for (const QString &riga : traccia.righe() + v.log)
      EXPECT_FALSE(riga.contains(server->Password()) || riga.contains(sbagliata)) << riga.toStdString();
    EXPECT_EQ(v.connesso, 0);
    ASSERT_FALSE(v.log.isEmpty());
    EXPECT_TRUE(v.log.last().startsWith(caso.ultima)) << v.log.last().toStdString();
    // Some text must follow the prefix, such as the engine's or the library's reason.
    EXPECT_GT(v.log.last().size(), caso.ultima.size());
    EXPECT_EQ(v.tipi.last(), TTipoRigaLog::Errore);
  }
}

TEST_F(ConnessioneTest, AnUnreachableProfileServerIsNamedWithTheLibrarysReason) {
  // A port nobody listens on.
  const QString indirizzo = QStringLiteral("http://127.0.0.1:9/clienti/filovane.txt");
  // The profile address is replaced by one on a port where nothing listens, so the download fails
  // before any FTP step.
  VariabileAmbiente url("FILOVANE_PROFILE_URL", indirizzo.toUtf8());
  TGestioneFTP nuovo;
  TScambio scambio(nuovo, vista, 23);
  EXPECT_FALSE(scambio.ActConnettiExecute());
  ASSERT_EQ(vista.log.size(), 1) << vista.log.join('\n').toStdString();
  const QString inizio = "Impossibile scaricare il profilo da " + indirizzo + ": ";
  EXPECT_TRUE(vista.log[0].startsWith(inizio)) << vista.log[0].toStdString();
  // At least five characters after the prefix carry the reason.
  EXPECT_GT(vista.log[0].size(), inizio.size() + 5) << "the reason follows";
  // The internal temporary copy is none of the user's business.
  EXPECT_FALSE(vista.log[0].contains("parametri.txt")) << vista.log[0].toStdString();
  EXPECT_EQ(vista.tipi[0], TTipoRigaLog::Errore);
  // The failed download never reaches the connected state.
  EXPECT_EQ(vista.connesso, 0);
}

} // namespace
