/*
 * Tests EliminaFileVecchi, its background form EliminaFileVecchi_Batch and the TFindFile search
 * inside a temporary folder. The Pulizia fixture creates empty files whose last write lies a given
 * number of seconds before a captured adesso_. It then fixes Piattaforma's clock at that moment so
 * ages are exact to the second, and TearDown clears the clock again. rimasti lists what is left
 * for comparison with expected names. Log lines gathered by TracciaRaccolta are counted by their
 * text. Ricerca adds a fixed tree with hidden entries and a link to a folder.
 */
#include "Zeb.IOUtils.h"

#include "Piattaforma.h"
#include "Traccia.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "StampaTest.h"
#include "TracciaTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Pulizia : public CartellaTemporanea {
protected:
  void SetUp() override {
    CartellaTemporanea::SetUp();
    adesso_ = QDateTime::currentDateTime();
  }
  // Clears any clock set by a test before the next one runs.
  void TearDown() override { Piattaforma::ImpostaOrologio({}); }

  // An empty file whose last write was `eta` before the test's "now".
  QString crea(const QString &relativo, qint64 etaSecondi) const {
    // The date is set after the file is written. A failure is reported, but the path is still
    // returned so the test carries on.
    const QString p = CartellaTemporanea::crea(relativo, QByteArray());
    if (!SetFileDateTime(p, adesso_.addSecs(-etaSecondi)))
      ADD_FAILURE() << "data non impostata " << p.toStdString();
    return p;
  }

  // Walks every level, hidden and system entries included, sorted by name within each folder, with
  // a folder's contents following it. Links to folders are listed but not entered, so the walk
  // cannot loop.
  QStringList rimasti() const {
    QStringList tutti;
    const QString base = dir_.path() + QLatin1Char('/');
    std::function<void(const QString &)> visita = [&](const QString &cartella) {
      const QFileInfoList voci = QDir(cartella).entryInfoList(
          QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
      for (const QFileInfo &v : voci) {
        // Paths are relative to the temporary folder and folders end with '/', for example
        // 'sotto/' followed by 'sotto/d.fileinfo'.
        tutti << v.filePath().mid(base.size()) + (v.isDir() ? QStringLiteral("/") : QString());
        if (v.isDir() && !v.isSymLink())
          visita(v.filePath());
      }
    };
    visita(dir_.path());
    return tutti;
  }

  // With the clock held at adesso_, a file created 5 * giorno seconds ago is exactly five days old
  // whenever EliminaFileVecchi looks.
  void fermaOrologio() {
    const QDateTime fermo = adesso_;
    Piattaforma::ImpostaOrologio([fermo] { return fermo; });
  }

  static constexpr qint64 giorno = 86400;
  QDateTime adesso_;
};

} // namespace

// With a five-day limit, a (6 days) and X, c and d (10 days) are old, while b (4 days) and e (1
// day) are young. In the folder alone *.fileinfo matches a and X, giving 2; sub-folders add d for
// 3; *.* also takes c.txt for 4; ?.txt matches only c.txt.
TEST_F(Pulizia, MascheraEProfonditaDecidonoCosaSiGuarda) {
  const struct {
    const char *caso;
    const char *maschera;
    bool sottocartelle;
    int eliminati;
    QStringList restano;
  } casi[] = {
      {"solo cartella",
       "*.fileinfo",
       false,
       2,
       {"b.fileinfo", "c.txt", "sotto/", "sotto/d.fileinfo", "sotto/e.fileinfo"}},
      {"con sottocartelle", "*.fileinfo", true, 3, {"b.fileinfo", "c.txt", "sotto/", "sotto/e.fileinfo"}},
      {"ogni nome", "*.*", true, 4, {"b.fileinfo", "sotto/", "sotto/e.fileinfo"}},
      {"punto interrogativo",
       "?.txt",
       true,
       1,
       {"X.FILEINFO", "a.fileinfo", "b.fileinfo", "sotto/", "sotto/d.fileinfo", "sotto/e.fileinfo"}},
  };
  for (const auto &c : casi) {
    // Each case runs the setup again and builds its own tree, so earlier deletions do not leak
    // into it.
    SetUp();
    crea(QStringLiteral("a.fileinfo"), 6 * giorno);
    crea(QStringLiteral("X.FILEINFO"), 10 * giorno); // masks ignore case
    crea(QStringLiteral("b.fileinfo"), 4 * giorno);
    crea(QStringLiteral("c.txt"), 10 * giorno);
    crea(QStringLiteral("sotto/d.fileinfo"), 10 * giorno);
    crea(QStringLiteral("sotto/e.fileinfo"), 1 * giorno);
    fermaOrologio();
    EXPECT_EQ(EliminaFileVecchi(dir_.path(), QString::fromUtf8(c.maschera), c.sottocartelle, 5), c.eliminati)
        << c.caso;
    EXPECT_EQ(rimasti(), c.restano) << c.caso;
    QDir(dir_.path()).removeRecursively();
    // A fresh QTemporaryDir gives the next case a new folder; the old one was removed just above.
    dir_ = QTemporaryDir();
  }
}

