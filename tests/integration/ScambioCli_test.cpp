// filovane-cli's window commands (send, list, fetch, delete) against a real
// vsftpd: log lines on standard output, exit status 0 on success, otherwise
// non-zero with the failing line on standard error.
#include "FileTest.h"
#include "ServerFTP.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Esito {
  int codice = -1;
  QString uscita;
  QString errori;
};

class ScambioCli : public ConServerFTPDiSuite<CartellaTemporanea> {
protected:
  Esito Esegui(const QStringList &comando) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FILOVANE_PASSWORD", server->Password());
    env.insert("TEMP", percorso("temp"));
    p.setProcessEnvironment(env);
    QStringList argomenti{"--protocol",     "FTP",      "--server", server->HostPorta(), "--user",
                          server->Utente(), "--passive"};
    p.start(qEnvironmentVariable("FILOVANE_BUILD_DIR") + "/src/cli/filovane-cli", argomenti + comando);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }
};

TEST_F(ScambioCli, SendListFetchDelete) {
  const QString a = crea("a.txt", "alfa\n"), b = crea("b.txt", "beta\n");
  Esito e = Esegui({"send", a, b});
  ASSERT_EQ(e.codice, 0) << e.errori.toStdString();
  EXPECT_TRUE(e.uscita.contains("Inizio upload \"" + a + "\"..."));
  EXPECT_TRUE(e.uscita.contains("Elenco dei file eseguito.  2 files."));
  EXPECT_EQ(server->Elenco(), QStringList({"a.txt", "a.txt.fileinfo", "b.txt", "b.txt.fileinfo"}));
  ASSERT_TRUE(server->ScriviFile("c.txt", "senza compagno"));

  e = Esegui({"list"});
  ASSERT_EQ(e.codice, 0) << e.errori.toStdString();
  QStringList righe;
  for (const QString &riga : e.uscita.split('\n', Qt::SkipEmptyParts))
    if (riga.contains('\t'))
      righe << riga;
  ASSERT_EQ(righe.size(), 3) << e.uscita.toStdString();
  const QStringList colonneA = righe[0].split('\t');
  ASSERT_EQ(colonneA.size(), 7);
  EXPECT_EQ(colonneA[0], "a.txt");
  EXPECT_EQ(colonneA[5], QString::fromLatin1(
                             QCryptographicHash::hash("alfa\n", QCryptographicHash::Md5).toHex().toUpper()));
  const QStringList colonneC = righe[2].split('\t');
  ASSERT_EQ(colonneC.size(), 7);
  EXPECT_EQ(colonneC[0], "c.txt");
  EXPECT_TRUE(colonneC[3].isEmpty() && colonneC[5].isEmpty());

  const QString cartella = percorso("giu");
  ASSERT_TRUE(QDir().mkpath(cartella));
  e = Esegui({"fetch", "a.txt", cartella});
  ASSERT_EQ(e.codice, 0) << e.errori.toStdString();
  EXPECT_TRUE(e.uscita.startsWith("Download completato. \"" + QDir(cartella).filePath("a.txt") + "\""))
      << e.uscita.toStdString();
  EXPECT_EQ(LeggiFile(cartella + "/a.txt"), "alfa\n");

  // An existing local file is replaced only with --yes.
  e = Esegui({"fetch", "a.txt", cartella});
  EXPECT_NE(e.codice, 0);
  EXPECT_TRUE(e.errori.contains("esiste già")) << e.errori.toStdString();
  EXPECT_EQ(Esegui({"fetch", "a.txt", cartella, "--yes"}).codice, 0);

  // A file without companion is refused and removed.
  e = Esegui({"fetch", "c.txt", cartella});
  EXPECT_NE(e.codice, 0);
  EXPECT_TRUE(e.errori.contains("File scaricato privo di fileinfo")) << e.errori.toStdString();
  EXPECT_FALSE(QFile::exists(cartella + "/c.txt"));

  // Delete without a companion is a success; a missing file is not.
  EXPECT_EQ(Esegui({"delete", "c.txt"}).codice, 0);
  EXPECT_EQ(Esegui({"delete", "a.txt"}).codice, 0);
  EXPECT_EQ(server->Elenco(), QStringList({"b.txt", "b.txt.fileinfo"}));
  e = Esegui({"delete", "manca.txt"});
  EXPECT_NE(e.codice, 0);
  EXPECT_TRUE(e.errori.startsWith("Errore durante la cancellazione: ")) << e.errori.toStdString();
}

} // namespace
