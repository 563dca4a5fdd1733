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

class ServerFTP : public ServerDaScript {
public:
  enum class Modo { FTP, FTPS };
  enum class Software { Vsftpd, Pyftpdlib, Proftpd };

  // `conversioneAscii`: the server converts line ends in ASCII mode (TYPE A),
  // as most servers do; vsftpd's default is to send the bytes unchanged
  // (pyftpdlib and proftpd always convert).
  explicit ServerFTP(Modo modo = Modo::FTP, bool conversioneAscii = false, Software software = Software::Vsftpd)
      : ServerDaScript(NomeSoftware(software)), fModo(modo), fAscii(conversioneAscii), fSoftware(software) {}

  // Starts the server; false (with Errore()) when it cannot be started.
  bool Avvia() {
    QStringList argomenti;
    if (fModo == Modo::FTPS)
      argomenti << "--tls";
    if (fAscii && fSoftware == Software::Vsftpd)
      argomenti << "--ascii";
    if (!fNomeCertificato.isEmpty() && fSoftware == Software::Vsftpd)
      argomenti << "--cert-name" << fNomeCertificato;
    if (fSoftware == Software::Proftpd) // its packages are unpacked once into the build tree
      argomenti << "--cache" << CartellaCacheProftpd();
    return AvviaScript(argomenti, {"PORT", "USER", "ROOT", "LOG"});
  }

  QString NomeServer() const { return NomeSoftware(fSoftware); }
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

  // The folder the test user logs into, on disk (the FTP path "/").
  QString CartellaRadice() const { return fRadice; }

  // --- The protocol log ----------------------------------------------------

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


  // Where proftpd's packages are unpacked: a folder of the build tree.
  static QString CartellaCacheProftpd() {
    const QString build = qEnvironmentVariable("FILOVANE_BUILD_DIR");
    return (build.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + "/../.." : build) +
           "/proftpd";
  }

private:
  static std::map<std::pair<Software, Modo>, std::unique_ptr<ServerFTP>> &Condivisi() {
    static std::map<std::pair<Software, Modo>, std::unique_ptr<ServerFTP>> server;
    return server;
  }

  bool Cedi(const QString &percorso) const override { return CediA(Utente(), percorso); }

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
};


// A suite sharing one plain-FTP vsftpd; each test starts with no files in
// the server's root.
template <typename Base = ::testing::Test>
class ConServerFTPDiSuite : public ConServerDiSuite<ServerFTP, Base> {
protected:
  using ConServerDiSuite<ServerFTP, Base>::server;
  void SetUp() override {
    if (server && server->Attivo())
      server->EliminaFileRadice();
    ConServerDiSuite<ServerFTP, Base>::SetUp();
  }
};
