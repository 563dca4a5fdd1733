/*
 * Unit tests for text helpers: TestoVuoto, which counts blanks, zeros and the locale's date-mask
 * punctuation as empty, and PrimoNonVuoto built on it; path splitting on backslash, colon or
 * slash; case-insensitive prefix and suffix checks; small character, quoting and hex helpers; and
 * lenient integer parsing in 32 and 64 bits. Locale-dependent cases set the locale through a
 * LocaleDiProva object.
 */
#include "TestoUtils.h"

#include "AmbienteTest.h"
#include "StampaTest.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

namespace {

// One row: input text and whether TestoVuoto should treat it as empty.
struct CasoVuoto {
  const char *testo;
  bool vuoto;
};

} // namespace

TEST(TestoVuoto, SegnapostoDiDataEZeriInLocaleItaliano) {
  LocaleDiProva italiano(QLocale(QLocale::Italian, QLocale::Italy));
  // With the Italian '/' separator, date masks such as "  /  /    " count as empty, as do blanks,
  // zeros and the two symbol characters shown; '_' passes only as in "0_" or "/_/_", not alone or
  // leading as in "_0", and a dot, a letter or a non-zero digit makes text non-empty.
  const CasoVuoto casi[] = {
      {"", true},           {" ", true},      {"0", true},      {"000", true},
      {"  /  /    ", true}, {"/_/_", true},   {"\u00B6", true}, {"\u00FE0 \u00B6", true},
      {"0_", true},         {"_", false},     {"_0", false},    {"0a", false},
      {" x", false},        {"10", false},    {"a", false},     {"0.0", false},
      {"00/00/0000", true}, {"0/0/1", false},
  };
  for (const auto &c : casi)
    EXPECT_EQ(TestoVuoto(QString::fromUtf8(c.testo)), c.vuoto) << c.testo;
}

TEST(TestoVuoto, IlSeparatoreDiDataEQuelloDelLocale) {
  LocaleDiProva tedesco(QLocale(QLocale::German, QLocale::Germany));
  // In the German locale the date separator is '.', so "0.0" and dot masks become empty while the
  // slash mask no longer is.
  EXPECT_TRUE(TestoVuoto(QStringLiteral("  .  .    ")));
  EXPECT_TRUE(TestoVuoto(QStringLiteral("0.0")));
  EXPECT_FALSE(TestoVuoto(QStringLiteral("  /  /    ")));
}

TEST(PrimoNonVuoto, PrimoValoreConContenuto) {
  LocaleDiProva italiano(QLocale(QLocale::Italian, QLocale::Italy));
  // PrimoNonVuoto returns the first value TestoVuoto finds non-empty, else an empty string rather
  // than the blank input: ("0", "  /  /") gives "".
  const struct {
    const char *a, *b, *atteso;
  } casi[] = {
      {"a", "b", "a"}, {"  ", "b", "b"}, {"0", "  /  /", ""}, {"", "", ""}, {"x", "", "x"}, {"", " 0 ", ""},
  };
  for (const auto &c : casi)
    EXPECT_EQ(PrimoNonVuoto(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), QString::fromUtf8(c.atteso))
        << c.a << " | " << c.b;
}

TEST(Percorsi, NomeECartellaSeparatiDaBarraRovesciaDuePuntiOBarra) {
  // The last backslash, colon or slash splits the path; the folder form with true keeps that same
  // separator, so "C:file" gives "C" and "C:", and a\b/c gives a\b and a\b/.
  const struct {
    const char *percorso, *nome, *cartella, *cartellaConSeparatore;
  } casi[] = {
      {"C:\\dati\\in\\file.txt", "file.txt", "C:\\dati\\in", "C:\\dati\\in\\"},
      {"/srv/ftp/a.txt", "a.txt", "/srv/ftp", "/srv/ftp/"},
      {"C:file", "file", "C", "C:"},
      {"file.txt", "file.txt", "", ""},
      {"cartella/", "", "cartella", "cartella/"},
      {"a\\b/c", "c", "a\\b", "a\\b/"},
      {"", "", "", ""},
  };
  for (const auto &c : casi) {
    const QString p = QString::fromUtf8(c.percorso);
    EXPECT_EQ(NomeDaPercorso(p), QString::fromUtf8(c.nome)) << c.percorso;
    EXPECT_EQ(CartellaDaPercorso(p, false), QString::fromUtf8(c.cartella)) << c.percorso;
    EXPECT_EQ(CartellaDaPercorso(p, true), QString::fromUtf8(c.cartellaConSeparatore)) << c.percorso;
  }
}

