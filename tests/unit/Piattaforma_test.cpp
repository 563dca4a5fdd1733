/*
 * Tests the platform layer that provides Windows-style services. It covers expansion of %NAME%
 * environment variables, fallbacks for Windows variable names, mapping of CSIDL folder ids onto
 * XDG and home folders, the online check, the host identity, locale time and date formats, and a
 * replaceable clock. Environment values are set for each test through VariabileAmbiente objects.
 * The locale tests put back the previous default locale themselves, because the default is shared
 * by the whole process.
 */
#include "Piattaforma.h"

#include "AmbienteTest.h"
#include "StampaTest.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

// Variable names match without regard to case. A set but empty variable expands to nothing, while
// an unset one is left as written. The closing % of an unknown name can open the next name. %%, an
// unclosed %, and program macros stay as they are. The shell's _ variable is not expanded, even
// where %dd%_%mm% makes %_% look like a reference.
TEST(EspandiVariabiliAmbiente, NomiSenzaRiguardoAlleMaiuscole) {
  VariabileAmbiente a("FILOVANE_PROVA_A", QByteArray("alfa"));
  VariabileAmbiente b("FILOVANE_PROVA_B", QByteArray("beta"));
  VariabileAmbiente vuota("FILOVANE_PROVA_VUOTA", QByteArray(""));
  VariabileAmbiente assente("FILOVANE_PROVA_ASSENTE", std::nullopt);
  const struct {
    const char *caso;
    QString testo;
    QString atteso;
  } casi[] = {
      {"senza percento", QStringLiteral("c:\\x\\y"), QStringLiteral("c:\\x\\y")},
      {"nome esatto", QStringLiteral("%FILOVANE_PROVA_A%\\x"), QStringLiteral("alfa\\x")},
      {"nome minuscolo", QStringLiteral("%filovane_prova_a%"), QStringLiteral("alfa")},
      {"due di fila", QStringLiteral("%Filovane_Prova_A%%FILOVANE_PROVA_B%"), QStringLiteral("alfabeta")},
      {"variabile vuota", QStringLiteral("[%FILOVANE_PROVA_VUOTA%]"), QStringLiteral("[]")},
      {"assente resta", QStringLiteral("%FILOVANE_PROVA_ASSENTE%"),
       QStringLiteral("%FILOVANE_PROVA_ASSENTE%")},
      // The closing "%" of an unknown name may open the next one.
      {"assente poi nota", QStringLiteral("%FILOVANE_PROVA_ASSENTE%FILOVANE_PROVA_A%"),
       QStringLiteral("%FILOVANE_PROVA_ASSENTEalfa")},
      {"doppio percento", QStringLiteral("100%%"), QStringLiteral("100%%")},
      {"percento non chiuso", QStringLiteral("x %FILOVANE_PROVA_A"), QStringLiteral("x %FILOVANE_PROVA_A")},
      {"macro del programma resta", QStringLiteral("%EXEPATH%a"), QStringLiteral("%EXEPATH%a")},
      {"la variabile _ della shell resta", QStringLiteral("%dd%_%mm%"), QStringLiteral("%dd%_%mm%")},
  };
  for (const auto &c : casi)
    EXPECT_EQ(Piattaforma::EspandiVariabiliAmbiente(c.testo), c.atteso) << c.caso;
}

// With TEMP, TMP, USERPROFILE and COMPUTERNAME unset, the Windows names fall back to the temp
// folder, HOME and the host name. The names match in any letter case.
TEST(EspandiVariabiliAmbiente, RipieghiDelleVariabiliDiWindows) {
  VariabileAmbiente temp("TEMP", std::nullopt);
  VariabileAmbiente tmp("TMP", std::nullopt);
  VariabileAmbiente profilo("USERPROFILE", std::nullopt);
  VariabileAmbiente home("HOME", QByteArray("/home/prova"));
  VariabileAmbiente computer("COMPUTERNAME", std::nullopt);
  EXPECT_EQ(Piattaforma::EspandiVariabiliAmbiente(QStringLiteral("%temp%")), QDir::tempPath());
  EXPECT_EQ(Piattaforma::EspandiVariabiliAmbiente(QStringLiteral("%TMP%")), QDir::tempPath());
  EXPECT_EQ(Piattaforma::EspandiVariabiliAmbiente(QStringLiteral("%UserProfile%/x")),
            QStringLiteral("/home/prova/x"));
  EXPECT_EQ(Piattaforma::EspandiVariabiliAmbiente(QStringLiteral("%COMPUTERNAME%")), Piattaforma::NomeHost());
  {
    // A variable that is set wins over the fallback.
    VariabileAmbiente impostata("TEMP", QByteArray("/var/prova"));
    EXPECT_EQ(Piattaforma::EspandiVariabiliAmbiente(QStringLiteral("%TEMP%")), QStringLiteral("/var/prova"));
  }
}