// The limit is inclusive: a file exactly five days old goes, one a second younger stays. A
// trailing slash on the folder is accepted, and the log joins folder and mask with one slash.
TEST_F(Pulizia, EsattamenteCinqueGiorniSiEliminaUnSecondoMenoNo) {
  crea(QStringLiteral("vecchio.fileinfo"), 5 * giorno);
  crea(QStringLiteral("quasi.fileinfo"), 5 * giorno - 1);
  crea(QStringLiteral("nuovo.fileinfo"), 0);
  fermaOrologio();
  TracciaRaccolta traccia;
  EXPECT_EQ(
      EliminaFileVecchi(dir_.path() + QLatin1Char('/'), QStringLiteral("*.fileinfo"), false, 5, false, -1),
      1);
  EXPECT_EQ(rimasti(), QStringList({QStringLiteral("nuovo.fileinfo"), QStringLiteral("quasi.fileinfo")}));
  const QString maschera = dir_.path() + QStringLiteral("/*.fileinfo");
  EXPECT_EQ(
      traccia.conta(QStringLiteral("> TFindFile.SearchForFiles \"%1\" Tempo impiegato: ").arg(maschera)), 1)
      << traccia.righe().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(
      traccia.conta(QStringLiteral("EliminaFileVecchi, eliminati 1 file vecchi su 3 file totali da \"%1\".  ")
                        .arg(maschera)),
      1)
      << traccia.righe().join(QLatin1Char('\n')).toStdString();
}

// The limit may be a fraction: 0.5 days is 12 hours, so the 13-hour file goes and the 11-hour one
// stays. The folder is given as a %NAME% macro with a backslash, which has to be expanded from the
// environment.
TEST_F(Pulizia, FrazioniDiGiornoEMacro) {
  crea(QStringLiteral("a.tmp"), 13 * 3600);
  crea(QStringLiteral("b.tmp"), 11 * 3600);
  fermaOrologio();
  qputenv("FILOVANE_PROVA_PULIZIA", QFile::encodeName(dir_.path()));
  EXPECT_EQ(
      EliminaFileVecchi(QStringLiteral("%FILOVANE_PROVA_PULIZIA%\\"), QStringLiteral("*.tmp"), false, 0.5),
      1);
  qunsetenv("FILOVANE_PROVA_PULIZIA");
  EXPECT_EQ(rimasti(), QStringList({QStringLiteral("b.tmp")}));
}

// The eight entries are uno/, uno/b.log, uno/due/, uno/due/a.log, tre/, tre/.nascosto, quattro/
// and quattro/cinque/. With sub-folders and the fifth argument true, two files go, then the
// emptied folders due, uno, cinque and quattro, for 2 + 4. tre keeps its hidden file.
TEST_F(Pulizia, CartelleVecchieVuoteDopoIFile) {
  crea(QStringLiteral("uno/due/a.log"), 0);
  crea(QStringLiteral("uno/b.log"), 0);
  crea(QStringLiteral("tre/.nascosto"), 0); // not seen by the search, so "tre" is not empty
  QDir().mkpath(percorso(QStringLiteral("quattro/cinque")));
  // Ten days from now everything made today is old enough.
  const QDateTime futuro = adesso_.addDays(10);
  Piattaforma::ImpostaOrologio([futuro] { return futuro; });

  // Without sub-folders no folder goes.
  EXPECT_EQ(EliminaFileVecchi(dir_.path(), QStringLiteral("*"), false, 5, true), 0);
  EXPECT_EQ(rimasti().size(), 8);

  EXPECT_EQ(EliminaFileVecchi(dir_.path(), QStringLiteral("*"), true, 5, true), 2 + 4);
  EXPECT_EQ(rimasti(), QStringList({QStringLiteral("tre/"), QStringLiteral("tre/.nascosto")}));
}

