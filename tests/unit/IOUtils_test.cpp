/*
 * Exercises the TZebFile and TZebDirectory helpers and the free SetFileDateTime against real
 * temporary folders. The areas are name cleaning, size texts, progressive and unique names, file
 * times, copy, move, rename and delete. They also include access checks under flock, existence
 * diagnoses with Italian messages, tree removal, shell opening through a replaceable hook, and
 * info strings. Blocco holds a lock from a separate descriptor so the helpers see a file in use.
 * CartellaDiProva adds a content reader to the temporary-folder fixture. Some tests set a fixed
 * clock, shell hook, environment variable, locale or time zone for their own duration.
 */
#include "Zeb.IOUtils.h"

#include "Orologio.h"
#include "Traduzione.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "StampaTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds a flock on a file for the life of the object.
class Blocco {
public:
  // Read-only is enough for flock of either kind. LOCK_NB makes a lock held elsewhere fail at once
  // instead of blocking. preso_ stays false if the open or the lock fails, which each test asserts
  // before relying on it.
  Blocco(const QString &percorso, int tipo) : fd_(::open(QFile::encodeName(percorso).constData(), O_RDONLY)) {
    preso_ = fd_ >= 0 && ::flock(fd_, tipo | LOCK_NB) == 0;
  }
  // Closing the only descriptor releases the lock, so the file is free again once the object goes.
  ~Blocco() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  // No copies: two objects would close the same descriptor.
  Blocco(const Blocco &) = delete;
  Blocco &operator=(const Blocco &) = delete;
  bool preso() const { return preso_; }

private:
  int fd_;
  bool preso_ = false;
};

class CartellaDiProva : public CartellaTemporanea {
protected:
  static QByteArray contenuto(const QString &p) { return LeggiFile(p, "<mancante>"); }
};

} // namespace

// anchespazi also drops spaces, and altri names extra characters to drop. Control characters such
// as tab and newline go, while accented letters, parentheses and inner spaces stay. An empty name
// stays empty whatever the options.
TEST(PulisciNomeFile, TogliTuttiICaratteriVietati) {
  const struct {
    const char *nome;
    bool anchespazi;
    const char *altri;
    const char *atteso;
  } casi[] = {
      {"a b:c/d?.txt", false, "", "a bcd.txt"},
      {"a b:c/d?.txt", true, "", "abcd.txt"},
      {"x\\/:?*\"!$%<>|'^@°£&{}[]#§y", false, "", "xy"},
      {"\x01"
       "a\x1F"
       "b\tc\nd",
       false, "", "abcd"},
      {"a.b-c", false, ".-", "abc"},
      {"Mario Rossi (è)", false, "", "Mario Rossi (è)"},
      {"", true, "x", ""},
  };
  for (const auto &c : casi)
    EXPECT_EQ(TZebFile::PulisciNomeFile(QString::fromUtf8(c.nome), c.anchespazi, QString::fromUtf8(c.altri)),
              QString::fromUtf8(c.atteso))
        << c.nome;
}

// Bytes stay ungrouped up to 9999. 10000 becomes 10000/1024 ≈ 9.77, shown as 9,8 Kb. Kb lasts up
// to 10485760 (10.240,0 Kb), and one byte more is 10,0 Mb. Mb gives way to Gb above 10737418240,
// and Gb keeps growing, so 2^50 bytes is 1.048.576,0 Gb. Negative sizes stay in bytes.
TEST(GetPrettyFileSize, SogliePerUnitaInLocaleItaliano) {
  LocaleDiProva italiano(QLocale(QLocale::Italian, QLocale::Italy));
  const struct {
    qint64 dimensione;
    const char *atteso;
  } casi[] = {
      {0, "0 b"},
      {9999, "9999 b"},
      {-1, "-1 b"},
      {-20000, "-20000 b"},
      {10000, "9,8 Kb"},
      {20480, "20,0 Kb"},
      {1048576, "1.024,0 Kb"},
      {10485760, "10.240,0 Kb"},
      {10485761, "10,0 Mb"},
      {12582912, "12,0 Mb"},
      {Q_INT64_C(10737418240), "10.240,0 Mb"},
      {Q_INT64_C(10737418241), "10,0 Gb"},
      {Q_INT64_C(1125899906842624), "1.048.576,0 Gb"},
  };
  for (const auto &c : casi)
    EXPECT_EQ(TZebFile::GetPrettyFileSize(c.dimensione), QString::fromUtf8(c.atteso)) << c.dimensione;
}