// Both app-data ids map to XDG_DATA_HOME. The common one takes the first entry of XDG_DATA_DIRS.
// User folders are English-named subfolders of HOME. Program files and system binaries use fixed
// paths. An unknown id gives an empty string.
TEST(CartellaDiSistema, CartelleXdg) {
  QTemporaryDir radice;
  ASSERT_TRUE(radice.isValid());
  VariabileAmbiente dati("XDG_DATA_HOME", (radice.path() + QStringLiteral("/dati")).toUtf8());
  VariabileAmbiente sistema("XDG_DATA_DIRS", QByteArray("/srv/condivisi:/usr/share"));
  VariabileAmbiente home("HOME", radice.path().toUtf8());
  VariabileAmbiente config("XDG_CONFIG_HOME", (radice.path() + QStringLiteral("/config")).toUtf8());
  const struct {
    int id;
    QString attesa;
  } casi[] = {
      {CSIDL_APPDATA, radice.path() + QStringLiteral("/dati")},
      {CSIDL_LOCAL_APPDATA, radice.path() + QStringLiteral("/dati")},
      {CSIDL_COMMON_APPDATA, QStringLiteral("/srv/condivisi")},
      {CSIDL_PERSONAL, radice.path() + QStringLiteral("/Documents")},
      {CSIDL_DESKTOPDIRECTORY, radice.path() + QStringLiteral("/Desktop")},
      {CSIDL_FILOVANE_DOWNLOADS, radice.path() + QStringLiteral("/Downloads")},
      {CSIDL_COMMON_DOCUMENTS, radice.path() + QStringLiteral("/Public/Documents")},
      {CSIDL_PROFILE, radice.path()},
      {CSIDL_PROGRAM_FILES, QStringLiteral("/opt")},
      {CSIDL_SYSTEM, QStringLiteral("/usr/bin")},
      {0x7777, QString()},
  };
  for (const auto &c : casi)
    EXPECT_EQ(Piattaforma::CartellaDiSistema(c.id), c.attesa) << "id " << c.id;
}

// FILOVANE_ONLINE alone decides the answer, so the test does not depend on the network: 0 means
// offline and 1 means online.
TEST(InternetConnesso, LImpostazioneDiProvaDecide) {
  {
    VariabileAmbiente online("FILOVANE_ONLINE", QByteArray("0"));
    EXPECT_FALSE(Piattaforma::InternetConnesso());
  }
  {
    VariabileAmbiente online("FILOVANE_ONLINE", QByteArray("1"));
    EXPECT_TRUE(Piattaforma::InternetConnesso());
  }
}

// The host name must be the short form without a domain. The local IPv4 address may be empty, but
// when one is given it must not be a 127.x loopback address.
TEST(Identita, NomeHostSenzaDominio) {
  const QString nome = Piattaforma::NomeHost();
  EXPECT_FALSE(nome.isEmpty());
  EXPECT_FALSE(nome.contains(QLatin1Char('.')));
  const QString ip = Piattaforma::IndirizzoIPv4Locale();
  if (!ip.isEmpty()) {
    EXPECT_FALSE(ip.startsWith(QLatin1String("127."))) << ip.toStdString();
  }
}

// The long time format keeps the locale's own order and AM/PM marker but carries no time-zone
// part. The previous default locale is saved first and restored at the end.
TEST(Orologio, OraLungaSenzaFusoOrario) {
  const QLocale vecchio;
  const struct {
    QLocale locale;
    QString atteso;
  } casi[] = {
      {QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("HH:mm:ss")},
      {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("h:mm:ss AP")},
  };
  for (const auto &c : casi) {
    QLocale::setDefault(c.locale);
    EXPECT_EQ(Piattaforma::FormatoOraLungo(), c.atteso) << c.locale.name().toStdString();
  }
  QLocale::setDefault(vecchio);
}

// The short date format has its year widened to four digits in each locale, while the order and
// separator stay the locale's own: Italian uses slashes, German uses dots, US puts the month
// first.
TEST(Orologio, DataBreveConAnnoAQuattroCifre) {
  const QLocale vecchio;
  const struct {
    QLocale locale;
    QString atteso;
  } casi[] = {
      {QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("dd/MM/yyyy")},
      {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("M/d/yyyy")},
      {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("dd.MM.yyyy")},
  };
  for (const auto &c : casi) {
    QLocale::setDefault(c.locale);
    EXPECT_EQ(Piattaforma::FormatoDataBreve(), c.atteso) << c.locale.name().toStdString();
  }
  QLocale::setDefault(vecchio);
}

// ImpostaOrologio replaces the clock behind Adesso. An empty function brings back the real clock,
// which then no longer returns the fixed instant.
TEST(Orologio, OrologioDiProva) {
  const QDateTime fisso(QDate(2026, 12, 10), QTime(14, 3, 22));
  Piattaforma::ImpostaOrologio([fisso] { return fisso; });
  EXPECT_EQ(Piattaforma::Adesso(), fisso);
  Piattaforma::ImpostaOrologio({});
  EXPECT_NE(Piattaforma::Adesso(), fisso);
}
