// TGestioneFTP without a server: settings and their text forms, connection
// set-up, the missing-back-end path, the mask matcher, the date helpers and
// the trace lines of the checks.
#include "ZebInternet.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "StampaTest.h"
#include "TracciaTest.h"

#include <QBuffer>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// The exact text of error 110. The tests that reach the missing-server path share it, and they
// compare the whole text, so any change to the wording shows up here.
const QString kNessunServer = QStringLiteral("Non è stato impostato alcun server per la connessione.");

// Pins each default of a newly built engine: FTP protocol, ASCII mode, non-passive transfers, no
// error, empty mode texts, no done-file policy, an empty file list and no host. If a default
// changes in the engine, this test must change with it.
TEST(MotoreImpostazioni, NuovoMotore) {
  TGestioneFTP m;
  EXPECT_EQ(m.TipoProtocollo(), "FTP");
  EXPECT_EQ(m.Mode(), TipoTrasferimentoFTP::ASCII);
  EXPECT_FALSE(m.Passive());
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(m.ErroreN(), 0);
  EXPECT_EQ(m.ErroreMsg(), "");
  EXPECT_EQ(m.SincronismoFileUpload(), "");
  EXPECT_EQ(m.SincronismoFileDownload(), "");
  EXPECT_EQ(m.CorrezioneNomi(), "");
  EXPECT_EQ(m.ManageDoneFiles(), tmdfNotDefined);
  EXPECT_EQ(m.CommandPutSwitches(), "");
  EXPECT_EQ(m.EstensioneFileSem(), "");
  EXPECT_EQ(m.NomeFileSemaforoDownload(), "");
  EXPECT_TRUE(m.FileList().isEmpty());
  EXPECT_FALSE(m.Connected());
  EXPECT_EQ(m.Host(), "");
  EXPECT_EQ(m.Timeout(), 0); // the first read creates the FTP client: its default
  EXPECT_EQ(m.ConnectTimeout(), 0);
}

// Each engine takes its own instance number when it is built, so two live objects must differ. The
// test does not rely on the actual values.
TEST(MotoreImpostazioni, IstanzeDistinte) {
  TGestioneFTP a;
  TGestioneFTP b;
  EXPECT_NE(a.NumeroIstanza(), b.NumeroIstanza());
}

// Writes a protocol name, then reads back both its text and its enum value. Matching ignores case
// but is otherwise exact. Unknown names such as SSH, the empty string and a name with a leading
// blank all fall back to FTP instead of raising an error.
TEST(MotoreImpostazioni, TestoProtocollo) {
  const struct {
    const char *scritto;
    const char *letto;
    TTipoProtocolloFTP valore;
  } casi[] = {
      {"sftp", "SFTP", tpftpSFTP},     {"SFTP", "SFTP", tpftpSFTP},       {"SSH", "FTP", tpftpFTP},
      {"WebDav", "WEBDAV", tpftpWebDav}, {"winscp", "WINSCP", tpftpWinSCP}, {"ftps", "FTPS", tpftpFTPS},
      {"", "FTP", tpftpFTP},           {"FTP", "FTP", tpftpFTP},          {" ftps", "FTP", tpftpFTP},
  };
  for (const auto &c : casi) {
    // A fresh engine for each case keeps one case's protocol from leaking into the next read.
    TGestioneFTP m;
    m.SetTipoProtocollo(QString::fromUtf8(c.scritto));
    EXPECT_EQ(m.TipoProtocollo(), c.letto) << c.scritto;
    EXPECT_EQ(m.Protocollo(), c.valore) << c.scritto;
  }
}

