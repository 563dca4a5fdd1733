// filovane-cli CONNECTION [SETTINGS] COMMAND, run as a process against real
// vsftpd servers (FTP and implicit FTPS) and a profile served over HTTP.
#include "Profilo.h"

#include "CliTest.h"
#include "FileTest.h"
#include "ServerFTP.h"
#include "ServerHttp.h"
#include "StampaTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Modo = ServerFTP::Modo;

// Keys the test writes its profiles with; the child process gets the same.
const ChiaviCifratura kChiavi{QStringLiteral("31"), 47, 211, 5003};

// Runs once per server mode, against the shared vsftpd of that mode; each test works in a folder
// of its own named after the test, so the FTP and FTPS runs and the separate tests never share
// remote files.
class CliMotore : public ::testing::TestWithParam<Modo> {
protected:
  // The server check comes first, so a missing vsftpd skips the test (or fails it under CI) before
  // any folder is created or any environment is set up for the child.
  void SetUp() override {
    fServer = &ServerFTP::Condiviso(GetParam());
    FILOVANE_RICHIEDI_SERVER(*fServer);
    ASSERT_TRUE(fLocale.isValid());
    ASSERT_TRUE(fCli.Eseguibile()) << fCli.Percorso().toStdString();
    fCli.CartellaDiLavoro(fLocale.path());
    // The test name includes the parameter's name from kNomeModo, so "ComandiDiBase/FTPS" becomes
    // the folder "cli_ComandiDiBase_FTPS"; the '/' is replaced because it would otherwise make a
    // nested remote path.
    fCartella = QStringLiteral("cli_") + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                              .replace(QLatin1Char('/'), QLatin1Char('_'));
    ASSERT_TRUE(fServer->CreaCartella(fCartella));
    fCli.Imposta(QStringLiteral("FILOVANE_PASSWORD"), fServer->Password());
    // Only the FTPS run passes the server's CA certificate to the child; the plain FTP run leaves
    // the variable unset.
    if (GetParam() == Modo::FTPS)
      fCli.Imposta(QStringLiteral("FILOVANE_TLS_CA_FILE"), fServer->CertificatoCA());
    // The child is given the same four values as kChiavi, so a profile that Profili encodes with
    // CodificaProfilo is read back by the CLI.
    fCli.Imposta(QStringLiteral("FILOVANE_PROFILO_CHIAVE"), kChiavi.chiave);
    fCli.Imposta(QStringLiteral("FILOVANE_PROFILO_INIZIO"), QString::number(kChiavi.inizio));
    fCli.Imposta(QStringLiteral("FILOVANE_PROFILO_MOLTIPLICATORE"), QString::number(kChiavi.moltiplicatore));
    fCli.Imposta(QStringLiteral("FILOVANE_PROFILO_INCREMENTO"), QString::number(kChiavi.incremento));
  }

  QString Protocollo() const { return GetParam() == Modo::FTPS ? QStringLiteral("FTPS") : QStringLiteral("FTP"); }

  // The connection options of this test's server and folder.
  QStringList Connessione() const {
    // The password is not among the options; the child reads it from FILOVANE_PASSWORD. "--dir
    // /<folder>" starts the session in the test's folder, so relative names in commands resolve
    // there.
    return {"--protocol", Protocollo(), "--server", fServer->HostPorta(), "--user", fServer->Utente(), "--passive",
            "--timeout", "30", "--dir", QLatin1Char('/') + fCartella};
  }

  EsitoCli Esegui(const QStringList &argomenti) { return fCli.Esegui(argomenti); }
  // Connection options come first, then settings such as "--done manage", then the command word
  // and its arguments.
  EsitoCli Comando(const QStringList &comando, const QStringList &impostazioni = {}) {
    return Esegui(Connessione() + impostazioni + comando);
  }

  // Locale returns the local path of the file it writes; Remoto returns a path relative to the
  // server root, e.g. "cli_ComandiDiBase_FTP/a.txt", for the server helpers.
  QString Locale(const QString &nome, const QByteArray &contenuto) { return CreaFileIn(fLocale, nome, contenuto); }
  QString Remoto(const QString &nome) const { return fCartella + QLatin1Char('/') + nome; }

  ServerFTP *fServer = nullptr;
  QTemporaryDir fLocale;
  ProgrammaCli fCli;
  QString fCartella;
};

