// filovane-cli's window commands (send, list, fetch, delete) against a real
// vsftpd: log lines on standard output, exit status 0 on success, otherwise
// non-zero with the failing line on standard error.
#include "CliTest.h"
#include "FileTest.h"
#include "ServerFTP.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class ScambioCli : public ConServerFTPDiSuite<CartellaTemporanea> {
protected:
  // Runs filovane-cli with the fixed FTP connection options (server host:port, user, passive mode)
  // placed before the given command; the password goes through FILOVANE_PASSWORD rather than the
  // command line, and TEMP points to a folder inside the test's temporary directory.
  EsitoCli Esegui(const QStringList &comando) {
    ProgrammaCli cli;
    cli.Imposta("FILOVANE_PASSWORD", server->Password());
    cli.Imposta("TEMP", percorso("temp"));
    return cli.Esegui(QStringList{"--protocol", "FTP", "--server", server->HostPorta(), "--user", server->Utente(),
                                  "--passive"} +
                      comando);
  }
};

TEST_F(ScambioCli, SendListFetchDelete) {
  const QString a = crea("a.txt", "alfa\n"), b = crea("b.txt", "beta\n");
  EsitoCli e = Esegui({"send", a, b});
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_TRUE(e.output.contains("Inizio upload \"" + a + "\"..."));
  EXPECT_TRUE(e.output.contains("Elenco dei file eseguito.  2 files."));
  // Each sent file lands beside its ".fileinfo" companion, so two sends leave four entries.
  EXPECT_EQ(server->Elenco(), QStringList({"a.txt", "a.txt.fileinfo", "b.txt", "b.txt.fileinfo"}));
  // Written straight to the server, c.txt has no companion.
  ASSERT_TRUE(server->ScriviFile("c.txt", "senza compagno"));

  e = Esegui({"list"});
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  QStringList righe;
  // Only tab-separated lines are listing rows; the log lines printed around them are skipped.
  for (const QString &riga : e.output.split('\n', Qt::SkipEmptyParts))
    if (riga.contains('\t'))
      righe << riga;
  // Three rows (a.txt, b.txt, c.txt): companions are not listed as rows of their own.
  ASSERT_EQ(righe.size(), 3) << e.output.toStdString();
  const QStringList colonneA = righe[0].split('\t');
  ASSERT_EQ(colonneA.size(), 7);
  EXPECT_EQ(colonneA[0], "a.txt");
  // Column 5 carries the companion's MD5 as upper-case hex, the same form as the hash computed
  // here.
  EXPECT_EQ(colonneA[5], QString::fromLatin1(
                             QCryptographicHash::hash("alfa\n", QCryptographicHash::Md5).toHex().toUpper()));
  const QStringList colonneC = righe[2].split('\t');
  ASSERT_EQ(colonneC.size(), 7);
  EXPECT_EQ(colonneC[0], "c.txt");
  // Without a companion, columns 3 and 5 of c.txt stay empty.
  EXPECT_TRUE(colonneC[3].isEmpty() && colonneC[5].isEmpty());

  const QString cartella = percorso("giu");
  ASSERT_TRUE(QDir().mkpath(cartella));
  e = Esegui({"fetch", "a.txt", cartella});
  ASSERT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_TRUE(e.output.startsWith("Download completato. \"" + QDir(cartella).filePath("a.txt") + "\""))
      << e.output.toStdString();
  EXPECT_EQ(LeggiFile(cartella + "/a.txt"), "alfa\n");

  // An existing local file is replaced only with --yes.
  e = Esegui({"fetch", "a.txt", cartella});
  EXPECT_NE(e.codice, 0);
  EXPECT_TRUE(e.errore.contains("esiste già")) << e.errore.toStdString();
  // The same fetch succeeds once --yes allows the overwrite.
  EXPECT_EQ(Esegui({"fetch", "a.txt", cartella, "--yes"}).codice, 0);

  // A file without companion is refused and removed.
  e = Esegui({"fetch", "c.txt", cartella});
  EXPECT_NE(e.codice, 0);
  EXPECT_TRUE(e.errore.contains("File scaricato privo di fileinfo")) << e.errore.toStdString();
  EXPECT_FALSE(QFile::exists(cartella + "/c.txt"));

  // Delete without a companion is a success; a missing file is not.
  EXPECT_EQ(Esegui({"delete", "c.txt"}).codice, 0);
  EXPECT_EQ(Esegui({"delete", "a.txt"}).codice, 0);
  // Deleting a.txt also removed its companion, and c.txt went with no companion to delete.
  EXPECT_EQ(server->Elenco(), QStringList({"b.txt", "b.txt.fileinfo"}));
  e = Esegui({"delete", "manca.txt"});
  EXPECT_NE(e.codice, 0);
  EXPECT_TRUE(e.errore.startsWith("Errore durante la cancellazione: ")) << e.errore.toStdString();
}

} // namespace