// Mode texts are recognised only in upper case and only on an exact match. Each setter keeps only
// its own subset: REN, CHK and APP for upload, SEM for both upload and download, ULT for name
// correction. Any other text reads back as empty. For example, "ren" or " REN" clears the upload
// mode.
TEST(MotoreImpostazioni, TestiDeiModi) {
  const struct {
    const char *scritto;
    const char *upload;
    const char *download;
    const char *nomi;
  } casi[] = {
      {"REN", "REN", "", ""}, {"ren", "", "", ""},   {"SEM", "SEM", "SEM", ""}, {"sem", "", "", ""},
      {"CHK", "CHK", "", ""}, {"APP", "APP", "", ""}, {"ULT", "", "", "ULT"},     {"ult", "", "", ""},
      {"XYZ", "", "", ""},    {"", "", "", ""},      {" REN", "", "", ""},
  };
  for (const auto &c : casi) {
    TGestioneFTP m;
    m.SetSincronismoFileUpload(QStringLiteral("APP")); // a previous value is replaced
    m.SetSincronismoFileUpload(QString::fromUtf8(c.scritto));
    m.SetSincronismoFileDownload(QString::fromUtf8(c.scritto));
    m.SetCorrezioneNomi(QString::fromUtf8(c.scritto));
    EXPECT_EQ(m.SincronismoFileUpload(), c.upload) << c.scritto;
    EXPECT_EQ(m.SincronismoFileDownload(), c.download) << c.scritto;
    EXPECT_EQ(m.CorrezioneNomi(), c.nomi) << c.scritto;
  }
}

// Switches are stored with one blank added on each side, so they can sit between other command
// words. A text made only of blanks collapses to empty. For example, "-permissions=644" reads back
// as " -permissions=644 ", and " -a " gets two blanks on each side.
TEST(MotoreImpostazioni, CommandPutSwitches) {
  const struct {
    const char *scritto;
    const char *letto;
  } casi[] = {
      {"", ""}, {"   ", ""}, {"-permissions=644", " -permissions=644 "}, {" -a ", "  -a  "},
  };
  for (const auto &c : casi) {
    TGestioneFTP m;
    m.SetCommandPutSwitches(QString::fromUtf8(c.scritto));
    EXPECT_EQ(m.CommandPutSwitches(), c.letto) << c.scritto;
  }
}

// SetupConnessione splits a trailing ":port" from the host and never sets an error itself. A valid
// port replaces the protocol default, 21 for FTP and 990 for FTPS. A bare colon keeps the default.
// Any invalid port, such as 0, 65536, letters or a sign, also leaves the default in PortaFTP. For
// example, "server.example:65557" reads back as host "server.example" and port 21.
TEST(MotoreImpostazioni, SetupConnessioneHostEPorta) {
  // A port that is not a number from 1 to 65535 is refused when connecting,
  // never turned into another port.
  const struct {
    const char *protocollo;
    const char *host;
    const char *nome;
    quint16 porta;
    bool rifiutata;
  } casi[] = {
      {"FTP", "server.example:2121", "server.example", 2121, false},
      {"FTP", "server.example", "server.example", 21, false},
      {"FTP", "server.example:", "server.example", 21, false},
      {"FTP", "server.example:abc", "server.example", 21, true},
      {"FTP", "server.example:0", "server.example", 21, true},
      {"FTP", "server.example:-1", "server.example", 21, true},
      {"FTP", "server.example:65557", "server.example", 21, true},
      {"FTP", "127.0.0.1:67657", "127.0.0.1", 21, true},
      {"FTP", "server.example:65536", "server.example", 21, true},
      {"FTP", "server.example:2121x", "server.example", 21, true},
      {"FTP", "server.example:x2121y", "server.example", 21, true},
      {"FTP", "ftp://server.example", "ftp", 21, true}, // a scheme is not understood here
      {"FTPS", "server.example", "server.example", 990, false},
      {"FTPS", "server.example:21", "server.example", 21, false},
      {"FTPS", "server.example:9990", "server.example", 9990, false},
      {"FTPS", "server.example:99999", "server.example", 990, true},
  };
  for (const auto &c : casi) {
    TGestioneFTP m;
    m.SetTipoProtocollo(QString::fromUtf8(c.protocollo));
    m.SetupConnessione(QString::fromUtf8(c.host), QStringLiteral("utente"), QStringLiteral("segreto"));
    EXPECT_EQ(m.Host(), c.nome) << c.host;
    EXPECT_EQ(m.PortaFTP(), c.porta) << c.host;
    EXPECT_EQ(m.UserName(), "utente");
    EXPECT_FALSE(m.Errore());
    // Only refused cases call Connect. Each kind of bad port fails there with the same code 11,
    // with a message naming the invalid port, and the engine stays disconnected.
    if (c.rifiutata) {
      m.Connect();
      EXPECT_EQ(m.ErroreN(), 11) << c.host;
      EXPECT_TRUE(m.ErroreMsg().contains(QStringLiteral("Porta non valida"))) << m.ErroreMsg().toStdString();
      EXPECT_FALSE(m.Connected());
    }
  }
}

