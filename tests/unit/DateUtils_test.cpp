/*
 * Checks the date helpers against fixed local times. DataValida rejects the null value and two
 * marker instants. DataOraSQL gives NULL or a quoted timestamp. DataOraISO and ScostamentoUTC
 * follow the zone offset of the value's own date. DataOraDaXml turns XML date-times into local
 * time or reports the rejected text. FusoDiProva switches the process time zone for its scope, so
 * each expectation that depends on the zone is checked while one is active. The last test feeds
 * DataOraISO output back into DataOraDaXml to prove that the instant survives the round trip.
 */
#include "DateUtils.h"

#include "AmbienteTest.h"
#include "StampaTest.h"

#include <QByteArray>
#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Builds a value with no explicit spec, so its meaning follows whatever process time zone is
// active when it is used. Milliseconds default to zero.
QDateTime locale(int a, int m, int g, int h, int min, int s, int ms = 0) {
  return QDateTime(QDate(a, m, g), QTime(h, min, s, ms));
}

} // namespace

// Only the exact marker instants are rejected, not a range: one second past either marker already
// counts as a date.
TEST(DataValida, ZeroEMarcatoreNonSonoDate) {
  EXPECT_FALSE(DataValida(QDateTime()));
  EXPECT_FALSE(DataValida(locale(1899, 12, 30, 0, 0, 0)));
  EXPECT_FALSE(DataValida(locale(1900, 1, 1, 18, 0, 0)));
  EXPECT_TRUE(DataValida(locale(1900, 1, 1, 18, 0, 1)));
  EXPECT_TRUE(DataValida(locale(1899, 12, 30, 0, 0, 1)));
  EXPECT_TRUE(DataValida(QDateTime::currentDateTime()));
}

// Without a date the result is the bare word NULL whether or not quoting is asked for. Otherwise
// the first flag only adds single quotes. Milliseconds are dropped: 09:30:15.999 prints as
// 09:30:15.
TEST(DataOraSQL, NullOppureDataTraApici) {
  EXPECT_EQ(DataOraSQL(false, QDateTime()), QStringLiteral("NULL"));
  EXPECT_EQ(DataOraSQL(true, QDateTime()), QStringLiteral("NULL"));
  EXPECT_EQ(DataOraSQL(true, locale(1900, 1, 1, 18, 0, 0)), QStringLiteral("NULL"));
  EXPECT_EQ(DataOraSQL(false, locale(2026, 12, 10, 9, 30, 15, 999)), QStringLiteral("2026-12-10 09:30:15"));
  EXPECT_EQ(DataOraSQL(true, locale(2026, 12, 10, 9, 30, 15)), QStringLiteral("'2026-12-10 09:30:15'"));
}

// The suffix is the offset in force on that date, so one zone gives +01:00 in winter and +02:00 in
// summer. ScostamentoUTC is in minutes with the opposite sign: +05:30 is -330 and -05:00 is 300.
// UTC prints Z in both forms.
TEST(DataOraISO, SuffissoDelFusoSecondoLaDataStessa) {
  const struct {
    const char *zona;
    QDateTime x;
    const char *esteso;
    const char *compatto;
    int scostamento;
  } casi[] = {
      {"Europe/Rome", locale(2026, 12, 10, 9, 30, 15, 250), "2026-12-10T09:30:15.250+01:00",
       "20261210T093015250+0100", -60},
      {"Europe/Rome", locale(2026, 7, 10, 9, 30, 15, 250), "2026-07-10T09:30:15.250+02:00",
       "20260710T093015250+0200", -120},
      {"UTC", locale(2026, 7, 10, 9, 30, 15, 5), "2026-07-10T09:30:15.005Z", "20260710T093015005Z", 0},
      {"Asia/Kolkata", locale(2026, 1, 2, 23, 59, 59, 0), "2026-01-02T23:59:59.000+05:30",
       "20260102T235959000+0530", -330},
      {"Asia/Tokyo", locale(2026, 7, 10, 0, 0, 0, 0), "2026-07-10T00:00:00.000+09:00",
       "20260710T000000000+0900", -540},
      {"America/New_York", locale(2026, 1, 15, 8, 0, 0, 0), "2026-01-15T08:00:00.000-05:00",
       "20260115T080000000-0500", 300},
      {"America/New_York", locale(2026, 6, 15, 8, 0, 0, 0), "2026-06-15T08:00:00.000-04:00",
       "20260615T080000000-0400", 240},
  };
  for (const auto &c : casi) {
    FusoDiProva fuso(c.zona);
    // The value is built inside the zone, so it stands for that local time.
    const QDateTime x(c.x.date(), c.x.time());
    // The first flag picks the extended form. The compact form drops the date and time separators
    // and the colon in the offset.
    EXPECT_EQ(DataOraISO(true, true, x), QString::fromUtf8(c.esteso)) << c.zona;
    EXPECT_EQ(DataOraISO(false, true, x), QString::fromUtf8(c.compatto)) << c.zona;
    EXPECT_EQ(ScostamentoUTC(x), c.scostamento) << c.zona;
  }
}

// With the second flag false the offset is left out and Z is appended anyway. The digits are still
// the local wall time, not the UTC time.
TEST(DataOraISO, SenzaFusoFinisceConZ) {
  FusoDiProva fuso("Europe/Rome");
  EXPECT_EQ(DataOraISO(true, false, locale(2026, 12, 10, 9, 30, 15, 250)),
            QStringLiteral("2026-12-10T09:30:15.250Z"));
  EXPECT_EQ(DataOraISO(false, false, locale(2026, 12, 10, 9, 30, 15, 250)),
            QStringLiteral("20261210T093015250Z"));
}

