// ScaricaURL against real HTTP and HTTPS servers on loopback.
#include "ScaricaURL.h"

#include "Piattaforma.h"
#include "ServerHttp.h"

#include "AmbienteTest.h"
#include "FileTest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

namespace {

// Result of one ScaricaURL call. codice starts at 99 so that a call which never sets it differs
// from every code the tests expect (0, -1, -2, -3).
struct Esito {
  qint32 codice = 99;
  QString messaggio;
};

// Runs the openssl command-line tool and keeps the text after the first '=' of its output. A
// SHA-256 digest is 32 bytes, so the result is 64 hex digits plus 31 colons, 95 characters in all.
// If the tool is missing or does not finish within 10 s, the result is empty and the size check in
// HttpsConImprontaFidata fails.
QString improntaSha256(const QString &pem) {
  QProcess p;
  p.start("openssl", {"x509", "-in", pem, "-noout", "-fingerprint", "-sha256"});
  p.waitForFinished(10000);
  return QString::fromLatin1(p.readAllStandardOutput()).section('=', 1).trimmed(); // "AB:CD:..."
}

// Port 0 lets the system choose a free loopback port. Once the server is closed, nothing listens
// there, so a connection to it is refused unless another process takes the port in the meantime.
quint16 portaChiusa() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  const quint16 porta = s.serverPort();
  s.close();
  return porta;
}

// Each test collects the trace lines of Piattaforma in fTraccia and checks them by prefix through
// RigheCheIniziano.
class ScaricaURLTest : public CartellaTemporanea {
protected:
  void SetUp() override {
    CartellaTemporanea::SetUp();
    // The sink captures this, so it is valid only while the fixture lives.
    Piattaforma::ImpostaDestinazioneTraccia([this](const QString &riga) { fTraccia << riga; });
  }
  // An empty function detaches the sink, so trace lines written after the test do not reach this
  // fixture's list.
  void TearDown() override { Piattaforma::ImpostaDestinazioneTraccia({}); }

  // verbose defaults to true, so every call writes trace lines unless a test asks otherwise.
  Esito Scarica(const QString &url, const QString &file, bool verbose = true) {
    Esito e;
    ScaricaURL(url, file, e.codice, verbose, e.messaggio);
    return e;
  }
  // Counts whole lines with the given prefix. Tests compare the count with 1 for "exactly once"
  // and with 0 for "never".
  int RigheCheIniziano(const QString &inizio) const {
    int n = 0;
    for (const QString &r : fTraccia)
      n += r.startsWith(inizio) ? 1 : 0;
    return n;
  }

  // Every test starts with FILOVANE_ONLINE set to 1. CasiSenzaDownload sets it to 0 inside one
  // block to reach the offline branch.
  VariabileAmbiente fInLinea{"FILOVANE_ONLINE", "1"};
  QStringList fTraccia;
};

} // namespace

// Several reason bits map to a single name. In the row for bits 8, 5 and 7, bit 5 is the lowest
// set bit, so the expected name is CertDateInvalid. Bit 9 has no name and gives an empty string.
TEST(DescriviErroreCertificato, Tabella) {
  struct Caso {
    std::uint32_t motivi;
    const char *atteso;
  };
  const Caso casi[] = {
      {0, ""},
      {1u << 0, "CertRevFailed "},
      {1u << 3, "InvalidCA "},
      {1u << 4, "CertCNInvalid "},
      {1u << 8, "CertNotAccepted "},
      {(1u << 8) | (1u << 5) | (1u << 7), "CertDateInvalid "}, // the lowest set bit wins
      {1u << 9, ""},                                           // outside the table
  };
  // Printing the mask on failure identifies the failing row.
  for (const auto &c : casi)
    EXPECT_EQ(DescriviErroreCertificato(c.motivi), QString::fromLatin1(c.atteso)) << c.motivi;
}

