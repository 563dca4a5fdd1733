// filovane-cli on FTP as users expect it: binary transfers by default, the
// password never empty by accident, "--" ending the options, a remote folder
// in `put` refused, local paths with macros, silence when standard error is no
// terminal. Run as a process against a vsftpd that converts line ends in ASCII.
#include "CliTest.h"
#include "FileTest.h"
#include "ServerFTP.h"
#include "StampaTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CliFTP : public ConServerFTPDiSuite<CartellaTemporanea> {
protected:
  static void SetUpTestSuite() {
    server = new ServerFTP(ServerFTP::Modo::FTP, true);
    FILOVANE_RICHIEDI_SERVER(*server);
  }

  void Prepara() override {
    ASSERT_TRUE(cli.Eseguibile()) << cli.Percorso().toStdString();
    cli.Imposta(QStringLiteral("FILOVANE_PASSWORD"), server->Password());
    cli.Imposta(QStringLiteral("TEMP"), dir_.path());
    cli.CartellaDiLavoro(dir_.path());
  }

  QStringList Connessione() const {
    return {"--protocol", "FTP", "--server", server->HostPorta(), "--user", server->Utente(), "--passive",
            "--timeout", "30"};
  }

  // Runs the CLI with standard input and error not connected to a terminal.
  EsitoCli Esegui(const QStringList &argomenti) { return cli.Esegui(argomenti, QByteArray(), 60000); }

  QString Scrivi(const QString &nome, const QByteArray &dati) {
    const QString percorso = dir_.filePath(nome);
    QFile f(percorso);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dati);
    return percorso;
  }

  ProgrammaCli cli;
};

TEST_F(CliFTP, TrasferimentiBinariSalvoModoAscii) {
  const QByteArray dati = "riga\r\naltra\r\n";
  const QString sorgente = Scrivi("dati.txt", dati);
  EsitoCli e = Esegui(Connessione() << "put" << sorgente);
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_EQ(server->LeggiFile("dati.txt"), dati);
  EXPECT_TRUE(e.errore.isEmpty()) << e.errore.toStdString(); // no progress line without a terminal
  e = Esegui(Connessione() << "--mode" << "ascii" << "put" << sorgente << "ascii.txt");
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_EQ(server->LeggiFile("ascii.txt"), "riga\naltra\n");
}

TEST_F(CliFTP, PasswordMancanteNonVieneProvataVuota) {
  cli.Togli(QStringLiteral("FILOVANE_PASSWORD"));
  const qint64 segno = server->SegnoLog();
  const EsitoCli e = Esegui(Connessione() << "pwd");
  EXPECT_EQ(e.codice, 1);
  EXPECT_TRUE(e.errore.contains("FILOVANE_PASSWORD is not set")) << e.errore.toStdString();
  EXPECT_TRUE(server->ComandiDa(segno).isEmpty());
}

TEST_F(CliFTP, DoppioTrattinoChiudeLeOpzioni) {
  ASSERT_TRUE(server->ScriviFile("--strano.txt", "x"));
  const EsitoCli e = Esegui(Connessione() << "--" << "exists" << "--strano.txt");
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_EQ(e.output.trimmed(), "S");
}

TEST_F(CliFTP, PutConCartellaRemotaRifiutato) {
  ASSERT_TRUE(server->CreaCartella("sotto"));
  const QString sorgente = Scrivi("a.txt", "a");
  const EsitoCli e = Esegui(Connessione() << "put" << sorgente << "sotto/a.txt");
  EXPECT_EQ(e.codice, 1);
  EXPECT_TRUE(e.errore.contains("current folder")) << e.errore.toStdString();
  EXPECT_FALSE(server->Esiste("a.txt"));
  EXPECT_FALSE(server->Esiste("sotto/a.txt"));
}

TEST_F(CliFTP, PercorsiLocaliConMacro) {
  Scrivi("m.txt", "macro");
  EsitoCli e = Esegui(Connessione() << "put" << "%TEMP%\\m.txt");
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_EQ(server->LeggiFile("m.txt"), "macro");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
  e = Esegui(Connessione() << "get" << "m.txt" << "%TEMP%\\sub\\got.txt");
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  QFile got(dir_.filePath("sub/got.txt"));
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_EQ(got.readAll(), "macro");
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("%TEMP%\\sub\\got.txt")));
}

} // namespace
