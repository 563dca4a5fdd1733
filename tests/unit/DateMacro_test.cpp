/*
 * Checks the date and time macros of EspandiMacro against a fixed Italian locale and a clock
 * injected through Piattaforma::ImpostaOrologio, so every expected text is exact. The tests cover
 * each macro, case-insensitive matching with repeated occurrences, and a single clock reading per
 * expansion.
 */
#include "Macro.h"
#include "Piattaforma.h"

#include "StampaTest.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Italian locale and a clock stopped at Thursday 10 December 2026, 14:03:22.045.
class DateMacroTest : public ::testing::Test {
protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // The 45 ms here is why both %zz% and %zzz% expect 045.
    Piattaforma::ImpostaOrologio([] { return QDateTime(QDate(2026, 12, 10), QTime(14, 3, 22, 45)); });
  }
  void TearDown() override {
    Piattaforma::ImpostaOrologio({});
    // Restores the real clock and the system locale so later tests see neither override.
    QLocale::setDefault(QLocale::system());
  }
};

} // namespace

TEST_F(DateMacroTest, OgniMacroDellaTabella) {
  const struct {
    const char *macro;
    const char *atteso;
  } casi[] = {
      {"%YEAR%", "2026"},
      {"%MONTH%", "12"},
      {"%DAY%", "10"},
      {"%DATE-ISO%", "2026-12-10"},
      {"%HOURS%", "14"},
      {"%MINUTES%", "03"},
      {"%SECONDS%", "22"},
      {"%dd%", "10"},
      {"%ddd%", "gio"},
      {"%dddd%", "giovedì"},
      {"%mm%", "12"},
      {"%mmm%", "dic"},
      {"%mmmm%", "dicembre"},
      {"%yy%", "26"},
      {"%yyyy%", "2026"},
      {"%hh%", "14"},
      {"%nn%", "03"},
      {"%ss%", "22"},
      {"%zz%", "045"},
      {"%zzz%", "045"},
      {"%yyyymmdd%", "20261210"},
      {"%DATE%", "10/12/2026"},
      {"%TIME%", "14:03:22"},
  };
  for (const auto &c : casi) {
    const QString macro = QString::fromUtf8(c.macro);
    // The backslashes around each macro come out as '/', so every expectation is written as a/…/b.
    EXPECT_EQ(EspandiMacro(QStringLiteral("a\\") + macro + QStringLiteral("\\b")),
              QStringLiteral("a/") + QString::fromUtf8(c.atteso) + QStringLiteral("/b"))
        << c.macro;
  }
}

TEST_F(DateMacroTest, SenzaRiguardoAlleMaiuscoleETutteLeOccorrenze) {
  // %Mm% and %dD% show that case does not matter, and both %YYYY% and %yyyy% expand, giving 2026
  // twice.
  EXPECT_EQ(EspandiMacro(QStringLiteral("log_%YYYY%%Mm%%dD%_%yyyy%.txt")),
            QStringLiteral("log_20261210_2026.txt"));
  EXPECT_EQ(EspandiMacro(QStringLiteral("%date-iso%%NN%")), QStringLiteral("2026-12-1003"));
}

TEST_F(DateMacroTest, UnaSolaLetturaDellOrologio) {
  // A clock that moves on at every reading: all macros of one text still agree.
  int letture = 0;
  Piattaforma::ImpostaOrologio([&letture] {
    ++letture;
    // Starting at 23:59:59.999, the first reading adds 1 ms and lands on 2027-01-01 00:00:00.000.
    // A second reading would show .001 in %zzz% and push the count past one.
    return QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)).addMSecs(letture);
  });
  EXPECT_EQ(EspandiMacro(QStringLiteral("%YEAR%-%MONTH%-%DAY% %hh%:%nn%:%ss%.%zzz%")),
            QStringLiteral("2027-01-01 00:00:00.000"));
  EXPECT_EQ(letture, 1);
}