// The grouping and decimal marks follow the locale: 10485760 in English is 10,240.0 Kb. A catalog
// mapping the unit Kb to KiB turns 10240 into 10.0 KiB. Loading an empty catalog afterwards brings
// back Kb.
TEST(GetPrettyFileSize, AltroLocaleETraduzioneDelleUnita) {
  LocaleDiProva inglese(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(TZebFile::GetPrettyFileSize(Q_INT64_C(10485760)), QStringLiteral("10,240.0 Kb"));

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile catalogo(dir.filePath(QStringLiteral("it.txt")));
  ASSERT_TRUE(catalogo.open(QIODevice::WriteOnly));
  catalogo.write("Kb| kilobytes for GetPrettyFileSize\tKiB|nota\n");
  catalogo.close();
  ASSERT_TRUE(CaricaCatalogo(catalogo.fileName()));
  EXPECT_EQ(TZebFile::GetPrettyFileSize(Q_INT64_C(10240)), QStringLiteral("10.0 KiB"));
  QFile vuoto(dir.filePath(QStringLiteral("vuoto.txt")));
  ASSERT_TRUE(vuoto.open(QIODevice::WriteOnly));
  vuoto.close();
  ASSERT_TRUE(CaricaCatalogo(vuoto.fileName()));
  EXPECT_EQ(TZebFile::GetPrettyFileSize(Q_INT64_C(10240)), QStringLiteral("10.0 Kb"));
}

TEST_F(CartellaDiProva, GetPrettyFileSizeDiUnFile) {
  LocaleDiProva italiano(QLocale(QLocale::Italian, QLocale::Italy));
  // A missing file is reported as -1 bytes, the same number GetFileSize returns for it.
  EXPECT_EQ(TZebFile::GetPrettyFileSize(percorso(QStringLiteral("manca.txt"))), QStringLiteral("-1 b"));
  EXPECT_EQ(TZebFile::GetPrettyFileSize(crea(QStringLiteral("cinque.txt"), "12345")), QStringLiteral("5 b"));
  EXPECT_EQ(TZebFile::GetPrettyFileSize(crea(QStringLiteral("grande.bin"), QByteArray(20480, 'x'))),
            QStringLiteral("20,0 Kb"));
  EXPECT_EQ(TZebFile::GetFileSize(percorso(QStringLiteral("manca.txt"))), -1);
  EXPECT_EQ(TZebFile::GetFileSize(percorso(QStringLiteral("cinque.txt"))), 5);
}

TEST_F(CartellaDiProva, NomeFileProgressivo) {
  const struct {
    const char *presenti;
    const char *nome;
    int cifre;
    const char *atteso;
  } casi[] = {
      {"log_001.txt log_002.txt log_003.txt log_004.txt log_005.txt log_006.txt log_007.txt log_008.txt "
       "log_009.txt log_00A.txt",
       "log.txt", 3, "log_00B.txt"},
      {"log_005.txt", "log.txt", 3, "log_001.txt"},
      {"", "log.txt", 3, "log_001.txt"},
      {"app.log app_001.log app_002.log", "app.log", 3, "app_003.log"},
      {"app_001.log app_002.log", "app_002.log", 3, "app_003.log"},
      {"report_0001.pdf report_0002.pdf report_0003.pdf report_0005.pdf", "report.pdf", 4, "report_0006.pdf"},
      {"report_0001.pdf report_0002.pdf report_0003.pdf report_0005.pdf", "report_0003.pdf", 4,
       "report_0006.pdf"},
      // No extension: the suffix is part of the name.
      {"dati_001", "dati_001", 3, "dati_001_001"},
      // A suffix of other length stays.
      {"", "log_01.txt", 3, "log_01_001.txt"},
  };
  for (const auto &c : casi) {
    // A fresh folder per case keeps one case's files out of the next.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString &nome : QString::fromUtf8(c.presenti).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      QFile f(dir.filePath(nome));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(TZebFile::NomeFileProgressivo(dir.filePath(QString::fromUtf8(c.nome)), c.cifre),
              dir.filePath(QString::fromUtf8(c.atteso)))
        << c.presenti << " / " << c.nome;
  }
}