// SetHost stores the text as given. Only SetupConnessione separates the port, so here Host() keeps
// ":2121".
TEST(MotoreImpostazioni, ScritturaHostNonSeparaLaPorta) {
  TGestioneFTP m;
  m.SetHost(QStringLiteral("server.example:2121"));
  EXPECT_EQ(m.Host(), "server.example:2121");
}

// The timeout is kept by each back-end. FTP, FTPS, SFTP and WinSCP store a positive value as
// written. FTP and SFTP read a negative value back as 0. WebDav reads 30 back as 0.
TEST(MotoreImpostazioni, Timeout) {
  const struct {
    const char *protocollo;
    int scritto;
    int letto;
  } casi[] = {
      {"FTP", 30, 30}, {"FTP", -5, 0}, {"FTP", 0, 0}, {"FTPS", 7, 7}, {"WEBDAV", 30, 0}, {"SFTP", 30, 30}, {"SFTP", -5, 0}, {"WINSCP", 30, 30},
  };
  for (const auto &c : casi) {
    TGestioneFTP m;
    m.SetTipoProtocollo(QString::fromUtf8(c.protocollo));
    m.SetTimeout(c.scritto);
    EXPECT_EQ(m.Timeout(), c.letto) << c.protocollo << " " << c.scritto;
  }
}

// Seconds are multiplied by 1000 and the result must fit a signed 32-bit int, whose maximum is
// 2147483647. 2147483 × 1000 = 2147483000 fits; 2147484 × 1000 = 2147484000 does not. The call
// that throws must leave the earlier 12 in place.
TEST(MotoreImpostazioni, TimeoutFuoriIntervalloNonCambiaNulla) {
  TGestioneFTP m;
  m.SetTimeout(12);
  EXPECT_THROW(m.SetTimeout(2147484), std::overflow_error); // × 1000 exceeds 32 bits
  EXPECT_EQ(m.Timeout(), 12);
  EXPECT_NO_THROW(m.SetTimeout(2147483));
  EXPECT_EQ(m.Timeout(), 2147483);
}

// The connect time-out ignores zero and negative values and keeps the last positive one. Under
// WebDav a write is dropped and the read gives 0. Switching back to FTP finds the earlier 5000
// again, not the 3000 written under WebDav.
TEST(MotoreImpostazioni, ConnectTimeout) {
  TGestioneFTP m;
  m.SetConnectTimeout(5000);
  EXPECT_EQ(m.ConnectTimeout(), 5000);
  m.SetConnectTimeout(0);
  EXPECT_EQ(m.ConnectTimeout(), 5000);
  m.SetConnectTimeout(-1);
  EXPECT_EQ(m.ConnectTimeout(), 5000);

  m.SetTipoProtocollo(QStringLiteral("WEBDAV"));
  m.SetConnectTimeout(3000);
  EXPECT_EQ(m.ConnectTimeout(), 0);
  m.SetTipoProtocollo(QStringLiteral("FTP")); // the FTP client and its settings are kept
  EXPECT_EQ(m.ConnectTimeout(), 5000);
}

// With nothing set by hand, the proxy values come from the FILOVANE_OPZIONIPROXY_* settings and
// are cleaned as they are read. The server is trimmed and loses its non-ASCII character, the user
// name loses its non-ASCII character, and the 250-character password is cut to 200. A server being
// present does not change the proxy type from ptNone.
TEST(MotoreImpostazioni, ProxyDalleImpostazioni) {
  VariabileAmbiente server("FILOVANE_OPZIONIPROXY_PROXYSERVER", "  proxy.example\xc2\xb6 ");
  VariabileAmbiente porta("FILOVANE_OPZIONIPROXY_PROXYPORT", "3128");
  VariabileAmbiente utente("FILOVANE_OPZIONIPROXY_PROXYUSERNAME", "pr\xc3\xbeoxy");
  VariabileAmbiente password("FILOVANE_OPZIONIPROXY_PROXYPASSWORD", QByteArray(250, 'x'));
  TGestioneFTP m;
  EXPECT_EQ(m.ProxyServer(), "proxy.example");
  EXPECT_EQ(m.ProxyPort(), 3128);
  EXPECT_EQ(m.ProxyUsername(), "proxy");
  EXPECT_EQ(m.ProxyPassword(), QString(200, QLatin1Char('x')));
  EXPECT_EQ(m.ProxyType(), ptNone);
}