// The OpenSSL verification code decides the reason only for CURLE_PEER_FAILED_VERIFICATION. With
// X509_V_OK or an unspecified code, that failure is read as a refused host name. A failed
// connection and a timeout give no reason at all.
TEST(MotiviErroreTLS, Tabella) {
  struct Caso {
    CURLcode esito;
    long verifica;
    const char *atteso;
  };
  const Caso casi[] = {
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "InvalidCA "},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "InvalidCA "},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_OK, "CertCNInvalid "}, // chain good, host name refused
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNSPECIFIED, "CertCNInvalid "},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED, "CertDateInvalid "},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_REVOKED, "CertRevoked "},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_CRL, "CertRevFailed "},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_INVALID_PURPOSE, "CertWrongUsage "},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_SIGNATURE_FAILURE, "InvalidCert "},
      {CURLE_SSL_PINNEDPUBKEYNOTMATCH, 0, "CertNotAccepted "},
      {CURLE_SSL_CONNECT_ERROR, 0, "SecurityChannelError "},
      {CURLE_COULDNT_CONNECT, 0, ""},
      {CURLE_OPERATION_TIMEDOUT, 0, ""},
  };
  for (const auto &c : casi)
    EXPECT_EQ(DescriviErroreCertificato(MotiviErroreTLS(c.esito, c.verifica)), QString::fromLatin1(c.atteso))
        << curl_easy_strerror(c.esito) << " / " << c.verifica;
  // A failed TLS handshake has a reason, SecurityChannelError, but none of its bits lie in
  // kMotiviCertificato.
  EXPECT_EQ(MotiviErroreTLS(CURLE_SSL_CONNECT_ERROR, 0) & kMotiviCertificato, 0u);
}

// Over 300000 bytes make libcurl deliver the body in more than one write callback. The whole body
// must still land in the file, replacing its old text.
TEST_F(ScaricaURLTest, HttpRiuscitoSostituisceIlFileLocale) {
  ServerHttp server;
  FILOVANE_RICHIEDI_SERVER(server);
  QByteArray contenuto("CRIPT2:0A1B\r\n");
  contenuto += QByteArray(300000, 'x'); // more than one write callback
  ASSERT_TRUE(server.ScriviFile("clienti/filovane.txt", contenuto));
  const QString file = percorso("parametri.txt");
  ASSERT_TRUE(ScriviFile(file, "vecchio contenuto"));

  const Esito e = Scarica(server.Url("http", "clienti/filovane.txt"), file);
  EXPECT_EQ(e.codice, 0);
  EXPECT_EQ(e.messaggio, "Eseguito download " + file);
  EXPECT_EQ(LeggiFile(file), contenuto);
  // A single request shows there was no second attempt.
  EXPECT_EQ(server.Richieste(), QStringList{"http GET /clienti/filovane.txt"});
  // The size in the trace is the byte count of the body: 13 bytes of the first line plus 300000
  // 'x' make 300013. There are two blanks before "size=".
  EXPECT_EQ(RigheCheIniziano("> Ricevuto file \"" + file + "\" da \"" +
                             server.Url("http", "clienti/filovane.txt") +
                             "\"  size=" + QString::number(contenuto.size())),
            1);
}

// Percent-encoded characters of the address ("%2B") reach the trace as they are.
TEST_F(ScaricaURLTest, IndirizzoConCaratteriCodificatiNellaTraccia) {
  ServerHttp server;
  FILOVANE_RICHIEDI_SERVER(server);
  ASSERT_TRUE(server.ScriviFile("a+b.txt", "abc"));
  const QString file = percorso("ab.txt");
  // The server holds "a+b.txt", while the address carries "%2B". The trace must show the address
  // exactly as it was passed.
  const QString url = server.Url("http", "a%2Bb.txt");

  EXPECT_EQ(Scarica(url, file).codice, 0);
  EXPECT_EQ(RigheCheIniziano("> Ricevuto file \"" + file + "\" da \"" + url + "\"  size=3"), 1)
      << fTraccia.join('\n').toStdString();
}

