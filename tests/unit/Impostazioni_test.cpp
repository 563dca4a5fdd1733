// The settings store: environment first, then section [Filovane] of filovane.ini,
// values read as written.
#include "Impostazioni.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "StampaTest.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// A user configuration folder of its own for every test; the file beside the
// test program is not there.
class ImpostazioniTest : public CartellaTemporanea {
protected:
  // The order matters: the first candidate file must be absent, XDG_CONFIG_HOME is then pointed at
  // the sandbox, and the check confirms that the second candidate now lies inside it. Only after
  // that does RicaricaImpostazioni run, so the reload reads the sandbox file.
  void SetUp() override {
    CartellaTemporanea::SetUp();
    ASSERT_FALSE(QFileInfo::exists(FileImpostazioni().first())) << FileImpostazioni().first().toStdString();
    config_.emplace("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    ASSERT_EQ(FileImpostazioni().value(1), percorso(QStringLiteral("Quorvela/filovane.ini")));
    RicaricaImpostazioni();
  }
  void TearDown() override {
    // Resetting first destroys the variable override, so the reload below runs against the real
    // environment again.
    config_.reset();
    RicaricaImpostazioni();
  }

  // Kept as an optional so that SetUp can create it and TearDown can destroy it before the reload.
  std::optional<VariabileAmbiente> config_;
};

} // namespace

// The file has CRLF endings, comments and a same-named key in [Altra] that must not answer. Key
// lookup ignores case, so "Prova_Agente" finds PROVA_AGENTE. Spaces around "=" and at the end are
// dropped ("uno;due " gives "uno;due"). Semicolons, commas and backslashes stay, while outer
// quotes go ("\"a,b\"" gives a,b).
TEST_F(ImpostazioniTest, ValoriComeScritti) {
  crea(QStringLiteral("Quorvela/filovane.ini"), "; commento\r\n"
                                                "[Altra]\r\n"
                                                "PROVA_LISTA=non questa\r\n"
                                                "[Filovane]\r\n"
                                                "PROVA_LISTA=ftp.uno.it,ftp.due.it\r\n"
                                                "prova_punto_e_virgola = uno;due \r\n"
                                                "PROVA_AGENTE=Mozilla/5.0 (compatible; Filovane, prova)\r\n"
                                                "PROVA_VIRGOLETTE=\"a,b\"\r\n"
                                                "PROVA_BARRE=C:\\dati\\in\r\n"
                                                "# altro commento\r\n"
                                                "PROVA_VUOTA=\r\n");
  const struct {
    const char *chiave;
    QString atteso;
  } casi[] = {
      {"PROVA_LISTA", QStringLiteral("ftp.uno.it,ftp.due.it")},
      {"PROVA_PUNTO_E_VIRGOLA", QStringLiteral("uno;due")},
      {"Prova_Agente", QStringLiteral("Mozilla/5.0 (compatible; Filovane, prova)")},
      {"PROVA_VIRGOLETTE", QStringLiteral("a,b")},
      {"PROVA_BARRE", QStringLiteral("C:\\dati\\in")},
      {"PROVA_VUOTA", QString()},
  };
  for (const auto &c : casi)
    EXPECT_EQ(Impostazione(QLatin1String(c.chiave), QStringLiteral("predefinito")), c.atteso) << c.chiave;
  // An empty value is returned as empty instead of the default; only an absent key falls back to
  // it.
  EXPECT_EQ(Impostazione(QStringLiteral("PROVA_MANCA"), QStringLiteral("predefinito")),
            QStringLiteral("predefinito"));
}

TEST_F(ImpostazioniTest, LAmbienteVinceSulFile) {
  crea(QStringLiteral("Quorvela/filovane.ini"), "[Filovane]\nPROVA_CHIAVE=dal file\n");
  EXPECT_EQ(Impostazione(QStringLiteral("prova_chiave")), QStringLiteral("dal file"));
  // The variable is set after the first read with no reload, and the key "prova_chiave" maps to
  // FILOVANE_PROVA_CHIAVE.
  VariabileAmbiente ambiente("FILOVANE_PROVA_CHIAVE", QByteArray("dall'ambiente"));
  EXPECT_EQ(Impostazione(QStringLiteral("prova_chiave")), QStringLiteral("dall'ambiente"));
}
