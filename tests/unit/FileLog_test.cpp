// AccodaAlFileLog: append in ANSI with CR LF, folders by kind, the fallback
// folder, and the move aside of files over 20 MiB.
#include "FileLog.h"

#include "Macro.h"
#include "Piattaforma.h"

#include "AmbienteTest.h"
#include "FileTest.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Every test runs with its own home (the mirror folder lives there), program
// folder and current directory inside one temporary folder.
class FileLogTest : public CartellaTemporanea {
protected:
  // Each step prepares a place AccodaAlFileLog resolves. HOME and XDG_CONFIG_HOME point into casa
  // so the mirror folder is found there. The executable path sits in prog, so kind 1 and the ini
  // beside the program use prog. The configuration cache is emptied so an ini read by an earlier
  // test is not reused. The current directory becomes the temporary folder, so kind 0 names land
  // in it.
  void SetUp() override {
    CartellaTemporanea::SetUp();
    ASSERT_TRUE(QDir().mkpath(percorso("casa")) && QDir().mkpath(percorso("prog")));
    fCasa = std::make_unique<VariabileAmbiente>("HOME", QFile::encodeName(percorso("casa")));
    fConfig =
        std::make_unique<VariabileAmbiente>("XDG_CONFIG_HOME", QFile::encodeName(percorso("casa/.config")));
    Piattaforma::ImpostaPercorsoEseguibile(percorso("prog/filovane"));
    SvuotaCacheConfigurazione();
    fCorrente = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    Piattaforma::ImpostaDestinazioneTraccia([this](const QString &riga) { fTraccia << riga; });
  }
  // The trace sink goes first because its lambda captures this, so no later trace can reach the
  // fixture. The cache is emptied again so the next test reads its own configuration.
  void TearDown() override {
    Piattaforma::ImpostaDestinazioneTraccia({});
    QDir::setCurrent(fCorrente);
    Piattaforma::ImpostaPercorsoEseguibile(QString());
    SvuotaCacheConfigurazione();
  }

  // Today's four-digit year, the name of the subfolder kind 3 adds.
  QString Anno() const { return QDate::currentDate().toString("yyyy"); }
  // Root of the fallback used when the wanted folder cannot be made; the fallback test asserts it
  // lies under casa, which holds only because HOME was redirected.
  QString Specchio() const { return CartellaProduttore(CSIDL_COMMON_DOCUMENTS, true, false); }
  // Whole-line match: a traced line must equal riga exactly, not just contain it.
  bool InTraccia(const QString &riga) const { return fTraccia.contains(riga); }

  std::unique_ptr<VariabileAmbiente> fCasa, fConfig;
  QString fCorrente;
  QStringList fTraccia;
};

} // namespace

TEST_F(FileLogTest, AccodaInAnsiConCrLf) {
  const QString file = percorso("log/registro.log");
  ASSERT_TRUE(QDir().mkpath(percorso("log")));
  const QStringList prime{QString::fromUtf8("prima riga è"), QString()};
  const QStringList seconde{QString::fromUtf8("€ seconda")};

  // The empty QString in prime still becomes a line, which gives the two CR LF pairs in a row
  // below.
  AccodaAlFileLog(&prime, file, 0, true);
  AccodaAlFileLog(&seconde, file, 0, true);

  // Each non-ASCII character becomes one ANSI byte, every element ends with CR LF, and no byte
  // order mark is written.
  EXPECT_EQ(LeggiFile(file), QByteArray("prima riga \xE8\r\n\r\n\x80 seconda\r\n"));
  EXPECT_TRUE(InTraccia("AccodaAlFileLog - file=" + file)) << "the second call appends to an existing file";
}

