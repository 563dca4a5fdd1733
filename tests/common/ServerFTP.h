// A real FTP server on loopback for the integration tests (plain FTP or
// implicit FTPS): vsftpd, pyftpdlib (plain only) or proftpd, started and
// stopped through tests/servers/<software>/start and stop, which all print
// the same keys and keep the protocol log in vsftpd's form.
//
//   ServerFTP server(ServerFTP::Modo::FTPS);
//   FILOVANE_RICHIEDI_SERVER(server);      // skip, or fail under CI=true
//   qputenv("FILOVANE_TLS_CA_FILE", server.CertificatoCA().toLocal8Bit());
//   const qint64 segno = server.SegnoLog();
//   ... talk to 127.0.0.1:server.Porta() as server.Utente() ...
//   server.ComandiDa(segno)   // {"USER filovane-ftp", "PASS <password>", "PWD", "STOR a.txt", ...}
//
// Header only: tests/common is on the include path of every test program.
#pragma once

#include "ServerTest.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <map>
#include <utility>
#include <memory>

class ServerFTP : public DiscoServer {
public:
  enum class Modo { FTP, FTPS };
  enum class Software { Vsftpd, Pyftpdlib, Proftpd };

  // `conversioneAscii`: the server converts line ends in ASCII mode (TYPE A),
  // as most servers do; vsftpd's default is to send the bytes unchanged
  // (pyftpdlib and proftpd always convert).
  explicit ServerFTP(Modo modo = Modo::FTP, bool conversioneAscii = false, Software software = Software::Vsftpd)
      : fModo(modo), fAscii(conversioneAscii), fSoftware(software) {}
  ~ServerFTP() { Ferma(); }
  ServerFTP(const ServerFTP &) = delete;
  ServerFTP &operator=(const ServerFTP &) = delete;

  // Starts the server; false (with Errore()) when it cannot be started.
  bool Avvia() {
    if (Attivo())
      return true;
    fStato = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/filovane-" + NomeSoftware(fSoftware) + "-XXXXXX");
    if (!fStato->isValid())
      return Fallisci("cannot create a temporary folder");
    QStringList argomenti{fStato->path()};
    if (fModo == Modo::FTPS)
      argomenti << "--tls";
    if (fAscii && fSoftware == Software::Vsftpd)
      argomenti << "--ascii";
    if (!fNomeCertificato.isEmpty() && fSoftware == Software::Vsftpd)
      argomenti << "--cert-name" << fNomeCertificato;
    if (fSoftware == Software::Proftpd) // its packages are unpacked once into the build tree
      argomenti << "--cache" << CartellaCacheProftpd();
    QMap<QString, QString> c;
    QString perche;
    if (!EseguiAvvio(ScriptDi(fSoftware, "start"), argomenti, c, perche))
      return Fallisci(perche);
    fPorta = c.value("PORT").toUShort();
    fUtente = c.value("USER");
    fPassword = c.value("PASSWORD");
    fRadice = c.value("ROOT");
    fLog = c.value("LOG");
    fCA = c.value("CA");
    if (fPorta == 0 || fUtente.isEmpty() || fRadice.isEmpty() || fLog.isEmpty())
      return Fallisci("the start script gave no port, user, root or log: " + c.keys().join(' '));
    fAttivo = true;
    return true;
  }

  // Stops the server and its sessions; the temporary folder goes with it.
  void Ferma() {
    if (fStato && fStato->isValid()) {
      EseguiArresto(ScriptDi(fSoftware, "stop"), {fStato->path()});
    }
    fAttivo = false;
    fStato.reset();
  }

  // Drops every open control connection (the listener stays): a server or a
  // network that cuts the session in the middle.
  void InterrompiSessioni() {
    if (!Attivo())
      return;
    EseguiArresto(ScriptDi(fSoftware, "stop"), {fStato->path(), "--sessions-only"});
  }

  bool Attivo() const { return fAttivo; }
  QString NomeServer() const { return NomeSoftware(fSoftware); }
  QString Errore() const { return fErrore; }
  Modo ModoServer() const { return fModo; }
  Software SoftwareServer() const { return fSoftware; }
  // Before Avvia (vsftpd): the TLS certificate names `nome` only, not the
  // address the tests connect to.
  void ImpostaNomeCertificato(const QString &nome) { fNomeCertificato = nome; }
  static QString NomeSoftware(Software s) {
    return s == Software::Vsftpd ? QStringLiteral("vsftpd")
           : s == Software::Pyftpdlib ? QStringLiteral("pyftpdlib")
                                      : QStringLiteral("proftpd");
  }

  QString Host() const { return QStringLiteral("127.0.0.1"); }
  quint16 Porta() const { return fPorta; }
  // Host + ":" + port, the form the engine's SetupConnessione takes.
  QString HostPorta() const { return Host() + ':' + QString::number(fPorta); }
  QString Utente() const { return fUtente; }
  QString Password() const { return fPassword; }
  // The folder the test user logs into, on disk (the FTP path "/").
  QString CartellaRadice() const { return fRadice; }
  // PEM certificate to trust (FILOVANE_TLS_CA_FILE); empty for plain FTP.
  QString CertificatoCA() const { return fCA; }
  QString FileLog() const { return fLog; }