// A missing folder, an empty path and a path naming a file all return 0, delete nothing and write
// no log line.
TEST_F(Pulizia, CartellaMancanteOVuotaNonEliminaNulla) {
  crea(QStringLiteral("a.txt"), 100 * giorno);
  TracciaRaccolta traccia;
  EXPECT_EQ(EliminaFileVecchi(percorso(QStringLiteral("manca")), QStringLiteral("*"), true, 1), 0);
  EXPECT_EQ(EliminaFileVecchi(QString(), QStringLiteral("*"), true, 1), 0);
  EXPECT_EQ(EliminaFileVecchi(percorso(QStringLiteral("a.txt")), QStringLiteral("*"), true, 1), 0);
  EXPECT_EQ(rimasti(), QStringList({QStringLiteral("a.txt")}));
  EXPECT_TRUE(traccia.righe().isEmpty()) << traccia.righe().join(QLatin1Char('\n')).toStdString();
}

// The clock is derived from the files still present, so it advances one second per deletion. With
// a two-second limit the check after the third deletion sees 3 > 2 and stops: 3 deleted, 2 left
// and one interruption line.
TEST_F(Pulizia, LimiteDiTempoFermaDopoIlPrimoSuperamento) {
  for (int i = 0; i < 5; ++i)
    crea(QStringLiteral("f%1.txt").arg(i), 100 * giorno);
  // The clock moves one second with every file removed.
  const QDateTime base = adesso_;
  const QString cartella = dir_.path();
  Piattaforma::ImpostaOrologio([base, cartella] {
    const auto restano = QDir(cartella).entryList(QDir::Files).size();
    return base.addSecs(5 - restano);
  });
  TracciaRaccolta traccia;
  EXPECT_EQ(EliminaFileVecchi(cartella, QStringLiteral("*.txt"), false, 1, false, 2), 3);
  EXPECT_EQ(rimasti().size(), 2);
  EXPECT_EQ(
      traccia.conta(QStringLiteral("Interruzione della eliminazione file vecchi per supero tempo 2 sec")), 1);
}

TEST_F(Pulizia, InSottofondoConLeOpzioni) {
  // The Italian locale makes the logged limit use a decimal comma, as in 0,5.
  LocaleDiProva italiano(QLocale(QLocale::Italian, QLocale::Italy));
  crea(QStringLiteral("a.tmp"), 13 * 3600);
  crea(QStringLiteral("b.tmp"), 11 * 3600);
  crea(QStringLiteral("sotto/c.tmp"), 13 * 3600);
  crea(QStringLiteral("d.txt"), 100 * giorno);
  fermaOrologio();
  TracciaRaccolta traccia;
  // With flags 0 only the folder itself is searched. At 0.5 days a.tmp goes, while b.tmp and
  // sotto/c.tmp stay.
  EliminaFileVecchi_Batch(dir_.path(), QStringLiteral("*.tmp"), 0, 0.5);
  ASSERT_TRUE(AttendiEliminaFileVecchi_Batch());
  EXPECT_EQ(rimasti(), QStringList({QStringLiteral("b.tmp"), QStringLiteral("d.txt"),
                                    QStringLiteral("sotto/"), QStringLiteral("sotto/c.tmp")}));
  EXPECT_EQ(
      traccia.conta(QStringLiteral("> EliminaFileVecchi_Batch: Tralvecco \"%1/*.tmp\" 0,5").arg(dir_.path())),
      1)
      << traccia.righe().join(QLatin1Char('\n')).toStdString();

  // efvbSottocartelle adds -s to the log. At 0.25 days (6 hours) b.tmp (11 hours) and sotto/c.tmp
  // now go too.
  EliminaFileVecchi_Batch(dir_.path(), QStringLiteral("*.tmp"), efvbSottocartelle, 0.25);
  ASSERT_TRUE(AttendiEliminaFileVecchi_Batch());
  EXPECT_EQ(rimasti(), QStringList({QStringLiteral("d.txt"), QStringLiteral("sotto/")}));
  EXPECT_EQ(traccia.conta(
                QStringLiteral("> EliminaFileVecchi_Batch: Tralvecco \"%1/*.tmp\" 0,25 -s").arg(dir_.path())),
            1);

  // Aged by creation, files made today stay whatever their last-write time.
  // Where the file system keeps no creation time the last write counts.
  const QString e = crea(QStringLiteral("e.tmp"), 100 * giorno);
  const bool conCreazione = QFileInfo(e).birthTime().isValid();
  EliminaFileVecchi_Batch(dir_.path(), QStringLiteral("*.tmp"), efvbDataCreazione, 2);
  ASSERT_TRUE(AttendiEliminaFileVecchi_Batch());
  EXPECT_EQ(QFileInfo::exists(e), conCreazione);
  EXPECT_EQ(traccia.conta(QStringLiteral("> EliminaFileVecchi_Batch: Tralvecco \"%1/*.tmp\" 2 -creationdate")
                              .arg(dir_.path())),
            1);

  // A folder that is not there starts nothing.
  const qsizetype prima = traccia.righe().size();
  // Neither call logs anything, so after waiting the line count is unchanged.
  EliminaFileVecchi_Batch(percorso(QStringLiteral("manca")), QStringLiteral("*"), 0, 0);
  EliminaFileVecchi_Batch(QString(), QStringLiteral("*"), 0, 0);
  ASSERT_TRUE(AttendiEliminaFileVecchi_Batch());
  EXPECT_EQ(traccia.righe().size(), prima);
}