TEST(IniziaFinisceCon, SenzaRiguardoAlleMaiuscole) {
  // Case is ignored, accented letters included as in "PERCHÉ"; an empty prefix or suffix matches,
  // and one longer than the text does not.
  EXPECT_TRUE(IniziaCon(QStringLiteral("Abc"), QStringLiteral("aB")));
  EXPECT_TRUE(IniziaCon(QStringLiteral("abc"), QString()));
  EXPECT_TRUE(IniziaCon(QString(), QString()));
  EXPECT_FALSE(IniziaCon(QStringLiteral("ab"), QStringLiteral("abc")));
  EXPECT_FALSE(IniziaCon(QStringLiteral("xabc"), QStringLiteral("abc")));
  EXPECT_TRUE(IniziaCon(QStringLiteral("PERCHÉ sì"), QStringLiteral("perché")));
  EXPECT_TRUE(FinisceCon(QStringLiteral("x.FILEINFO"), QStringLiteral(".fileinfo")));
  EXPECT_TRUE(FinisceCon(QStringLiteral("x"), QString()));
  EXPECT_FALSE(FinisceCon(QStringLiteral("a"), QStringLiteral("ba")));
  EXPECT_FALSE(FinisceCon(QStringLiteral("a.fileinfo.txt"), QStringLiteral(".fileinfo")));
}

TEST(TestiPiccoli, CaratteriVirgoletteEsadecimali) {
  // Both split at the first '='; with no '=', or nothing after it, the missing part is empty.
  EXPECT_EQ(PrimaDelCarattere(QStringLiteral("a=b=c"), QLatin1Char('=')), QStringLiteral("a"));
  EXPECT_EQ(DopoIlCarattere(QStringLiteral("a=b=c"), QLatin1Char('=')), QStringLiteral("b=c"));
  EXPECT_EQ(PrimaDelCarattere(QStringLiteral("abc"), QLatin1Char('=')), QString());
  EXPECT_EQ(DopoIlCarattere(QStringLiteral("abc"), QLatin1Char('=')), QString());
  EXPECT_EQ(DopoIlCarattere(QStringLiteral("abc="), QLatin1Char('=')), QString());
  EXPECT_EQ(TogliCaratteri(QStringLiteral("a-b_c-"), QStringLiteral("-_")), QStringLiteral("abc"));
  EXPECT_EQ(SostituisciCaratteri(QStringLiteral("a-b_c"), QStringLiteral("-_"), QLatin1Char('.')),
            QStringLiteral("a.b.c"));
  // Only 0-9, a-f and A-F pass and at least one character is needed, so empty text and a "0x"
  // prefix fail.
  EXPECT_TRUE(SoloEsadecimale(QStringLiteral("09afAF")));
  EXPECT_FALSE(SoloEsadecimale(QString()));
  EXPECT_FALSE(SoloEsadecimale(QStringLiteral("0g")));
  EXPECT_FALSE(SoloEsadecimale(QStringLiteral("0x1F")));
  // Inner quotes are doubled inside the added outer quotes.
  EXPECT_EQ(TraVirgolette(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
  EXPECT_EQ(TraVirgolette(QString()), QStringLiteral("\"\""));
  EXPECT_EQ(SiNo(true), QStringLiteral("S"));
  EXPECT_EQ(SiNo(false), QStringLiteral("N"));
}

TEST(ConvertiIntero, LetturaIndulgente) {
  const struct {
    const char *testo;
    qint64 a32;
    qint64 a64;
  } casi[] = {
      {"", 0, 0},
      {"0", 0, 0},
      {"42", 42, 42},
      {"+42", 42, 42},
      {"-42", -42, -42},
      {" 42", 42, 42},            // a blank first: only the stripped form is read
      {"4 2", 42, 42},            // the whole fails, the stripped form is read
      {"porta:2121", 2121, 2121}, // letters first
      {"12abc", 12, 12},
      {"1.5", 15, 15},
      {"e5", 5, 5},
      {"E12", 12, 12},
      {"abc", 0, 0},
      {"1-2", 0, 0},
      {"--5", 0, 0},
      {"+", 0, 0},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", -2147483647 - 1, -2147483647 - 1},
      {"2147483648", 0, 2147483648},
      {"99999999999", 0, 99999999999},
      {"9223372036854775807", 0, std::numeric_limits<qint64>::max()},
      {"-9223372036854775808", 0, std::numeric_limits<qint64>::min()},
      {"9223372036854775808", 0, 0},
      {"x9223372036854775808", 0, 0},
  };
  // When the whole text does not parse, the digits and signs left after dropping other characters
  // are read: "1.5" gives 15 and "porta:2121" gives 2121, while "1-2" and "--5" stay invalid and
  // give 0. Out-of-range values give 0, not a clamp: 2147483648 for 32 bits, 9223372036854775808
  // for 64.
  for (const auto &c : casi) {
    EXPECT_EQ(ConvertiIntero(QString::fromUtf8(c.testo)), c.a32) << c.testo;
    EXPECT_EQ(ConvertiIntero64(QString::fromUtf8(c.testo)), c.a64) << c.testo;
  }
}
