// The WinSCP driver without a server: host parsing, credential encoding, the
// command line and script of a run, the log readers, and each result code
// from a stand-in client that leaves a given log.
#include "ServerWinSCP.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "StampaTest.h"
#include "TracciaTest.h"

#include "Zeb.IOUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(WinSCPHost, SchemaPortaEParametri) {
  const struct {
    const char *valore, *protocollo, *host, *parametri;
  } casi[] = {
      {"sftp://server.example:2222 -hostkey=\"ssh-rsa 2048 xx\"", "sftp", "server.example:2222",
       "-hostkey=\"ssh-rsa 2048 xx\""},
      {"sftp://h", "sftp", "h", ""},
      {"FTPS://h:990", "FTPS", "h:990", ""},
      {"abcdefghijklm://h", "ftp", "abcdefghijklm://h", ""}, // 13 characters: not a scheme
      {"abcdefghijkl://h", "abcdefghijkl", "h", ""},         // 12 characters: a scheme
      {"s://h", "ftp", "s://h", ""},                         // one character: not a scheme
      {"s-1://h", "ftp", "s-1://h", ""},
      {"server.example:21", "ftp", "server.example:21", ""},
      {"server.example", "ftp", "server.example", ""},
      {"ftp:/h", "ftp", "ftp:/h", ""},
      {"h   -passive=off  ", "ftp", "h", "-passive=off"},
      {"", "ftp", "", ""},
  };
  for (const auto &c : casi) {
    TWinSCP_Server s;
    s.SetHost("prima -vecchi");
    s.SetHost(QString::fromUtf8(c.valore));
    EXPECT_EQ(s.Protocol(), QString::fromUtf8(c.protocollo)) << c.valore;
    EXPECT_EQ(s.Host(), QString::fromUtf8(c.host)) << c.valore;
    EXPECT_EQ(s.OpenParameters(), QString::fromUtf8(c.parametri)) << c.valore;
  }
}

TEST(WinSCPHost, TracciaDellaScomposizione) {
  TracciaRaccolta traccia;
  TWinSCP_Server s;
  s.SetHost("sftp://h:2222 -x");
  EXPECT_TRUE(traccia.righe().contains("> Protocollo=\"sftp\"  Host=\"h:2222\"  OpenParameters=\"-x\""));
}

TEST(WinSCPCredenziali, CodificaPercentuale) {
  const struct {
    QString testo, codificato;
  } casi[] = {
      {"utente_1-a", "utente_1-a"},
      {"Abc", "Abc"},
      {"p@ss: w", "p%40ss%3A%20w"},
      {"a.b", "a%2Eb"},
      {"%", "%25"},
      {"\"", "%22"},
      {QString::fromUtf8("è"), "%E8"},
      {QString::fromUtf8("€"), "%20AC"},
      {QString(QChar(0x01)), "%01"},
      {"", ""},
  };
  for (const auto &c : casi)
    EXPECT_EQ(TWinSCP_Server::CodificaCredenziale(c.testo), c.codificato) << c.testo.toStdString();
}

// A driver set up as the engine does, with a log name fixed for the checks.
struct Preparato {
  TWinSCP_Server s;
  explicit Preparato(const QString &host = "server.example:21", const QString &password = "p@ss: w") {
    s.SetUsername("ut.ente");
    s.SetPassword(password);
    s.SetHost(host);
  }
};

TEST(WinSCPInvocazione, RigaDiComandoSenzaPassword) {
  Preparato p;
  const auto inv = p.s.ComponiInvocazione("ls", "");
  ASSERT_EQ(inv.Argomenti.size(), 6);
  EXPECT_EQ(inv.Argomenti.at(0), "/passive=on");
  EXPECT_EQ(inv.Argomenti.at(1), "/nointeractiveinput");
  EXPECT_EQ(inv.Argomenti.at(2), "/ini=nul");
  EXPECT_TRUE(inv.Argomenti.at(3).startsWith("/log=")) << inv.Argomenti.at(3).toStdString();
  EXPECT_TRUE(inv.Argomenti.at(3).endsWith("/Quorvela/WinSCP.log")) << inv.Argomenti.at(3).toStdString();
  EXPECT_EQ(inv.Argomenti.at(4), "/logsize=5*4M");
  EXPECT_TRUE(inv.Argomenti.at(5).startsWith("/xmllog="));
  for (const QString &a : inv.Argomenti)
    EXPECT_FALSE(a.contains("p%40ss") || a.contains("p@ss")) << a.toStdString();

  p.s.SetPassive(false);
  EXPECT_EQ(p.s.ComponiInvocazione("ls", "").Argomenti.at(0), "/passive=off");
}

