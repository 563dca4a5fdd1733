// filovane-cli over SFTP against a loopback sshd: by options and by a profile
// whose protocol is SFTP.
#include "CliTest.h"
#include "FileTest.h"
#include "ServerSSH.h"
#include "StampaTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// The SSH server lives for the whole suite; Prepara gives each test's child process the password,
// a known_hosts file and a TEMP folder inside the test's temporary folder.
class CliSFTP : public ConServerDiSuite<ServerSSH, CartellaTemporanea> {
protected:
  void Prepara() override {
    ASSERT_TRUE(fCli.Eseguibile()) << fCli.Percorso().toStdString();
    fCli.CartellaDiLavoro(dir_.path());
    fCli.Imposta("FILOVANE_PASSWORD", server->Password());
    fCli.Imposta("FILOVANE_SSH_KNOWN_HOSTS", dir_.filePath("known_hosts"));
    fCli.Imposta("TEMP", dir_.filePath("temp"));
  }

  // Returning a tuple lets the tests unpack the results with structured bindings first and
  // std::tie afterwards.
  std::tuple<int, QString, QString> Cli(const QStringList &argomenti) {
    const EsitoCli e = fCli.Esegui(argomenti);
    return {e.codice, e.output, e.errore};
  }
  QStringList Opzioni() const {
    // Unlike FTP, the SFTP folder is an absolute server path, the server root followed by "/cli",
    // and no passive mode or timeout is given.
    return {"--protocol", "sftp", "--server", server->HostPorta(), "--user", server->Utente(), "--dir",
            server->CartellaRadice() + "/cli"};
  }

  ProgrammaCli fCli;
};

TEST_F(CliSFTP, ComandiPerOpzioni) {
  ASSERT_TRUE(server->CreaCartella("cli"));
  ASSERT_TRUE(ScriviFile(dir_.filePath("a.txt"), "contenuto"));
  // With --upload-sync REN the file still ends up under its own name a.txt.
  auto [codice, output, errore] = Cli(Opzioni() + QStringList{"--upload-sync", "REN", "put", dir_.filePath("a.txt")});
  ASSERT_EQ(codice, 0) << errore.toStdString();
  EXPECT_EQ(server->LeggiFile("cli/a.txt"), "contenuto");

  std::tie(codice, output, errore) = Cli(Opzioni() + QStringList{"ls"});
  EXPECT_EQ(codice, 0) << errore.toStdString();
  EXPECT_EQ(output, "a.txt\n");
  std::tie(codice, output, errore) = Cli(Opzioni() + QStringList{"pwd"});
  EXPECT_EQ(output, server->CartellaRadice() + "/cli\n");
  std::tie(codice, output, errore) = Cli(Opzioni() + QStringList{"size", "a.txt"});
  // "contenuto" is 9 bytes.
  EXPECT_EQ(output, "9\n");

  std::tie(codice, output, errore) = Cli(Opzioni() + QStringList{"get", "a.txt", dir_.filePath("b.txt")});
  EXPECT_EQ(codice, 0) << errore.toStdString();
  EXPECT_EQ(LeggiFile(dir_.filePath("b.txt")), "contenuto");

  std::tie(codice, output, errore) = Cli(Opzioni() + QStringList{"rm", "manca.txt"});
  EXPECT_EQ(codice, 2);
  // The server's reason follows the path after a CRLF, and the whole text ends with a single '\n'.
  EXPECT_EQ(errore, "ERRORE 25: Unable to delete file: " + server->CartellaRadice() + "/cli/manca.txt\r\nNo such file\n");

  fCli.Imposta("FILOVANE_PASSWORD", "sbagliata");
  std::tie(codice, output, errore) = Cli(Opzioni() + QStringList{"ls"});
  EXPECT_EQ(codice, 2);
  EXPECT_TRUE(errore.startsWith("ERRORE 11: Authentication failed for user")) << errore.toStdString();
}

TEST_F(CliSFTP, ProfiloSFTP) {
  ASSERT_TRUE(server->CreaCartella("profilo"));
  ASSERT_TRUE(server->ScriviFile("profilo/x.txt", "x"));
  // The profile's lines end in plain LF, and the password is written into the profile itself.
  ASSERT_TRUE(ScriviFile(dir_.filePath("piano.txt"),
                         ("TipoProtocollo=SFTP\nServer=" + server->HostPorta() + "\nUser=" + server->Utente() +
                          "\nPassword=" + server->Password() + "\nTimeout=30\nDir=" + server->CartellaRadice() +
                          "/profilo\n")
                             .toUtf8()));
  // The profile is encoded by the CLI itself, so encode and the connect that follows read the same
  // key settings from the child's environment.
  auto [codice, profilo, errore] = Cli({"profile", "encode", dir_.filePath("piano.txt")});
  ASSERT_EQ(codice, 0) << errore.toStdString();
  ASSERT_TRUE(ScriviFile(dir_.filePath("profilo.txt"), profilo.toUtf8()));
  fCli.Togli("FILOVANE_PASSWORD");
  QString output;
  const QString profiloFile = dir_.filePath("profilo.txt");
  std::tie(codice, output, errore) = Cli({"--profile", profiloFile, "ls"});
  EXPECT_EQ(codice, 0) << errore.toStdString();
  EXPECT_EQ(output, "x.txt\n");

  // The window's commands over SFTP: the drop upload with its companion, the
  // list, the checked download and the delete with the companion.
  ASSERT_TRUE(ScriviFile(dir_.filePath("invio.txt"), "dati inviati"));
  // send uploads the file together with a companion "<name>.fileinfo"; in list output each name is
  // followed by a tab.
  std::tie(codice, output, errore) = Cli({"--profile", profiloFile, "send", dir_.filePath("invio.txt")});
  EXPECT_EQ(codice, 0) << output.toStdString() << errore.toStdString();
  EXPECT_EQ(server->LeggiFile("profilo/invio.txt"), "dati inviati");
  EXPECT_TRUE(server->Esiste("profilo/invio.txt.fileinfo"));
  std::tie(codice, output, errore) = Cli({"--profile", profiloFile, "list"});
  EXPECT_EQ(codice, 0) << errore.toStdString();
  EXPECT_TRUE(output.contains("invio.txt\t")) << output.toStdString();
  QDir().mkpath(dir_.filePath("giu"));
  // fetch takes a local folder as target and writes the file there under its remote name.
  std::tie(codice, output, errore) = Cli({"--profile", profiloFile, "fetch", "invio.txt", dir_.filePath("giu")});
  EXPECT_EQ(codice, 0) << output.toStdString() << errore.toStdString();
  EXPECT_EQ(LeggiFile(dir_.filePath("giu/invio.txt")), "dati inviati");
  std::tie(codice, output, errore) = Cli({"--profile", profiloFile, "delete", "invio.txt"});
  EXPECT_EQ(codice, 0) << output.toStdString() << errore.toStdString();
  // delete also removes the .fileinfo companion, so only the original x.txt is left.
  EXPECT_EQ(server->Elenco("profilo"), QStringList{"x.txt"});
}

} // namespace