TEST_F(CartellaDiProva, NomeFileProgressivoOltreDieciPassi) {
  // Files f_001 to f_019: 25 in hexadecimal is 19, in upper case. The next is 26, that is 1A.
  for (int n = 1; n <= 25; ++n)
    crea(QStringLiteral("f_%1.dat").arg(QStringLiteral("%1").arg(n, 3, 16, QLatin1Char('0')).toUpper()));
  EXPECT_EQ(TZebFile::NomeFileProgressivo(percorso(QStringLiteral("f.dat")), 3),
            percorso(QStringLiteral("f_01A.dat")));
}

TEST_F(CartellaDiProva, NomeFileProgressivoEspandeLeMacro) {
  crea(QStringLiteral("log_001.txt"));
  // Set with qputenv rather than a scoped object, so it stays set until the qunsetenv below.
  qputenv("FILOVANE_PROVA_IO", QFile::encodeName(dir_.path()));
  EXPECT_EQ(TZebFile::NomeFileProgressivo(QStringLiteral("%FILOVANE_PROVA_IO%\\log.txt"), 3),
            percorso(QStringLiteral("log_002.txt")));
  qunsetenv("FILOVANE_PROVA_IO");
}

TEST(CreateUniqueFileName, MinutiSecondiMillisecondiEQuattroCifreEsadecimali) {
  // The fixed clock gives 34 minutes, 56 seconds and 078 milliseconds, the digits 3456078 after
  // the underscore. Four hexadecimal digits follow, then the extension if there is one.
  Piattaforma::ImpostaOrologio([] { return QDateTime(QDate(2026, 12, 10), QTime(9, 34, 56, 78)); });
  const QString conEstensione = TZebFile::CreateUniqueFileName(QStringLiteral("C:\\dir.x\\report.pdf"));
  const QString senza = TZebFile::CreateUniqueFileName(QStringLiteral("/srv/dir.x/report"));
  Piattaforma::ImpostaOrologio({});
  // The dot in dir.x is not taken as an extension, so the name without one gets no dot at all.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^C:\\\\dir\\.x\\\\report_3456078[0-9A-F]{4}\\.pdf$"))
                  .match(conEstensione)
                  .hasMatch())
      << conEstensione.toStdString();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^/srv/dir\\.x/report_3456078[0-9A-F]{4}$")).match(senza).hasMatch())
      << senza.toStdString();
  EXPECT_TRUE(TZebFile::ContainsAnyWildChar(QStringLiteral("a*.txt")));
  EXPECT_TRUE(TZebFile::ContainsAnyWildChar(QStringLiteral("a?.txt")));
  EXPECT_FALSE(TZebFile::ContainsAnyWildChar(QStringLiteral("a.txt")));
}

TEST_F(CartellaDiProva, SetFileDateTimeInvernoEstateConLOraDellaData) {
  // A zone with a summer shift, so the January and July dates below have different offsets.
  FusoDiProva fuso("Europe/Rome");
  const QString p = crea(QStringLiteral("a.txt"));
  // Both seasons: the offset is the one of the given date, not today's.
  for (const QDateTime &x :
       {QDateTime(QDate(2024, 1, 15), QTime(10, 20, 30)), QDateTime(QDate(2024, 7, 15), QTime(10, 20, 30))}) {
    ASSERT_TRUE(SetFileDateTime(p, x));
    // FileDateTime reads back the same local time, and QFileInfo the same instant in UTC.
    EXPECT_EQ(TZebFile::FileDateTime(p), x);
    EXPECT_EQ(QFileInfo(p).lastModified().toUTC(), x.toUTC());
  }
  const QDateTime conMacro(QDate(2023, 3, 1), QTime(8, 0));
  qputenv("FILOVANE_PROVA_IO", QFile::encodeName(dir_.path()));
  // Only the TZebFile method expands the %NAME% macro.
  EXPECT_TRUE(TZebFile::SetFileDateTime(QStringLiteral("%FILOVANE_PROVA_IO%\\a.txt"), conMacro));
  EXPECT_FALSE(SetFileDateTime(QStringLiteral("%FILOVANE_PROVA_IO%\\a.txt"), conMacro)); // not expanded
  qunsetenv("FILOVANE_PROVA_IO");
  EXPECT_EQ(TZebFile::GetFileDateTime(p), conMacro);

  // Each of these fails: a missing file, which is not created either, an invalid time and a
  // folder.
  EXPECT_FALSE(SetFileDateTime(percorso(QStringLiteral("manca.txt")), conMacro));
  EXPECT_FALSE(QFileInfo::exists(percorso(QStringLiteral("manca.txt"))));
  EXPECT_FALSE(SetFileDateTime(p, QDateTime()));
  EXPECT_FALSE(SetFileDateTime(dir_.path(), conMacro));
  // A missing file gives an invalid QDateTime.
  EXPECT_FALSE(TZebFile::FileDateTime(percorso(QStringLiteral("manca.txt"))).isValid());
}