TEST(WinSCPInvocazione, Script) {
  const struct {
    const char *host;
    const char *cartella; // folder of an earlier "cd", empty for none
    const char *comando1, *comando2;
    QStringList script;
  } casi[] = {
      {"h",
       "",
       "",
       "",
       {"option confirm off", "option batch abort", "open \"ftp://ut%2Eente:p%40ss%3A%20w@h\"", "close",
        "exit"}},
      {"h",
       "",
       "ls",
       "",
       {"option confirm off", "option batch abort", "open \"ftp://ut%2Eente:p%40ss%3A%20w@h\"", "ls", "close",
        "exit"}},
      {"sftp://h:2222 -hostkey=*",
       "",
       "put -resumesupport=off \"a\" \"tmp_a\"",
       "mv \"tmp_a\" \"a\"",
       {"option confirm off", "option batch abort",
        "open \"sftp://ut%2Eente:p%40ss%3A%20w@h:2222\" -hostkey=*", "put -resumesupport=off \"a\" \"tmp_a\"",
        "mv \"tmp_a\" \"a\"", "close", "exit"}},
      // the remembered folder comes first, quoted with inner quotes doubled
      {"h",
       "/in \"x\"",
       "ls",
       "",
       {"option confirm off", "option batch abort", "open \"ftp://ut%2Eente:p%40ss%3A%20w@h\"",
        "cd \"/in \"\"x\"\"\"", "ls", "close", "exit"}},
      // not before a "cd" of its own, in any case
      {"h",
       "/in",
       "CD \"/out\"",
       "",
       {"option confirm off", "option batch abort", "open \"ftp://ut%2Eente:p%40ss%3A%20w@h\"", "CD \"/out\"",
        "close", "exit"}},
      // not in the connect run
      {"h",
       "/in",
       "",
       "",
       {"option confirm off", "option batch abort", "open \"ftp://ut%2Eente:p%40ss%3A%20w@h\"", "close",
        "exit"}},
  };
  for (const auto &c : casi) {
    Preparato p(c.host);
    if (*c.cartella)
      p.s.ImpostaCurrentDir(QString::fromUtf8(c.cartella));
    EXPECT_EQ(p.s.ComponiInvocazione(c.comando1, c.comando2).Script, c.script) << c.comando1;
  }
}

TEST(WinSCPInvocazione, FrammentiMlsdDallImpostazione) {
  VariabileAmbiente frammenti("FILOVANE_WINSCP_HOST_MLSD", QByteArray("mlsd.example, Altro"));
  const struct {
    const char *host;
    const char *apri;
  } casi[] = {
      {"ftp.mlsd.example", "open \"ftp://u:p@ftp.mlsd.example\" -rawsettings FtpUseMlsd=1"},
      {"ftp.mlsd.example -passive=off",
       "open \"ftp://u:p@ftp.mlsd.example\" -rawsettings FtpUseMlsd=1 -passive=off"},
      {"ftp.MLSD.example", "open \"ftp://u:p@ftp.MLSD.example\""}, // exact case
      {"x.Altro.y", "open \"ftp://u:p@x.Altro.y\" -rawsettings FtpUseMlsd=1"},
      {"other.example", "open \"ftp://u:p@other.example\""},
  };
  for (const auto &c : casi) {
    TWinSCP_Server s;
    s.SetUsername("u");
    s.SetPassword("p");
    s.SetHost(c.host);
    EXPECT_EQ(s.ComponiInvocazione("ls", "").Script.at(2), QString::fromUtf8(c.apri)) << c.host;
  }
}

