// A real Apache httpd with mod_dav on loopback for the WebDAV tests, started
// and stopped through tests/servers/apache/start and stop. One instance
// answers HTTP on Porta() and HTTPS on PortaTLS(); the store is served under
// /remote.php/webdav/ with Basic authentication; PortaProxy() is a forward
// HTTP proxy.
//
//   ServerWebDav &server = ServerWebDav::Condiviso();
//   FILOVANE_RICHIEDI_SERVER(server);   // skip, or fail under CI=true
//   const qint64 segno = server.SegnoLog();
//   ... talk to server.Url() as server.Utente() ...
//   server.RichiesteDa(segno)   // {"PROPFIND /remote.php/webdav 207", "PUT /remote.php/webdav/a.txt 201", ...}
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
#include <QThread>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <memory>

class ServerWebDav : public ServerDaScript {
public:
  ServerWebDav() : ServerDaScript(QStringLiteral("apache")) {}

  // One server for the whole test program.
  static ServerWebDav &Condiviso() {
    static ServerWebDav server;
    return server;
  }

  bool Avvia() {
    if (!AvviaScript({}, {"PORT", "PORT_TLS", "ROOT", "LOG"}))
      return false;
    fPortaTLS = Valore("PORT_TLS").toUShort();
    fPortaProxy = Valore("PORT_PROXY").toUShort();
    return true;
  }

  QString NomeServer() const { return QStringLiteral("apache"); }
  quint16 PortaTLS() const { return fPortaTLS; }
  // A forward HTTP proxy (CONNECT allowed to the TLS port) of the same server.
  quint16 PortaProxy() const { return fPortaProxy; }
  QString Radice() const { return fRadice; }

  // "http://127.0.0.1:<port>" (or https on the TLS port, by the name in the certificate).
  QString Server(bool tls = false) const {
    return tls ? QStringLiteral("https://localhost:%1").arg(fPortaTLS) : QStringLiteral("http://127.0.0.1:%1").arg(Porta());
  }
  // The store's address, with `percorso` below it.
  QString Url(const QString &percorso = QString(), bool tls = false) const {
    return Server(tls) + QStringLiteral("/remote.php/webdav/") + percorso;
  }

  // --- the server's disk ----------------------------------------------------


  // Empties a folder of the store (created when missing).
  bool Svuota(const QString &relativo) {
    QDir(Percorso(relativo)).removeRecursively();
    return CreaCartella(relativo);
  }

  // --- the access log: one line per request, "<method> <path> <status>" -----

  // Apache writes a request's line once its reply is sent: the log is read
  // when it has stopped growing for a moment.
  QStringList RichiesteDa(qint64 segno = 0) const {
    qint64 dimensione = -1;
    for (int i = 0; i < 30; ++i) {
      const qint64 ora = QFileInfo(fLog).size();
      if (ora == dimensione)
        break;
      dimensione = ora;
      QThread::msleep(100);
    }
    QFile f(fLog);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(segno))
      return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // Only the requests whose method is one of `metodi`, without the status.
  static QStringList Solo(const QStringList &richieste, const QStringList &metodi) {
    QStringList r;
    for (const QString &riga : richieste) {
      const QString metodo = riga.section(' ', 0, 0);
      if (metodi.contains(metodo))
        r << riga.left(riga.lastIndexOf(' '));
    }
    return r;
  }


private:
  // Files the tests write belong to the server's workers, which change them.
  bool Cedi(const QString &percorso) const override {
    if (geteuid() != 0)
      return true;
    return CediA(QStringLiteral("www-data"), percorso);
  }

  quint16 fPortaTLS = 0, fPortaProxy = 0;
};