TEST_F(CartellaDiProva, CopiaSpostaRinominaElimina) {
  const QString a = crea(QStringLiteral("a.txt"), "AAA");
  const QString b = crea(QStringLiteral("b.txt"), "B");
  const QDateTime data(QDate(2020, 5, 6), QTime(7, 8, 9));
  ASSERT_TRUE(SetFileDateTime(a, data));

  // Copy: new name keeps content and time; an existing target only with replace.
  EXPECT_TRUE(TZebFile::FileCopy(a, percorso(QStringLiteral("c.txt")), false));
  EXPECT_EQ(contenuto(percorso(QStringLiteral("c.txt"))), QByteArray("AAA"));
  EXPECT_EQ(TZebFile::FileDateTime(percorso(QStringLiteral("c.txt"))), data);
  EXPECT_FALSE(TZebFile::FileCopy(a, b, false));
  EXPECT_EQ(contenuto(b), QByteArray("B"));
  EXPECT_TRUE(TZebFile::FileCopy(a, b, true));
  EXPECT_EQ(contenuto(b), QByteArray("AAA"));
  QDir().mkdir(percorso(QStringLiteral("dentro")));
  // With a folder as target, the file is copied into it under its own name.
  EXPECT_TRUE(TZebFile::FileCopy(a, percorso(QStringLiteral("dentro")), false));
  EXPECT_EQ(contenuto(percorso(QStringLiteral("dentro/a.txt"))), QByteArray("AAA"));
  EXPECT_FALSE(
      TZebFile::FileCopy(percorso(QStringLiteral("manca.txt")), percorso(QStringLiteral("x.txt")), true));
  EXPECT_FALSE(TZebFile::FileCopy(a, a, true)); // never onto itself
  EXPECT_EQ(contenuto(a), QByteArray("AAA"));

  // Move.
  const QString m = crea(QStringLiteral("m.txt"), "MMM");
  // Without replace, an existing target is refused and the source stays.
  EXPECT_FALSE(TZebFile::FileMove(m, b, false));
  EXPECT_EQ(contenuto(m), QByteArray("MMM"));
  EXPECT_TRUE(TZebFile::FileMove(m, b, true));
  EXPECT_FALSE(QFileInfo::exists(m));
  EXPECT_EQ(contenuto(b), QByteArray("MMM"));
  // The source is gone now, so a second move fails even with replace.
  EXPECT_FALSE(TZebFile::FileMove(m, b, true));

  // Rename never replaces.
  EXPECT_FALSE(TZebFile::RenameFile(a, b));
  EXPECT_TRUE(TZebFile::RenameFile(a, percorso(QStringLiteral("r.txt"))));
  EXPECT_EQ(contenuto(percorso(QStringLiteral("r.txt"))), QByteArray("AAA"));

  // Delete: files only.
  EXPECT_TRUE(TZebFile::DeleteFile(b));
  EXPECT_FALSE(QFileInfo::exists(b));
  EXPECT_FALSE(TZebFile::DeleteFile(b));
  EXPECT_FALSE(TZebFile::DeleteFile(percorso(QStringLiteral("dentro"))));
  EXPECT_TRUE(QFileInfo(percorso(QStringLiteral("dentro"))).isDir());
}

