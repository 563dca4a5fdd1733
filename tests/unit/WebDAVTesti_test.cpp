// The WebDAV client's text rules (HTTP and ISO 8601 dates, base address and
// share location, query and address encoding) and the encrypted file format
// against vectors made by the openssl command line.
#include "WebDAVInterno.h"

#include "StampaTest.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Builds the expected instants in UTC; hours, minutes and seconds default to 0, so date-only cases
// compare against midnight.
QDateTime Utc(int a, int me, int g, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(a, me, g), QTime(h, mi, s), QTimeZone::utc());
}

// Each string is parsed and compared with its expected instant, and an invalid QDateTime means the
// string is refused. Refusals cover impossible dates, unknown month names, out-of-range hours and
// missing time parts.
TEST(WebDAVDate, InternetDateForms) {
  const struct {
    const char *testo;
    QDateTime atteso;
  } casi[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", Utc(1994, 11, 6, 8, 49, 37)},    // RFC 1123
      {"Sunday, 06-Nov-94 08:49:37 GMT", Utc(1994, 11, 6, 8, 49, 37)},   // RFC 850
      {"Sun Nov  6 08:49:37 1994", Utc(1994, 11, 6, 8, 49, 37)},         // asctime
      {"  Tue, 15 Jan 2030 23:59:59 GMT  ", Utc(2030, 1, 15, 23, 59, 59)},
      {"06 Nov 49 08:49:37 GMT", Utc(2049, 11, 6, 8, 49, 37)},           // 00-49: 2000s
      {"06 Nov 50 08:49:37 GMT", Utc(1950, 11, 6, 8, 49, 37)},           // 50-99: 1900s
      {"06 Nov 105 08:49:37 GMT", Utc(2005, 11, 6, 8, 49, 37)},          // three digits: from 1900
      {"Nov 06 1994 08:49:37 GMT", Utc(1994, 11, 6, 8, 49, 37)},         // month first
      {"06 Nov 1994 12:10:00 AM GMT", Utc(1994, 11, 6, 0, 10, 0)},       // 12 AM is 0
      {"06 Nov 1994 01:10:00 PM GMT", Utc(1994, 11, 6, 13, 10, 0)},
      {"06 Nov 1994 12:10:00PM", Utc(1994, 11, 6, 12, 10, 0)},
      {"06 Nov 1994 08.49.37 GMT", Utc(1994, 11, 6, 8, 49, 37)},
      {"06-Nov-1994 08:49:37 +0200", Utc(1994, 11, 6, 8, 49, 37)},      // the zone is not applied
      {"", QDateTime()},
      {"ieri", QDateTime()},
      {"31 Feb 1994 08:49:37 GMT", QDateTime()},
      {"06 Xyz 1994 08:49:37 GMT", QDateTime()},
      {"06 Nov 1994 25:49:37 GMT", QDateTime()},
      {"Sun, 06 Nov", QDateTime()},
  };
  // Streaming the input after EXPECT_EQ labels any failure with the string that caused it.
  for (const auto &c : casi)
    EXPECT_EQ(webdav::ParseInternetDate(QString::fromUtf8(c.testo)), c.atteso) << c.testo;
}

TEST(WebDAVDate, Iso8601FormsAndDurations) {
  const struct {
    const char *testo;
    QDateTime atteso;
  } casi[] = {
      {"2024-03-05T10:20:30Z", Utc(2024, 3, 5, 10, 20, 30)},
      {"20240305T102030", Utc(2024, 3, 5, 10, 20, 30)},
      {"2024-03-05T10:20:30.123+02:00", Utc(2024, 3, 5, 10, 20, 30)}, // fraction and offset ignored
      {"2024-03-05", Utc(2024, 3, 5)},
      {"20240305", Utc(2024, 3, 5)},
      {"2024-03-05T10:20", Utc(2024, 3, 5)}, // a time part shorter than 6: 0
  };
  for (const auto &c : casi)
    EXPECT_EQ(webdav::ParseISO8601(QString::fromUtf8(c.testo)), c.atteso) << c.testo;
  // P1W2DT12H is a duration in days: 1 week (7) plus 2 days plus 12 hours (0.5), which gives 9.5.
  EXPECT_DOUBLE_EQ(webdav::ParseISO8601Giorni("P1W2DT12H"), 9.5);
  EXPECT_DOUBLE_EQ(webdav::ParseISO8601Giorni("-P1D"), -1);
  // 90 minutes over the 1440 minutes in a day gives 0.0625 days.
  EXPECT_DOUBLE_EQ(webdav::ParseISO8601Giorni("PT90M"), 90.0 / 1440);
  // A bare time of 12 hours is half a day, so the result is 0.5.
  EXPECT_DOUBLE_EQ(webdav::ParseISO8601Giorni("12:00:00Z"), 0.5); // 8 or 10 characters would be a date
  // Unlike ParseInternetDate, ParseISO8601 throws ErroreWebDAV on a malformed month, day, hour or
  // digit instead of returning an invalid QDateTime.
  for (const char *cattivo : {"2024-13-05T10:20:30Z", "2024-02-30", "2024-03-05T25:00:00", "2024-0a-05"})
    EXPECT_THROW(webdav::ParseISO8601(QString::fromUtf8(cattivo)), ErroreWebDAV) << cattivo;
}