TEST(WinSCPInvocazione, PasswordMascherata) {
  Preparato p("Server.Example");
  const QString apri = p.s.ComponiInvocazione("", "").Script.at(2);
  EXPECT_EQ(p.s.Mascherato(apri), "open \"ftp://ut%2Eente:***@Server.Example\"");
  // the case of the host in the text does not matter
  EXPECT_EQ(p.s.Mascherato("x //UT%2EENTE:p%40ss%3A%20w@server.example y"),
            "x //ut%2Eente:***@Server.Example y");
}

// ---------------------------------------------------------------- log reader

TEST(WinSCPLogXml, LetturaDeiValori) {
  const QStringList log{
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<session xmlns=\"http://winscp.net/schema/session/1.0\" name=\"u@h\" "
      "start=\"2024-01-01T00:00:00.000Z\">",
      "  <ls>",
      "    <files>",
      "      <file>",
      "        <filename value=\"a&amp;b.txt\" />",
      "        <type value=\"-\" />",
      "      </file>",
      "      <file>",
      "        \t<FILENAME value=\"&quot;q&quot; &lt;x&gt; &apos;y&apos; &amp;lt;\" />",
      "        <type value=\"d\" />",
      "      </file>",
      "      <file>",
      "        <filename value=\"A&amp;B.TXT\" />",
      "      </file>",
      "    </files>",
      "    <result success=\"true\" />",
      "  </ls>",
      "  <rm>",
      "    <result success=\"false\">",
      "      <message>Error deleting &apos;x&apos;.</message>",
      "      <message>550 refused</message>",
      "      <message>Error deleting &apos;x&apos;.</message>",
      "    </result>",
      "  </rm>",
      "  <stat>",
      "    <result success=\"true\">",
      "  </stat>",
      "  <message>tail</message> <message>ignored</message>",
      "  <message></message>",
      "  <message>first line",
      "second line</message>",
      "</session>",
  };
  TWinSCP_Server s;
  s.ImpostaUltimoLogXml(log);

  EXPECT_EQ(s.LeggiValoreDaLogXml("filename value"), "a&b.txt; \"q\" <x> 'y' &lt;; ");
  QStringList nomi;
  EXPECT_EQ(s.LeggiValoreDaLogXml("filename value", &nomi), "a&b.txt; \"q\" <x> 'y' &lt;; A&B.TXT; ");
  EXPECT_EQ(nomi, QStringList({"a&b.txt", "\"q\" <x> 'y' &lt;", "A&B.TXT"}));

  QStringList tipi;
  EXPECT_EQ(s.LeggiValoreDaLogXml("type value", &tipi), "-; d; ");
  EXPECT_EQ(tipi, QStringList({"-", "d"}));

  EXPECT_EQ(s.LeggiValoreDaLogXml("result success"), "true; false; ");
  QStringList esiti;
  s.LeggiValoreDaLogXml("result success", &esiti);
  EXPECT_EQ(esiti, QStringList({"true", "false", "true"}));

  // a duplicate is reported once without a result list; empty values drop out
  EXPECT_EQ(s.LeggiValoreDaLogXml("message"), "Error deleting 'x'.; 550 refused; tail; first line; ");
  QStringList messaggi;
  s.LeggiValoreDaLogXml("message", &messaggi);
  EXPECT_EQ(messaggi,
            QStringList({"Error deleting 'x'.", "550 refused", "Error deleting 'x'.", "tail", "first line"}));

  EXPECT_EQ(s.LeggiValoreDaLogXml("size value"), "");
  QStringList vuota{"old"};
  EXPECT_EQ(s.LeggiValoreDaLogXml("size value", &vuota), "");
  EXPECT_TRUE(vuota.isEmpty());
}