// Needs /dev/shm on a different device than the temporary folder, otherwise the test is skipped. A
// rename cannot cross file systems, so the move must copy the file, keep its time and delete the
// source.
TEST_F(CartellaDiProva, SpostaSuUnAltroVolume) {
  struct stat qui {
  }, altrove{};
  if (::stat(QFile::encodeName(dir_.path()).constData(), &qui) != 0 || ::stat("/dev/shm", &altrove) != 0 ||
      qui.st_dev == altrove.st_dev)
    GTEST_SKIP() << "nessun secondo file system scrivibile";
  QTemporaryDir lontano(QStringLiteral("/dev/shm/filovane-XXXXXX"));
  ASSERT_TRUE(lontano.isValid());
  const QString sorgente = crea(QStringLiteral("viaggio.txt"), "contenuto");
  const QDateTime data(QDate(2021, 2, 3), QTime(4, 5, 6));
  ASSERT_TRUE(SetFileDateTime(sorgente, data));
  const QString destinazione = lontano.filePath(QStringLiteral("viaggio.txt"));
  EXPECT_TRUE(TZebFile::FileMove(sorgente, destinazione, false));
  EXPECT_FALSE(QFileInfo::exists(sorgente));
  EXPECT_EQ(contenuto(destinazione), QByteArray("contenuto"));
  EXPECT_EQ(TZebFile::FileDateTime(destinazione), data);
}

TEST_F(CartellaDiProva, AccessoEBlocchi) {
  const QString p = crea(QStringLiteral("a.txt"));
  const QString manca = percorso(QStringLiteral("manca.txt"));
  // A shared lock held elsewhere makes the file in use and readable but not writable. An exclusive
  // one makes it neither.
  const struct {
    const char *caso;
    int blocco; // 0: none
    bool inUso, leggibile, scrivibile;
  } casi[] = {
      {"libero", 0, false, true, true},
      {"letto da altri", LOCK_SH, true, true, false},
      {"scritto da altri", LOCK_EX, true, false, false},
  };
  for (const auto &c : casi) {
    // Empty for the free case. Each lock is released when the optional is destroyed at the end of
    // its iteration.
    std::optional<Blocco> blocco;
    if (c.blocco != 0) {
      blocco.emplace(p, c.blocco);
      ASSERT_TRUE(blocco->preso()) << c.caso;
    }
    EXPECT_EQ(TZebFile::IsInUse(p), c.inUso) << c.caso;
    EXPECT_EQ(TZebFile::IsReadable(p), c.leggibile) << c.caso;
    EXPECT_EQ(TZebFile::IsWritable(p), c.scrivibile) << c.caso;
  }
  // A missing file, a folder and an empty name fail every check.
  for (const QString &nessuno : {manca, dir_.path(), QString()}) {
    EXPECT_FALSE(TZebFile::Exists(nessuno));
    EXPECT_FALSE(TZebFile::IsInUse(nessuno));
    EXPECT_FALSE(TZebFile::IsReadable(nessuno));
    EXPECT_FALSE(TZebFile::IsWritable(nessuno));
    EXPECT_FALSE(TZebFile::IsExecutable(nessuno));
  }
  EXPECT_TRUE(TZebFile::Exists(p));
  // IsExecutable follows the owner's execute bit.
  ASSERT_TRUE(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner));
  EXPECT_FALSE(TZebFile::IsExecutable(p));
  ASSERT_TRUE(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  EXPECT_TRUE(TZebFile::IsExecutable(p));
}

// Size and modification time are compared, with one second of tolerance, but not content. 12345
// and abcde match at 1000 ms apart but not at 1001. Files of 5 and 6 bytes never match.
TEST_F(CartellaDiProva, FileIdentici) {
  const QString a = crea(QStringLiteral("a.txt"), "12345");
  const QString b = crea(QStringLiteral("b.txt"), "abcde");
  const QString c = crea(QStringLiteral("c.txt"), "123456");
  const QDateTime t(QDate(2024, 4, 1), QTime(12, 0, 0));
  ASSERT_TRUE(SetFileDateTime(a, t));
  ASSERT_TRUE(SetFileDateTime(b, t.addMSecs(1000)));
  ASSERT_TRUE(SetFileDateTime(c, t));
  EXPECT_TRUE(TZebFile::FileIdentici(a, b));  // same size, one second apart
  EXPECT_FALSE(TZebFile::FileIdentici(a, c)); // sizes differ
  ASSERT_TRUE(SetFileDateTime(b, t.addMSecs(1001)));
  EXPECT_FALSE(TZebFile::FileIdentici(a, b));
  // A blank name or a missing file matches nothing.
  EXPECT_FALSE(TZebFile::FileIdentici(a, QStringLiteral("  ")));
  EXPECT_FALSE(TZebFile::FileIdentici(a, percorso(QStringLiteral("manca.txt"))));
  ASSERT_TRUE(SetFileDateTime(b, t));
  // While another descriptor holds an exclusive lock on b, the comparison fails even with equal
  // size and time.
  Blocco scrittore(b, LOCK_EX);
  ASSERT_TRUE(scrittore.preso());
  EXPECT_FALSE(TZebFile::FileIdentici(a, b)); // not readable meanwhile
}