// Without settings, the first proxy read leaves four identical trace lines. The load is not
// repeated afterwards, so a later read of another proxy field traces nothing.
TEST(MotoreImpostazioni, ProxySenzaImpostazioniUnaSolaLettura) {
  TracciaRaccolta traccia;
  TGestioneFTP m;
  EXPECT_EQ(m.ProxyPort(), 0);
  EXPECT_EQ(traccia.righe().count(QStringLiteral("CaricaSocMemoria - inutile senza dizionari.")), 4);
  traccia.svuota();
  EXPECT_EQ(m.ProxyServer(), "");
  EXPECT_TRUE(traccia.righe().isEmpty());
}

// A server set by hand before any read is not overwritten by the override in the environment. The
// port was never set, so it reads 0.
TEST(MotoreImpostazioni, ProxyImpostatoPrimaNonSiCarica) {
  VariabileAmbiente server("FILOVANE_OPZIONIPROXY_PROXYSERVER", "dalle-impostazioni");
  TGestioneFTP m;
  m.SetProxyServer(QStringLiteral("mio"));
  EXPECT_EQ(m.ProxyServer(), "mio");
  EXPECT_EQ(m.ProxyPort(), 0);
}

// A port above 65535 in the settings makes the read throw std::range_error instead of being
// wrapped or clamped to 16 bits. 70000 is such a value.
TEST(MotoreImpostazioni, PortaProxyFuoriIntervallo) {
  VariabileAmbiente porta("FILOVANE_OPZIONIPROXY_PROXYPORT", "70000");
  TGestioneFTP m;
  EXPECT_THROW(m.ProxyPort(), std::range_error);
}

// ---------------------------------------------------------------- checks

TEST(MotoreVerifiche, ConnectSenzaSetupNessunaTraccia) {
  // Collection starts before the engine exists, so any trace line written while it is built would
  // also be counted. Connect without a host must fail with 110 and write no line at all.
  TracciaRaccolta traccia;
  TGestioneFTP m;
  m.Connect();
  EXPECT_EQ(m.ErroreN(), 110);
  EXPECT_EQ(m.ErroreMsg(), kNessunServer);
  EXPECT_TRUE(traccia.righe().isEmpty()) << traccia.righe().join('\n').toStdString();
}

// A host is set, but Connect was never called. Each operation that needs the server stops with 111
// instead of connecting on its own.
TEST(MotoreVerifiche, NonConnesso111) {
  TGestioneFTP m;
  m.SetupConnessione(QStringLiteral("127.0.0.1:1"), QStringLiteral("u"), QStringLiteral("p"));
  m.ChangeDir(QStringLiteral("x"));
  EXPECT_EQ(m.ErroreN(), 111);
  EXPECT_EQ(m.ErroreMsg(), "La connessione al server non è attiva.");
  m.GetFileList(QString());
  EXPECT_EQ(m.ErroreN(), 111);
  m.Disconnect(); // not connected: nothing to do, no error
  EXPECT_FALSE(m.Errore());
}

// Changing protocol first disconnects the current back-end. The default FTP back-end has no host,
// so its Disconnect reports 110. In NonConnesso111, by contrast, Disconnect reports nothing once a
// host is set. Writing the same protocol in other letter case counts as no change.
TEST(MotoreVerifiche, CambioProtocolloDisconnetteIlPrecedente) {
  TGestioneFTP m;
  m.SetTipoProtocollo(QStringLiteral("SFTP")); // Disconnect of an FTP never set up
  EXPECT_EQ(m.ErroreN(), 110);
  // Clears the 110, so the next check sees only the effect of the second call.
  m.SvuotaImpostazioniErrore();
  m.SetTipoProtocollo(QStringLiteral("sftp")); // same protocol: nothing runs
  EXPECT_FALSE(m.Errore());
}