TEST(WinSCPLogXml, ValoreUnicoEFormeLimite) {
  const struct {
    QStringList log;
    const char *nome, *valore;
  } casi[] = {
      {{"<size value=\"12345\" />"}, "size value", "12345"},
      {{"<size value=\"12345\"/>"}, "size value", "12345"},
      {{"<size value=\"12345\">"}, "size value", "12345"},
      {{"<size value=12345 />"}, "size value", "12345"},
      {{"<size value=\"a\"\"b\" />"}, "size value", "a\"b"},
      {{"<size value=\"open"}, "size value", "open"},
      {{"<sizes value=\"1\" />"}, "size value", ""},
      {{"<message>x</message>", "<MESSAGE>X</Message>"}, "message", "x"},
      {{"<message>a\x01"
        "b</message>"},
       "message",
       "ab"},
      {{"<message>&#65;&amp;</message>"}, "message", "&#65;&"},
      {{}, "message", ""},
  };
  for (const auto &c : casi) {
    TWinSCP_Server s;
    s.ImpostaUltimoLogXml(c.log);
    EXPECT_EQ(s.LeggiValoreDaLogXml(c.nome), QString::fromUtf8(c.valore)) << c.log.join('|').toStdString();
  }
}

TEST(WinSCPLogXml, TracciaDelValore) {
  TracciaRaccolta traccia;
  TWinSCP_Server s;
  s.ImpostaUltimoLogXml({"<result success=\"true\" />", "<result success=\"false\" />"});
  s.LeggiValoreDaLogXml("result success");
  EXPECT_TRUE(traccia.righe().contains("\"result success\" = \"true; false; \""));
}

// ---------------------------------------------------------------- "ls" document

TEST(WinSCPLogLs, Voci) {
  const QStringList log{
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<session xmlns=\"http://winscp.net/schema/session/1.0\" name=\"u@h\">",
      "  <cd><destination value=\"/in\" /><result success=\"true\" /></cd>",
      "  <ls>",
      "    <destination value=\"/in\" />",
      "    <files>",
      "      <file>",
      "        <filename value=\"..\" />",
      "        <type value=\"d\" />",
      "        <modification value=\"2024-01-02T03:04:05.000Z\" />",
      "      </file>",
      "      <file>",
      "        <filename value=\"a &amp; b.txt\" />",
      "        <type value=\"-\" />",
      "        <size value=\"3\" />",
      "        <modification value=\"2024-03-05T10:20:30.000Z\" />",
      "      </file>",
      "      <file>",
      "        <type value=\"-\" />",
      "      </file>",
      "      <file>",
      "        <filename value=\"two\" other=\"x\" />",
      "        <filename value=\"second\" />",
      "        <type value=\"D\" />",
      "      </file>",
      "      <other><filename value=\"no\" /></other>",
      "    </files>",
      "    <files><file><filename value=\"z\" /></file></files>",
      "    <result success=\"true\" />",
      "  </ls>",
      "  <ls><files><file><filename value=\"later\" /></file></files></ls>",
      "</session>",
  };
  QString errore;
  const QList<VoceLsWinSCP> voci = VociLsDaLogXml(log, &errore);
  EXPECT_TRUE(errore.isEmpty());
  ASSERT_EQ(voci.size(), 4);
  EXPECT_EQ(voci.at(0).Nome, "..");
  EXPECT_EQ(voci.at(0).Tipo, "d");
  EXPECT_EQ(voci.at(1).Nome, "a & b.txt");
  EXPECT_EQ(voci.at(1).Tipo, "-");
  EXPECT_EQ(voci.at(1).Modifica, "2024-03-05T10:20:30.000Z");
  EXPECT_EQ(voci.at(2).Nome, "second"); // the element with more than one attribute does not count
  EXPECT_EQ(voci.at(2).Tipo, "D");
  EXPECT_EQ(voci.at(3).Nome, "z");
  EXPECT_EQ(voci.at(3).Tipo, "");
}

TEST(WinSCPLogLs, FormeSenzaVoci) {
  const struct {
    QStringList log;
    bool errore;
  } casi[] = {
      {{"<other><ls><files><file><filename value=\"a\" /></file></files></ls></other>"}, false},
      {{"<session />"}, false},
      {{"<session><ls /></session>"}, false},
      {{"<session><rm><filename value=\"a\" /></rm></session>"}, false},
      {{}, true},
      {{"<session>", "  <ls>", "    <files>", "      <file>", "        <filename value=\"a\" />"}, true},
      {{"<session><ls></session>"}, true},
      {{"not xml"}, true},
  };
  for (const auto &c : casi) {
    QString errore;
    EXPECT_TRUE(VociLsDaLogXml(c.log, &errore).isEmpty()) << c.log.join('|').toStdString();
    EXPECT_EQ(!errore.isEmpty(), c.errore) << c.log.join('|').toStdString();
  }
}

