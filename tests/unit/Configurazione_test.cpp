/*
 * Exercises LeggiConfigurazione, GetServerDir and GetLocalDir, which read a key from the
 * quorvela_connect section of ZebConfigurazione.ini in a folder, return it as a path ending in
 * '/', and can return its parent instead. Beyond plain keys, the tests cover conditional IF lines,
 * a redirect file naming other folders, a fallback to set lines in Zeb_Launcher.bat, environment
 * and self-referencing macros, three file encodings, and a result cache that
 * SvuotaCacheConfigurazione empties. Where it matters, each test checks both the returned value
 * and the trace lines captured through Piattaforma's trace destination.
 */
#include "Macro.h"
#include "Piattaforma.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "StampaTest.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A sandbox with the folder argument "<radice>/conf", the trace captured and the
// cache emptied before and after every test.
class ConfigurazioneTest : public CartellaTemporanea {
protected:
  void SetUp() override {
    CartellaTemporanea::SetUp();
    r_ = dir_.path();
    conf_ = r_ + QStringLiteral("/conf");
    QDir().mkpath(conf_);
    // Every trace line lands in traccia_, so tests can assert on what the reader reported as well
    // as on what it returned.
    Piattaforma::ImpostaDestinazioneTraccia([this](const QString &riga) { traccia_ << riga; });
    // The cache lives across tests, so emptying it here keeps a value read by an earlier test from
    // answering this one.
    SvuotaCacheConfigurazione();
  }
  void TearDown() override {
    // Resets the injected trace sink and executable path so they do not outlive this fixture's
    // sandbox, then empties the cache again.
    Piattaforma::ImpostaDestinazioneTraccia({});
    Piattaforma::ImpostaPercorsoEseguibile(QString());
    SvuotaCacheConfigurazione();
  }

  void scrivi(const QString &percorso, const QByteArray &contenuto) {
    ASSERT_TRUE(ScriviFile(percorso, contenuto));
  }

  // Writes ZebConfigurazione.ini in `cartella` with the given lines of section quorvela_connect.
  void scriviIni(const QString &cartella, const QByteArray &righe) {
    // The [generale] and [dopo] sections carry the same key with wrong values, so a passing test
    // shows the reader stays inside quorvela_connect.
    scrivi(cartella + QStringLiteral("/ZebConfigurazione.ini"),
           "[generale]\r\nZEBLauncher_ServerDir=/non/questa\r\n\r\n[quorvela_connect]\r\n" + righe +
               "\r\n[dopo]\r\nZEBLauncher_ServerDir=/nemmeno/questa\r\n");
  }

  // UTF-8 bytes of a path, used to splice the sandbox folder into file contents.
  QByteArray b(const QString &testo) const { return testo.toUtf8(); }

  QString r_;
  QString conf_;
  QStringList traccia_;
};

} // namespace

TEST_F(ConfigurazioneTest, ValoreDellaSezione) {
  // The first matching key wins and the match ignores case: the lower-case line gives
  // r_/dati/Server, the later /seconda is never used, and the ';' line is skipped.
  scriviIni(conf_, "; commento\r\nzeblauncher_serverdir=" + b(r_) +
                       "/dati/Server\r\nZEBLauncher_ServerDir=/seconda");
  EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, false), r_ + "/dati/Server/");
  // With the parent flag the last component is dropped, so r_/dati/Server becomes r_/dati/.
  EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, true), r_ + "/dati/");
  // A missing key yields an empty string, and that empty result is still traced.
  EXPECT_EQ(LeggiConfigurazione(QStringLiteral("LocalDir"), conf_, false), QString());
  EXPECT_TRUE(traccia_.contains(QStringLiteral("GetServerDir, Result \"") + r_ + "/dati/Server/\""));
  EXPECT_TRUE(traccia_.contains(QStringLiteral("GetLocalDir, Result \"\"")));
}

TEST_F(ConfigurazioneTest, CartellaSuperiore) {
  const struct {
    QByteArray valore;
    QString attesa;
  } casi[] = {
      {"/dati/Server", QStringLiteral("/dati/")},
      {"/dati/Server/", QStringLiteral("/dati/")},
      {"/dati", QStringLiteral("/")},
      {"dati", QStringLiteral("dati/")},
  };
  // A trailing slash makes no difference to the parent. /dati climbs to the root, while a bare
  // dati comes back as itself with a slash.
  for (const auto &c : casi) {
    // Each case rewrites the same ini, so without emptying the cache the first case's answer would
    // come back.
    SvuotaCacheConfigurazione();
    scriviIni(conf_, "ZEBLauncher_ServerDir=" + c.valore);
    EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, true), c.attesa)
        << c.valore.constData();
  }
}