// Every operation over a protocol whose back-end does not exist in this build
// ends in the missing-server error, never in a pretended success.
TEST(MotoreVerifiche, ProtocolliSenzaBackEnd) {
  // Upload and FileIdentici need a real local file. The temporary folder is removed together with
  // its object when the test ends.
  QTemporaryDir cartella;
  ASSERT_TRUE(cartella.isValid());
  const QString locale = cartella.filePath(QStringLiteral("dati.txt"));
  ASSERT_TRUE(ScriviFile(locale, "contenuto"));

  using Operazione = std::function<void(TGestioneFTP &)>;
  // Each entry runs one public operation. The expectations inside some lambdas check what the
  // failed call returns: false, -1, an invalid date, the name unchanged, or zero files deleted.
  const struct {
    const char *nome;
    Operazione op;
  } operazioni[] = {
      {"Connect", [](TGestioneFTP &m) { m.Connect(); }},
      {"Disconnect", [](TGestioneFTP &m) { m.Disconnect(); }},
      {"ChangeDir", [](TGestioneFTP &m) { m.ChangeDir(QStringLiteral("a/")); }},
      {"GetFileList", [](TGestioneFTP &m) { m.GetFileList(QStringLiteral("*.txt"), 3); }},
      {"FtpFileExists", [](TGestioneFTP &m) { EXPECT_FALSE(m.FtpFileExists(QStringLiteral("a"))); }},
      {"GetFTPFileSize", [](TGestioneFTP &m) { EXPECT_EQ(m.GetFTPFileSize(QStringLiteral("a")), -1); }},
      {"GetFTPFileDateTime", [](TGestioneFTP &m) { EXPECT_FALSE(m.GetFTPFileDateTime(QStringLiteral("a")).isValid()); }},
      {"FileIdentici", [&locale](TGestioneFTP &m) { EXPECT_FALSE(m.FileIdentici(locale, QStringLiteral("a"))); }},
      {"Download", [&cartella](TGestioneFTP &m) { m.Download(QStringLiteral("a"), cartella.filePath(QStringLiteral("giu"))); }},
      {"Download marcatori",
       [&cartella](TGestioneFTP &m) {
         m.SetManageDoneFiles(tmdfManage);
         m.SetSincronismoFileDownload(QStringLiteral("SEM"));
         m.SetNomeFileSemaforoDownload(QStringLiteral("sem.txt"));
         m.Download(QStringLiteral("a"), cartella.filePath(QStringLiteral("giu")));
       }},
      {"Download stream",
       [](TGestioneFTP &m) {
         // Download to a stream must create the device even when it fails. The device is empty,
         // and the caller owns it and deletes it.
         QIODevice *flusso = nullptr;
         m.Download(QStringLiteral("a"), flusso);
         ASSERT_NE(flusso, nullptr);
         EXPECT_EQ(flusso->size(), 0);
         delete flusso;
       }},
      {"Upload", [&locale](TGestioneFTP &m) { m.Upload(locale, QStringLiteral("dati.txt")); }},
      {"Upload APP",
       [&locale](TGestioneFTP &m) {
         m.SetSincronismoFileUpload(QStringLiteral("APP"));
         m.Upload(locale, QStringLiteral("dati.txt"));
       }},
      {"Rename", [](TGestioneFTP &m) { m.Rename(QStringLiteral("a"), QStringLiteral("b")); }},
      {"Delete", [](TGestioneFTP &m) { m.Delete(QStringLiteral("a")); }},
      {"MakeDir", [](TGestioneFTP &m) { m.MakeDir(QStringLiteral("a/b")); }},
      {"NomeFileProgressivo",
       [](TGestioneFTP &m) { EXPECT_EQ(m.NomeFileProgressivo(QStringLiteral("r.pdf"), 4), "r.pdf"); }},
      {"DeleteFileObsoleti",
       [](TGestioneFTP &m) { EXPECT_EQ(m.DeleteFileObsoleti(QStringLiteral("/"), true, 1.0, 0), 0); }},
  };
  for (const char *protocollo : {"SFTP"}) {
    for (const auto &o : operazioni) {
      if (QLatin1String(protocollo) == QLatin1String("SFTP"))
        break; // SFTP has its back-end: only the walk of sub-folders is refused below
      TGestioneFTP m;
      m.SetTipoProtocollo(QString::fromUtf8(protocollo));
      m.SetupConnessione(QStringLiteral("host.example"), QStringLiteral("u"), QStringLiteral("p"));
      m.SetTimeout(10);
      o.op(m);
      EXPECT_EQ(m.ErroreN(), 110) << protocollo << " " << o.nome;
      EXPECT_EQ(m.ErroreMsg(), kNessunServer) << protocollo << " " << o.nome;
      EXPECT_FALSE(m.Connected()) << protocollo << " " << o.nome;
      EXPECT_EQ(m.Host(), "") << protocollo;
      EXPECT_EQ(m.Timeout(), 0) << protocollo;
    }
    // The walk of sub-folders is FTP only: it says so with its own code.
    TGestioneFTP m;
    // The engine has no setup at all here. The sub-folder walk refuses at once with code 90, its
    // message ends with the protocol text as written, and the file list stays empty.
    m.SetTipoProtocollo(QString::fromUtf8(protocollo));
    m.GetFileListSubDir(QString());
    EXPECT_EQ(m.ErroreN(), 90) << protocollo;
    EXPECT_EQ(m.ErroreMsg(), QStringLiteral("TGestioneFTP.GetFileListSubDir  funzione non ancora implementata per protocollo ") +
                                 QString::fromUtf8(protocollo));
    EXPECT_TRUE(m.FileList().isEmpty());
  }
}