TEST_P(CliMotore, ComandiDiBase) {
  const EsitoCli put = Comando({"put", Locale("a.txt", "contenuto A")});
  ASSERT_EQ(put.codice, 0) << put.errore.toStdString();
  EXPECT_EQ(fServer->LeggiFile(Remoto("a.txt")), "contenuto A");
  // With a second argument, put stores the file under that remote name, here altro.txt.
  ASSERT_EQ(Comando({"put", Locale("b.txt", "B"), "altro.txt"}).codice, 0);

  // Each command is paired with its exact standard output. "*.TXT|x" still lists the lowercase
  // .txt files. "same" answers S for "contenuto X" against "contenuto A" (both 11 bytes) and N for
  // "corto" (5 bytes). next-name returns report.pdf unchanged because no file of that name exists.
  const struct {
    QStringList comando;
    QString output;
  } casi[] = {
      {{"pwd"}, QLatin1Char('/') + fCartella + QLatin1Char('\n')},
      {{"ls"}, "a.txt\naltro.txt\n"},
      {{"ls", "a*"}, "a.txt\naltro.txt\n"},
      {{"ls", "*.TXT|x"}, "a.txt\naltro.txt\n"},
      {{"size", "a.txt"}, "11\n"},
      {{"size", "manca"}, "-1\n"},
      {{"exists", "a.txt"}, "S\n"},
      {{"exists", "manca"}, "N\n"},
      {{"same", Locale("uguale", "contenuto X"), "a.txt"}, "S\n"},
      {{"same", Locale("diverso", "corto"), "a.txt"}, "N\n"},
      {{"next-name", "report.pdf", "4"}, "report.pdf\n"},
      {{"ls-r", "*.txt"}, QStringLiteral("/%1/a.txt\n/%1/altro.txt\n").arg(fCartella)},
  };
  // EXPECT rather than ASSERT keeps going through the table after a failure, and the command text
  // in the message identifies the failing row.
  for (const auto &c : casi) {
    const EsitoCli e = Comando(c.comando);
    EXPECT_EQ(e.codice, 0) << c.comando.join(' ').toStdString() << ": " << e.errore.toStdString();
    EXPECT_EQ(e.output, c.output) << c.comando.join(' ').toStdString();
  }

  // The modification time set by the server is not fixed, so only the output format is checked.
  const EsitoCli data = Comando({"date", "a.txt"});
  EXPECT_EQ(data.codice, 0);
  EXPECT_TRUE(QDateTime::fromString(data.output.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
      << data.output.toStdString();

  const QString scaricato = fLocale.filePath(QStringLiteral("giu/a.txt"));
  // The download target's folder is created first; get is given a path inside it.
  QDir().mkpath(QFileInfo(scaricato).path());
  EXPECT_EQ(Comando({"get", "a.txt", scaricato}).codice, 0);
  QFile f(scaricato);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "contenuto A");

  EXPECT_EQ(Comando({"rename", "a.txt", "c.txt"}).codice, 0);
  EXPECT_EQ(Comando({"rm", "altro.txt"}).codice, 0);
  EXPECT_EQ(Comando({"mkdir", "x/y"}).codice, 0);
  // Checks on the server's disk: the rename and the rm leave c.txt, and "mkdir x/y" creates both
  // levels.
  EXPECT_EQ(fServer->Elenco(fCartella), (QStringList{"c.txt", "x"}));
  EXPECT_TRUE(QFileInfo(fServer->Percorso(Remoto("x/y"))).isDir());
}

// Engine failures exit with 2 and print one "ERRORE <n>: " line on standard error; the FTP cases
// expect the server's 550 reply inside it, and each case checks only the prefix.
TEST_P(CliMotore, ErroriDelMotore) {
  const struct {
    QStringList argomenti;
    QString prefisso;
  } casi[] = {
      {Connessione() + QStringList{"get", "manca.txt", "g.txt"}, "ERRORE 15: 550 "},
      {Connessione() + QStringList{"rm", "manca.txt"}, "ERRORE 25: 550 "},
      {Connessione() + QStringList{"put", "non-esiste.txt"}, "ERRORE 21: Upload. Il file \"non-esiste.txt\" non esiste."},
      // An FTP server is no SSH server: it never answers the greeting (the
      // connect time-out ends the wait) or drops the connection.
      {{"--protocol", "SFTP", "--server", fServer->HostPorta(), "--user", "u", "--connect-timeout", "2000", "pwd"},
       "ERRORE 11: Cannot connect to [127.0.0.1]:" + QString::number(fServer->Porta()) + ": SSH error "},
      {{"--protocol", Protocollo(), "--server", fServer->HostPorta(), "--user", fServer->Utente(), "--passive", "--dir",
        "/non-esiste/", "pwd"},
       "ERRORE 18: 550 "},
  };
  for (const auto &c : casi) {
    const EsitoCli e = Esegui(c.argomenti);
    EXPECT_EQ(e.codice, 2) << c.argomenti.join(' ').toStdString();
    EXPECT_TRUE(e.errore.startsWith(c.prefisso)) << e.errore.toStdString();
    // Exactly one '\n' means the whole message, server text included, is on a single line.
    EXPECT_EQ(e.errore.count(QLatin1Char('\n')), 1) << e.errore.toStdString();
  }

  // A wrong password is reported with the same code 11 as a failed connection, not with a usage
  // error.
  fCli.Imposta(QStringLiteral("FILOVANE_PASSWORD"), QStringLiteral("sbagliata"));
  const EsitoCli accesso = Comando({"pwd"});
  EXPECT_EQ(accesso.codice, 2);
  EXPECT_TRUE(accesso.errore.startsWith(QStringLiteral("ERRORE 11: "))) << accesso.errore.toStdString();
}

// Usage errors exit with 1, not the engine's 2. The cases are: no server or user, an unknown
// command, an unknown mode, size without a name, no command at all, and --profile mixed with
// explicit connection options.
TEST_P(CliMotore, ErroriDiUso) {
  for (const QStringList &a : {QStringList{"--protocol", "FTP", "pwd"},
                               Connessione() + QStringList{"sconosciuto"},
                               Connessione() + QStringList{"--mode", "ebcdic", "pwd"},
                               Connessione() + QStringList{"size"},
                               Connessione(),
                               QStringList{"--profile", "x", "--protocol", "FTP", "--server", "h", "pwd"}}) {
    const EsitoCli e = Esegui(a);
    EXPECT_EQ(e.codice, 1) << a.join(' ').toStdString();
    EXPECT_FALSE(e.errore.isEmpty());
  }
}

TEST_P(CliMotore, ImpostazioniESincronismi) {
  const QString ordini = Locale("ORDINI.TXT", "righe");
  // SEM with --sem-ext OK leaves ORDINI.OK beside the upload, and CHK leaves DUE.CHK; the sorted
  // listing checks both at once.
  ASSERT_EQ(Comando({"put", ordini}, {"--upload-sync", "SEM", "--sem-ext", "OK", "--mode", "binary"}).codice, 0);
  ASSERT_EQ(Comando({"put", ordini, "DUE.TXT"}, {"--upload-sync", "CHK"}).codice, 0);
  EXPECT_EQ(fServer->Elenco(fCartella), (QStringList{"DUE.CHK", "DUE.TXT", "ORDINI.OK", "ORDINI.TXT"}));

  // Done markers: the second fetch is refused.
  const QStringList done{"--done", "manage"};
  // After a get under "--done manage" the server holds an ORDINI.TXT.done marker. The listings
  // show that "manage" lists the marker instead of ORDINI.TXT, while "exclude" lists ORDINI.TXT
  // and hides the marker.
  EXPECT_EQ(Comando({"get", "ORDINI.TXT", fLocale.filePath(QStringLiteral("uno"))}, done).codice, 0);
  EXPECT_TRUE(fServer->Esiste(Remoto("ORDINI.TXT.done")));
  const EsitoCli secondo = Comando({"get", "ORDINI.TXT", fLocale.filePath(QStringLiteral("due"))}, done);
  EXPECT_EQ(secondo.codice, 2);
  EXPECT_EQ(secondo.errore, "ERRORE 25: Il file indicato è già stato elaborato. Escluso.\n");
  EXPECT_EQ(Comando({"ls"}, done).output, "DUE.CHK\nDUE.TXT\nORDINI.OK\nORDINI.TXT.done\n");
  EXPECT_EQ(Comando({"ls"}, {"--done", "exclude"}).output, "DUE.CHK\nDUE.TXT\nORDINI.OK\nORDINI.TXT\n");

  // The download semaphore and its removal.
  const QStringList sem{"--download-sync", "SEM", "--sem-name", "via.sem"};
  // With no via.sem in the folder the get fails with code 16. Once the semaphore is written it
  // succeeds, and unlock deletes the semaphore.
  const EsitoCli senza = Comando({"get", "DUE.TXT", fLocale.filePath(QStringLiteral("tre"))}, sem);
  EXPECT_EQ(senza.codice, 2);
  EXPECT_TRUE(senza.errore.startsWith(QStringLiteral("ERRORE 16: "))) << senza.errore.toStdString();
  ASSERT_TRUE(fServer->ScriviFile(Remoto("via.sem"), "ok"));
  EXPECT_EQ(Comando({"get", "DUE.TXT", fLocale.filePath(QStringLiteral("tre"))}, sem).codice, 0);
  EXPECT_EQ(Comando({"unlock"}, sem).codice, 0);
  EXPECT_FALSE(fServer->Esiste(Remoto("via.sem")));
}

TEST_P(CliMotore, PuliziaETraccia) {
  const QDateTime adesso = QDateTime::currentDateTime();
  // The third argument sets each file's modification time: two files 9 days old, one inside
  // subfolder s, and one file 1 day old.
  for (const auto &[nome, giorni] : {std::pair{"vecchio.txt", 9}, std::pair{"nuovo.txt", 1}, std::pair{"s/vecchio.txt", 9}}) {
    ASSERT_TRUE(fServer->ScriviFile(Remoto(QString::fromLatin1(nome)), "x", adesso.addDays(-giorni)));
  }
  // --trace goes before the connection options and sends the trace to standard error. With
  // --recursive, cleanup removes the two 9-day files and prints the count "2"; nuovo.txt and the
  // now empty folder s remain.
  const EsitoCli e = Esegui(QStringList{"--trace"} + Connessione() +
                         QStringList{"cleanup", QLatin1Char('/') + fCartella, "4,5", "--recursive", "--max-seconds", "600"});
  EXPECT_EQ(e.codice, 0) << e.errore.toStdString();
  EXPECT_EQ(e.output, "2\n");
  EXPECT_EQ(fServer->Elenco(fCartella), (QStringList{"nuovo.txt", "s"}));
  EXPECT_TRUE(e.errore.contains(QStringLiteral("Tentativo di Connect a \"127.0.0.1\""))) << e.errore.toStdString();
  EXPECT_TRUE(e.errore.contains(QStringLiteral("Tentativo di pulizia file obsoleti cartella")));
  // The trace may name the host but must never contain the password.
  EXPECT_FALSE(e.errore.contains(fServer->Password()));
}

TEST_P(CliMotore, Profili) {
  // Lines end in CRLF and the keys are in mixed case, as a hand-written profile would be; Timeout
  // carries an "s" suffix.
  const QString piano = QStringLiteral("tipoprotocollo=%1\r\nSERVER=%2\r\nUser=%3\r\nPassword=%4\r\nPassive=yes\r\n"
                                       "Timeout=30s\r\nDir=/%5\r\n")
                            .arg(Protocollo(), fServer->HostPorta(), fServer->Utente(), fServer->Password(), fCartella);
  const QString cifrato = CodificaProfilo(piano, kChiavi);
  // Without FILOVANE_PASSWORD the login can only succeed with the password taken from the profile.
  fCli.Togli(QStringLiteral("FILOVANE_PASSWORD"));

  const QString file = Locale("profilo.txt", cifrato.toLatin1());
  const EsitoCli daFile = Esegui({"--profile", file, "pwd"});
  EXPECT_EQ(daFile.codice, 0) << daFile.errore.toStdString();
  EXPECT_EQ(daFile.output, QLatin1Char('/') + fCartella + QLatin1Char('\n'));

  ServerHttp http;
  FILOVANE_RICHIEDI_SERVER(http);
  ASSERT_TRUE(http.ScriviFile(QStringLiteral("clienti/filovane.txt"), cifrato.toLatin1()));
  // The same encrypted profile is fetched over HTTP; "--dir /" given on the command line wins over
  // the profile's Dir, so pwd prints "/".
  const EsitoCli daURL = Esegui({"--profile-url", http.Url(QStringLiteral("http"), QStringLiteral("clienti/filovane.txt")),
                              "--dir", "/", "pwd"});
  EXPECT_EQ(daURL.codice, 0) << daURL.errore.toStdString();
  EXPECT_EQ(daURL.output, "/\n");

  const EsitoCli manca = Esegui({"--profile-url", http.Url(QStringLiteral("http"), QStringLiteral("manca.txt")), "pwd"});
  // A profile URL that cannot be fetched exits with 2, but its message starts with "Errore "
  // rather than the "ERRORE <n>: " form.
  EXPECT_EQ(manca.codice, 2);
  EXPECT_TRUE(manca.errore.startsWith(QStringLiteral("Errore "))) << manca.errore.toStdString();

  // A page without the "CRIPT2:" prefix gives an empty profile: the connect fails.
  const EsitoCli vuoto = Esegui({"--profile", Locale("piano.txt", "Server=x"), "pwd"});
  EXPECT_EQ(vuoto.codice, 2);
  EXPECT_TRUE(vuoto.errore.startsWith(QStringLiteral("ERRORE 11: "))) << vuoto.errore.toStdString();
}

// Gives the instances the suffix FTP or FTPS; that suffix is also part of every folder name built
// in SetUp.
const auto kNomeModo = [](const ::testing::TestParamInfo<Modo> &info) {
  return info.param == Modo::FTPS ? std::string("FTPS") : std::string("FTP");
};
INSTANTIATE_TEST_SUITE_P(Server, CliMotore, ::testing::Values(Modo::FTP, Modo::FTPS), kNomeModo);

} // namespace
