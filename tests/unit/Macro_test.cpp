/*
 * Exercises macro expansion, the vendor and special folders, and the disk serial format inside a
 * sandbox. The fixture points HOME, the XDG folders and TEMP inside a temporary root, unsets the
 * Windows variables and fakes the program path. It then clears the configuration cache so that
 * every expansion resolves against this set-up. TearDown clears the fake path and cache before the
 * variables go.
 */
#include "Macro.h"
#include "Piattaforma.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "StampaTest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// A sandbox home and a pretend program folder "<radice>/prog/filovane.bin",
// with the XDG folders and the Windows variables pointed inside it.
class MacroTest : public CartellaTemporanea {
protected:
  void SetUp() override {
    CartellaTemporanea::SetUp();
    r_ = dir_.path();
    QDir().mkpath(r_ + QStringLiteral("/prog"));
    ambiente_.emplace_back(std::make_unique<VariabileAmbiente>("HOME", r_.toUtf8()));
    ambiente_.emplace_back(std::make_unique<VariabileAmbiente>("XDG_CONFIG_HOME", (r_ + "/config").toUtf8()));
    ambiente_.emplace_back(std::make_unique<VariabileAmbiente>("XDG_DATA_HOME", (r_ + "/dati").toUtf8()));
    ambiente_.emplace_back(
        std::make_unique<VariabileAmbiente>("XDG_DATA_DIRS", QByteArray("/srv/comune:/usr/share")));
    ambiente_.emplace_back(std::make_unique<VariabileAmbiente>("TEMP", (r_ + "/tmp").toUtf8()));
    // With these Windows variables unset, ProgramData, AppData, LocalAppData and Public resolve
    // from the XDG and HOME values above, as the cases below expect.
    ambiente_.emplace_back(std::make_unique<VariabileAmbiente>("USERPROFILE", std::nullopt));
    ambiente_.emplace_back(std::make_unique<VariabileAmbiente>("ProgramW6432", std::nullopt));
    ambiente_.emplace_back(std::make_unique<VariabileAmbiente>("PROGRAMDATA", std::nullopt));
    ambiente_.emplace_back(std::make_unique<VariabileAmbiente>("APPDATA", std::nullopt));
    ambiente_.emplace_back(std::make_unique<VariabileAmbiente>("LOCALAPPDATA", std::nullopt));
    ambiente_.emplace_back(std::make_unique<VariabileAmbiente>("PUBLIC", std::nullopt));
    Piattaforma::ImpostaPercorsoEseguibile(r_ + QStringLiteral("/prog/filovane.bin"));
    // The path is set before the cache is emptied, so the next lookup reads ZebConfigurazione.ini
    // beside the new program path.
    SvuotaCacheConfigurazione();
  }
  void TearDown() override {
    Piattaforma::ImpostaPercorsoEseguibile(QString());
    SvuotaCacheConfigurazione();
    // The variables are restored last, after the path and cache no longer refer to the sandbox.
    ambiente_.clear();
  }

  QString r_;
  std::vector<std::unique_ptr<VariabileAmbiente>> ambiente_;
};

} // namespace