TEST(WinSCPLogLs, DataXmlSchema) {
  FusoDiProva fuso("Europe/Rome");
  EXPECT_EQ(DataOraXmlSchema("2024-03-05T10:20:30.000Z"),
            QDateTime(QDate(2024, 3, 5), QTime(11, 20, 30), Qt::LocalTime));
  EXPECT_EQ(DataOraXmlSchema("2024-07-05T10:20:30Z"),
            QDateTime(QDate(2024, 7, 5), QTime(12, 20, 30), Qt::LocalTime));
  EXPECT_EQ(DataOraXmlSchema("2024-07-05T10:20:30+02:00"),
            QDateTime(QDate(2024, 7, 5), QTime(10, 20, 30), Qt::LocalTime));
  EXPECT_FALSE(DataOraXmlSchema("2024-13-05T10:20:30Z").isValid());
  EXPECT_FALSE(DataOraXmlSchema("").isValid());
  EXPECT_FALSE(DataOraXmlSchema("yesterday").isValid());
}

// ---------------------------------------------------------------- result codes

// A stand-in client that copies the file named by LOG_DA_SCRIVERE to its
// /xmllog= path (nothing when unset) and records its arguments.
class WinSCPEsito : public CartellaTemporanea {
protected:
  void SetUp() override {
    CartellaTemporanea::SetUp();
    client_ = crea("bin/client.sh",
                   "#!/bin/sh\n"
                   "exec 2>/dev/null\n"
                   "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argomenti\"\n"
                   "for a in \"$@\"; do case \"$a\" in /xmllog=*) x=\"${a#/xmllog=}\";; esac; done\n"
                   "[ -n \"$LOG_DA_SCRIVERE\" ] && cp \"$LOG_DA_SCRIVERE\" \"$x\"\n"
                   "exit 0\n");
    QFile::setPermissions(client_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    comando_ = std::make_unique<VariabileAmbiente>("FILOVANE_WINSCP_COMMAND", client_.toLocal8Bit());
    temp_ = std::make_unique<VariabileAmbiente>("TEMP", percorso("temp").toLocal8Bit());
  }

  void Esegui(const QStringList &log, const QString &comando1, const QString &comando2 = QString()) {
    std::optional<QByteArray> file;
    if (!log.isEmpty()) {
      crea("log.xml", log.join("\r\n").toUtf8());
      file = percorso("log.xml").toLocal8Bit();
    }
    VariabileAmbiente scrivi("LOG_DA_SCRIVERE", file);
    s_.Esegui(comando1, comando2);
  }

  QString client_;
  std::unique_ptr<VariabileAmbiente> comando_, temp_;
  Preparato p_;
  TWinSCP_Server &s_ = p_.s;
};

const QStringList kSessioneVuota{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<session name=\"u@h\">",
                                 "</session>"};

TEST_F(WinSCPEsito, TabellaDegliEsiti) {
  const struct {
    const char *comando1;
    QStringList log;
    int codice;
    const char *messaggio;
    const char *cartella; // CurrentDir after the run; "=" keeps "/prima"
  } casi[] = {
      {"", kSessioneVuota, 0, "", ""},
      {"cd \"/in \"\"q\"\"\"", kSessioneVuota, 0, "", "/in \"q\""},
      {"CD /plain", kSessioneVuota, 0, "", "/plain"},
      {"cd \"/x\"",
       {"<session>", "<message>No such folder</message>", "</session>"},
       -2,
       "No such folder",
       "="},
      {"ls", {"<session>", "<ls>", "<result success=\"true\" />", "</ls>", "</session>"}, 0, "", "="},
      {"ls",
       {"<session>", "<result success=\"true\" />", "<result success=\"false\">", "<message>m1</message>",
        "</result>", "<result success=\"true\" />", "</session>"},
       -3,
       "m1",
       "="},
      {"rm \"a\"",
       {"<session>", "<result success=\"false\" />", "</session>"},
       -3,
       "Errore generico in esecuzione comando",
       "="},
      {"rm \"a\"", {"<session>", "<result success=\"FALSE\" />", "</session>"}, 0, "", "="},
      {"rm \"a\"",
       {"<session>", "<failure>", "<message>Connection failed.</message>", "<message>530 Login</message>",
        "</failure>", "</session>"},
       -4,
       "Connection failed.; 530 Login; ",
       "="},
      {"",
       {"<session>", "<failure>", "</failure>", "</session>"},
       -4,
       "Errore generico in esecuzione comando",
       "="},
      {"cd \"/y\"",
       {"<session>", "<failure>", "</failure>", "</session>"},
       -4,
       "Errore generico in esecuzione comando",
       "="},
      {"ls", {}, -5, "Nessun log. Mancata connessione.", "="},
      // a log the client did not close: it did not finish
      {"ls",
       {"<session>", "<ls>", "<result success=\"true\" />"},
       -5,
       "Nessun log. Mancata connessione.",
       "="},
      {"", {"<session>"}, -5, "Nessun log. Mancata connessione.", "="},
      {"rm \"a\"", {"<session>", "<failure>", "<message>cut</message>"}, -4, "cut", "="},
      {"", {}, -5, "Nessun log. Mancata connessione.", "="},
      {"cd \"/z\"", {}, -5, "Nessun log. Mancata connessione.", "="},
  };
  for (const auto &c : casi) {
    s_.ImpostaCurrentDir("/prima");
    Esegui(c.log, c.comando1);
    EXPECT_EQ(s_.LastError(), c.codice) << c.comando1 << " " << c.log.join('|').toStdString();
    EXPECT_EQ(s_.LastMsg(), QString::fromUtf8(c.messaggio)) << c.comando1;
    EXPECT_EQ(s_.Connected(), c.codice == 0) << c.comando1;
    EXPECT_EQ(s_.CurrentDir(), QString::fromUtf8(*c.cartella == '=' ? "/prima" : c.cartella)) << c.comando1;
    EXPECT_EQ(s_.UltimoLogXml().size(), c.log.size()) << c.comando1;
  }
}

TEST_F(WinSCPEsito, ParametriMancanti) {
  for (const auto &[utente, host] : {std::pair<QString, QString>{"", "h"}, {"u", ""}}) {
    TWinSCP_Server s;
    s.SetUsername(utente);
    s.SetHost(host);
    s.Esegui("ls", "");
    EXPECT_EQ(s.LastError(), -1);
    EXPECT_EQ(s.LastMsg(), "Parametri di connessione non indicati");
    EXPECT_FALSE(s.Connected());
    EXPECT_EQ(s.NomeLogXML(), "");
  }
  EXPECT_FALSE(QFile::exists(percorso("bin/argomenti"))) << "the client ran";
}

TEST_F(WinSCPEsito, ClientNonTrovato) {
  comando_.reset();
  VariabileAmbiente senza("FILOVANE_WINSCP_COMMAND", std::nullopt);
  VariabileAmbiente programData("PROGRAMDATA", percorso("pd").toLocal8Bit());
  const QString cartella = percorso("pd/Quorvela/TerzeParti/WinSCP");
  {
    TWinSCP_Server s;
    s.SetUsername("u");
    s.SetHost("h");
    s.Esegui("ls", "");
    EXPECT_EQ(s.LastError(), -9);
    EXPECT_EQ(s.LastMsg(), "Non è presente il file \"WinSCP.com\"");
    EXPECT_FALSE(s.Connected());
  }
  // the console program without its companion
  ASSERT_TRUE(QDir().mkpath(cartella));
  ASSERT_TRUE(QFile::copy(client_, cartella + "/WinSCP.com"));
  {
    TWinSCP_Server s;
    s.SetUsername("u");
    s.SetHost("h");
    EXPECT_EQ(s.GetComando_Winscp(), cartella + "/WinSCP.com"); // found without regard to case
    s.Esegui("ls", "");
    EXPECT_EQ(s.LastError(), -9);
    EXPECT_EQ(s.LastMsg(), "Non è presente il file \"WinSCP.exe\"");
  }
  ScriviFile(cartella + "/WinSCP.exe", "");
  {
    TWinSCP_Server s;
    s.SetUsername("u");
    s.SetHost("h");
    VariabileAmbiente scrivi("LOG_DA_SCRIVERE", percorso("nessuno").toLocal8Bit());
    s.Esegui("ls", "");
    EXPECT_EQ(s.LastError(), -5); // it ran and left no log
    EXPECT_EQ(LeggiFile(cartella + "/argomenti").split('\n').value(0), "/passive=on");
  }
}

TEST_F(WinSCPEsito, ComandoSulPath) {
  VariabileAmbiente path("PATH", percorso("bin").toLocal8Bit());
  VariabileAmbiente nome("FILOVANE_WINSCP_COMMAND", QByteArray("client.sh"));
  TWinSCP_Server s;
  EXPECT_EQ(s.GetComando_Winscp(), client_);
}

TEST_F(WinSCPEsito, ScriptInFileRiservatoEPoiRimosso) {
  // The stand-in copies its script away while it runs, with its folder's mode.
  ScriviFile(client_, "#!/bin/sh\n"
                      "for a in \"$@\"; do case \"$a\" in /script=*) f=\"${a#/script=}\";; esac; done\n"
                      "d=\"$(dirname \"$0\")\"\n"
                      "cp \"$f\" \"$d/script\"; echo \"$f\" > \"$d/percorso\"\n"
                      "stat -c %a \"$f\" \"$(dirname \"$f\")\" > \"$d/modi\"\n"
                      "pwd > \"$d/cartella\"\n");
  Esegui({}, "ls");
  const QByteArray script = LeggiFile(percorso("bin/script"));
  EXPECT_TRUE(script.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(
      QString::fromUtf8(script.mid(3)).split("\r\n"),
      QStringList({"option confirm off", "option batch abort",
                   "open \"ftp://ut%2Eente:p%40ss%3A%20w@server.example:21\"", "ls", "close", "exit", ""}));
  EXPECT_EQ(LeggiFile(percorso("bin/modi")), "600\n700\n");
  const QString usato = QString::fromUtf8(LeggiFile(percorso("bin/percorso"))).trimmed();
  EXPECT_FALSE(usato.isEmpty());
  EXPECT_FALSE(QFile::exists(usato));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(usato).path()));
}