TEST_F(FileLogTest, CartellaSecondoIlTipo) {
  const QStringList righe{"riga"};
  // ServerDir of the configuration beside the program: the data folder is its parent.
  QFile ini(percorso("prog/ZebConfigurazione.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // ServerDir points at Dati/Server, so kinds 2 and 3 resolve under its parent Dati.
  ini.write("[quorvela_connect]\r\nZEBLauncher_ServerDir=" + QFile::encodeName(percorso("Dati/Server")) +
            "\r\n");
  ini.close();
  ASSERT_TRUE(QDir().mkpath(percorso("Dati/Server")));

  // Relative names: kind 0 resolves against the current directory set in SetUp, kind 1 against the
  // program's folder.
  AccodaAlFileLog(&righe, "corrente.log", 0, true);
  AccodaAlFileLog(&righe, "programma.log", 1, true);
  AccodaAlFileLog(&righe, "emessi.log", 2, true);
  // The year folder comes from today's date, not from the year-like part of the name.
  AccodaAlFileLog(&righe, "Brenzio_FileObsoleti-2026-12.log", 3, true);
  AccodaAlFileLog(&righe, percorso("altrove/mio.log"), 3, true); // a folder of its own gets the year too

  EXPECT_EQ(LeggiFile(percorso("corrente.log")), "riga\r\n");
  EXPECT_EQ(LeggiFile(percorso("prog/programma.log")), "riga\r\n");
  EXPECT_EQ(LeggiFile(percorso("Dati/Archivio/DocEmessi/emessi.log")), "riga\r\n");
  EXPECT_EQ(LeggiFile(percorso("Dati/Archivio/Log/" + Anno() + "/Brenzio_FileObsoleti-2026-12.log")),
            "riga\r\n");
  EXPECT_EQ(LeggiFile(percorso("altrove/" + Anno() + "/mio.log")), "riga\r\n");
}

TEST_F(FileLogTest, CartellaNonScrivibileVaNelloSpecchio) {
  const QStringList righe{"riga salvata"};
  // A plain file where a folder should be: no folder can be made there, whoever runs the test.
  QFile blocco(percorso("Dati"));
  ASSERT_TRUE(blocco.open(QIODevice::WriteOnly));
  blocco.close();
  const QString voluta = percorso("Dati/Archivio/Log/" + Anno() + "/");

  // The fourth argument true asks for the writability check; it finds the file Dati in the way, so
  // the lines go to the mirror's Archivio/Log.
  AccodaAlFileLog(&righe, percorso("Dati/Archivio/Log/report.log"), 3, true);

  ASSERT_TRUE(Specchio().startsWith(percorso("casa/"))) << Specchio().toStdString();
  const QString ripiego = Specchio() + "Archivio/Log/";
  EXPECT_EQ(LeggiFile(ripiego + "report.log"), "riga salvata\r\n") << "no year folder in the fallback";
  EXPECT_TRUE(InTraccia("*** AccodaAlFileLog - errore in creazione " + voluta));
  EXPECT_TRUE(InTraccia("> la cartella \"" + voluta + "\" non è scrivibile."));
  EXPECT_TRUE(InTraccia("AccodaAlFileLog, non c'è accesso al path richiesto, salvo in locale " + ripiego));

  // Without the check the lines are lost to the failed write, which is traced.
  fTraccia.clear();
  AccodaAlFileLog(&righe, percorso("Dati/Archivio/Log/senza.log"), 3, false);
  EXPECT_FALSE(QFile::exists(ripiego + "senza.log"));
  bool erroreScrittura = false;
  // Only the prefix is matched, since the rest of the error line carries a system message.
  for (const QString &r : fTraccia)
    erroreScrittura |= r.startsWith("*** AccodaAlFileLog - errore in scrittura:");
  EXPECT_TRUE(erroreScrittura) << fTraccia.join('\n').toStdString();
}

TEST_F(FileLogTest, OltreVentiMiBIlFileVaMessoDaParte) {
  const QString file = percorso("grande.log");
  const QString messoDaParte = percorso("grande_001.log");
  const QStringList righe{"nuova"};
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(DimensioneMassimaFileLog));
  }

  AccodaAlFileLog(&righe, file, 0, true); // exactly 20 MiB: appended
  // "nuova\r\n" is 7 bytes: a file exactly at the limit is still appended to and grows past it.
  EXPECT_EQ(QFileInfo(file).size(), DimensioneMassimaFileLog + 7);
  EXPECT_FALSE(QFile::exists(messoDaParte));

  AccodaAlFileLog(&righe, file, 0, true); // one byte more: moved aside first
  EXPECT_EQ(LeggiFile(file), "nuova\r\n");
  // The moved-aside file keeps all limit + 7 bytes under the progressive name _001.
  EXPECT_EQ(QFileInfo(messoDaParte).size(), DimensioneMassimaFileLog + 7);
  EXPECT_TRUE(InTraccia("Il file \"" + file + "\" è troppo grande, lo rinomino in \"" + messoDaParte + "\""))
      << fTraccia.join('\n').toStdString();
}

TEST_F(FileLogTest, NienteDaScrivere) {
  const QStringList vuote;
  const QStringList righe{"x"};
  AccodaAlFileLog(nullptr, percorso("a.log"), 0, true);
  AccodaAlFileLog(&vuote, percorso("a.log"), 0, true);
  AccodaAlFileLog(&righe, QString(), 3, true);
  // A null list, an empty list and an empty name must all write nothing; the QDir::Files filter
  // leaves out the casa and prog folders from SetUp.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList());
  EXPECT_FALSE(QDir(percorso("Archivio")).exists());
}