// The cases pin the form IF left=right THEN key=value. Sides compare without regard to case, and a
// trailing '*' on either side makes a prefix match. THEN and the key also ignore case, but the key
// must match whole. An empty side or a missing '=' rejects the line.
TEST_F(ConfigurazioneTest, RigheCondizionali) {
  // Conditions compare after the variable is expanded, so every case depends on this value.
  VariabileAmbiente posto("FILOVANE_PROVA_POSTO", QByteArray("PC-ROMA-01"));
  const struct {
    const char *caso;
    QByteArray riga;
    bool vale;
  } casi[] = {
      {"uguale senza maiuscole", "IF %FILOVANE_PROVA_POSTO%=pc-roma-01 THEN ServerDir=/cond", true},
      {"diverso", "IF %FILOVANE_PROVA_POSTO%=PC-ROMA THEN ServerDir=/cond", false},
      {"asterisco a destra", "IF %FILOVANE_PROVA_POSTO%=PC-ROMA* THEN ServerDir=/cond", true},
      {"asterisco a sinistra", "IF PC-R*=%FILOVANE_PROVA_POSTO% THEN ServerDir=/cond", true},
      {"asterisco ma diverso", "IF %FILOVANE_PROVA_POSTO%=PC-MI* THEN ServerDir=/cond", false},
      {"then in minuscolo", "IF a=A then serverdir=/cond", true},
      {"altra chiave", "IF a=a THEN LocalDir=/cond", false},
      {"chiave che inizia uguale", "IF a=a THEN ServerDirX=/cond", false},
      {"lato sinistro vuoto", "IF =a THEN ServerDir=/cond", false},
      {"lato destro vuoto", "IF a= THEN ServerDir=/cond", false},
      {"senza uguale", "IF a THEN ServerDir=/cond", false},
  };
  for (const auto &c : casi) {
    SvuotaCacheConfigurazione();
    traccia_.clear();
    // The plain /base is the answer when the condition fails, so each case reads as /cond/ versus
    // /base/.
    scriviIni(conf_, "ZEBLauncher_ServerDir=/base\r\nZEBLauncher_If_1=" + c.riga);
    EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, false),
              c.vale ? QStringLiteral("/cond/") : QStringLiteral("/base/"))
        << c.caso;
    // A line counts as valid exactly when it is traced with this prefix, so a rejected line must
    // not appear here.
    EXPECT_EQ(traccia_.contains(QStringLiteral("GetServerDir , considera valida la riga: ") +
                                QString::fromUtf8(c.riga)),
              c.vale)
        << c.caso;
  }
}

TEST_F(ConfigurazioneTest, LUltimaRigaCondizionaleVince) {
  // Any key starting with If_ is a condition whatever follows, and the prefix ignores case. The
  // last true one wins over earlier true ones and over the plain key, even when the plain key
  // comes after it.
  scriviIni(conf_, "ZEBLauncher_If_A=IF x=x THEN ServerDir=/prima\r\n"
                   "ZEBLauncher_If_B=IF x=y THEN ServerDir=/no\r\n"
                   "zeblauncher_if_C=IF y=y THEN ServerDir=/ultima\r\n"
                   "ZEBLauncher_ServerDir=/base");
  EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, false), QStringLiteral("/ultima/"));
}

TEST_F(ConfigurazioneTest, FileDiRinvio) {
  const QString altrove = r_ + QStringLiteral("/altrove");
  scriviIni(altrove, "ZEBLauncher_ServerDir=/da/altrove");
  scriviIni(conf_, "ZEBLauncher_ServerDir=/da/conf");
  // Redirect lines are expanded with this variable, which is looked up without regard to case.
  VariabileAmbiente base("FILOVANE_PROVA_BASE", b(r_));
  const struct {
    const char *caso;
    QByteArray rinvio;
    QString atteso;
    QString tracciata;
  } casi[] = {
      {"commenti e righe vuote saltati", "; nota\r\n\r\n  %filovane_prova_base%\\altrove\t \r\n/conf\r\n",
       QStringLiteral("/da/altrove/"), QString()},
      {"cartella mancante", "%FILOVANE_PROVA_BASE%/manca\r\n", QStringLiteral("/da/conf/"),
       QStringLiteral("*** non esiste cartella \"") + r_ + "/manca\""},
      {"senza righe utili", "; solo commenti\r\n", QStringLiteral("/da/conf/"), QString()},
  };
  for (const auto &c : casi) {
    SvuotaCacheConfigurazione();
    traccia_.clear();
    // The redirect file sits beside the ini in the folder argument, and its first usable line
    // names the folder whose ini is read. In the first case, comments, blank lines and surrounding
    // blanks are skipped, a backslash is accepted, and altrove wins before /conf is reached. A
    // missing folder is traced and the conf ini is used, as when no line is usable.
    scrivi(conf_ + QStringLiteral("/RedirectZebConfigurazione.ini"), c.rinvio);
    EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, false), c.atteso) << c.caso;
    if (!c.tracciata.isEmpty()) {
      EXPECT_TRUE(traccia_.contains(c.tracciata)) << c.caso;
    }
  }
}

