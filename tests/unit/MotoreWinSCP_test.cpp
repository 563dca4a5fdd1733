// TGestioneFTP set to the WinSCP protocol, without running the client: the
// driver's set-up through the engine, its time-out and the refusals made
// before any run.
#include "ZebInternet.h"

#include "AmbienteTest.h"
#include "StampaTest.h"
#include "TracciaTest.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(MotoreWinSCP, ImpostazioniDelDriver) {
  TGestioneFTP m;
  m.SetTipoProtocollo("winscp");
  EXPECT_EQ(m.TipoProtocollo(), "WINSCP");
  m.SetupConnessione("sftp://h.example:2222 -hostkey=*", "utente", "segreta");
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(m.Host(), "h.example:2222");
  EXPECT_EQ(m.UserName(), "utente");
  EXPECT_FALSE(m.Connected());

  m.SetTimeout(30);
  EXPECT_EQ(m.Timeout(), 30);
  m.SetTimeout(-5);
  EXPECT_EQ(m.Timeout(), -5);
  EXPECT_THROW(m.SetTimeout(3000000), std::overflow_error);
  EXPECT_EQ(m.Timeout(), -5);
  EXPECT_EQ(m.ConnectTimeout(), 0);

  // A new set-up runs the driver's Clear.
  m.SetupConnessione("h2", "u2", "p2");
  EXPECT_EQ(m.Host(), "h2");
  EXPECT_EQ(m.Timeout(), 0);
}

TEST(MotoreWinSCP, RifiutiPrimaDiOgniEsecuzione) {
  VariabileAmbiente comando("FILOVANE_WINSCP_COMMAND", QByteArray("/nonexistent/winscp.com"));
  TGestioneFTP m;
  m.SetTipoProtocollo("WINSCP");
  m.Connect();
  EXPECT_EQ(m.ErroreN(), 110);

  m.SetupConnessione("h", "u", "p");
  TracciaRaccolta traccia;
  m.Connect();
  EXPECT_EQ(m.ErroreN(), 11);
  EXPECT_EQ(m.ErroreMsg(), "Non è presente il file \"WinSCP.com\"");
  EXPECT_EQ(traccia.conta("Connesso."), 1);

  m.ChangeDir("/x");
  EXPECT_EQ(m.ErroreN(), 111);
  m.Upload("a", "b");
  EXPECT_EQ(m.ErroreN(), 111);
  // Disconnect never runs the client and changes nothing.
  m.Disconnect();
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(traccia.conta("Tentativo di Disconnect"), 0);
}

} // namespace