TEST_F(MacroTest, MacroDiPercorso) {
  // SERVERDIR and LOCALDIR come only from section [quorvela_connect]; the same key in [altra] is
  // ignored.
  ASSERT_TRUE(ScriviFile(r_ + "/prog/ZebConfigurazione.ini",
                         "[altra]\r\nZEBLauncher_ServerDir=/sbagliata\r\n"
                         "[quorvela_connect]\r\nZEBLauncher_ServerDir=" +
                             (r_ + "/dati/Server").toUtf8() +
                             "\r\nZEBLauncher_LocalDir=" + (r_ + "/locale").toUtf8() + "\r\n"));
  // The variable holds a macro name, so a case below shows that environment variables are expanded
  // before the macros.
  VariabileAmbiente indiretta("FILOVANE_PROVA_MACRO", QByteArray("%EXENAME%"));
  const QString prog = r_ + QStringLiteral("/prog/");
  // EXEPATH ends with "/" and swallows one following separator ("%EXEPATH%\\x" gives prog + "x").
  // ProgramData and LocalAppData are replaced only at their first occurrence, while APPDATA is
  // replaced everywhere. SERVERDIR-UP is the parent of SERVERDIR, so "<r>/dati/Server" becomes
  // "<r>/dati/". Backslashes become "/" once a "%" is present, even for an unknown macro, but text
  // with no "%" stays as written.
  const struct {
    const char *caso;
    QString testo;
    QString atteso;
  } casi[] = {
      {"temp", QStringLiteral("%temp%\\Quorvela\\Filovane\\parametri.txt"),
       r_ + "/tmp/Quorvela/Filovane/parametri.txt"},
      {"exepath minuscolo con barra", QStringLiteral("%exepath%\\x"), prog + "x"},
      {"exepath senza barra", QStringLiteral("%EXEPATH%x"), prog + "x"},
      {"exepath con barra avanti", QStringLiteral("%EXEPATH%/x"), prog + "x"},
      {"exedir", QStringLiteral("%ExeDir%\\x|%EXEDIR%y"), prog + "x|" + prog + "y"},
      {"exename", QStringLiteral("%EXENAME%|%exename-noext%"), QStringLiteral("filovane.bin|filovane")},
      {"programdata solo la prima", QStringLiteral("%ProgramData%|%PROGRAMDATA%"),
       QStringLiteral("/srv/comune|%PROGRAMDATA%")},
      {"public", QStringLiteral("%Public%x"), r_ + "/Public/x"},
      {"localappdata solo la prima", QStringLiteral("%LocalAppData%|%LocalAppData%"),
       r_ + "/dati|%LocalAppData%"},
      {"appdata tutte", QStringLiteral("%APPDATA%|%appdata%"), r_ + "/dati|" + r_ + "/dati"},
      {"documenti e desktop", QStringLiteral("%DOCUMENTS%\\a;%Desktop%"),
       r_ + "/Documents/a;" + r_ + "/Desktop"},
      {"downloads", QStringLiteral("%DOWNLOADS%\\f.txt"), r_ + "/Downloads/f.txt"},
      {"system", QStringLiteral("%SYSTEM%"), QStringLiteral("/usr/bin")},
      {"serverdir", QStringLiteral("%SERVERDIR%file.txt"), r_ + "/dati/Server/file.txt"},
      {"serverdir-up", QStringLiteral("%SERVERDIR-UP%Archivio"), r_ + "/dati/Archivio"},
      {"localdir", QStringLiteral("%LOCALDIR%"), r_ + "/locale/"},
      {"senza percento resta", QStringLiteral("c:\\manca\\cartella"), QStringLiteral("c:\\manca\\cartella")},
      {"macro sconosciuta resta", QStringLiteral("%NOTHING%\\a"), QStringLiteral("%NOTHING%/a")},
      {"variabile prima delle macro", QStringLiteral("%filovane_prova_macro%"),
       QStringLiteral("filovane.bin")},
      {"spazi finali tolti", QStringLiteral("%TEMP%  \t"), r_ + "/tmp"},
  };
  for (const auto &c : casi)
    EXPECT_EQ(EspandiMacro(c.testo), c.atteso) << c.caso;
}

TEST_F(MacroTest, IdentitaNelleMacro) {
  // The serial must be two groups of four uppercase hex digits, and must match SerialeDisco
  // exactly.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{4}-[0-9A-F]{4}$"))
                  .match(EspandiMacro(QStringLiteral("%HDSERIALNUMBER%")))
                  .hasMatch());
  EXPECT_EQ(EspandiMacro(QStringLiteral("%HDSERIALNUMBER%")), SerialeDisco());
  EXPECT_EQ(EspandiMacro(QStringLiteral("[%UserDomain%]")),
            QLatin1Char('[') + DominioDNS() + QLatin1Char(']'));
  EXPECT_EQ(EspandiMacro(QStringLiteral("%IPADDRESS%")), GetIPAddress());
  EXPECT_EQ(DiscoDiSistema(), QStringLiteral("/"));
  EXPECT_EQ(CartellaProgramma(), r_ + QStringLiteral("/prog/"));
}