TEST_F(ConfigurazioneTest, RipiegoSulLauncherBat) {
  const QString altrove = r_ + QStringLiteral("/altrove");
  QDir().mkpath(altrove);
  const struct {
    const char *caso;
    std::optional<QByteArray> ini;
    QByteArray bat;
    bool rinvio;
    QString atteso;
  } casi[] = {
      {"senza ini", std::nullopt,
       "@echo off\r\nset ServerDirX=/no\r\nSET SERVERDIR= /da/bat \r\nset ServerDir=/seconda\r\n", false,
       QStringLiteral("/da/bat/")},
      {"ini senza la chiave", QByteArray("ZEBLauncher_LocalDir=/x"), "set ServerDir=/da/bat", false,
       QStringLiteral("/da/bat/")},
      {"l'ini vince", QByteArray("ZEBLauncher_ServerDir=/da/ini"), "set ServerDir=/da/bat", false,
       QStringLiteral("/da/ini/")},
      // The launcher is read in the folder argument even when the ini is redirected.
      {"rinvio altrove", std::nullopt, "set ServerDir=/da/bat", true, QStringLiteral("/da/bat/")},
      {"niente", std::nullopt, "rem vuoto", false, QString()},
  };
  for (const auto &c : casi) {
    SvuotaCacheConfigurazione();
    // The loop reuses one folder, so the ini and the redirect are removed first to keep each
    // case's files apart.
    QFile::remove(conf_ + QStringLiteral("/ZebConfigurazione.ini"));
    QFile::remove(conf_ + QStringLiteral("/RedirectZebConfigurazione.ini"));
    if (c.ini)
      scriviIni(conf_, *c.ini);
    if (c.rinvio)
      scrivi(conf_ + QStringLiteral("/RedirectZebConfigurazione.ini"), b(altrove));
    // When the ini is missing, lacks the key or is redirected elsewhere, the key comes from a set
    // line of this script in the folder argument. Both set and the key ignore case, and ServerDirX
    // does not match. Blanks around the value are trimmed, and the first match wins over /seconda.
    // A script with no match gives an empty result.
    scrivi(conf_ + QStringLiteral("/Zeb_Launcher.bat"), c.bat);
    EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, false), c.atteso) << c.caso;
  }
}

TEST_F(ConfigurazioneTest, LaCacheLeggeUnaVoltaSola) {
  scriviIni(conf_, "ZEBLauncher_ServerDir=/prima");
  EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, false), QStringLiteral("/prima/"));
  scriviIni(conf_, "ZEBLauncher_ServerDir=/dopo");
  // The file now says /dopo, yet the cached /prima/ comes back, and the single trace line below
  // shows the file was read once.
  EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, false), QStringLiteral("/prima/"));
  EXPECT_EQ(traccia_.count(QStringLiteral("GetServerDir, Result \"/prima/\"")), 1);
  // Another parent flag is another entry, read afresh.
  EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, true), QStringLiteral("/"));
  SvuotaCacheConfigurazione();
  // Only after the cache is emptied does the new content show.
  EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, false), QStringLiteral("/dopo/"));
}

TEST_F(ConfigurazioneTest, CartellaDeiProgrammi) {
  // Only the Quorvela folders under pf and pf64 exist; /manca and /manca64 are never created.
  QDir().mkpath(r_ + QStringLiteral("/pf/Quorvela"));
  QDir().mkpath(r_ + QStringLiteral("/pf64/Quorvela"));
  const struct {
    const char *caso;
    QByteArray programmi;
    QByteArray programmi64;
    QString atteso;
  } casi[] = {
      {"programmi esiste", b(r_ + "/pf"), b(r_ + "/pf64"), r_ + "/pf/Quorvela/"},
      {"solo 64 bit esiste", b(r_ + "/manca"), b(r_ + "/pf64"), r_ + "/pf64/Quorvela/"},
      {"nessuna esiste", b(r_ + "/manca"), b(r_ + "/manca64"), r_ + "/manca/Quorvela/"},
  };
  for (const auto &c : casi) {
    SvuotaCacheConfigurazione();
    VariabileAmbiente programmi("PROGRAMFILES", c.programmi);
    VariabileAmbiente programmi64("ProgramW6432", c.programmi64);
    // %ProgramFiles% takes PROGRAMFILES when its folder exists, falls back to ProgramW6432 when
    // only that one does, and keeps PROGRAMFILES when neither does; the backslash becomes '/'.
    scriviIni(conf_, "ZEBLauncher_ServerDir=%ProgramFiles%\\Quorvela");
    EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, false), c.atteso) << c.caso;
  }
}