TEST_F(WinSCPEsito, TracciaSenzaPassword) {
  TracciaRaccolta traccia;
  Esegui(kSessioneVuota, "ls");
  const QStringList righe = traccia.righe();
  const QString tutto = righe.join('\n');
  EXPECT_FALSE(tutto.contains("p%40ss")) << tutto.toStdString();
  EXPECT_FALSE(tutto.contains("p@ss")) << tutto.toStdString();
  EXPECT_TRUE(tutto.contains("ftp://ut%2Eente:***@server.example:21")) << tutto.toStdString();
  const qsizetype inizio = righe.indexOf("> Ora eseguo ShellExecute_AndWait('open','winscp.com', comandi...");
  ASSERT_GE(inizio, 0);
  EXPECT_EQ(righe.value(inizio + 2), "---");
  EXPECT_TRUE(righe.value(inizio + 3).startsWith("-- log xml: \r\n<?xml"))
      << righe.value(inizio + 3).toStdString();
  EXPECT_EQ(righe.value(inizio + 4), "---");
}

TEST_F(WinSCPEsito, NomeDelLogXml) {
  Esegui(kSessioneVuota, "ls");
  const QFileInfo log(s_.NomeLogXML());
  EXPECT_EQ(log.path(), percorso("temp/Quorvela/WinSCP"));
  EXPECT_TRUE(QRegularExpression("^xml-\\d{6}-\\d{9}-[0-9A-F]{4,}-[0-9A-F]{2,3}\\.log$")
                  .match(log.fileName())
                  .hasMatch())
      << log.fileName().toStdString();
  EXPECT_TRUE(log.exists());
}