TEST_F(CartellaDiProva, VersioneSoloPerIlProgrammaInEsecuzione) {
  // Only the running program, reached through /proc/self/exe, reports the build's
  // FILOVANE_VERSION. Any other file, present or not, gives an empty string.
  EXPECT_EQ(TZebFile::GetFileVersionInfo(QStringLiteral("/proc/self/exe")), QStringLiteral(FILOVANE_VERSION));
  EXPECT_EQ(TZebFile::GetFileVersionInfo(crea(QStringLiteral("altro.exe"))), QString());
  EXPECT_EQ(TZebFile::GetFileVersionInfo(percorso(QStringLiteral("manca.exe"))), QString());
}

// Messages use / even for backslash input, and a trailing separator is kept. A single letter with
// a colon is a drive, reported missing, while two letters make a malformed drive. A missing path
// names its first missing folder inside the last existing one. A double-slash path is a share that
// cannot be reached, a relative one is simply missing, and an empty one returns false with an
// empty message.
TEST_F(CartellaDiProva, ExistsExDiagnosi) {
  QDir().mkpath(percorso(QStringLiteral("esiste")));
  const QString base = dir_.path();
  const struct {
    QString cartella;
    bool esiste;
    QString messaggio;
  } casi[] = {
      {base + QStringLiteral("/esiste"), true, QStringLiteral("La cartella \"%1/esiste\" esiste.").arg(base)},
      {base + QStringLiteral("\\esiste\\"), true,
       QStringLiteral("La cartella \"%1/esiste/\" esiste.").arg(base)},
      {QStringLiteral("Q:\\dati"), false, QStringLiteral("L'unità \"Q:\" non esiste.")},
      {QStringLiteral("QQ:\\dati"), false, QStringLiteral("L'unità \"QQ\" non è indicata correttamente.")},
      {base + QStringLiteral("/esiste/manca/sotto"), false,
       QStringLiteral("Nella cartella \"%1/esiste\" non esiste la cartella \"manca\".").arg(base)},
      {base + QStringLiteral("\\esiste\\manca\\sotto\\"), false,
       QStringLiteral("Nella cartella \"%1/esiste\" non esiste la cartella \"manca\".").arg(base)},
      // A colon inside a folder name is no drive here.
      {base + QStringLiteral("/esiste/a:b/c"), false,
       QStringLiteral("Nella cartella \"%1/esiste\" non esiste la cartella \"a:b\".").arg(base)},
      {QStringLiteral("//filovane-nessun-server/condivisa/dati"), false,
       QStringLiteral("La cartella \"//filovane-nessun-server/condivisa\" non è accessibile.")},
      {QStringLiteral("filovane-relativa-mancante"), false,
       QStringLiteral("La cartella \"filovane-relativa-mancante\" non esiste.")},
      {QString(), false, QString()},
  };
  for (const auto &c : casi) {
    // Pre-filled so the test shows the message is overwritten in every case, the empty one
    // included.
    QString msg = QStringLiteral("da sostituire");
    EXPECT_EQ(TZebDirectory::ExistsEx(c.cartella, msg), c.esiste) << c.cartella.toStdString();
    EXPECT_EQ(msg, c.messaggio) << c.cartella.toStdString();
    // Exists must agree with ExistsEx on every case.
    EXPECT_EQ(TZebDirectory::Exists(c.cartella), c.esiste) << c.cartella.toStdString();
  }
  // Forward and backward slashes name the same folder.
  QString conBarreRovesce = base + QStringLiteral("/esiste");
  conBarreRovesce.replace(QLatin1Char('/'), QLatin1Char('\\'));
  EXPECT_TRUE(TZebDirectory::Exists(conBarreRovesce));
}