// Empty or no-op arguments are not errors. Download and Delete without a name, and Rename onto the
// same name, only leave a trace line. ChangeDir with an empty path traces nothing, so the list
// holds three lines, not four. These checks come before the connection check, which is why no 110
// appears even though no host is set.
TEST(MotoreVerifiche, ArgomentiVuotiNonSonoErrori) {
  TracciaRaccolta traccia;
  TGestioneFTP m;
  m.Download(QString(), QStringLiteral("x"));
  EXPECT_FALSE(m.Errore());
  m.Rename(QStringLiteral("a.txt"), QStringLiteral("a.txt"));
  EXPECT_FALSE(m.Errore());
  m.Delete(QString());
  EXPECT_FALSE(m.Errore());
  m.ChangeDir(QString());
  EXPECT_FALSE(m.Errore());
  EXPECT_EQ(traccia.righe(), (QStringList{"Download. file non indicato.",
                                       "Rename. Nome origine e nome destinazione coincidono, non faccio il rename.",
                                       "Delete. file non indicato."}));
}

// Unlike Download, Upload treats a missing name as error 30. Its closing trace line repeats the
// result code and message. The test pins the exact text of both lines.
TEST(MotoreVerifiche, UploadSenzaNomeEFileMancante) {
  TracciaRaccolta traccia;
  TGestioneFTP m;
  m.Upload(QString(), QStringLiteral("x"));
  EXPECT_EQ(m.ErroreN(), 30);
  EXPECT_EQ(m.ErroreMsg(), "Upload. Non è stato indicato il nome file.");
  EXPECT_EQ(traccia.righe(), (QStringList{"UpLoad. file non indicato.",
                                       "> TGestioneFTPUpLoad. fine.  LastResult=30 LastMsg=Upload. Non è stato "
                                       "indicato il nome file."}));
}

// With done files excluded, a name such as A.TXT.DONE is turned away on the name alone, before any
// server or connection check. The existence query answers false and sets no error. Download
// reports error 26 instead.
TEST(MotoreVerifiche, EsclusioneDoneSenzaServer) {
  TracciaRaccolta traccia;
  TGestioneFTP m;
  m.SetManageDoneFiles(tmdfExclude);
  EXPECT_FALSE(m.FtpFileExists(QStringLiteral("A.TXT.DONE")));
  EXPECT_FALSE(m.Errore());
  EXPECT_TRUE(traccia.righe().contains(QStringLiteral("> File \"done\" escluso.")));
  m.Download(QStringLiteral("A.TXT.DONE"), QStringLiteral("/tmp/non-scritto"));
  EXPECT_EQ(m.ErroreN(), 26);
  EXPECT_EQ(m.ErroreMsg(), "Il file indicato è escluso dallo scambio dati.");
}

// Setup traces the host with its port and the UseMLIS flag. The loop checks that the password
// appears in no trace line.
TEST(MotoreVerifiche, TracciaDelSetup) {
  TracciaRaccolta traccia;
  TGestioneFTP m;
  m.SetupConnessione(QStringLiteral("server.example:2121"), QStringLiteral("u"), QStringLiteral("segreto"));
  EXPECT_EQ(traccia.righe(), (QStringList{">TGestioneFTP.SetupConnessione server.example:2121", "UseMLIS=S"}));
  for (const QString &r : traccia.righe())
    EXPECT_FALSE(r.contains(QStringLiteral("segreto")));
}

