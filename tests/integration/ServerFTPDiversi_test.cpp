// The FTP client and the engine against the FTP servers people run, side by
// side on loopback: vsftpd (plain and implicit TLS), pyftpdlib (MLSD, SIZE
// refused in ASCII type, line ends converted) and proftpd (plain and implicit
// TLS). Listings with awkward names and dates, sizes and dates after an ASCII
// transfer, names in any encoding, the clean-up, the upload modes and round
// trips in both transfer types.
#include "ClientFTP.h"
#include "ZebInternet.h"

#include "FileTest.h"
#include "ServerFTP.h"
#include "StampaTest.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>

#include <map>
#include <string>

namespace {

using Modo = ServerFTP::Modo;
using Software = ServerFTP::Software;

struct Variante {
  Software software;
  Modo modo;
};

std::string NomeVariante(const ::testing::TestParamInfo<Variante> &info) {
  return ServerFTP::NomeSoftware(info.param.software).toStdString() +
         (info.param.modo == Modo::FTPS ? "_FTPS" : "_FTP");
}

const Variante kVarianti[] = {
    {Software::Vsftpd, Modo::FTP},  {Software::Vsftpd, Modo::FTPS},  {Software::Pyftpdlib, Modo::FTP},
    {Software::Proftpd, Modo::FTP}, {Software::Proftpd, Modo::FTPS},
};

// Names that servers and clients get wrong: blanks inside and in front,
// accents in UTF-8, Latin-1 bytes, a TAB.
const QByteArray kLatino = "citt\xe0-latino.txt";
const QByteArray kNomiDisco[] = {"con spazi.txt", "  due blank.txt", "citt\xc3\xa0.txt", kLatino, "con\ttab.txt"};

class ServerDiversi : public ::testing::TestWithParam<Variante> {
protected:
  static void TearDownTestSuite() { ServerFTP::FermaCondivisi(); }

  void SetUp() override {
    server = &ServerFTP::Condiviso(GetParam().modo, GetParam().software);
    FILOVANE_RICHIEDI_SERVER(*server);
    cartella = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                   .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    ASSERT_TRUE(server->CreaCartella(cartella));
    if (GetParam().modo == Modo::FTPS)
      qputenv("FILOVANE_TLS_CA_FILE", server->CertificatoCA().toLocal8Bit());
    else
      qunsetenv("FILOVANE_TLS_CA_FILE");
    qunsetenv("FILOVANE_FTP_HOST_SENZA_MLSD");
    client.Host = server->Host();
    client.Port = server->Porta();
    client.Username = server->Utente();
    client.Password = server->Password();
    client.Passive = true;
    client.UseMLIS = true;
    client.ImpostaTLSImplicito(GetParam().modo == Modo::FTPS);
  }