TEST_F(CartellaDiProva, DelTreeTogliTuttoMaNonSegueICollegamenti) {
  crea(QStringLiteral("albero/a.txt"));
  crea(QStringLiteral("albero/.nascosto"));
  crea(QStringLiteral("albero/sola/lettura/b.txt"));
  const QString fuori = crea(QStringLiteral("fuori/prezioso.txt"), "resta");
  // A link inside the tree points to fuori. DelTree must remove the link, not what it points to.
  ASSERT_TRUE(
      QFile::link(percorso(QStringLiteral("fuori")), percorso(QStringLiteral("albero/collegamento"))));
  // A read-only file inside a folder without write permission: both must still go.
  ASSERT_TRUE(QFile::setPermissions(percorso(QStringLiteral("albero/sola/lettura/b.txt")), QFile::ReadOwner));
  ASSERT_TRUE(QFile::setPermissions(percorso(QStringLiteral("albero/sola/lettura")),
                                    QFile::ReadOwner | QFile::ExeOwner));
  EXPECT_TRUE(TZebDirectory::DelTree(percorso(QStringLiteral("albero"))));
  EXPECT_FALSE(QFileInfo::exists(percorso(QStringLiteral("albero"))));
  EXPECT_EQ(contenuto(fuori), QByteArray("resta"));
  // Once the tree is gone, and for an empty name, DelTree reports failure.
  EXPECT_FALSE(TZebDirectory::DelTree(percorso(QStringLiteral("albero"))));
  EXPECT_FALSE(TZebDirectory::DelTree(QString()));
}

TEST_F(CartellaDiProva, CartelleVuoteScrivibiliCreate) {
  EXPECT_TRUE(TZebDirectory::IsEmpty(dir_.path()));
  EXPECT_TRUE(TZebDirectory::IsWritable(dir_.path()));
  EXPECT_TRUE(TZebDirectory::IsEmpty(dir_.path())); // the probe file is gone again
  crea(QStringLiteral(".nascosto"));
  // A hidden file counts, so the folder is no longer empty.
  EXPECT_FALSE(TZebDirectory::IsEmpty(dir_.path()));
  // A missing folder is neither empty nor writable, and a plain file is not a writable folder.
  EXPECT_FALSE(TZebDirectory::IsEmpty(percorso(QStringLiteral("manca"))));
  EXPECT_FALSE(TZebDirectory::IsWritable(percorso(QStringLiteral("manca"))));
  EXPECT_FALSE(TZebDirectory::IsWritable(percorso(QStringLiteral(".nascosto"))));
  // Backslashes act as separators and the whole chain is made. A second call on existing folders
  // still succeeds, and an empty name fails.
  EXPECT_TRUE(TZebDirectory::ForceDirectories(percorso(QStringLiteral("x\\y\\z"))));
  EXPECT_TRUE(QFileInfo(percorso(QStringLiteral("x/y/z"))).isDir());
  EXPECT_TRUE(TZebDirectory::ForceDirectories(percorso(QStringLiteral("x/y/z"))));
  EXPECT_FALSE(TZebDirectory::ForceDirectories(QString()));
}

TEST_F(CartellaDiProva, AperturaConLaShell) {
  QStringList chiamate;
  bool riesce = true;
  // The hook records each verb and path, and its result is riesce. The empty-name and missing-path
  // cases never reach it, as the empty chiamate shows.
  ImpostaEsecuzioneShell([&](const QString &verbo, const QString &p) {
    chiamate << verbo + QLatin1Char(' ') + p;
    return riesce;
  });
  const QString f = crea(QStringLiteral("doc.txt"));
  const QString manca = percorso(QStringLiteral("manca"));
  EXPECT_EQ(TZebFile::ShellExecuteOpen(f), QStringLiteral("Aperto file \"%1\"").arg(f));
  EXPECT_EQ(TZebFile::ShellExecutePrint(f), QStringLiteral("Aperto file \"%1\"").arg(f));
  EXPECT_EQ(TZebDirectory::ShellExecuteOpen(dir_.path()),
            QStringLiteral("Aperto cartella \"%1\"").arg(dir_.path()));
  EXPECT_EQ(chiamate, QStringList({QStringLiteral("open ") + f, QStringLiteral("print ") + f,
                                   QStringLiteral("open ") + dir_.path()}));
  chiamate.clear();
  EXPECT_EQ(TZebFile::ShellExecuteOpen(QStringLiteral(" ")), QStringLiteral("Non è indicato alcun file."));
  EXPECT_EQ(TZebFile::ShellExecuteOpen(manca),
            QStringLiteral("Il file \"%1\" non esiste o non è accessibile.").arg(manca));
  EXPECT_EQ(TZebDirectory::ShellExecuteOpen(QString()), QStringLiteral("Non è indicata alcuna cartella."));
  // A missing folder gets the same diagnosis ExistsEx gives: the first missing part inside its
  // existing parent.
  EXPECT_EQ(TZebDirectory::ShellExecuteOpen(manca),
            QStringLiteral("Nella cartella \"%1\" non esiste la cartella \"manca\".").arg(dir_.path()));
  EXPECT_TRUE(chiamate.isEmpty());
  // From here the hook fails, and the messages become could-not-open texts.
  riesce = false;
  EXPECT_EQ(TZebFile::ShellExecuteOpen(f), QStringLiteral("Impossibile aprire il file \"%1\".").arg(f));
  EXPECT_EQ(TZebDirectory::ShellExecuteOpen(dir_.path()),
            QStringLiteral("Impossibile aprire la cartella \"%1\".").arg(dir_.path()));
  // Cleared so no later call reaches a lambda holding references to this test's locals.
  ImpostaEsecuzioneShell({});
}

