// A real HTTP(S) file server on loopback for the download tests, run through
// tests/servers/http/start (Python's http.server) for the life of the object.
//
//   ServerHttp server(ServerHttp::Modo::HTTPS);   // TLS and plain HTTP on one port
//   FILOVANE_RICHIEDI_SERVER(server);        // skip, or fail under CI=true
//   server.ScriviFile("a.txt", "...");
//   ScaricaURL(server.Url("https", "a.txt"), ...);
//   server.Richieste()                            // {"https GET /a.txt", ...}
//
// Header only: tests/common is on the include path of every test program.
#pragma once

#include "ServerTest.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class ServerHttp {
public:
  enum class Modo { HTTP, HTTPS };

  // `nomeCertificato`: the name in the HTTPS certificate; "localhost" also
  // covers 127.0.0.1, any other name makes a certificate that matches neither.
  explicit ServerHttp(Modo modo = Modo::HTTP, QString nomeCertificato = QStringLiteral("localhost"))
      : fModo(modo), fNomeCertificato(std::move(nomeCertificato)) {}
  ~ServerHttp() { Ferma(); }
  ServerHttp(const ServerHttp &) = delete;
  ServerHttp &operator=(const ServerHttp &) = delete;

  // Starts the server; false (with Errore()) when it cannot be started.
  bool Avvia() {
    if (Attivo())
      return true;
    fCartella = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/filovane-http-XXXXXX");
    if (!fCartella->isValid() || !QDir().mkpath(Radice()))
      return Fallisci("cannot create a temporary folder");
    fLog = fCartella->filePath("richieste.log");
    QStringList argomenti{"--log", fLog};
    if (fModo == Modo::HTTPS)
      argomenti << "--https" << "--cert-dir" << fCartella->path() << "--host-name" << fNomeCertificato;
    argomenti << Radice();

    fProcesso = std::make_unique<QProcess>();
    fProcesso->setProcessChannelMode(QProcess::SeparateChannels);
    fProcesso->start(Script(), argomenti);
    if (!fProcesso->waitForStarted(10000))
      return Fallisci("cannot run " + Script() + ": " + fProcesso->errorString());
    QString uscita;
    while (!uscita.contains("READY\n")) {
      if (!fProcesso->waitForReadyRead(30000)) {
        const QString errore = QString::fromLocal8Bit(fProcesso->readAllStandardError()).trimmed();
        return Fallisci("the server did not get ready: " + (errore.isEmpty() ? uscita : errore));
      }
      uscita += QString::fromLocal8Bit(fProcesso->readAllStandardOutput());
    }
    for (const QString &riga : uscita.split('\n', Qt::SkipEmptyParts)) {
      if (riga.startsWith("PORT="))
        fPorta = static_cast<quint16>(riga.mid(5).toUInt());
      else if (riga.startsWith("CERT="))
        fCertificato = riga.mid(5);
    }
    if (fPorta == 0 || (fModo == Modo::HTTPS && fCertificato.isEmpty()))
      return Fallisci("the start script gave no port or certificate: " + uscita);
    return true;
  }

  // Stops the server; its folder goes with it.
  void Ferma() {
    if (fProcesso) {
      if (fProcesso->state() != QProcess::NotRunning) {
        fProcesso->terminate();
        if (!fProcesso->waitForFinished(5000)) {
          fProcesso->kill();
          fProcesso->waitForFinished(5000);
        }
      }
      fProcesso.reset();
    }
    fPorta = 0;
    fCartella.reset();
  }

  QString NomeServer() const { return QStringLiteral("http server"); }
  bool Attivo() const { return fProcesso && fProcesso->state() == QProcess::Running && fPorta != 0; }
  QString Errore() const { return fErrore; }

  quint16 Porta() const { return fPorta; }
  // "<schema>://127.0.0.1:<port>/<percorso>"; with Modo::HTTPS both schemes reach the server.
  QString Url(const QString &schema, const QString &percorso, const QString &host = QStringLiteral("127.0.0.1")) const {
    return QStringLiteral("%1://%2:%3/%4").arg(schema, host).arg(fPorta).arg(percorso);
  }
  // The PEM certificate of the HTTPS server (to trust through FILOVANE_TLS_CA_FILE).
  QString Certificato() const { return fCertificato; }

  // The folder served, on disk.
  QString Radice() const { return fCartella ? fCartella->filePath("www") : QString(); }

  bool ScriviFile(const QString &relativo, const QByteArray &contenuto) const {
    const QString percorso = Radice() + '/' + relativo;
    QDir().mkpath(QFileInfo(percorso).path());
    QFile f(percorso);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(contenuto) == contenuto.size();
  }

  // The requests served so far, one per line: "<http|https> <method> <path>".
  QStringList Richieste() const {
    QFile f(fLog);
    if (!f.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }


  // tests/servers/http/start of the source tree.
  static QString Script() { return ScriptServerDiProva("http/start"); }

private:
  bool Fallisci(const QString &perche) {
    fErrore = perche;
    Ferma();
    return false;
  }

  Modo fModo;
  QString fNomeCertificato;
  std::unique_ptr<QTemporaryDir> fCartella;
  std::unique_ptr<QProcess> fProcesso;
  quint16 fPorta = 0;
  QString fCertificato, fLog, fErrore;
};