// On a missing file the code is -1 and the message quotes the address. The old local file is
// deleted before the download, and the error page is not kept.
TEST_F(ScaricaURLTest, FileMancanteSulServer) {
  ServerHttp server;
  FILOVANE_RICHIEDI_SERVER(server);
  const QString file = percorso("parametri.txt");
  ASSERT_TRUE(ScriviFile(file, "vecchio"));
  const QString url = server.Url("http", "clienti/manca.txt");

  const Esito e = Scarica(url, file);
  EXPECT_EQ(e.codice, -1);
  EXPECT_EQ(e.messaggio, "File non trovato \"" + url + "\"");
  EXPECT_FALSE(QFile::exists(file)) << "the old file goes before the download, the error page after it";
}

// A successful answer whose body contains "404 not found", in any letter case, counts as a missing
// file. The page itself stays on disk.
TEST_F(ScaricaURLTest, PaginaConTesto404ContaComeFileMancanteERestaSulDisco) {
  ServerHttp server;
  FILOVANE_RICHIEDI_SERVER(server);
  const QByteArray pagina = "<html><title>404 not FOUND</title></html>";
  ASSERT_TRUE(server.ScriviFile("pagina.html", pagina));
  const QString file = percorso("pagina.html");
  const QString url = server.Url("http", "pagina.html");

  const Esito e = Scarica(url, file);
  EXPECT_EQ(e.codice, -1);
  EXPECT_EQ(e.messaggio, "File non trovato \"" + url + "\"");
  EXPECT_EQ(LeggiFile(file), pagina);

  // The same text in UTF-16 with its byte-order mark is found as well.
  QByteArray utf16("\xFF\xFE", 2);
  // Each QChar is appended as its two bytes in memory order, after the FF FE byte-order mark.
  for (QChar c : QStringLiteral("..404 Not Found.."))
    utf16 += QByteArray(reinterpret_cast<const char *>(&c), 2);
  ASSERT_TRUE(server.ScriviFile("pagina16.html", utf16));
  EXPECT_EQ(Scarica(server.Url("http", "pagina16.html"), percorso("pagina16.html")).codice, -1);
}

// An unreachable server gives -3 and still deletes the local file. Exactly one "prova download"
// line and no "ritenta" line mean no retry over HTTP.
TEST_F(ScaricaURLTest, ServerIrraggiungibileNonSiRitentaInHttp) {
  const QString file = percorso("parametri.txt");
  ASSERT_TRUE(ScriviFile(file, "vecchio"));
  const QString url = QStringLiteral("http://127.0.0.1:%1/clienti/filovane.txt").arg(portaChiusa());

  const Esito e = Scarica(url, file);
  EXPECT_EQ(e.codice, -3);
  EXPECT_TRUE(e.messaggio.startsWith("Errore durante download. ")) << e.messaggio.toStdString();
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(RigheCheIniziano("> prova download"), 1);
  EXPECT_EQ(RigheCheIniziano("> ritenta download"), 0);
}

// Offline, the code is -2 and the local file keeps its text. An empty address or an empty file
// name gives -1 with no message.
TEST_F(ScaricaURLTest, CasiSenzaDownload) {
  const QString file = percorso("parametri.txt");
  ASSERT_TRUE(ScriviFile(file, "vecchio"));
  {
    VariabileAmbiente fuoriLinea("FILOVANE_ONLINE", "0");
    const Esito e = Scarica("http://127.0.0.1:9/x", file);
    EXPECT_EQ(e.codice, -2);
    EXPECT_EQ(e.messaggio, QString::fromUtf8("Non c'è connessione a internet"));
    EXPECT_EQ(LeggiFile(file), "vecchio") << "without a connection the local file stays";
  }
  for (const auto &[url, nome] : {std::pair<QString, QString>{"", file}, {"http://127.0.0.1:9/x", ""}}) {
    const Esito e = Scarica(url, nome);
    EXPECT_EQ(e.codice, -1);
    EXPECT_TRUE(e.messaggio.isEmpty());
  }

  // A destination folder that does not exist gives -3 with a reason. No "prova download" line
  // appears anywhere in the test, so none of these cases tried a download.
  const Esito e = Scarica("http://127.0.0.1:9/x", percorso("manca/parametri.txt"));
  EXPECT_EQ(e.codice, -3);
  EXPECT_FALSE(e.messaggio.isEmpty()) << "the folder test gives its reason";
  EXPECT_EQ(RigheCheIniziano("> prova download"), 0);
}