// The base address always ends with a slash, and a bare host gets https. The share location drops
// the trailing slash and any remote.php/webdav or dav/files/… tail, keeping a prefix such as
// /owncloud.
TEST(WebDAVIndirizzi, BaseAddressAndShareLocation) {
  const struct {
    const char *valore, *base, *ocs;
  } casi[] = {
      {"cloud.example", "https://cloud.example/", "https://cloud.example"},
      {"http://h:8080/owncloud/remote.php/webdav", "http://h:8080/owncloud/remote.php/webdav/", "http://h:8080/owncloud"},
      {"https://h/remote.php/webdav/", "https://h/remote.php/webdav/", "https://h"},
      {"https://h/dav/files/u/", "https://h/dav/files/u/", "https://h"},
  };
  for (const auto &c : casi) {
    TWebDAV w;
    w.SetBaseURL(QString::fromUtf8(c.valore));
    EXPECT_EQ(w.BaseURL(), QString::fromUtf8(c.base)) << c.valore;
    EXPECT_EQ(w.OCSLocation(), QString::fromUtf8(c.ocs)) << c.valore;
  }
  TWebDAV w;
  // An empty value leaves both the base address and the root object empty.
  w.SetBaseURL(QString());
  EXPECT_EQ(w.BaseURL(), "");
  EXPECT_EQ(w.RootObject(), nullptr);
  // Zero threads is raised to 1, and every other value is kept as written, up to the quint16
  // maximum.
  for (const auto &[scritto, letto] : {std::pair{0, 1}, {1, 1}, {2, 2}, {65535, 65535}}) {
    w.SetMaxThreads(static_cast<quint16>(scritto));
    EXPECT_EQ(w.MaxThreads(), letto);
  }
}

TEST(WebDAVIndirizzi, Encoding) {
  // Only letters and digits pass through unchanged; even -, _, . and ~ are escaped. The è is
  // written as its two UTF-8 bytes.
  EXPECT_EQ(webdav::EncodeQueryValue("/My Docs"), "%2FMy%20Docs");
  EXPECT_EQ(webdav::EncodeQueryValue("aZ09-_.~è"), "aZ09%2D%5F%2E%7E%C3%A8");
  // The scheme, host, port, slashes and + stay as they are, while spaces and non-ASCII characters
  // are percent-encoded.
  EXPECT_EQ(webdav::CodificaIndirizzo("http://h:1/a b/è+x.txt"), "http://h:1/a%20b/%C3%A8+x.txt");
  // Decoding accepts lowercase hex digits.
  EXPECT_EQ(webdav::DecodificaIndirizzo("http://h:1/a%20b/%c3%a8.txt"), "http://h:1/a b/è.txt");
  // Without a scheme and host there is no server part, so the result is empty.
  EXPECT_EQ(webdav::ParteServer("https://h:2/x/y"), "https://h:2");
  EXPECT_EQ(webdav::ParteServer("/x/y"), "");
}

// ---------------------------------------------------------------- encryption

QByteArray Cifra(const QString &password, const QByteArray &dati) {
  // The encrypter pulls its plaintext from this buffer, which must already be open for reading.
  QBuffer sorgente;
  sorgente.setData(dati);
  sorgente.open(QIODevice::ReadOnly);
  webdav::Cifratore c(password, sorgente);
  QByteArray uscita;
  char pezzo[7]; // small reads cross every block boundary
  // A zero return from Leggi ends the stream.
  for (size_t n; (n = c.Leggi(pezzo, sizeof pezzo)) > 0;)
    uscita.append(pezzo, static_cast<qsizetype>(n));
  return uscita;
}