// Without an argument the offset is that of the current moment. The expectations use zones with
// one offset all year, so they hold on any day.
TEST(SuffissoFusoOrario, OraCorrenteDelFuso) {
  {
    FusoDiProva fuso("UTC");
    EXPECT_EQ(ScostamentoUTC(), 0);
    EXPECT_EQ(SuffissoFusoOrario(true), QStringLiteral("Z"));
    EXPECT_EQ(SuffissoFusoOrario(false), QStringLiteral("Z"));
  }
  {
    FusoDiProva fuso("Asia/Kolkata"); // no daylight saving: the same all year
    EXPECT_EQ(ScostamentoUTC(), -330);
    EXPECT_EQ(SuffissoFusoOrario(true), QStringLiteral("+05:30"));
    EXPECT_EQ(SuffissoFusoOrario(false), QStringLiteral("+0530"));
  }
  {
    FusoDiProva fuso("America/Caracas");
    EXPECT_EQ(SuffissoFusoOrario(true), QStringLiteral("-04:00"));
  }
}

// Z and explicit offsets are converted to Rome wall time, while text without an offset is taken as
// local. Fractions are cut to milliseconds (.123456 gives 123, .5 gives 500), surrounding
// whitespace is ignored, 24:00:00 rolls into the next day and years above 9999 are accepted.
// Example: 08:07:09+05:30 is 02:37:09 UTC, which is 03:37:09 at +01:00.
TEST(DataOraDaXml, FormeValideConvertiteInOraLocale) {
  FusoDiProva fuso("Europe/Rome");
  const struct {
    const char *testo;
    QDateTime atteso; // local, Europe/Rome
  } casi[] = {
      {"2024-03-05T14:07:09.123+01:00", locale(2024, 3, 5, 14, 7, 9, 123)},
      {"2024-03-05T13:07:09Z", locale(2024, 3, 5, 14, 7, 9)},
      {"2024-07-05T12:00:00Z", locale(2024, 7, 5, 14, 0, 0)},
      {"2024-03-05T14:07:09", locale(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05T14:07:09.5", locale(2024, 3, 5, 14, 7, 9, 500)},
      {"2024-03-05T14:07:09.123456-05:00", locale(2024, 3, 5, 20, 7, 9, 123)},
      {"2024-03-05T08:07:09+05:30", locale(2024, 3, 5, 3, 37, 9)},
      {"  2024-03-05T13:07:09Z\n", locale(2024, 3, 5, 14, 7, 9)},
      {"2024-12-31T24:00:00Z", locale(2025, 1, 1, 1, 0, 0)},
      {"2024-02-29T23:30:00-00:30", locale(2024, 3, 1, 1, 0, 0)},
      {"12024-01-01T00:00:00Z", locale(12024, 1, 1, 1, 0, 0)},
  };
  for (const auto &c : casi) {
    // Preset to a non-empty text so the test proves that a successful read clears the error.
    QString errore = QStringLiteral("non cancellato");
    const QDateTime letto = DataOraDaXml(QString::fromUtf8(c.testo), &errore);
    ASSERT_TRUE(letto.isValid()) << c.testo;
    EXPECT_EQ(letto.timeSpec(), Qt::LocalTime) << c.testo;
    EXPECT_EQ(letto.date(), c.atteso.date()) << c.testo;
    EXPECT_EQ(letto.time(), c.atteso.time()) << c.testo;
    EXPECT_TRUE(errore.isEmpty()) << c.testo;
  }
}

// Each rejected text, the empty one included, must yield an invalid value and an error that quotes
// the input. The cases cover a missing time or missing seconds, a space instead of T, out-of-range
// fields, an offset without colon, a +15:00 offset, 60 offset minutes, junk after Z, 24:00:01,
// year 0000, a padded five-digit year and unpadded fields.
TEST(DataOraDaXml, TestiNonValidiDannoErrore) {
  const char *casi[] = {
      "",
      "abc",
      "2024-03-05",
      "2024-03-05 14:07:09",
      "2024-02-30T10:00:00",
      "2024-13-01T10:00:00",
      "2024-03-05T25:00:00",
      "2024-03-05T14:60:00",
      "2024-03-05T14:07:60",
      "2024-03-05T14:07",
      "2024-03-05T14:07:09.",
      "2024-03-05T14:07:09+0100",
      "2024-03-05T14:07:09+15:00",
      "2024-03-05T14:07:09+01:60",
      "2024-03-05T14:07:09Zx",
      "2024-03-05T24:00:01",
      "24-03-05T14:07:09",
      "0000-01-01T00:00:00",
      "02024-01-01T00:00:00",
      "2024-3-5T14:07:09",
  };
  for (const char *testo : casi) {
    QString errore;
    EXPECT_FALSE(DataOraDaXml(QString::fromUtf8(testo), &errore).isValid()) << testo;
    EXPECT_TRUE(errore.contains(QString::fromUtf8(testo))) << testo;
  }
}

// Each zone is tried with a winter and a summer value. Comparing milliseconds since the epoch
// proves that the offset and the millisecond digits written by DataOraISO are read back exactly.
TEST(DataOraDaXml, RiletturaDiDataOraISO) {
  for (const char *zona : {"Europe/Rome", "Asia/Kolkata", "America/New_York", "UTC"}) {
    FusoDiProva fuso(zona);
    for (const QDateTime &x : {locale(2026, 1, 10, 9, 30, 15, 250), locale(2026, 7, 10, 23, 59, 59, 999)}) {
      const QDateTime letto = DataOraDaXml(DataOraISO(true, true, x));
      EXPECT_EQ(letto.toMSecsSinceEpoch(), x.toMSecsSinceEpoch()) << zona << " " << qPrintable(x.toString());
    }
  }
}
