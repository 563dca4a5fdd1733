// filovane-cli on FTP as users expect it: binary transfers by default, the
// password never empty by accident, "--" ending the options, a remote folder
// in `put` refused, local paths with macros, silence when standard error is no
// terminal. Run as a process against a vsftpd that converts line ends in ASCII.
#include "ServerFTP.h"
#include "StampaTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Esito {
  int codice = -1;
  QString output;
  QString errore;
};

class CliFTP : public ConServerFTPDiSuite<> {
protected:
  static void SetUpTestSuite() {
    server = new ServerFTP(ServerFTP::Modo::FTP, true);
    FILOVANE_RICHIEDI_SERVER(*server);
  }

  void SetUp() override {
    ConServerFTPDiSuite<>::SetUp();
    if (IsSkipped())
      return;
    ASSERT_TRUE(locale.isValid());
    cli = qEnvironmentVariable("FILOVANE_BUILD_DIR") + QStringLiteral("/src/cli/filovane-cli");
    ASSERT_TRUE(QFileInfo(cli).isExecutable()) << cli.toStdString();
    ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("FILOVANE_PASSWORD"), server->Password());
    ambiente.insert(QStringLiteral("TEMP"), locale.path());
  }

  QStringList Connessione() const {
    return {"--protocol", "FTP", "--server", server->HostPorta(), "--user", server->Utente(), "--passive",
            "--timeout", "30"};
  }

  // Runs the CLI with standard input and error not connected to a terminal.
  Esito Esegui(const QStringList &argomenti) {
    QProcess p;
    p.setProcessEnvironment(ambiente);
    p.setWorkingDirectory(locale.path());
    p.start(cli, argomenti);
    p.closeWriteChannel();
    Esito e;
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      e.errore = QStringLiteral("timed out");
      return e;
    }
    e.codice = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    e.output = QString::fromUtf8(p.readAllStandardOutput());
    e.errore = QString::fromUtf8(p.readAllStandardError());
    return e;
  }

  QString Scrivi(const QString &nome, const QByteArray &dati) {
    const QString percorso = locale.filePath(nome);
    QFile f(percorso);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dati);
    return percorso;
  }

  QTemporaryDir locale;
  QString cli;
  QProcessEnvironment ambiente;
};

TEST_F(CliFTP, TrasferimentiBinariSalvoModoAscii) {
  const QByteArray dati = "riga\r\naltra\r\n";
  const QString sorgente = Scrivi("dati.txt", dati);
  Esito e = Esegui(Connessione() << "put" << sorgente);
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_EQ(server->LeggiFile("dati.txt"), dati);
  EXPECT_TRUE(e.errore.isEmpty()) << e.errore.toStdString(); // no progress line without a terminal
  e = Esegui(Connessione() << "--mode" << "ascii" << "put" << sorgente << "ascii.txt");
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_EQ(server->LeggiFile("ascii.txt"), "riga\naltra\n");
}

TEST_F(CliFTP, PasswordMancanteNonVieneProvataVuota) {
  ambiente.remove(QStringLiteral("FILOVANE_PASSWORD"));
  const qint64 segno = server->SegnoLog();
  const Esito e = Esegui(Connessione() << "pwd");
  EXPECT_EQ(e.codice, 1);
  EXPECT_TRUE(e.errore.contains("FILOVANE_PASSWORD is not set")) << e.errore.toStdString();
  EXPECT_TRUE(server->ComandiDa(segno).isEmpty());
}

TEST_F(CliFTP, DoppioTrattinoChiudeLeOpzioni) {
  ASSERT_TRUE(server->ScriviFile("--strano.txt", "x"));
  const Esito e = Esegui(Connessione() << "--" << "exists" << "--strano.txt");
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_EQ(e.output.trimmed(), "S");
}

TEST_F(CliFTP, PutConCartellaRemotaRifiutato) {
  ASSERT_TRUE(server->CreaCartella("sotto"));
  const QString sorgente = Scrivi("a.txt", "a");
  const Esito e = Esegui(Connessione() << "put" << sorgente << "sotto/a.txt");
  EXPECT_EQ(e.codice, 1);
  EXPECT_TRUE(e.errore.contains("current folder")) << e.errore.toStdString();
  EXPECT_FALSE(server->Esiste("a.txt"));
  EXPECT_FALSE(server->Esiste("sotto/a.txt"));
}

TEST_F(CliFTP, PercorsiLocaliConMacro) {
  Scrivi("m.txt", "macro");
  Esito e = Esegui(Connessione() << "put" << "%TEMP%\\m.txt");
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_EQ(server->LeggiFile("m.txt"), "macro");
  ASSERT_TRUE(QDir(locale.path()).mkdir("sub"));
  e = Esegui(Connessione() << "get" << "m.txt" << "%TEMP%\\sub\\got.txt");
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  QFile got(locale.filePath("sub/got.txt"));
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_EQ(got.readAll(), "macro");
  EXPECT_FALSE(QFileInfo::exists(locale.filePath("%TEMP%\\sub\\got.txt")));
}

} // namespace
