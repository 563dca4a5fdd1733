// The engine's SFTP branch without a server: set-up, properties, a refused
// connection with its code, message and trace, and what runs before any
// connection check.
#include "ZebInternet.h"

#include "AmbienteTest.h"
#include "StampaTest.h"
#include "TracciaTest.h"

#include <QBuffer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(MotoreSFTPUnita, ImpostazioniEProprieta) {
  TGestioneFTP m;
  m.SetTipoProtocollo(QStringLiteral("sftp"));
  EXPECT_EQ(m.ErroreN(), 110); // the implicit Disconnect of an FTP never set up
  m.SetupConnessione(QStringLiteral("files.example:2222"), QStringLiteral("utente"), QStringLiteral("segreto"));
  EXPECT_FALSE(m.Errore()); // creating the SFTP client cleared it
  EXPECT_EQ(m.TipoProtocollo(), "SFTP");
  EXPECT_EQ(m.Host(), "files.example:2222"); // the port is split at connect time
  EXPECT_EQ(m.UserName(), "utente");
  EXPECT_FALSE(m.Connected());
  EXPECT_EQ(m.Timeout(), 60); // the client's own default
  m.SetTimeout(0);
  EXPECT_EQ(m.Timeout(), 0);
  EXPECT_THROW(m.SetTimeout(2147484), std::overflow_error);
  m.SetConnectTimeout(1500);
  m.SetConnectTimeout(0); // ignored
  EXPECT_EQ(m.ConnectTimeout(), 1500);
  m.SetHost(QStringLiteral("altro.example"));
  EXPECT_EQ(m.Host(), "altro.example");
  EXPECT_EQ(m.PortaFTP(), 0); // the FTP client was never made
}

TEST(MotoreSFTPUnita, ConnessioneRifiutata) {
  // A port that was free a moment ago: nothing listens there.
  QTcpServer libero;
  ASSERT_TRUE(libero.listen(QHostAddress::LocalHost));
  const quint16 porta = libero.serverPort();
  libero.close();
  QTemporaryDir cartella;
  VariabileAmbiente known("FILOVANE_SSH_KNOWN_HOSTS", cartella.filePath("kh").toLocal8Bit());

  TracciaRaccolta traccia;
  TGestioneFTP m;
  m.SetTipoProtocollo(QStringLiteral("SFTP"));
  m.SetupConnessione("127.0.0.1:" + QString::number(porta), QStringLiteral("u"), QStringLiteral("p"));
  m.SetConnectTimeout(3000);
  traccia.svuota();
  m.Connect();
  EXPECT_EQ(m.ErroreN(), 11);
  EXPECT_TRUE(m.ErroreMsg().startsWith("Cannot connect to [127.0.0.1]:" + QString::number(porta) + ": SSH error "))
      << m.ErroreMsg().toStdString();
  EXPECT_EQ(traccia.righe(), (QStringList{"Tentativo di Connect a \"127.0.0.1:" + QString::number(porta) + "\"",
                                          "** " + m.ErroreMsg()}));
  EXPECT_FALSE(m.Connected());
  EXPECT_FALSE(QFile::exists(cartella.filePath("kh"))); // nothing recorded

  m.ChangeDir(QStringLiteral("x"));
  EXPECT_EQ(m.ErroreN(), 111);
  m.Disconnect(); // not connected: nothing, no error
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(m.RetrieveCurrentDir(), "");

  // The stream download is not offered for SFTP: traced, no error, stream untouched.
  traccia.svuota();
  QIODevice *flusso = nullptr;
  m.Download(QStringLiteral("a.txt"), flusso);
  std::unique_ptr<QIODevice> posseduto(flusso);
  EXPECT_FALSE(m.Errore());
  ASSERT_NE(flusso, nullptr);
  EXPECT_EQ(flusso->size(), 0);
  EXPECT_TRUE(traccia.righe().contains("*** Download su Stream non implementato per SFTP."));
}

} // namespace
