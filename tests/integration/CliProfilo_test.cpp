// filovane-cli profile decode / encode / encode-value and fetch-url, run as a process.
#include "Profilo.h"

#include "CliTest.h"
#include "FileTest.h"
#include "ServerHttp.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Standard output is kept as raw bytes so encodings and line ends are compared exactly; standard
// error is converted to UTF-8 for the substring checks.
struct Uscita {
  int codice = -1;
  QByteArray output, errore;
};

// The keys the fixture profile was written with (tests/fixtures/profilo_scrivi.py).
const ChiaviCifratura kChiavi{QStringLiteral("27"), 64, 953, 4127};
// A second key set for single encoded values; encode-value is decoded in the test with these keys,
// not with the profile keys.
const ChiaviCifratura kChiaviPassword{QStringLiteral("90"), 15, 37, 8642};

class CliProfiloTest : public CartellaTemporanea {
protected:
  // The lambda sets four variables per key group, e.g. FILOVANE_PROFILO_CHIAVE through
  // FILOVANE_PROFILO_INCREMENTO, one group for profiles and one for passwords.
  void SetUp() override {
    CartellaTemporanea::SetUp();
    ASSERT_TRUE(fCli.Eseguibile()) << fCli.Percorso().toStdString();
    const auto imposta = [this](const char *gruppo, const ChiaviCifratura &c) {
      const QString g = QStringLiteral("FILOVANE_%1_").arg(QLatin1String(gruppo));
      fCli.Imposta(g + "CHIAVE", c.chiave);
      fCli.Imposta(g + "INIZIO", QString::number(c.inizio));
      fCli.Imposta(g + "MOLTIPLICATORE", QString::number(c.moltiplicatore));
      fCli.Imposta(g + "INCREMENTO", QString::number(c.incremento));
    };
    imposta("PROFILO", kChiavi);
    imposta("PASSWORD", kChiaviPassword);
    fCli.Imposta("FILOVANE_ONLINE", "1");
    fCli.Togli("FILOVANE_TRACE");
  }

  Uscita Esegui(const QStringList &argomenti, const QByteArray &ingresso = QByteArray()) {
    const EsitoCli e = fCli.Esegui(argomenti, ingresso, 60000);
    return {e.codice, e.byteOutput, e.errore.toUtf8()};
  }

  // The path is built from FILOVANE_SOURCE_DIR; DecodeLeggeComeLaConnessione asserts that the
  // fixture it reads is not empty.
  static QString Fixture(const char *nome) {
    return qEnvironmentVariable("FILOVANE_SOURCE_DIR") + "/tests/fixtures/" + QLatin1String(nome);
  }

  ProgrammaCli fCli;
};

} // namespace

// The same encrypted profile is decoded from three encodings: the ANSI fixture, UTF-16LE with the
// BOM FF FE, and UTF-8 with the BOM EF BB BF. Each one must give the same plain text.
TEST_F(CliProfiloTest, DecodeLeggeComeLaConnessione) {
  const QByteArray cript2Ansi = LeggiFile(Fixture("profilo_cript2.txt"));
  const QByteArray piano = LeggiFile(Fixture("profilo_piano.txt")); // UTF-8, no final line end
  ASSERT_FALSE(cript2Ansi.isEmpty());
  const QString cript2 = QString::fromLatin1(cript2Ansi); // the body is plain ASCII

  QByteArray utf16le("\xFF\xFE", 2);
  // Two bytes of each QChar are appended after the BOM, one after another.
  for (QChar c : cript2)
    utf16le += QByteArray(reinterpret_cast<const char *>(&c), 2);
  ASSERT_TRUE(ScriviFile(percorso("utf16le.txt"), utf16le));
  ASSERT_TRUE(ScriviFile(percorso("utf8.txt"), "\xEF\xBB\xBF" + cript2.toUtf8()));

  for (const QString &file : {Fixture("profilo_cript2.txt"), percorso("utf16le.txt"), percorso("utf8.txt")}) {
    const Uscita u = Esegui({"profile", "decode", file});
    EXPECT_EQ(u.codice, 0) << u.errore.constData();
    // The plain fixture has no final line end, and decode prints one after the text.
    EXPECT_EQ(u.output, piano + "\n") << file.toStdString();
  }
}