TEST_F(ConfigurazioneTest, RiferimentoASeStessoNonSiRipete) {
  // GetServerDir and GetLocalDir take no folder, and the expectations show they read the ini in
  // the executable's folder, conf_.
  Piattaforma::ImpostaPercorsoEseguibile(conf_ + QStringLiteral("/filovane"));
  const struct {
    const char *caso;
    QByteArray ini;
    QByteArray rinvio; // empty: none
    QString serverDir;
  } casi[] = {
      {"valore che nomina se stesso", "ZEBLauncher_ServerDir=%SERVERDIR%sotto", {}, QStringLiteral("sotto/")},
      {"valore che nomina il genitore",
       "ZEBLauncher_ServerDir=%SERVERDIR-UP%sotto",
       {},
       QStringLiteral("sotto/")},
      {"valore che e' solo se stesso", "ZEBLauncher_ServerDir=%SERVERDIR%", {}, QString()},
      {"rinvio che nomina se stesso", "ZEBLauncher_ServerDir=/da/conf", "%SERVERDIR%",
       QStringLiteral("/da/conf/")},
      {"giro tra due chiavi",
       "ZEBLauncher_ServerDir=%LOCALDIR%s\r\nZEBLauncher_LocalDir=%SERVERDIR%l",
       {},
       QStringLiteral("l/s/")},
  };
  for (const auto &c : casi) {
    SvuotaCacheConfigurazione();
    traccia_.clear();
    QFile::remove(conf_ + QStringLiteral("/RedirectZebConfigurazione.ini"));
    if (!c.rinvio.isEmpty())
      scrivi(conf_ + QStringLiteral("/RedirectZebConfigurazione.ini"), c.rinvio);
    scriviIni(conf_, c.ini);
    // A key naming itself, directly or through its parent, expands that name to empty:
    // %SERVERDIR%sotto gives sotto/, and %SERVERDIR% alone gives nothing. In the loop, LocalDir
    // expanded inside ServerDir cuts its own %SERVERDIR%, giving l/, so ServerDir is l/ + s + / =
    // l/s/. A redirect naming itself is ignored, so the conf ini gives /da/conf/.
    EXPECT_EQ(GetServerDir(false), c.serverDir) << c.caso;
    // Every case must report the self-reference at least once.
    EXPECT_TRUE(traccia_.filter(QStringLiteral("rimanda a se stessa")).size() >= 1) << c.caso;
  }
}

TEST_F(ConfigurazioneTest, UnaChiaveCheNeUsaUnAltraSenzaGiro) {
  Piattaforma::ImpostaPercorsoEseguibile(conf_ + QStringLiteral("/filovane"));
  scriviIni(conf_, "ZEBLauncher_ServerDir=" + b(r_) + "/srv\r\nZEBLauncher_LocalDir=%SERVERDIR%Locale");
  // Without a loop the reference resolves in full: LocalDir is r_/srv/ plus Locale. The parent of
  // r_/srv/ is r_/, and no self-reference is traced.
  EXPECT_EQ(GetLocalDir(), r_ + "/srv/Locale/");
  EXPECT_EQ(GetServerDir(true), r_ + "/");
  EXPECT_TRUE(traccia_.filter(QStringLiteral("rimanda a se stessa")).isEmpty());
}

TEST_F(ConfigurazioneTest, CodificheDelFile) {
  const struct {
    const char *caso;
    QByteArray contenuto;
  } casi[] = {
      {"ansi", "[quorvela_connect]\r\nZEBLauncher_ServerDir=/citt\xE0\r\n"},
      {"utf-8 con bom", "\xEF\xBB\xBF[quorvela_connect]\nZEBLauncher_ServerDir=/citt\xC3\xA0\n"},
      {"utf-16 le con bom",
       QByteArray("\xFF\xFE", 2) +
           QByteArray(reinterpret_cast<const char *>(
                          QStringLiteral("[quorvela_connect]\r\nZEBLauncher_ServerDir=/città\r\n").utf16()),
                      QStringLiteral("[quorvela_connect]\r\nZEBLauncher_ServerDir=/città\r\n").size() * 2)},
  };
  for (const auto &c : casi) {
    SvuotaCacheConfigurazione();
    // All three encodings must decode to /città/: plain ANSI, UTF-8 with its mark and LF endings,
    // and the string's raw UTF-16 code units after a little-endian mark.
    scrivi(conf_ + QStringLiteral("/ZebConfigurazione.ini"), c.contenuto);
    EXPECT_EQ(LeggiConfigurazione(QStringLiteral("ServerDir"), conf_, false), QStringLiteral("/città/"))
        << c.caso;
  }
}
