// The WebDAV client through the proxy of the tests (tests/servers/proxy/serve.py:
// SOCKS 4, SOCKS 5 with username and password, HTTP with Basic credentials)
// to the real Apache of the tests: the root, an upload on a worker thread and a
// download go through the proxy, which records what it was asked; a refused
// credential ends in a clear error.
#include "WebDAV.h"

#include "AmbienteTest.h"
#include "ServerWebDav.h"
#include "StampaTest.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kUtenteProxy = QStringLiteral("passante");
const QString kPasswordProxy = QStringLiteral("s3greta:Ok");

// The proxy stand-in; its log lines read "<kind> <user> <host>:<port> <outcome>".
class ServerProxy : public ServerPython {
public:
  bool Avvia() {
    return ServerPython::Avvia(QStringLiteral("proxy/serve.py"),
                               {QStringLiteral("--user"), kUtenteProxy, QStringLiteral("--password"), kPasswordProxy});
  }
};

class ProxyWebDAV : public ::testing::Test {
protected:
  void SetUp() override {
    fServer = &ServerWebDav::Condiviso();
    FILOVANE_RICHIEDI_SERVER(*fServer);
    ASSERT_TRUE(fProxy.Avvia());
    fCartella = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(fServer->Svuota(fCartella));
  }

  void Imposta(TWebDAV &w, TWebDavProxyType tipo, bool tls, const QString &password = kPasswordProxy) {
    w.SetUserName(fServer->Utente());
    w.SetPassword(fServer->Password());
    w.SetBaseURL(fServer->Url(fCartella, tls));
    w.SetProxyServer(QStringLiteral("127.0.0.1"));
    w.SetProxyPort(fProxy.Porta());
    w.SetProxyType(tipo);
    w.SetProxyUsername(kUtenteProxy);
    w.SetProxyPassword(password);
  }

  ServerWebDav *fServer = nullptr;
  ServerProxy fProxy;
  QString fCartella;
};

struct CasoProxy {
  TWebDavProxyType tipo;
  bool tls;
  const char *richiesta; // the proxy's record of every request
};

TEST_F(ProxyWebDAV, TransfersGoThroughEachKindOfProxyWithItsCredentials) {
  const CasoProxy casi[] = {
      {ptSocks4, false, "SOCKS4"},         {ptSocks5, false, "SOCKS5"},         {ptSocks5, true, "SOCKS5"},
      {ptHTTP, false, "HTTP-(PROPFIND|PUT|GET)"}, {ptHTTP, true, "HTTP-CONNECT"},
  };
  VariabileAmbiente ca("FILOVANE_TLS_CA_FILE", fServer->CertificatoCA().toLocal8Bit());
  int n = 0;
  for (const CasoProxy &c : casi) {
    SCOPED_TRACE(c.richiesta + std::string(c.tls ? " tls" : ""));
    TWebDAV w;
    Imposta(w, c.tipo, c.tls);
    TWDObject *radice = w.RootObject();
    ASSERT_NE(radice, nullptr);
    const QString nome = QStringLiteral("p%1.txt").arg(++n);
    const QByteArray contenuto = "via proxy " + QByteArray::number(n);
    QBuffer su;
    su.setData(contenuto);
    TWDObject *file = radice->UploadNewFile(nome, &su, nullptr, true);
    EXPECT_EQ(fServer->LeggiFile(fCartella + '/' + nome), contenuto);
    QBuffer giu;
    giu.open(QIODevice::ReadWrite);
    file->DownloadFile(&giu, nullptr, true);
    EXPECT_EQ(giu.data(), contenuto);

    const QStringList righe = fProxy.Richieste();
    ASSERT_GE(righe.size(), 1);
    const quint16 porta = c.tls ? fServer->PortaTLS() : fServer->Porta();
    const QString host = c.tls ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
    const QRegularExpression forma(QStringLiteral("^%1 %2 (%3|127\\.0\\.0\\.1):%4 ok$")
                                       .arg(QString::fromLatin1(c.richiesta), kUtenteProxy, host)
                                       .arg(porta));
    for (const QString &r : righe)
      EXPECT_TRUE(forma.match(r).hasMatch()) << r.toStdString();
    // Plain HTTP through the proxy names every request: the three kinds are there.
    if (c.tipo == ptHTTP && !c.tls) {
      for (const char *m : {"HTTP-PROPFIND ", "HTTP-PUT ", "HTTP-GET "})
        EXPECT_FALSE(righe.filter(QString::fromLatin1(m)).isEmpty()) << m;
    }
  }
}

TEST_F(ProxyWebDAV, ARefusedCredentialEndsInAClearError) {
  struct Caso {
    TWebDavProxyType tipo;
    const char *richiesta;
    const char *testo;
  };
  const Caso casi[] = {
      {ptSocks4, "SOCKS4", "SOCKS4"},
      {ptSocks5, "SOCKS5", "SOCKS5"},
      {ptHTTP, "HTTP-PROPFIND", "407"},
  };
  for (const Caso &c : casi) {
    SCOPED_TRACE(c.richiesta);
    TWebDAV w;
    Imposta(w, c.tipo, false, QStringLiteral("sbagliata"));
    // SOCKS 4 carries only the user id: a wrong one is refused there.
    if (c.tipo == ptSocks4)
      w.SetProxyUsername(QStringLiteral("estraneo"));
    const QString testo = Testo([&] { w.RootObject(); });
    EXPECT_TRUE(testo.contains(QLatin1String(c.testo), Qt::CaseInsensitive)) << testo.toStdString();
    const QStringList righe = fProxy.Richieste();
    ASSERT_FALSE(righe.isEmpty());
    EXPECT_TRUE(righe.first().startsWith(QLatin1String(c.richiesta))) << righe.first().toStdString();
    EXPECT_TRUE(righe.first().endsWith(QLatin1String(" refused"))) << righe.first().toStdString();
  }
}

} // namespace