// ---- TFindFile ----

class Ricerca : public Pulizia {
protected:
  // collegamento links to sotto. Listing folders shows it, while recursive searches must not find
  // sotto's files a second time through it.
  void SetUp() override {
    Pulizia::SetUp();
    for (const char *nome : {"b.txt", "A.txt", "c.log", "README", ".nascosto.txt", "sotto/d.txt",
                             "sotto/sotto2/e.txt", ".cartella/f.txt", "zeta/g.txt"})
      crea(QString::fromUtf8(nome), 0);
    ASSERT_TRUE(QFile::link(percorso(QStringLiteral("sotto")), percorso(QStringLiteral("collegamento"))));
  }

  // Strips the temporary folder and its separator from each path.
  QStringList relativi(const QStringList &assoluti) const {
    QStringList r;
    for (const QString &p : assoluti)
      r << p.mid(dir_.path().size() + 1);
    return r;
  }
};

// A folder's own files come first, sorted without regard to case (A before b), then each
// sub-folder in name order. Dot names are found only with faHidden. README matches *.* despite
// having no dot. The callback must receive the same paths in the same order, with one DateList
// entry per path.
TEST_F(Ricerca, OrdineAttributiEProfondita) {
  const struct {
    const char *caso;
    const char *maschera;
    bool sottocartelle;
    int attributi;
    QStringList trovati;
  } casi[] = {
      {"cartella", "*.txt", false, faReadOnly | faArchive, {"A.txt", "b.txt"}},
      {"maiuscole", "*.TXT", false, faReadOnly | faArchive, {"A.txt", "b.txt"}},
      {"ogni nome", "*.*", false, faReadOnly | faArchive, {"A.txt", "b.txt", "c.log", "README"}},
      {"sottocartelle dopo i file",
       "*.txt",
       true,
       faReadOnly | faArchive,
       {"A.txt", "b.txt", "sotto/d.txt", "sotto/sotto2/e.txt", "zeta/g.txt"}},
      {"nascosti",
       "*.txt",
       true,
       faReadOnly | faArchive | faHidden,
       {".nascosto.txt", "A.txt", "b.txt", ".cartella/f.txt", "sotto/d.txt", "sotto/sotto2/e.txt",
        "zeta/g.txt"}},
      {"cartelle", "*o*", false, faDirectory, {"c.log", "collegamento", "sotto"}},
  };
  for (const auto &c : casi) {
    TFindFile ricerca;
    QStringList avvisati;
    ricerca.SetOnEveryFileFound([&](const QString &p) { avvisati << p; });
    ricerca.SetPathFileMask(dir_.path() + QLatin1Char('/') + QString::fromUtf8(c.maschera));
    ricerca.SetInSubFolders(c.sottocartelle);
    ricerca.SetFileAttr(c.attributi);
    const QStringList trovati = ricerca.SearchForFiles();
    EXPECT_EQ(relativi(trovati), c.trovati) << c.caso;
    EXPECT_EQ(avvisati, trovati) << c.caso;
    EXPECT_EQ(ricerca.DateList().size(), trovati.size()) << c.caso;
  }
}