TEST_F(CliProfiloTest, EncodePoiDecodeRestituisceIlTesto) {
  // The text contains non-ASCII Latin-1 letters and an '=' inside a value, and ends with CRLF.
  const QByteArray piano = "TipoProtocollo=SFTP\r\nServer=127.0.0.1\r\nPassword=però=già\r\nDir=/Città\r\n";
  ASSERT_TRUE(ScriviFile(percorso("piano.txt"), piano));

  const Uscita codificato = Esegui({"profile", "encode", percorso("piano.txt")});
  ASSERT_EQ(codificato.codice, 0) << codificato.errore.constData();
  ASSERT_TRUE(codificato.output.startsWith("CRIPT2:"));
  // The CLI's encoding is checked with the library decoder as well as with the CLI's own decode.
  EXPECT_EQ(DecodificaProfilo(QString::fromLatin1(codificato.output.trimmed()), kChiavi), QString::fromUtf8(piano));

  ASSERT_TRUE(ScriviFile(percorso("cript2.txt"), codificato.output));
  const Uscita decodificato = Esegui({"profile", "decode", percorso("cript2.txt")});
  EXPECT_EQ(decodificato.codice, 0) << decodificato.errore.constData();
  // Because the text already ends with a line end, the decoded output is expected to equal it byte
  // for byte, with no '\n' added.
  EXPECT_EQ(decodificato.output, piano);

  const Uscita valore = Esegui({"profile", "encode-value"}, "parola già segreta\n");
  ASSERT_EQ(valore.codice, 0) << valore.errore.constData();
  // encode-value reads the value from standard input, and the final newline is not part of the
  // encoded value.
  EXPECT_EQ(DecodificaCryptV2(QString::fromLatin1(valore.output.trimmed()), kChiaviPassword),
            QStringLiteral("parola già segreta"));
}

TEST_F(CliProfiloTest, ErroriConMessaggioEUscitaNonZero) {
  ASSERT_TRUE(ScriviFile(percorso("pagina.html"), "<html>404 Not Found</html>"));
  ASSERT_TRUE(ScriviFile(percorso("troncato.txt"), "CRIPT2:414243"));
  // The name contains a letter outside Latin-1, so encode must refuse it with a message that names
  // ANSI.
  ASSERT_TRUE(ScriviFile(percorso("piano.txt"), "User=Erdős"));
  struct Caso {
    QStringList argomenti;
    const char *nelMessaggio;
  };
  const Caso casi[] = {
      {{"profile", "decode", percorso("manca.txt")}, "manca.txt"},
      {{"profile", "decode", percorso("pagina.html")}, "CRIPT2:"},
      {{"profile", "decode", percorso("troncato.txt")}, "Base64: Incorrect string format"},
      {{"profile", "encode", percorso("piano.txt")}, "ANSI"},
      {{"profile", "encode", percorso("manca.txt")}, "manca.txt"},
      {{"profile"}, "usage"},
      {{"fetch-url", "http://127.0.0.1:9/x"}, "usage"},
  };
  for (const auto &c : casi) {
    const Uscita u = Esegui(c.argomenti);
    EXPECT_NE(u.codice, 0) << c.argomenti.join(' ').toStdString();
    EXPECT_TRUE(u.errore.contains(c.nelMessaggio)) << c.argomenti.join(' ').toStdString() << ": " << u.errore.constData();
    // Every failure must leave standard output empty, so a caller never mistakes partial output
    // for a result.
    EXPECT_TRUE(u.output.isEmpty()) << u.output.constData();
  }

  // A key value that is not a number makes decode fail with a message naming the variable.
  fCli.Imposta("FILOVANE_PROFILO_INIZIO", "x");
  const Uscita senzaChiavi = Esegui({"profile", "decode", Fixture("profilo_cript2.txt")});
  EXPECT_NE(senzaChiavi.codice, 0);
  EXPECT_TRUE(senzaChiavi.errore.contains("FILOVANE_PROFILO_INIZIO")) << senzaChiavi.errore.constData();
}

TEST_F(CliProfiloTest, FetchUrl) {
  ServerHttp server;
  FILOVANE_RICHIEDI_SERVER(server);
  ASSERT_TRUE(server.ScriviFile("clienti/filovane.txt", "CRIPT2:00"));

  const Uscita riuscito =
      Esegui({"fetch-url", server.Url("http", "clienti/filovane.txt"), percorso("p.txt")});
  EXPECT_EQ(riuscito.codice, 0) << riuscito.errore.constData();
  // On success, fetch-url prints a status line to standard output: "0 Eseguito download" followed
  // by the target path.
  EXPECT_EQ(riuscito.output, ("0 Eseguito download " + percorso("p.txt") + "\n").toUtf8());
  EXPECT_EQ(LeggiFile(percorso("p.txt")), "CRIPT2:00");

  const QString url = server.Url("http", "clienti/manca.txt");
  const Uscita mancante = Esegui({"fetch-url", url, percorso("q.txt")});
  EXPECT_NE(mancante.codice, 0);
  // A missing file gives "-1 File non trovato" with the quoted URL on standard output and a
  // non-zero exit, and the message also appears on standard error.
  EXPECT_EQ(mancante.output, ("-1 File non trovato \"" + url + "\"\n").toUtf8());
  EXPECT_TRUE(mancante.errore.contains("File non trovato")) << mancante.errore.constData();
}