// The high 16 bits come first, then the low 16 bits, each as four zero-padded uppercase hex
// digits; for example 0xabc gives "0000" and "0ABC".
TEST(SerialeDisco, DueGruppiEsadecimali) {
  const struct {
    quint32 seriale;
    QString atteso;
  } casi[] = {
      {0x1A2B3C4DU, QStringLiteral("1A2B-3C4D")},
      {0U, QStringLiteral("0000-0000")},
      {0xabcU, QStringLiteral("0000-0ABC")},
      {0xFFFF0001U, QStringLiteral("FFFF-0001")},
  };
  for (const auto &c : casi)
    EXPECT_EQ(FormattaSerialeDisco(c.seriale), c.atteso);
}

// The base is XDG_DATA_HOME plus "/Quorvela". An executable under /opt or under ProgramW6432 adds
// its folder path below that root, so "/opt/Quorvela/Filovane/filovane" gives "Quorvela/Filovane".
// Any other executable adds its whole folder path.
TEST_F(MacroTest, CartellaProduttore) {
  const QString base = r_ + QStringLiteral("/dati/Quorvela");
  const struct {
    const char *caso;
    QString eseguibile;
    QByteArray programmi64; // empty: unset
    QString attesa;
  } casi[] = {
      {"sotto i programmi",
       QStringLiteral("/opt/Quorvela/Filovane/filovane"),
       {},
       base + "/Quorvela/Filovane"},
      {"altrove", r_ + "/prog/filovane.bin", {}, base + r_ + "/prog"},
      {"sotto ProgramW6432", QStringLiteral("/usr/local/prog64/Quorvela/App/app"), "/usr/local/prog64",
       base + "/Quorvela/App"},
  };
  for (const auto &c : casi) {
    Piattaforma::ImpostaPercorsoEseguibile(c.eseguibile);
    VariabileAmbiente programmi64(
        "ProgramW6432", c.programmi64.isEmpty() ? std::nullopt : std::optional<QByteArray>(c.programmi64));
    // With both flags false, the base is made but the leaf is not. With both true, the leaf is
    // created and the result ends in "/".
    EXPECT_EQ(CartellaProduttore(CSIDL_APPDATA, false, false), c.attesa) << c.caso;
    EXPECT_TRUE(QFileInfo(base).isDir()) << c.caso;
    EXPECT_FALSE(QFileInfo(c.attesa).exists()) << c.caso;
    EXPECT_EQ(CartellaProduttore(CSIDL_APPDATA, true, true), c.attesa + "/") << c.caso;
    EXPECT_TRUE(QFileInfo(c.attesa).isDir()) << c.caso;
  }
  // An unknown folder id gives an empty string.
  EXPECT_EQ(CartellaProduttore(0x7777, true, true), QString());
}

TEST_F(MacroTest, CartellaProduttoreNonCreabile) {
  // A file where the base folder should be: nothing can be created under it.
  ASSERT_TRUE(ScriviFile(r_ + "/dati/Quorvela", "file"));
  QStringList traccia;
  Piattaforma::ImpostaDestinazioneTraccia([&traccia](const QString &riga) { traccia << riga; });
  EXPECT_EQ(CartellaProduttore(CSIDL_APPDATA, true, true), QString());
  // An empty function removes the collector before it goes out of scope.
  Piattaforma::ImpostaDestinazioneTraccia({});
  EXPECT_EQ(traccia, QStringList{QStringLiteral("Impossibile creare dir: \"") + r_ + "/dati/Quorvela\""});
}

// A 5000-character value is kept whole, and the macro after it is still expanded.
TEST_F(MacroTest, EspansioneLungaNonTagliata) {
  const QByteArray lungo(5000, 'x');
  VariabileAmbiente variabile("FILOVANE_PROVA_LUNGA", lungo);
  EXPECT_EQ(EspandiMacro(QStringLiteral("%FILOVANE_PROVA_LUNGA%|%EXENAME%")),
            QString::fromLatin1(lungo) + QStringLiteral("|filovane.bin"));
}

TEST_F(MacroTest, CartellaSpeciale) {
  // CSIDL_PERSONAL maps to HOME plus "/Documents". The second argument adds a trailing "/", and an
  // unknown id gives an empty string.
  EXPECT_EQ(CartellaSpeciale(CSIDL_PERSONAL, false), r_ + "/Documents");
  EXPECT_EQ(CartellaSpeciale(CSIDL_PERSONAL, true), r_ + "/Documents/");
  EXPECT_EQ(CartellaSpeciale(0x7777, true), QString());
}