// One object can search twice: the second mask replaces the first and results do not pile up, and
// DateList holds only the latest search's two dates. A missing folder gives an empty list.
TEST_F(Ricerca, SecondaRicercaEMacroEDateAllineate) {
  TFindFile ricerca;
  qputenv("FILOVANE_PROVA_RICERCA", QFile::encodeName(dir_.path()));
  ricerca.SetPathFileMask(QStringLiteral("%FILOVANE_PROVA_RICERCA%\\sotto\\*.txt"));
  EXPECT_EQ(relativi(ricerca.SearchForFiles()), QStringList({QStringLiteral("sotto/d.txt")}));
  ricerca.SetPathFileMask(QStringLiteral("%FILOVANE_PROVA_RICERCA%\\*.txt"));
  EXPECT_EQ(relativi(ricerca.SearchForFiles()),
            QStringList({QStringLiteral("A.txt"), QStringLiteral("b.txt")}));
  qunsetenv("FILOVANE_PROVA_RICERCA");
  EXPECT_EQ(ricerca.DateList().size(), 2);
  ricerca.SetPathFileMask(percorso(QStringLiteral("manca/*.*")));
  EXPECT_TRUE(ricerca.SearchForFiles().isEmpty());
}

TEST_F(Ricerca, LimiteDiTempoPerCartella) {
  // The clock moves one second with every file found.
  int trovati = 0;
  const QDateTime base = adesso_;
  Piattaforma::ImpostaOrologio([&trovati, base] { return base.addSecs(trovati); });
  for (int i = 0; i < 4; ++i)
    crea(QStringLiteral("molti/m%1.dat").arg(i), 0);
  TracciaRaccolta traccia;
  TFindFile ricerca;
  ricerca.SetOnEveryFileFound([&](const QString &) { ++trovati; });
  ricerca.SetMaxSecondsExecutionTime(1);
  ricerca.SetPathFileMask(percorso(QStringLiteral("molti/*.dat")));
  EXPECT_EQ(ricerca.SearchForFiles().size(), 2);
  EXPECT_EQ(traccia.conta(QStringLiteral("Interruzione della ricerca file. Supero tempo 1 sec")), 1);
  // Reset inside the test because the clock reads trovati by reference and must not outlive it.
  Piattaforma::ImpostaOrologio({});
}

// The files get dates 1 to 5 days after base. The three most recent (3, 4 and 5 days) come back
// oldest first, each as time, separator and full path. RecentFileList is null until a search and
// then matches the result. FileList keeps all five, and asking for 0 gives an empty list.
TEST_F(Ricerca, FileRecenti) {
  const QDateTime base(QDate(2025, 6, 1), QTime(12, 0, 0));
  const struct {
    const char *nome;
    int giorni;
  } date[] = {{"A.txt", 3}, {"b.txt", 1}, {"sotto/d.txt", 5}, {"sotto/sotto2/e.txt", 2}, {"zeta/g.txt", 4}};
  for (const auto &d : date)
    ASSERT_TRUE(SetFileDateTime(percorso(QString::fromUtf8(d.nome)), base.addDays(d.giorni)));
  TFindFile ricerca;
  EXPECT_EQ(ricerca.RecentFileList(), nullptr);
  ricerca.SetPathFileMask(percorso(QStringLiteral("*.txt")));
  ricerca.SetInSubFolders(true);
  const QStringList recenti = ricerca.SearchForRecentFiles(3);
  const QString sep(QChar(0x00B6));
  EXPECT_EQ(
      recenti,
      QStringList({QStringLiteral("2025-06-04 12:00:00") + sep + percorso(QStringLiteral("A.txt")),
                   QStringLiteral("2025-06-05 12:00:00") + sep + percorso(QStringLiteral("zeta/g.txt")),
                   QStringLiteral("2025-06-06 12:00:00") + sep + percorso(QStringLiteral("sotto/d.txt"))}));
  ASSERT_NE(ricerca.RecentFileList(), nullptr);
  EXPECT_EQ(*ricerca.RecentFileList(), recenti);
  EXPECT_EQ(ricerca.FileList().size(), 5);
  EXPECT_TRUE(ricerca.SearchForRecentFiles(0).isEmpty());
}
