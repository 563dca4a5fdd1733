// The window's commands without the window over WebDAV: a profile whose
// protocol is WEBDAV (served by a real HTTP server) connects to the real Apache
// of the tests; then a drop sends a file with its companion, the list shows it,
// the checked download fetches it, and the delete removes both.
#include "Scambio.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "ServerHttp.h"
#include "ServerWebDav.h"
#include "StampaTest.h"

#include "CodificaAnsi.h"
#include "Piattaforma.h"
#include "Profilo.h"
#include "ZebInternet.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

struct Vista : TVistaScambio {
  QStringList log;
  QStringList domande;
  QList<TRigaElenco> elenco;
  int connesso = 0;
  void RigaLog(const QString &testo, TTipoRigaLog) override { log << testo; }
  bool Conferma(TTipoDomanda, const QString &testo) override {
    domande << testo;
    return true;
  }
  void ElencoFile(const QList<TRigaElenco> &righe) override { elenco = righe; }
  void RigaInserita(int indice, const TRigaElenco &riga) override { elenco.insert(indice, riga); }
  void RigaAggiornata(int indice, const TRigaElenco &riga) override { elenco[indice] = riga; }
  void StatoConnesso() override { ++connesso; }
};

QString Md5(const QByteArray &dati) {
  return QString::fromLatin1(QCryptographicHash::hash(dati, QCryptographicHash::Md5).toHex().toUpper());
}

QStringList Nomi(const QList<TRigaElenco> &righe) {
  QStringList n;
  for (const TRigaElenco &r : righe)
    n << r.Nome;
  return n;
}

class ScambioWebDAV : public CartellaTemporanea {
protected:
  void SetUp() override {
    CartellaTemporanea::SetUp();
    dav = &ServerWebDav::Condiviso();
    FILOVANE_RICHIEDI_SERVER(*dav);
    FILOVANE_RICHIEDI_SERVER(http);
    cartella = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(dav->Svuota(cartella));
    ASSERT_TRUE(QDir().mkpath(percorso("temp")));
    ASSERT_TRUE(QDir().mkpath(percorso("scaricati")));
    indirizzo.emplace("FILOVANE_PROFILE_URL", http.Url("http", "clienti/filovane.txt").toUtf8());
  }

  void Pubblica(const QStringList &righe) {
    ASSERT_TRUE(http.ScriviFile("clienti/filovane.txt", CodificaAnsi(CodificaProfilo(righe.join("\r\n")))));
  }

  ServerWebDav *dav = nullptr;
  ServerHttp http;
  QString cartella;
  std::optional<VariabileAmbiente> indirizzo;
  VariabileAmbiente temp{"TEMP", percorso("temp").toLocal8Bit()};
  VariabileAmbiente chiave{"FILOVANE_PROFILO_CHIAVE", "47"};
  VariabileAmbiente inizio{"FILOVANE_PROFILO_INIZIO", "61"};
  VariabileAmbiente moltiplicatore{"FILOVANE_PROFILO_MOLTIPLICATORE", "523"};
  VariabileAmbiente incremento{"FILOVANE_PROFILO_INCREMENTO", "7411"};
};

TEST_F(ScambioWebDAV, AWebDavProfileConnectsSendsListsFetchesAndDeletes) {
  // Already on the server: a file whose companion does not match it.
  const QByteArray altro = "contenuto altro";
  ASSERT_TRUE(dav->ScriviFile(cartella + "/altro.txt", altro));
  ASSERT_TRUE(dav->ScriviFile(cartella + "/altro.txt.fileinfo",
                              CodificaAnsi("Quorvela - File Info - x\r\nMD5=00112233445566778899AABBCCDDEEFF\r\n")));
  // The store's bare address: the engine finds the WebDAV root below it.
  Pubblica({"TipoProtocollo=WEBDAV", "Server=" + dav->Server(), "User=" + dav->Utente(),
            "Password=" + dav->Password(), "Dir=" + cartella});
  TGestioneFTP motore;
  Vista vista;
  TScambio scambio(motore, vista, 31);
  ASSERT_TRUE(scambio.ActConnettiExecute()) << vista.log.join('\n').toStdString();
  EXPECT_EQ(vista.connesso, 1);
  EXPECT_EQ(motore.TipoProtocollo(), "WEBDAV");
  EXPECT_EQ(vista.log.value(1), "Connessione eseguita.");
  EXPECT_EQ(vista.log.value(2), "Elenco dei file eseguito.  1 files.") << vista.log.join('\n').toStdString();
  EXPECT_EQ(Nomi(vista.elenco), QStringList({"altro.txt"}));

  // Send: the file, then its companion, both in the profile's folder.
  const QByteArray contenuto = QByteArray("riga con è e spazi\n").repeated(300);
  const QString locale = crea(QStringLiteral("da inviare/nuovo file è.txt"), contenuto);
  vista.log.clear();
  ASSERT_TRUE(scambio.CaricaFileTrascinati({locale})) << vista.log.join('\n').toStdString();
  const QString nome = QStringLiteral("nuovo file è.txt");
  EXPECT_EQ(dav->LeggiFile(cartella + '/' + nome), contenuto);
  const QByteArray companion = dav->LeggiFile(cartella + '/' + nome + ".fileinfo");
  EXPECT_TRUE(companion.contains("MD5=" + Md5(contenuto).toLatin1())) << companion.toStdString();
  EXPECT_EQ(vista.log.last(), "Elenco dei file eseguito.  2 files.") << vista.log.join('\n').toStdString();

  // The list: both files, the sent one with the companion's MD5.
  ASSERT_TRUE(scambio.AggiornaElencoFile());
  ASSERT_EQ(Nomi(vista.elenco), QStringList({"altro.txt", nome}));
  EXPECT_EQ(vista.elenco[1].MD5, Md5(contenuto));

  // Fetch: the sent file matches its companion and stays; the other does not.
  const QString scaricati = percorso("scaricati");
  vista.log.clear();
  EXPECT_EQ(scambio.actDownLoadExecute(nome, 2, scaricati), TEsitoDownload::Eseguito)
      << vista.log.join('\n').toStdString();
  EXPECT_EQ(LeggiFile(QDir(scaricati).filePath(nome)), contenuto);
  EXPECT_EQ(scambio.actDownLoadExecute("altro.txt", 2, scaricati), TEsitoDownload::NonEseguito);
  EXPECT_FALSE(QFileInfo::exists(QDir(scaricati).filePath("altro.txt")));
  EXPECT_TRUE(vista.log.last().startsWith("File scaricato difettoso")) << vista.log.last().toStdString();

  // Delete: the file and its companion leave the server.
  vista.log.clear();
  EXPECT_TRUE(scambio.ActDeleteExecute(nome, 2)) << vista.log.join('\n').toStdString();
  EXPECT_EQ(dav->Elenco(cartella), QStringList({"altro.txt", "altro.txt.fileinfo"}));
  EXPECT_EQ(vista.log, QStringList({"File eliminato. \"" + nome + "\"", "Elenco dei file eseguito.  1 files."}));
  EXPECT_EQ(Nomi(vista.elenco), QStringList({"altro.txt"}));
}

} // namespace
