// filovane-cli over the WinSCP protocol: the server text carries the client's
// scheme and open switches; commands run through the fixture client against a
// loopback vsftpd.
#include "ClienteWinSCP.h"
#include "FileTest.h"
#include "ServerFTP.h"
#include "StampaTest.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CliWinSCP : public ConServerFTPDiSuite<> {
protected:
  void SetUp() override {
    ConServerFTPDiSuite::SetUp();
    if (IsSkipped())
      return;
    ASSERT_TRUE(fLocale.isValid());
    fCli = qEnvironmentVariable("FILOVANE_BUILD_DIR") + QStringLiteral("/src/cli/filovane-cli");
    ASSERT_TRUE(QFileInfo(fCli).isExecutable()) << fCli.toStdString();
    fAmbiente = QProcessEnvironment::systemEnvironment();
    fAmbiente.insert("FILOVANE_PASSWORD", server->Password());
    fAmbiente.insert("FILOVANE_WINSCP_COMMAND", ClienteWinSCPFinto());
    fAmbiente.insert("TEMP", fLocale.filePath("temp"));
  }

  // Exit status, standard output and standard error of one run.
  std::tuple<int, QString, QString> Cli(const QString &serverTesto, const QStringList &comando) {
    QProcess p;
    p.setProcessEnvironment(fAmbiente);
    p.setWorkingDirectory(fLocale.path());
    p.start(fCli, QStringList{"--protocol", "winscp", "--server", serverTesto, "--user", server->Utente()} +
                      comando);
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      return {-1, QString(), QStringLiteral("timed out")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }

  QTemporaryDir fLocale;
  QString fCli;
  QProcessEnvironment fAmbiente;
};

TEST_F(CliWinSCP, ComandiConSchemaESwitch) {
  const QString host = "ftp://" + server->HostPorta() + " -rawsettings FtpUseMlsd=0";
  ASSERT_TRUE(ScriviFile(fLocale.filePath("a.txt"), "contenuto"));
  auto [codice, output, errore] = Cli(host, {"put", fLocale.filePath("a.txt")});
  ASSERT_EQ(codice, 0) << errore.toStdString();
  EXPECT_EQ(server->LeggiFile("a.txt"), "contenuto");

  std::tie(codice, output, errore) = Cli(host, {"ls"});
  EXPECT_EQ(codice, 0) << errore.toStdString();
  EXPECT_EQ(output, "a.txt\n");

  std::tie(codice, output, errore) = Cli(server->HostPorta(), {"get", "a.txt", fLocale.filePath("b.txt")});
  EXPECT_EQ(codice, 0) << errore.toStdString();
  EXPECT_EQ(LeggiFile(fLocale.filePath("b.txt")), "contenuto");

  std::tie(codice, output, errore) = Cli(host, {"rm", "manca.txt"});
  EXPECT_EQ(codice, 2);
  EXPECT_TRUE(errore.startsWith("ERRORE 25: Error deleting file")) << errore.toStdString();

  // A scheme the client cannot open fails the connection with its message.
  std::tie(codice, output, errore) = Cli("gopher://" + server->HostPorta(), {"ls"});
  EXPECT_EQ(codice, 2);
  EXPECT_TRUE(errore.startsWith("ERRORE 11: Connection failed.")) << errore.toStdString();
}

} // namespace