TEST_F(WinSCPEsito, LogVecchiRimossi) {
  const QString vecchio = crea("temp/Quorvela/WinSCP/xml-old.log");
  const QString recente = crea("temp/Quorvela/WinSCP/xml-recent.log");
  QFile f(vecchio);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(
      f.setFileTime(QDateTime::currentDateTime().addSecs(-3 * 3600), QFileDevice::FileModificationTime));
  f.close();
  Esegui(kSessioneVuota, "ls");
  ASSERT_TRUE(AttendiEliminaFileVecchi_Batch(10000));
  EXPECT_FALSE(QFile::exists(vecchio));
  EXPECT_TRUE(QFile::exists(recente));
  EXPECT_TRUE(QFile::exists(s_.NomeLogXML()));
}

TEST_F(WinSCPEsito, LogCodificatoDalBomODallaDichiarazione) {
  const QString nome = QString::fromUtf8("città.txt");
  const struct {
    QByteArray byte;
  } casi[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<f value=\"" + nome.toUtf8() + "\" />"},
      {"\xEF\xBB\xBF<f value=\"" + nome.toUtf8() + "\" />"},
      {"<f value=\"citt\xE0.txt\" />"}, // no declaration: the ANSI code page
  };
  for (const auto &c : casi) {
    crea("log.xml", c.byte);
    VariabileAmbiente scrivi("LOG_DA_SCRIVERE", percorso("log.xml").toLocal8Bit());
    s_.Esegui("ls", "");
    EXPECT_EQ(s_.LeggiValoreDaLogXml("f value"), nome) << c.byte.toStdString();
  }
}