// Without verbose, neither the success nor the missing file writes any trace line.
TEST_F(ScaricaURLTest, SenzaVerboseNessunaRigaDiTraccia) {
  ServerHttp server;
  FILOVANE_RICHIEDI_SERVER(server);
  ASSERT_TRUE(server.ScriviFile("a.txt", "a"));
  EXPECT_EQ(Scarica(server.Url("http", "a.txt"), percorso("a.txt"), false).codice, 0);
  EXPECT_EQ(Scarica(server.Url("http", "manca.txt"), percorso("b.txt"), false).codice, -1);
  EXPECT_EQ(fTraccia, QStringList());
}

// A CA file named in FILOVANE_TLS_CA_FILE is trusted. The download must succeed both by address
// and by host name, one request each.
TEST_F(ScaricaURLTest, HttpsConCertificatoFidatoDalleImpostazioni) {
  ServerHttp server(ServerHttp::Modo::HTTPS);
  FILOVANE_RICHIEDI_SERVER(server);
  ASSERT_TRUE(server.ScriviFile("a.txt", "segreto"));
  VariabileAmbiente ca("FILOVANE_TLS_CA_FILE", QFile::encodeName(server.Certificato()));

  for (const QString host : {"127.0.0.1", "localhost"}) {
    const Esito e = Scarica(server.Url("https", "a.txt", host), percorso("a.txt"));
    EXPECT_EQ(e.codice, 0) << e.messaggio.toStdString();
    EXPECT_EQ(LeggiFile(percorso("a.txt")), "segreto");
  }
  EXPECT_EQ(server.Richieste(), (QStringList{"https GET /a.txt", "https GET /a.txt"}));
}

// A pinned fingerprint is accepted in upper case with colons and in lower case without them. A
// wrong pin fails with -3 and InvalidCA, and its GET never reaches the server, so the log holds
// two requests.
TEST_F(ScaricaURLTest, HttpsConImprontaFidata) {
  ServerHttp server(ServerHttp::Modo::HTTPS);
  FILOVANE_RICHIEDI_SERVER(server);
  ASSERT_TRUE(server.ScriviFile("a.txt", "segreto"));
  const QString impronta = improntaSha256(server.Certificato());
  ASSERT_EQ(impronta.size(), 95) << "openssl x509 -fingerprint";
  {
    VariabileAmbiente pin("FILOVANE_TLS_PIN", impronta.toLatin1());
    const Esito e = Scarica(server.Url("https", "a.txt"), percorso("a.txt"));
    EXPECT_EQ(e.codice, 0) << e.messaggio.toStdString();
  }
  {
    VariabileAmbiente pin("FILOVANE_TLS_PIN", QString(impronta).remove(':').toLower().toLatin1());
    EXPECT_EQ(Scarica(server.Url("https", "a.txt"), percorso("b.txt")).codice, 0) << "colons are optional";
  }
  {
    QString altra = impronta;
    // Swapping the first character between 'A' and 'B' keeps a valid hex string of the same
    // length, so only its value differs.
    altra[0] = altra[0] == 'A' ? 'B' : 'A';
    VariabileAmbiente pin("FILOVANE_TLS_PIN", altra.toLatin1());
    const Esito e = Scarica(server.Url("https", "a.txt"), percorso("c.txt"));
    EXPECT_EQ(e.codice, -3);
    EXPECT_TRUE(e.messaggio.endsWith(" InvalidCA ")) << e.messaggio.toStdString();
  }
  EXPECT_EQ(server.Richieste(), (QStringList{"https GET /a.txt", "https GET /a.txt"}));
}

