#include "AmbienteTest.h"
#include "Impostazioni.h"
#include "Scambio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

TEST(IndirizzoProfilo, DalleImpostazioni) {
  struct Caso {
    const char *nome;
    std::optional<QByteArray> url;
    std::optional<QByteArray> host;
    QString atteso;
  };
  const Caso casi[] = {
      {"nulla impostato", std::nullopt, std::nullopt, QStringLiteral("http://localhost/clienti/filovane.txt")},
      {"solo l'host", std::nullopt, QByteArray("profili.example.com"),
       QStringLiteral("http://profili.example.com/clienti/filovane.txt")},
      {"l'indirizzo vince sull'host", QByteArray("https://x.example.com/p.txt"), QByteArray("altro"),
       QStringLiteral("https://x.example.com/p.txt")},
  };
  // No INI file of the user's may answer for the keys.
  QTemporaryDir configurazione;
  VariabileAmbiente xdg("XDG_CONFIG_HOME", configurazione.path().toUtf8());
  // The reload makes the store see the empty configuration folder before any case runs.
  RicaricaImpostazioni();
  for (const Caso &c : casi) {
    // Each pair lives only for one iteration, so no case inherits the previous one's values.
    VariabileAmbiente url("FILOVANE_PROFILE_URL", c.url);
    VariabileAmbiente host("FILOVANE_PROFILE_HOST", c.host);
    EXPECT_EQ(IndirizzoProfilo(), c.atteso) << c.nome;
  }
  RicaricaImpostazioni();
}