  void TearDown() override {
    // Names that are no UTF-8 are beyond QDir::removeRecursively.
    if (server && server->Attivo() && !cartella.isEmpty())
      QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), server->Percorso(cartella)});
    qunsetenv("FILOVANE_TLS_CA_FILE");
    qunsetenv("FILOVANE_FTP_HOST_SENZA_MLSD");
  }

  // The server converts line ends in ASCII type.
  bool Converte() const { return GetParam().software != Software::Vsftpd; }

  // A file of the test's folder on the server's disk, named by its bytes
  // (POSIX calls: Qt would turn bytes that are no UTF-8 into U+FFFD).
  QByteArray Disco(const QByteArray &nome) const {
    return QFile::encodeName(server->Percorso(cartella)) + '/' + nome;
  }
  bool Scrivi(const QByteArray &nome, const QByteArray &contenuto, const QDateTime &quando = {}) {
    const QByteArray percorso = Disco(nome);
    const int fd = ::open(percorso.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
      return false;
    const bool scritto = ::write(fd, contenuto.constData(), static_cast<size_t>(contenuto.size())) == contenuto.size();
    ::close(fd);
    const passwd *pw = ::getpwnam(server->Utente().toLocal8Bit().constData());
    if (!scritto || !pw || ::chown(percorso.constData(), pw->pw_uid, pw->pw_gid) != 0)
      return false;
    if (!quando.isValid())
      return true;
    timespec tempi[2];
    tempi[0].tv_sec = tempi[1].tv_sec = static_cast<time_t>(quando.toSecsSinceEpoch());
    tempi[0].tv_nsec = tempi[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, percorso.constData(), tempi, 0) == 0;
  }
  QByteArray Leggi(const QByteArray &nome) const {
    QFile f(QFile::decodeName(Disco(nome)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  bool EsisteSulDisco(const QByteArray &nome) const { return ::access(Disco(nome).constData(), F_OK) == 0; }

  void Entra() {
    client.Connect();
    client.ChangeDir(cartella);
  }

  void ConnettiMotore(TGestioneFTP &m) {
    m.SetTipoProtocollo(GetParam().modo == Modo::FTPS ? QStringLiteral("FTPS") : QStringLiteral("FTP"));
    m.SetupConnessione(server->HostPorta(), server->Utente(), server->Password());
    m.SetPassive(true);
    m.SetTimeout(30);
    m.Connect();
    ASSERT_TRUE(m.Connected()) << m.ErroreN() << " " << m.ErroreMsg().toStdString();
    m.ChangeDir(QLatin1Char('/') + cartella);
    ASSERT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  }

  ServerFTP *server = nullptr;
  QString cartella;
  TClientFTP client{QStringLiteral("serverFTP_tmp_test")};
  QTemporaryDir locale;
};

// ------------------------------------------------------------------ listings

TEST_P(ServerDiversi, ElenchiConNomiEDateDifficili) {
  const QDateTime adesso = QDateTime::currentDateTimeUtc();
  const QDateTime esatta = QDateTime(adesso.date().addDays(-3), QTime(8, 9, 10), QTimeZone::utc());
  for (const QByteArray &nome : kNomiDisco)
    ASSERT_TRUE(Scrivi(nome, "x", esatta)) << nome.constData();
  ASSERT_TRUE(Scrivi("futuro.txt", "f", adesso.addDays(120)));
  ASSERT_TRUE(Scrivi("seimesi.txt", "s", adesso.addDays(-200)));
  ASSERT_TRUE(server->CreaCartella(cartella + "/sotto"));
  Entra();

  QStringList attesi;
  for (const QByteArray &nome : kNomiDisco)
    attesi << NomeDaServer(nome);
  attesi << "futuro.txt" << "seimesi.txt";
  attesi.sort();

  QStringList nlst = client.List();
  nlst.removeAll("sotto");
  nlst.sort();
  EXPECT_EQ(nlst, attesi);
  EXPECT_TRUE(nlst.contains(QString::fromUtf8("citt\xc3\xa0-latino.txt"))); // Latin-1 shown through windows-1252

  for (const bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD when offered" : "LIST");
    client.UseMLIS = mlsd;
    const bool esatto = mlsd && client.MLSDOfferto();
    std::map<QString, VoceElencoFTP> voci;
    for (const VoceElencoFTP &v : client.ListDettagliato())
      voci[v.Nome] = v;
    ASSERT_EQ(voci.size(), attesi.size() + 1);
    EXPECT_EQ(voci["sotto"].TipoVoce, VoceElencoFTP::Tipo::Cartella);
    for (const QByteArray &nome : kNomiDisco) {
      const VoceElencoFTP &v = voci[NomeDaServer(nome)];
      EXPECT_EQ(v.NomeServer, nome);
      EXPECT_EQ(v.TipoVoce, VoceElencoFTP::Tipo::File);
      EXPECT_EQ(v.Dimensione, 1);
      if (esatto)
        EXPECT_EQ(v.DataModifica, esatta.toLocalTime()) << nome.constData();
      else // a LIST line without a year has minutes only, and its year is a guess
        EXPECT_EQ(v.DataModifica.toUTC(), esatta.addSecs(-10)) << nome.constData();
      EXPECT_EQ(v.DataIncerta, !esatto);
    }
    // A file of the future is never dated in the past by the listing when
    // it is exact; a LIST guess is marked as one.
    const VoceElencoFTP &futuro = voci["futuro.txt"];
    if (esatto)
      EXPECT_GT(futuro.DataModifica, QDateTime::currentDateTime());
    else
      EXPECT_TRUE(futuro.DataIncerta || futuro.DataModifica > QDateTime::currentDateTime());
    EXPECT_EQ(voci["seimesi.txt"].DataModifica.date(), adesso.addDays(-200).toLocalTime().date());
  }
}

// What FEAT offers is used: MLSD where announced, UTF-8 names switched on.
TEST_P(ServerDiversi, QuelloCheFEATOffre) {
  const qint64 segno = server->SegnoLog();
  client.Connect();
  const QStringList comandi = server->ComandiDa(segno);
  const bool moderno = GetParam().software != Software::Vsftpd; // pyftpdlib and proftpd offer MLSD and UTF8
  EXPECT_TRUE(comandi.contains("FEAT")) << comandi.join('|').toStdString();
  EXPECT_EQ(client.MLSDOfferto(), moderno);
  EXPECT_EQ(comandi.contains("OPTS UTF8 ON"), moderno) << comandi.join('|').toStdString();
  const qint64 segnoElenco = server->SegnoLog();
  client.ListDettagliato();
  EXPECT_EQ(ServerFTP::SoloVerbi(server->ComandiDa(segnoElenco), {"MLSD", "LIST"}),
            QStringList{moderno ? "MLSD" : "LIST"});
}

// ------------------------------------------------------------------ queries

TEST_P(ServerDiversi, DimensioneEDataDopoUnTrasferimentoAscii) {
  const QDateTime quando(QDate(2025, 6, 7), QTime(8, 9, 10), QTimeZone::utc());
  ASSERT_TRUE(Scrivi("dati.txt", "riga uno\nriga due\n", quando));
  Entra();
  const QString sorgente = locale.filePath("su.txt");
  ASSERT_TRUE(ScriviFile(sorgente, "a\r\nb\r\n"));
  client.TransferType = TipoTrasferimentoFTP::ASCII;
  client.Put(sorgente, "su.txt", false);
  const qint64 segno = server->SegnoLog();
  // Asked in binary type: the stored bytes, whatever the transfer type was.
  EXPECT_EQ(client.Size("dati.txt"), 18);
  EXPECT_EQ(client.Size("su.txt"), Converte() ? 4 : 6);
  EXPECT_EQ(client.Size("manca.txt"), -1);
  const QStringList comandi = server->ComandiDa(segno);
  EXPECT_EQ(ServerFTP::SoloVerbi(comandi, {"TYPE", "SIZE"}),
            (QStringList{"TYPE I", "SIZE dati.txt", "SIZE su.txt", "SIZE manca.txt"}));

  // One command per date, also after an ASCII transfer and for a folder.
  client.Get("dati.txt", locale.filePath("giu.txt"));
  const qint64 segnoData = server->SegnoLog();
  EXPECT_EQ(client.FileDate("dati.txt"), quando.toLocalTime());
  EXPECT_FALSE(client.FileDate("manca.txt").isValid());
  EXPECT_EQ(server->ComandiDa(segnoData), (QStringList{"MDTM dati.txt", "MDTM manca.txt"}));
}

TEST_P(ServerDiversi, NomiInOgniCodificaTornanoComeByte) {
  ASSERT_TRUE(Scrivi(kLatino, "latino"));
  ASSERT_TRUE(Scrivi("con\ttab.txt", "tab"));
  Entra();
  client.TransferType = TipoTrasferimentoFTP::Binario;
  const QString latino = NomeDaServer(kLatino);
  ASSERT_TRUE(client.List().contains(latino));
  EXPECT_EQ(client.Size(latino), 6);
  EXPECT_EQ(client.Size("con\ttab.txt"), 3);
  EXPECT_TRUE(client.FileDate("con\ttab.txt").isValid());
  client.Rename("con\ttab.txt", "tab\tancora.txt");
  EXPECT_EQ(Leggi("tab\tancora.txt"), "tab");
  client.Delete("tab\tancora.txt");
  EXPECT_FALSE(EsisteSulDisco("tab\tancora.txt"));
  EXPECT_TRUE(client.FileDate(latino).isValid());
  client.Get(latino, locale.filePath("l.txt"));
  QFile scaricato(locale.filePath("l.txt"));
  ASSERT_TRUE(scaricato.open(QIODevice::ReadOnly));
  EXPECT_EQ(scaricato.readAll(), "latino");
  client.Rename(latino, "rinominato.txt");
  EXPECT_FALSE(EsisteSulDisco(kLatino));
  EXPECT_EQ(Leggi("rinominato.txt"), "latino");
  client.Delete("rinominato.txt");
  ASSERT_TRUE(Scrivi(kLatino, "ancora"));
  client.List();
  client.Delete(latino);
  EXPECT_FALSE(EsisteSulDisco(kLatino));
}

TEST_P(ServerDiversi, INomiArrivanoAlServerComeScritti) {
  ASSERT_TRUE(Scrivi("fuori.txt", "fuori"));
  ASSERT_TRUE(server->CreaCartella(cartella + "/sotto"));
  ASSERT_TRUE(Scrivi("sotto/fuori.txt", "dentro"));
  Entra();
  client.ChangeDir("sotto");
  client.TransferType = TipoTrasferimentoFTP::Binario;
  client.Get("../fuori.txt", locale.filePath("g.txt"));
  QFile f(locale.filePath("g.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "fuori");
}

// libcurl refuses control characters in a transfer's path: such a transfer
// fails naming the cause, before any local file is made or anything sent;
// commands on the same name (here the deletion) still work.
TEST_P(ServerDiversi, NomiConCaratteriDiControlloNonSiTrasferiscono) {
  ASSERT_TRUE(Scrivi("con\ttab.txt", "t"));
  Entra();
  const auto causa = [](const std::function<void()> &f) {
    try {
      f();
    } catch (const ErroreFTP &e) {
      return e.Testo();
    }
    return QStringLiteral("<no error>");
  };
  const QString locale1 = locale.filePath("g.txt");
  const QString scaricato = causa([&] { client.Get("con\ttab.txt", locale1); });
  EXPECT_TRUE(scaricato.contains("control character (code 9)")) << scaricato.toStdString();
  EXPECT_TRUE(scaricato.contains("\"con\\x09tab.txt\"")) << scaricato.toStdString();
  EXPECT_FALSE(QFile::exists(locale1));
  QFile sorgente(locale.filePath("s.txt"));
  ASSERT_TRUE(sorgente.open(QIODevice::WriteOnly));
  sorgente.write("s");
  sorgente.close();
  const QString caricato = causa([&] { client.Put(sorgente.fileName(), "nuovo\x01.txt", false); });
  EXPECT_TRUE(caricato.contains("control character (code 1)")) << caricato.toStdString();
  EXPECT_FALSE(EsisteSulDisco("nuovo\x01.txt"));
  client.Delete("con\ttab.txt");
  EXPECT_FALSE(EsisteSulDisco("con\ttab.txt"));
}

// ------------------------------------------------------------------ round trips

TEST_P(ServerDiversi, AndataERitornoBinarioEAscii) {
  Entra();
  QByteArray binario(200000, Qt::Uninitialized);
  QRandomGenerator g(7);
  for (char &c : binario)
    c = static_cast<char>(g.bounded(256));
  binario += "\r\n\n\r";
  const QString su = locale.filePath("su.bin"), giu = locale.filePath("giu.bin");
  ASSERT_TRUE(ScriviFile(su, binario));
  client.TransferType = TipoTrasferimentoFTP::Binario;
  client.Put(su, "dati.bin", false);
  EXPECT_EQ(Leggi("dati.bin"), binario);
  client.Get("dati.bin", giu);
  QFile g1(giu);
  ASSERT_TRUE(g1.open(QIODevice::ReadOnly));
  EXPECT_EQ(g1.readAll(), binario);

  // ASCII: a converting server stores LF and sends CR LF.
  const QString testo = locale.filePath("testo.txt");
  ASSERT_TRUE(ScriviFile(testo, "uno\r\ndue\r\n"));
  client.TransferType = TipoTrasferimentoFTP::ASCII;
  client.Put(testo, "testo.txt", false);
  EXPECT_EQ(Leggi("testo.txt"), Converte() ? QByteArray("uno\ndue\n") : QByteArray("uno\r\ndue\r\n"));
  ASSERT_TRUE(Scrivi("unix.txt", "a\nb\n"));
  client.Get("unix.txt", locale.filePath("unix.txt"));
  QFile g2(locale.filePath("unix.txt"));
  ASSERT_TRUE(g2.open(QIODevice::ReadOnly));
  EXPECT_EQ(g2.readAll(), Converte() ? QByteArray("a\r\nb\r\n") : QByteArray("a\nb\n"));
}

// ------------------------------------------------------------------ the engine

TEST_P(ServerDiversi, PuliziaMaiSuUnaDataIndovinata) {
  for (const bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD when offered" : "LIST");
    if (mlsd)
      qunsetenv("FILOVANE_FTP_HOST_SENZA_MLSD");
    else
      qputenv("FILOVANE_FTP_HOST_SENZA_MLSD", "127.0.0.1");
    const QDateTime adesso = QDateTime::currentDateTime();
    ASSERT_TRUE(Scrivi("vecchio.txt", "v", adesso.addDays(-10)));
    ASSERT_TRUE(Scrivi("nuovo.txt", "n", adesso.addDays(-1)));
    ASSERT_TRUE(Scrivi("futuro.txt", "f", adesso.addDays(120)));
    ASSERT_TRUE(Scrivi("seimesi.txt", "s", adesso.addDays(-200)));
    ASSERT_TRUE(Scrivi(kLatino, "l", adesso.addDays(-30)));
    ASSERT_TRUE(Scrivi("  blank.txt", "b", adesso.addDays(-30)));
    TGestioneFTP m;
    ConnettiMotore(m);
    const qint64 segno = server->SegnoLog();
    const qint32 n = m.DeleteFileObsoleti(QLatin1Char('/') + cartella, false, 5, 0);
    EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(EsisteSulDisco("nuovo.txt"));
    EXPECT_TRUE(EsisteSulDisco("futuro.txt"));
    for (const QByteArray &nome : {QByteArray("vecchio.txt"), QByteArray("seimesi.txt"), kLatino, QByteArray("  blank.txt")})
      EXPECT_FALSE(EsisteSulDisco(nome)) << nome.constData();
    // A guessed date is asked of the server, once, before anything goes.
    const QStringList comandi = ServerFTP::SoloVerbi(server->ComandiDa(segno), {"MDTM", "DELE", "MLSD", "LIST"});
    if (mlsd && comandi.contains("MLSD"))
      EXPECT_TRUE(ServerFTP::SoloVerbi(comandi, {"MDTM"}).isEmpty()) << comandi.join('|').toStdString();
    else
      EXPECT_TRUE(comandi.contains("MDTM vecchio.txt")) << comandi.join('|').toStdString();
    EXPECT_EQ(ServerFTP::SoloVerbi(comandi, {"DELE"}).size(), 4) << comandi.join('|').toStdString();
  }
}

TEST_P(ServerDiversi, OgniModoDiInvio) {
  TGestioneFTP m;
  ConnettiMotore(m);
  const QByteArray dati = "righe\r\ndell'ordine\r\n";
  const QString sorgente = locale.filePath("a.2024.TXT");
  ASSERT_TRUE(ScriviFile(sorgente, dati));
  const struct {
    const char *modo;
    const char *remoto;
    QStringList presenti;
  } casi[] = {
      {"", "a.2024.TXT", {"a.2024.TXT"}},
      {"", "out/sotto/a.2024.TXT", {"a.2024.TXT"}},
      {"REN", "a.2024.TXT", {"a.2024.TXT"}},
      {"REN", "out/sotto/a.2024.TXT", {"a.2024.TXT"}},
      {"SEM", "a.2024.TXT", {"a.2024.DIS", "a.2024.TXT"}},
      {"SEM", "out.v2/a.2024.TXT", {"a.2024.DIS", "a.2024.TXT"}},
      {"CHK", "a.2024.TXT", {"a.2024.CHK", "a.2024.TXT"}},
      {"CHK", "out.v2\\a.2024.TXT", {"a.2024.CHK", "a.2024.TXT"}},
      {"APP", "a.2024.TXT", {"a.2024.TXT"}},
  };
  int n = 0;
  for (const auto &c : casi) {
    SCOPED_TRACE(std::string(c.modo) + " " + c.remoto);
    const QString sotto = QStringLiteral("modo%1").arg(++n);
    ASSERT_TRUE(server->CreaCartella(cartella + '/' + sotto));
    m.ChangeDir(QLatin1Char('/') + cartella + '/' + sotto);
    m.SetSincronismoFileUpload(QString::fromLatin1(c.modo));
    m.SetMode(TipoTrasferimentoFTP::Binario);
    m.Upload(sorgente, QString::fromLatin1(c.remoto));
    EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
    EXPECT_EQ(server->Elenco(cartella + '/' + sotto), c.presenti);
    EXPECT_EQ(Leggi(sotto.toUtf8() + "/a.2024.TXT"), dati);
  }
}

TEST_P(ServerDiversi, PercorsiLocaliConMacro) {
  ASSERT_TRUE(QDir(locale.path()).mkpath("sotto"));
  const QByteArray tempPrima = qgetenv("TEMP");
  qputenv("TEMP", QFile::encodeName(locale.path()));
  ASSERT_TRUE(ScriviFile(locale.filePath("a.txt"), "macro"));
  TGestioneFTP m;
  ConnettiMotore(m);
  m.SetMode(TipoTrasferimentoFTP::Binario);
  m.Upload(QStringLiteral("%TEMP%\\a.txt"), QStringLiteral("a.txt"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_EQ(Leggi("a.txt"), "macro");
  m.Download(QStringLiteral("a.txt"), QStringLiteral("%TEMP%\\sotto\\preso.txt"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  QFile preso(locale.filePath("sotto/preso.txt"));
  ASSERT_TRUE(preso.open(QIODevice::ReadOnly));
  EXPECT_EQ(preso.readAll(), "macro");
  // A folder that does not exist: an error that names the expanded path, no stray file.
  m.Download(QStringLiteral("a.txt"), QStringLiteral("%TEMP%\\manca\\preso.txt"));
  EXPECT_EQ(m.ErroreN(), 15);
  EXPECT_TRUE(m.ErroreMsg().contains(locale.path() + "/manca/preso.txt")) << m.ErroreMsg().toStdString();
  EXPECT_TRUE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).filter("%TEMP%").isEmpty());
  if (tempPrima.isNull())
    qunsetenv("TEMP");
  else
    qputenv("TEMP", tempPrima);
}

TEST_P(ServerDiversi, SemaforoComeIlFileDati) {
  ASSERT_TRUE(Scrivi("dati.bin", "dati"));
  ASSERT_TRUE(Scrivi("via.sem", "ok"));
  TGestioneFTP m;
  ConnettiMotore(m);
  m.SetMode(TipoTrasferimentoFTP::Binario);
  m.SetSincronismoFileDownload(QStringLiteral("SEM"));
  m.SetNomeFileSemaforoDownload(QStringLiteral("via.sem"));
  const qint64 segno = server->SegnoLog();
  m.Download(QStringLiteral("dati.bin"), locale.filePath("dati.bin"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  const QStringList comandi = ServerFTP::SoloVerbi(server->ComandiDa(segno), {"PORT", "EPRT", "PASV", "EPSV", "RETR", "TYPE"});
  EXPECT_TRUE(ServerFTP::SoloVerbi(comandi, {"PORT", "EPRT"}).isEmpty()) << comandi.join('|').toStdString();
  EXPECT_EQ(ServerFTP::SoloVerbi(comandi, {"PASV", "EPSV"}).size(), 2) << comandi.join('|').toStdString();
  // Each RETR right after the type the engine asks for.
  for (qsizetype i = 0; i < comandi.size(); ++i)
    if (comandi[i].startsWith("RETR")) {
      const QStringList prima = ServerFTP::SoloVerbi(comandi.mid(0, i), {"TYPE"});
      ASSERT_FALSE(prima.isEmpty());
      EXPECT_EQ(prima.last(), "TYPE I") << comandi[i].toStdString();
    }
}

// The implicit-TLS servers only.
class ServerDiversiTLS : public ServerDiversi {};

TEST_P(ServerDiversiTLS, FTPSNonPassaMaiInChiaro) {
  // Set up as FTP, then switched to FTPS: the login goes over TLS.
  TGestioneFTP m;
  m.SetTipoProtocollo(QStringLiteral("FTP"));
  m.SetupConnessione(server->HostPorta(), server->Utente(), server->Password());
  m.SetPassive(true);
  m.SetTimeout(30);
  m.SetTipoProtocollo(QStringLiteral("FTPS"));
  m.Connect();
  EXPECT_TRUE(m.Connected()) << m.ErroreN() << " " << m.ErroreMsg().toStdString();
  // And back: plain FTP against the TLS port fails, it never logs in.
  m.SetTipoProtocollo(QStringLiteral("FTP"));
  const qint64 segno = server->SegnoLog();
  m.SetConnectTimeout(3000);
  m.SetTimeout(3);
  m.Connect();
  EXPECT_FALSE(m.Connected());
  EXPECT_TRUE(ServerFTP::SoloVerbi(server->ComandiDa(segno), {"USER", "PASS"}).isEmpty());
}

TEST_P(ServerDiversi, PuliziaRicorsivaDaPercorsoRelativo) {
  const QDateTime vecchio = QDateTime::currentDateTime().addDays(-30);
  ASSERT_TRUE(server->CreaCartella(cartella + QString::fromUtf8("/old \xc3\xa8/sotto")));
  ASSERT_TRUE(Scrivi("old \xc3\xa8/a.txt", "a", vecchio));
  ASSERT_TRUE(Scrivi("old \xc3\xa8/sotto/b.txt", "b", vecchio));
  TGestioneFTP m;
  ConnettiMotore(m);
  EXPECT_EQ(m.DeleteFileObsoleti(QString::fromUtf8("old \xc3\xa8"), true, 5, 0), 2);
  EXPECT_FALSE(m.Errore()) << m.ErroreN() << " " << m.ErroreMsg().toStdString();
  EXPECT_FALSE(EsisteSulDisco("old \xc3\xa8/a.txt"));
  EXPECT_FALSE(EsisteSulDisco("old \xc3\xa8/sotto/b.txt"));
}

// A folder that lists itself inside itself (a link that the server follows)
// ends the walks at their depth limit.
TEST_P(ServerDiversi, CartellaDentroSeStessa) {
  ASSERT_TRUE(Scrivi("a.txt", "a", QDateTime::currentDateTime().addDays(-30)));
  ASSERT_EQ(::symlink(".", Disco("ciclo").constData()), 0);
  TGestioneFTP m;
  ConnettiMotore(m);
  m.GetFileListSubDir(QStringLiteral("*.txt"));
  EXPECT_TRUE(m.FileList().contains(QLatin1Char('/') + cartella + "/a.txt")) << m.FileList().join('|').toStdString();
  EXPECT_EQ(m.DeleteFileObsoleti(QLatin1Char('/') + cartella, true, 5, 0), 1);
  EXPECT_FALSE(EsisteSulDisco("a.txt"));
}

// A file the clean-up cannot delete ends the scan of its folder (its
// sub-folders are not visited; the report tells it, the error state stays
// clear); a link is never followed to its target.
TEST_P(ServerDiversi, PuliziaConLinkEFileBloccato) {
  const QDateTime vecchio = QDateTime::currentDateTime().addDays(-30);
  ASSERT_TRUE(Scrivi("a.txt", "a", vecchio));
  ASSERT_TRUE(Scrivi("nuovo.txt", "n"));
  ASSERT_EQ(::symlink("nuovo.txt", Disco("collegamento").constData()), 0);
  // A folder of root's: the test user cannot delete inside it.
  ASSERT_EQ(::mkdir(Disco("bloccata").constData(), 0755), 0);
  ASSERT_TRUE(Scrivi("bloccata/b.txt", "b", vecchio));
  ASSERT_EQ(::chown(Disco("bloccata/b.txt").constData(), 0, 0), 0);
  ASSERT_EQ(::mkdir(Disco("bloccata/dentro").constData(), 0755), 0);
  const passwd *pw = ::getpwnam(server->Utente().toLocal8Bit().constData());
  ASSERT_TRUE(pw);
  ASSERT_EQ(::chown(Disco("bloccata/dentro").constData(), pw->pw_uid, pw->pw_gid), 0);
  ASSERT_TRUE(Scrivi("bloccata/dentro/c.txt", "c", vecchio));
  TGestioneFTP m;
  ConnettiMotore(m);
  const qint32 n = m.DeleteFileObsoleti(QLatin1Char('/') + cartella, true, 5, 0);
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_FALSE(EsisteSulDisco("a.txt"));
  EXPECT_TRUE(EsisteSulDisco("nuovo.txt"));
  // pyftpdlib runs as root here: nothing is out of its reach.
  if (GetParam().software == Software::Pyftpdlib) {
    EXPECT_EQ(n, 3);
  } else {
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(EsisteSulDisco("bloccata/b.txt"));
    EXPECT_TRUE(EsisteSulDisco("bloccata/dentro/c.txt"));
  }
}

// In REN mode a failed rename leaves no temporary file behind.
TEST_P(ServerDiversi, RenConRinominaRifiutata) {
  ASSERT_TRUE(server->CreaCartella(cartella + "/a.2024.TXT")); // the final name is taken by a folder
  const QString sorgente = locale.filePath("a.2024.TXT");
  ASSERT_TRUE(ScriviFile(sorgente, "dati"));
  TGestioneFTP m;
  ConnettiMotore(m);
  m.SetSincronismoFileUpload(QStringLiteral("REN"));
  const qint64 segno = server->SegnoLog();
  m.Upload(sorgente, QStringLiteral("a.2024.TXT"));
  EXPECT_TRUE(m.Errore()); // the direct store fails too
  EXPECT_FALSE(EsisteSulDisco("tmp_a.2024.TXT"));
  const QStringList scritture = ServerFTP::SoloVerbi(server->ComandiDa(segno), {"STOR", "RNFR", "RNTO", "DELE"});
  EXPECT_EQ(scritture.mid(0, 4), (QStringList{"STOR tmp_a.2024.TXT", "RNFR tmp_a.2024.TXT", "RNTO a.2024.TXT",
                                               "DELE tmp_a.2024.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Server, ServerDiversi, ::testing::ValuesIn(kVarianti), NomeVariante);
INSTANTIATE_TEST_SUITE_P(Server, ServerDiversiTLS,
                         ::testing::Values(Variante{Software::Vsftpd, Modo::FTPS}, Variante{Software::Proftpd, Modo::FTPS}),
                         NomeVariante);

} // namespace

// ------------------------------------------------------------------ broken sessions

// pyftpdlib told (by files next to its log) to misbehave as other servers do.
// Here it carries out one command and then closes the session instead of
// answering it: a change whose outcome the client never heard of is not
// repeated blindly.
class PyftpdlibIstruito : public ServerDiversi {
protected:
  void Cadi(const char *verbo) {
    QFile f(QFileInfo(server->FileLog()).absolutePath() + QStringLiteral("/drop-after"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(verbo);
  }
  // The server closed a session on the command named to Cadi.
  bool Caduto() const {
    return !QFile::exists(QFileInfo(server->FileLog()).absolutePath() + QStringLiteral("/drop-after"));
  }
};

TEST_P(PyftpdlibIstruito, AccodaNonDuplica) {
  ASSERT_TRUE(Scrivi("coda.txt", "base\n"));
  Entra();
  client.TransferType = TipoTrasferimentoFTP::Binario;
  QByteArray parte("aggiunta\n");
  QBuffer b(&parte);
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  Cadi("APPE");
  try {
    client.Put(b, "coda.txt", true);
    ADD_FAILURE() << "an append whose answer never came was reported as done";
  } catch (const ErroreFTP &e) {
    EXPECT_TRUE(e.Testo().startsWith("Connection Closed")) << e.Testo().toStdString();
  }
  EXPECT_TRUE(Caduto());
  EXPECT_EQ(Leggi("coda.txt"), "base\naggiunta\n");
  // The session goes on on a new connection.
  EXPECT_EQ(client.Size("coda.txt"), 14);
}

TEST_P(PyftpdlibIstruito, RinominaEdEliminaControllanoIlServer) {
  ASSERT_TRUE(Scrivi("vecchio.txt", "r"));
  ASSERT_TRUE(Scrivi("via.txt", "d"));
  Entra();
  Cadi("RNTO");
  EXPECT_NO_THROW(client.Rename("vecchio.txt", "nuovo.txt"));
  EXPECT_TRUE(Caduto());
  EXPECT_FALSE(EsisteSulDisco("vecchio.txt"));
  EXPECT_EQ(Leggi("nuovo.txt"), "r");
  Cadi("DELE");
  EXPECT_NO_THROW(client.Delete("via.txt"));
  EXPECT_TRUE(Caduto());
  EXPECT_FALSE(EsisteSulDisco("via.txt"));
  // A rename that did not happen before the break is reported, not repeated.
  ASSERT_TRUE(Scrivi("fermo.txt", "f"));
  Cadi("RNFR");
  EXPECT_THROW(client.Rename("fermo.txt", "mosso.txt"), ErroreFTP);
  EXPECT_TRUE(Caduto());
  EXPECT_TRUE(EsisteSulDisco("fermo.txt"));
  EXPECT_FALSE(EsisteSulDisco("mosso.txt"));
}

// NLST with "." and ".." (pyftpdlib told to send them): neither reaches the
// client's names nor the engine's FileList.
TEST_P(PyftpdlibIstruito, PuntiDiNLSTMaiNellElenco) {
  ASSERT_TRUE(Scrivi("a.txt", "a"));
  ASSERT_TRUE(Scrivi(".nascosto", "h"));
  const QString punti = QFileInfo(server->FileLog()).absolutePath() + QStringLiteral("/nlst-dots");
  QFile segno(punti);
  ASSERT_TRUE(segno.open(QIODevice::WriteOnly));
  segno.close();
  struct Rimuovi {
    QString f;
    ~Rimuovi() { QFile::remove(f); }
  } rimuovi{punti};
  const qint64 inizioLog = server->SegnoLog();
  Entra();
  const QStringList nomi = client.List();
  EXPECT_EQ(nomi, (QStringList{".nascosto", "a.txt"}));
  TGestioneFTP m;
  ConnettiMotore(m);
  m.GetFileList(QStringLiteral("*"));
  EXPECT_FALSE(m.Errore()) << m.ErroreMsg().toStdString();
  EXPECT_FALSE(m.FileList().contains(".")) << m.FileList().join('|').toStdString();
  EXPECT_FALSE(m.FileList().contains("..")) << m.FileList().join('|').toStdString();
  EXPECT_TRUE(m.FileList().contains("a.txt")) << m.FileList().join('|').toStdString();
  EXPECT_FALSE(m.FileList().contains(QString())) << m.FileList().join('|').toStdString();
  // The names came from NLST, the listing that carried the dots.
  EXPECT_TRUE(server->ComandiDa(inizioLog).contains("NLST"));
}

INSTANTIATE_TEST_SUITE_P(Server, PyftpdlibIstruito,
                         ::testing::Values(Variante{Software::Pyftpdlib, Modo::FTP}), NomeVariante);