TEST_F(WinSCPEsito, ClientBloccatoFermatoDopoIlTimeOut) {
  // It also leaves a child running: the stop takes the whole process group.
  ScriviFile(client_, "#!/bin/sh\nsleep 60 &\necho $! > \"$(dirname \"$0\")/figlio\"\nexec sleep 60\n");
  VariabileAmbiente limite("FILOVANE_WINSCP_TIMEOUT", QByteArray("1"));
  QElapsedTimer t;
  t.start();
  Esegui({}, "ls");
  EXPECT_LT(t.elapsed(), 10000);
  EXPECT_EQ(s_.LastError(), -5);
  EXPECT_EQ(s_.LastMsg(), "Nessun log. Mancata connessione.");
  const QByteArray figlio = LeggiFile(percorso("bin/figlio")).trimmed();
  ASSERT_FALSE(figlio.isEmpty());
  bool vivo = true;
  for (int i = 0; i < 50 && vivo; ++i) {
    const QByteArray stato = LeggiFile("/proc/" + QString::fromLatin1(figlio) + "/stat");
    vivo = !stato.isEmpty() && !stato.contains(") Z ");
    if (vivo)
      QThread::msleep(20);
  }
  EXPECT_FALSE(vivo) << "the client's child still runs";
}

TEST_F(WinSCPEsito, SenzaAttesa) {
  s_.SetWaitForExecution(false);
  Esegui({}, "ls");
  EXPECT_EQ(s_.LastError(), -5);
}

TEST(WinSCPClear, ValoriIniziali) {
  TWinSCP_Server s;
  s.SetUsername("u");
  s.SetPassword("p");
  s.SetHost("sftp://h -x");
  s.SetTimeOut(5000);
  s.SetPassive(false);
  s.SetConnected(true);
  s.SetShowMode(5);
  s.SetWaitForExecution(false);
  s.ImpostaCurrentDir("/x");
  s.ImpostaUltimoLogXml({"a"});
  s.Clear();
  EXPECT_EQ(s.Protocol(), "ftp");
  EXPECT_EQ(s.Username(), "");
  EXPECT_EQ(s.Password(), "");
  EXPECT_EQ(s.Host(), "");
  EXPECT_EQ(s.OpenParameters(), "");
  EXPECT_EQ(s.TimeOut(), 0);
  EXPECT_TRUE(s.Passive());
  EXPECT_FALSE(s.Connected());
  EXPECT_EQ(s.NomeLogXML(), "");
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(s.LastMsg(), "");
  EXPECT_EQ(s.CurrentDir(), "");
  EXPECT_TRUE(s.UltimoLogXml().isEmpty());
  EXPECT_EQ(s.ShowMode(), 0);
  EXPECT_TRUE(s.WaitForExecution());
}

} // namespace