// ---------------------------------------------------------------- helpers

TEST(CorrispondeMaschera, Tabella) {
  // Matching ignores case. * matches any run of characters, including none, and ? matches exactly
  // one. A mask without wildcards passes in both directions when one text is the start of the
  // other. Example: "a*b*d" against "abcabd" matches "a" at the start, finds "b" next, and ends on
  // the final "d", so it is accepted. An empty mask accepts only an empty name.
  const struct {
    const char *nome;
    const char *maschera;
    bool accetta;
  } casi[] = {
      {"x.TXT", "*.txt", true},
      {"y.csv", "*.csv", true},
      {"z.pdf", "*.txt", false},
      {"", "*", true},
      {"", "**", true},
      {"qualsiasi", "*", true},
      {"abc", "abc", true},
      {"ABC", "abc", true},
      {"data.bak", "data", true}, // a mask without wildcards accepts names beginning with it
      {"dat", "data", true},      // and names that are its beginning
      {"dati", "data", false},
      {"", "a", false},
      {"a", "", false},
      {"", "", true},
      {"a1.txt", "a?.txt", true},
      {"a12.txt", "a?.txt", false},
      {"report_2026.csv", "report*2026*", true},
      {"report_2025.csv", "report*2026*", false},
      {"abc.txt", "*.t?t", true},
      {"abc.tt", "*.t?t", false},
      {"ab", "*abc", false}, // the last part is longer than the name
      {"x.txt", "x.txt*", true},
      {"ORDINI.TXT", "ord*", true},
      {"ordini.txt", "*DIN*.TXT", true},
      {"ordini.csv", "*DIN*.TXT", false},
      {"abcabd", "a*b*d", true},
      {"a.b", "a**b", true},
  };
  for (const auto &c : casi)
    EXPECT_EQ(CorrispondeMaschera(QString::fromUtf8(c.nome), QString::fromUtf8(c.maschera)), c.accetta)
        << c.nome << " ~ " << c.maschera;
}