// The HTTPS server also answers plain HTTP on its port, so a fall back to HTTP
// would succeed and show in its request log.
TEST_F(ScaricaURLTest, CertificatoRifiutatoNonSiRitentaInHttp) {
  ServerHttp server(ServerHttp::Modo::HTTPS);
  FILOVANE_RICHIEDI_SERVER(server);
  ASSERT_TRUE(server.ScriviFile("a.txt", "segreto"));
  // This probe proves that a fallback to HTTP would succeed. The trace is then cleared so that
  // only the HTTPS attempt is counted.
  ASSERT_EQ(Scarica(server.Url("http", "a.txt"), percorso("prova.txt")).codice, 0)
      << "the port answers plain HTTP";
  fTraccia.clear();

  const QString file = percorso("a.txt");
  const Esito e = Scarica(server.Url("https", "a.txt"), file);
  EXPECT_EQ(e.codice, -3);
  EXPECT_TRUE(e.messaggio.startsWith("Errore durante download. ")) << e.messaggio.toStdString();
  EXPECT_TRUE(e.messaggio.endsWith(" InvalidCA ")) << e.messaggio.toStdString();
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(RigheCheIniziano("> ritenta download"), 0);
  // The refused HTTPS attempt sends no request in clear.
  EXPECT_EQ(server.Richieste(), QStringList{"http GET /a.txt"}) << "only the probe above came in clear";
}

TEST_F(ScaricaURLTest, NomeHostErratoNonSiRitentaInHttp) {
  // The certificate names another host. Trusting it through the CA file, or through a pin, still
  // ends in CertCNInvalid, and no request reaches the server.
  ServerHttp server(ServerHttp::Modo::HTTPS, "altro.filovane.invalid");
  FILOVANE_RICHIEDI_SERVER(server);
  ASSERT_TRUE(server.ScriviFile("a.txt", "segreto"));
  VariabileAmbiente ca("FILOVANE_TLS_CA_FILE", QFile::encodeName(server.Certificato()));

  const Esito e = Scarica(server.Url("https", "a.txt"), percorso("a.txt"));
  EXPECT_EQ(e.codice, -3);
  EXPECT_TRUE(e.messaggio.endsWith(" CertCNInvalid ")) << e.messaggio.toStdString();
  EXPECT_EQ(RigheCheIniziano("> ritenta download"), 0);

  // A pinned certificate is trusted as a certificate, not for another host name.
  VariabileAmbiente pin("FILOVANE_TLS_PIN", improntaSha256(server.Certificato()).toLatin1());
  const Esito conImpronta = Scarica(server.Url("https", "a.txt"), percorso("a.txt"));
  EXPECT_EQ(conImpronta.codice, -3);
  EXPECT_TRUE(conImpronta.messaggio.endsWith(" CertCNInvalid ")) << conImpronta.messaggio.toStdString();
  EXPECT_EQ(server.Richieste(), QStringList());
}

// A failure that is not about the certificate (here no TLS at all on the port)
// keeps the single retry over plain HTTP on the same address.
TEST_F(ScaricaURLTest, ErroreNonDiCertificatoRitentaInHttp) {
  // An HTTPS address on a port that speaks only HTTP fails during the TLS handshake. That failure
  // has no certificate reason, so one retry goes to the same host and port over "http".
  ServerHttp server; // plain HTTP only
  FILOVANE_RICHIEDI_SERVER(server);
  ASSERT_TRUE(server.ScriviFile("a.txt", "in chiaro"));
  const QString url = server.Url("https", "a.txt");

  const Esito e = Scarica(url, percorso("a.txt"));
  EXPECT_EQ(e.codice, 0) << e.messaggio.toStdString();
  EXPECT_EQ(LeggiFile(percorso("a.txt")), "in chiaro");
  EXPECT_EQ(RigheCheIniziano("> ritenta download \"" + server.Url("http", "a.txt") + "\""), 1);
  EXPECT_EQ(server.Richieste(), QStringList{"http GET /a.txt"});

  // A missing file over the retry names the first address.
  const Esito manca = Scarica(server.Url("https", "manca.txt"), percorso("b.txt"));
  EXPECT_EQ(manca.codice, -1);
  EXPECT_EQ(manca.messaggio, "File non trovato \"" + server.Url("https", "manca.txt") + "\"");
}
