// filovane-cli over the WinSCP protocol: the server text carries the client's
// scheme and open switches; commands run through the fixture client against a
// loopback vsftpd.
#include "ClienteWinSCP.h"
#include "CliTest.h"
#include "FileTest.h"
#include "ServerFTP.h"
#include "StampaTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CliWinSCP : public ConServerFTPDiSuite<CartellaTemporanea> {
protected:
  void Prepara() override {
    ASSERT_TRUE(fCli.Eseguibile()) << fCli.Percorso().toStdString();
    fCli.CartellaDiLavoro(dir_.path());
    fCli.Imposta("FILOVANE_PASSWORD", server->Password());
    fCli.Imposta("FILOVANE_WINSCP_COMMAND", ClienteWinSCPFinto());
    fCli.Imposta("TEMP", dir_.filePath("temp"));
  }

  // Exit status, standard output and standard error of one run.
  std::tuple<int, QString, QString> Cli(const QString &serverTesto, const QStringList &comando) {
    const EsitoCli e =
        fCli.Esegui(QStringList{"--protocol", "winscp", "--server", serverTesto, "--user", server->Utente()} + comando);
    return {e.codice, e.output, e.errore};
  }

  ProgrammaCli fCli;
};

TEST_F(CliWinSCP, ComandiConSchemaESwitch) {
  const QString host = "ftp://" + server->HostPorta() + " -rawsettings FtpUseMlsd=0";
  ASSERT_TRUE(ScriviFile(dir_.filePath("a.txt"), "contenuto"));
  auto [codice, output, errore] = Cli(host, {"put", dir_.filePath("a.txt")});
  ASSERT_EQ(codice, 0) << errore.toStdString();
  EXPECT_EQ(server->LeggiFile("a.txt"), "contenuto");

  std::tie(codice, output, errore) = Cli(host, {"ls"});
  EXPECT_EQ(codice, 0) << errore.toStdString();
  EXPECT_EQ(output, "a.txt\n");

  std::tie(codice, output, errore) = Cli(server->HostPorta(), {"get", "a.txt", dir_.filePath("b.txt")});
  EXPECT_EQ(codice, 0) << errore.toStdString();
  EXPECT_EQ(LeggiFile(dir_.filePath("b.txt")), "contenuto");

  std::tie(codice, output, errore) = Cli(host, {"rm", "manca.txt"});
  EXPECT_EQ(codice, 2);
  EXPECT_TRUE(errore.startsWith("ERRORE 25: Error deleting file")) << errore.toStdString();

  // A scheme the client cannot open fails the connection with its message.
  std::tie(codice, output, errore) = Cli("gopher://" + server->HostPorta(), {"ls"});
  EXPECT_EQ(codice, 2);
  EXPECT_TRUE(errore.startsWith("ERRORE 11: Connection failed.")) << errore.toStdString();
}

} // namespace