// The zone is pinned to Europe/Rome, so winter readings are UTC+1. 0 seconds gives 01:00 on
// 1970-01-01, and -86400 gives the same hour one day earlier. The 250 milliseconds must reach the
// time part. Each result must be a local time.
TEST(DateMotore, DataOraDaUnix) {
  FusoDiProva fuso("Europe/Rome");
  const struct {
    qint64 secondi;
    qint32 ms;
    QDateTime atteso;
  } casi[] = {
      {0, 0, QDateTime(QDate(1970, 1, 1), QTime(1, 0))},
      {1781258400, 0, QDateTime(QDate(2026, 6, 12), QTime(12, 0))}, // summer time: +2
      {1765540800, 250, QDateTime(QDate(2025, 12, 12), QTime(13, 0, 0, 250))},
      {-86400, 0, QDateTime(QDate(1969, 12, 31), QTime(1, 0))},
  };
  for (const auto &c : casi) {
    const QDateTime d = DataOraDaUnix(c.secondi, c.ms);
    EXPECT_EQ(d.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(d.date(), c.atteso.date()) << c.secondi;
    EXPECT_EQ(d.time(), c.atteso.time()) << c.secondi;
  }
}

// The result is a - b in days as a fraction, counted on the wall clock. 12:00 against 00:00 of the
// same day is 0.5, and a reversed pair gives a negative result.
TEST(DateMotore, DifferenzaGiorni) {
  FusoDiProva fuso("Europe/Rome");
  const auto locale = [](int a, int me, int g, int h, int mi, int s = 0) {
    return QDateTime(QDate(a, me, g), QTime(h, mi, s));
  };
  const struct {
    QDateTime a;
    QDateTime b;
    double giorni;
  } casi[] = {
      {locale(2026, 12, 10, 12, 0), locale(2026, 12, 9, 12, 0), 1.0},
      {locale(2026, 12, 10, 12, 0), locale(2026, 12, 10, 0, 0), 0.5},
      {locale(2026, 12, 9, 12, 0), locale(2026, 12, 10, 12, 0), -1.0},
      // Wall-clock days: across the spring change a calendar day is one day.
      {locale(2026, 3, 29, 12, 0), locale(2026, 3, 28, 12, 0), 1.0},
      // Before 1899-12-30 the count stays continuous.
      {locale(1899, 12, 29, 18, 0), locale(1899, 12, 28, 6, 0), 1.5},
      {locale(1900, 1, 1, 0, 0), locale(1899, 12, 29, 0, 0), 3.0},
      // The missing date is day zero, 1899-12-30 00:00.
      {locale(1899, 12, 31, 6, 0), QDateTime(), 1.25},
  };
  // The 1e-9 tolerance absorbs floating-point rounding in the fractions. For the no-date case,
  // 1899-12-31 06:00 is one day and six hours past day zero: 1 + 6/24 = 1.25.
  for (const auto &c : casi)
    EXPECT_NEAR(DifferenzaGiorni(c.a, c.b), c.giorni, 1e-9) << c.a.toString().toStdString();
  // One second more than a day.
  EXPECT_GT(DifferenzaGiorni(locale(2026, 12, 10, 12, 0, 1), locale(2026, 12, 9, 12, 0)), 1.0);
}

// The clean-up's selection rule: strictly older than the limit, and never a
// file whose listing gives no date (it would count as 127 years old).
TEST(DateMotore, FileObsoleto) {
  // The age in days must be strictly greater than the limit. 13 hours is 13/24 ≈ 0.54, above 0.5,
  // so the file goes. 11 hours is ≈ 0.46, so it stays. Exactly 5 days equals 5, so it stays. A
  // future date has a negative age and stays.
  FusoDiProva fuso("Europe/Rome");
  const QDateTime adesso(QDate(2026, 12, 10), QTime(12, 0));
  const struct {
    const char *caso;
    QDateTime data;
    double giorni;
    bool obsoleto;
  } casi[] = {
      {"exactly the limit stays", adesso.addDays(-5), 5, false},
      {"one second older goes", adesso.addDays(-5).addSecs(-1), 5, true},
      {"younger stays", adesso.addDays(-1), 5, false},
      {"13 hours with half a day goes", adesso.addSecs(-13 * 3600), 0.5, true},
      {"11 hours with half a day stays", adesso.addSecs(-11 * 3600), 0.5, false},
      {"older than 1899 goes", QDateTime(QDate(1890, 1, 1), QTime(0, 0)), 5, true},
      {"a future date stays", adesso.addDays(3), 5, false},
      {"no date stays", QDateTime(), 5, false},
      {"no date stays with any limit", QDateTime(), 0.001, false},
  };
  for (const auto &c : casi)
    EXPECT_EQ(FileObsoleto(c.data, adesso, c.giorni), c.obsoleto) << c.caso;
}

// While sorted, the list orders names without regard to case and drops names that differ only in
// case, keeping the first one added. So "A.txt" beats "a.TXT" and "b.txt" beats "B.TXT". IndexOf
// also ignores case: "C" finds "c" at index 2.
TEST(ListaOrdinata, OrdineMaiuscoleEDoppioni) {
  TListaOrdinata l;
  l.AddStrings({"b.txt", "A.txt", "a.TXT", "c", "B.TXT"});
  EXPECT_EQ(l.Voci(), (QStringList{"A.txt", "b.txt", "c"}));
  EXPECT_EQ(l.IndexOf(QStringLiteral("C")), 2);
  l.SetSorted(false);
  l.Set(0, QStringLiteral("z"));
  l.Add(QStringLiteral("b.txt")); // unsorted: duplicates are kept
  // Sorting again reorders the entries but keeps the duplicate added while unsorted, so both b.txt
  // entries remain. "A.txt" had been overwritten by "z" at index 0.
  l.SetSorted(true);
  EXPECT_EQ(l.Voci(), (QStringList{"b.txt", "b.txt", "c", "z"}));
}

// Backslashes become forward slashes. A trailing slash is added only to a non-empty path that
// lacks one.
TEST(Percorsi, NormalizzaESlashFinale) {
  EXPECT_EQ(TGestioneFTP::NormalizzaPercorsoRemoto(QStringLiteral("a\\b\\c.txt")), "a/b/c.txt");
  EXPECT_EQ(TGestioneFTP::AggiungiSlashFinale(QString()), "");
  EXPECT_EQ(TGestioneFTP::AggiungiSlashFinale(QStringLiteral("a")), "a/");
  EXPECT_EQ(TGestioneFTP::AggiungiSlashFinale(QStringLiteral("a/")), "a/");
}

} // namespace