  // --- The server's disk, as the test user owns it -----------------------


  // --- The protocol log ----------------------------------------------------

  // The current end of the protocol log: pass it to ComandiDa later.
  qint64 SegnoLog() const { return QFileInfo(fLog).size(); }

  // The commands the server received since `segno`, in order, as sent
  // ("USER x", "PASS <password>" (the server hides passwords), "CWD a",
  // "STOR b.txt", "RNFR c", ...).
  QStringList ComandiDa(qint64 segno = 0) const { return VociDa(segno, "FTP command: Client \""); }

  // The server's replies since `segno` ("226 Transfer complete.", ...).
  QStringList RisposteDa(qint64 segno = 0) const { return VociDa(segno, "FTP response: Client \""); }

  // Only the commands of `comandi` whose verb is one of `verbi` (upper case):
  // SoloVerbi(server.ComandiDa(s), {"STOR", "RNFR", "RNTO", "DELE"}).
  static QStringList SoloVerbi(const QStringList &comandi, const QStringList &verbi) {
    QStringList risultato;
    for (const QString &c : comandi)
      if (verbi.contains(c.section(' ', 0, 0).toUpper()))
        risultato << c;
    return risultato;
  }

  // The server of `modo` that every test of this program shares: made (not
  // started) at the first call, stopped by FermaCondivisi() or at exit.
  static ServerFTP &Condiviso(Modo modo, Software software = Software::Vsftpd) {
    std::unique_ptr<ServerFTP> &s = Condivisi()[{software, modo}];
    if (!s)
      s = std::make_unique<ServerFTP>(modo, false, software);
    return *s;
  }
  static void FermaCondivisi() { Condivisi().clear(); }

  // Removes the files directly in the root (folders stay).
  void EliminaFileRadice() {
    for (const QString &nome : Elenco())
      QFile::remove(Percorso(nome));
  }

  // True when the tests run under CI, where a missing server is a failure.
  static bool InCI() { return TestInCI(); }

  // tests/servers/vsftpd/<nome> of the source tree.
  static QString Script(const QString &nome) { return ScriptDi(Software::Vsftpd, nome); }
  // Where proftpd's packages are unpacked: a folder of the build tree.
  static QString CartellaCacheProftpd() {
    const QString build = qEnvironmentVariable("FILOVANE_BUILD_DIR");
    return (build.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + "/../.." : build) +
           "/proftpd";
  }
  static QString ScriptDi(Software software, const QString &nome) {
    return ScriptServerDiProva(NomeSoftware(software) + '/' + nome);
  }

private:
  static std::map<std::pair<Software, Modo>, std::unique_ptr<ServerFTP>> &Condivisi() {
    static std::map<std::pair<Software, Modo>, std::unique_ptr<ServerFTP>> server;
    return server;
  }

  bool Fallisci(const QString &perche) {
    fErrore = perche.isEmpty() ? NomeSoftware(fSoftware) + QStringLiteral(" did not start") : perche;
    fStato.reset();
    return false;
  }

  bool Cedi(const QString &percorso) const override {
    const QByteArray nome = fUtente.toLocal8Bit();
    const passwd *pw = ::getpwnam(nome.constData());
    if (!pw)
      return false;
    return ::chown(QFile::encodeName(percorso).constData(), pw->pw_uid, pw->pw_gid) == 0;
  }

  QStringList VociDa(qint64 segno, const QByteArray &marca) const {
    QStringList voci;
    QFile f(fLog);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(segno))
      return voci;
    const QList<QByteArray> righe = f.readAll().split('\n');
    for (const QByteArray &riga : righe) {
      const qsizetype pos = riga.indexOf(marca);
      if (pos < 0)
        continue;
      // ... Client "127.0.0.1", "STOR x"
      const qsizetype inizio = riga.indexOf("\", \"", pos + marca.size());
      const qsizetype fine = riga.lastIndexOf('"');
      if (inizio < 0 || fine <= inizio + 4)
        continue;
      voci << QString::fromUtf8(riga.mid(inizio + 4, fine - inizio - 4));
    }
    return voci;
  }

  Modo fModo;
  bool fAscii;
  Software fSoftware;
  QString fNomeCertificato;
  bool fAttivo = false;
  std::unique_ptr<QTemporaryDir> fStato;
  quint16 fPorta = 0;
  QString fUtente, fPassword, fLog, fCA, fErrore;
};


// A suite sharing one plain-FTP vsftpd; each test starts with no files in
// the server's root.
template <typename Base = ::testing::Test>
class ConServerFTPDiSuite : public ConServerDiSuite<ServerFTP, Base> {
protected:
  using ConServerDiSuite<ServerFTP, Base>::server;
  void SetUp() override {
    ConServerDiSuite<ServerFTP, Base>::SetUp();
    if (!::testing::Test::IsSkipped())
      server->EliminaFileRadice();
  }
};