// Pushes the ciphertext in chunks of pezzo bytes, with the last chunk holding whatever remains.
// Fine is called only after every chunk has been written.
QByteArray Decifra(const QString &password, const QByteArray &cifrato, int pezzo = 5) {
  QBuffer destinazione;
  destinazione.open(QIODevice::WriteOnly);
  webdav::Decifratore d(password, destinazione);
  for (qsizetype i = 0; i < cifrato.size(); i += pezzo)
    d.Scrivi(cifrato.constData() + i, static_cast<size_t>(std::min<qsizetype>(pezzo, cifrato.size() - i)));
  d.Fine();
  return destinazione.data();
}

// MD5(P) followed by `openssl enc -aes-256-cbc -K SHA256(P) -iv 0`.
QByteArray VettoreOpenssl(const QString &password, const QByteArray &dati) {
  // The key is the hex SHA-256 of the UTF-8 password, which is 64 hex digits or 32 bytes for
  // AES-256. The IV is 32 hex zeros, which is 16 zero bytes.
  QProcess p;
  p.start("openssl", {"enc", "-aes-256-cbc", "-K",
                      QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex()),
                      "-iv", QString(32, '0')});
  // Returns an empty result if the process does not start within 10 seconds.
  if (!p.waitForStarted(10000))
    return {};
  p.write(dati);
  p.closeWriteChannel();
  p.waitForFinished(10000);
  // The 16-byte MD5 check value is prepended, so the result matches the layout Cifra produces.
  return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5) + p.readAllStandardOutput();
}

// Sizes are 16 plus the data padded up to the next multiple of 16 with at least one byte of
// padding. For example, 100003 = 6250·16 + 3, which pads to 100016.
TEST(WebDAVCifratura, MatchesTheOpensslCommandLineBothWays) {
  const struct {
    const char *password;
    QByteArray dati;
    qsizetype dimensione;
  } casi[] = {
      {"segreto", QByteArray(), 32},          // check value and one block of padding
      {"segreto", QByteArray(32, 'x'), 64},   // whole blocks: a whole block of padding
      {"è più", QByteArray("ciao mondo"), 32}, // UTF-8 password
      {"p", QByteArray(100003, 'q'), 16 + 100016},
  };
  for (const auto &c : casi) {
    const QString password = QString::fromUtf8(c.password);
    const QByteArray vettore = VettoreOpenssl(password, c.dati);
    // Exactly 16 bytes means openssl produced no output after the check value, and GTEST_SKIP ends
    // the whole test.
    if (vettore.size() == 16)
      GTEST_SKIP() << "openssl command line not available";
    EXPECT_EQ(vettore.size(), c.dimensione);
    EXPECT_EQ(Cifra(password, c.dati), vettore) << c.password;
    EXPECT_EQ(Decifra(password, vettore), c.dati) << c.password;
    // A chunk larger than any input delivers the whole stream in one Scrivi call, while 5-byte
    // chunks split both the check value and the blocks.
    EXPECT_EQ(Decifra(password, vettore, 1 << 20), c.dati) << c.password;
  }
}

TEST(WebDAVCifratura, RefusalsBeforeAndAfterTheData) {
  // 40 bytes become 16 for the check value plus 48 of ciphertext, 64 in total.
  const QByteArray cifrato = Cifra("chiave", QByteArray(40, 'd'));
  QBuffer destinazione;
  destinazione.open(QIODevice::WriteOnly);
  {
    // The wrong password fails at the check value. The inner scope destroys d before the output is
    // inspected.
    webdav::Decifratore d("altra", destinazione);
    EXPECT_THROW(d.Scrivi(cifrato.constData(), static_cast<size_t>(cifrato.size())), ErroreWebDAV);
  }
  EXPECT_EQ(destinazione.size(), 0); // nothing written with the wrong password
  const auto testo = [](const QByteArray &c) {
    try {
      Decifra("chiave", c);
    } catch (const ErroreWebDAV &e) {
      return QString::fromUtf8(e.what());
    }
    return QString();
  };
  // Ten bytes do not complete the 16-byte check value, and this is reported as a wrong password.
  EXPECT_EQ(testo(cifrato.left(10)), "Wrong password");
  // A 61-byte stream leaves a 45-byte body, which is not a multiple of 16.
  EXPECT_EQ(testo(cifrato.left(cifrato.size() - 3)), "Wrong stream size - must be multiple of 16");
  // A stream made of only the check value decrypts to empty data without an error.
  EXPECT_EQ(testo(cifrato.left(16)), ""); // no body: no data
  QByteArray guasto = cifrato;
  // Changing the final cipher block scrambles the final decrypted block, so its padding no longer
  // checks.
  guasto[guasto.size() - 1] = static_cast<char>(guasto[guasto.size() - 1] ^ 0x55);
  EXPECT_EQ(testo(guasto), "Wrong padding");
}

} // namespace