// An empty name gives a short message unless giIgnoreEmpty is set. giIgnoreNetFolder silences a
// network path, and giIgnoreIfExists an existing file or folder. giIncludeIcon puts a check mark
// or a warning sign before a file's text, and the size is included: 20480 bytes shows as 20,0 Kb.
// giMultiLines spreads the text over four lines, with three newlines. A missing file also tells
// whether its folder exists.
TEST_F(CartellaDiProva, GetInfoSecondoLeOpzioni) {
  LocaleDiProva italiano(QLocale(QLocale::Italian, QLocale::Italy));
  const QString f = crea(QStringLiteral("doc.txt"), QByteArray(20480, 'x'));
  const QString manca = percorso(QStringLiteral("manca.txt"));
  const QString cartellaMancante = percorso(QStringLiteral("sotto/manca"));

  EXPECT_EQ(TZebFile::GetInfo(QString()), QStringLiteral("Nessun file indicato."));
  EXPECT_EQ(TZebFile::GetInfo(QString(), giIgnoreEmpty), QString());
  EXPECT_EQ(TZebFile::GetInfo(QStringLiteral("\\\\server\\x.txt"), giIgnoreNetFolder), QString());
  EXPECT_EQ(TZebFile::GetInfo(f, giIgnoreIfExists), QString());

  const QString una = TZebFile::GetInfo(f, giIncludeIcon);
  EXPECT_TRUE(una.startsWith(QStringLiteral("\u2713 Il file \"%1\" esiste.").arg(f))) << una.toStdString();
  EXPECT_TRUE(una.contains(QStringLiteral("20,0 Kb"))) << una.toStdString();
  EXPECT_FALSE(una.contains(QLatin1Char('\n')));
  const QString molte = TZebFile::GetInfo(f, giMultiLines);
  EXPECT_EQ(molte.count(QLatin1Char('\n')), 3) << molte.toStdString();

  EXPECT_EQ(
      TZebFile::GetInfo(manca, giIncludeIcon),
      QStringLiteral("\u26A0 Il file \"%1\" non esiste. La cartella \"%2\" esiste.").arg(manca, dir_.path()));

  EXPECT_EQ(TZebDirectory::GetInfo(QString()), QStringLiteral("Nessuna cartella indicata."));
  EXPECT_EQ(TZebDirectory::GetInfo(QString(), giIgnoreEmpty), QString());
  EXPECT_EQ(TZebDirectory::GetInfo(dir_.path(), giIgnoreIfExists), QString());
  EXPECT_EQ(TZebDirectory::GetInfo(QStringLiteral("//server/share"), giIgnoreNetFolder), QString());
  // An existing folder gets no mark even with giIncludeIcon. A missing one gets the warning and
  // the ExistsEx-style diagnosis.
  EXPECT_EQ(TZebDirectory::GetInfo(dir_.path(), giIncludeIcon),
            QStringLiteral("La cartella \"%1\" esiste.").arg(dir_.path()));
  EXPECT_EQ(
      TZebDirectory::GetInfo(cartellaMancante, giIncludeIcon),
      QStringLiteral("\u26A0 Nella cartella \"%1\" non esiste la cartella \"sotto\".").arg(dir_.path()));
}
