// A real OpenSSH sshd on loopback for the SFTP integration tests, started and
// stopped through tests/servers/sshd/start and stop.
//
//   ServerSSH server;                          // or ServerSSH(true): keyboard-interactive only
//   FILOVANE_RICHIEDI_SERVER(server);      // skip, or fail under CI=true
//   const qint64 segno = server.SegnoLog();
//   ... talk to 127.0.0.1:server.Porta() as server.Utente() ...
//   server.OperazioniDa(segno)   // {"open /a.txt WRITE,CREATE,TRUNCATE", "close /a.txt", "rename /t /a", ...}
#pragma once

#include "ServerTest.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <memory>

class ServerSSH : public DiscoServer {
public:
  explicit ServerSSH(bool soloTastiera = false) : fTastiera(soloTastiera) {}
  ~ServerSSH() { Ferma(); }
  ServerSSH(const ServerSSH &) = delete;
  ServerSSH &operator=(const ServerSSH &) = delete;

  bool Avvia() {
    if (fAttivo)
      return true;
    fStato = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/filovane-sshd-XXXXXX");
    if (!fStato->isValid())
      return Fallisci("cannot create a temporary folder");
    QStringList argomenti{fStato->path()};
    if (fTastiera)
      argomenti << "--kbd-only";
    QMap<QString, QString> c;
    QString perche;
    if (!EseguiAvvio(Script("start"), argomenti, c, perche))
      return Fallisci(perche);
    fPorta = c.value("PORT").toUShort();
    fUtente = c.value("USER");
    fPassword = c.value("PASSWORD");
    fRadice = c.value("ROOT");
    fLog = c.value("LOG");
    fChiave = c.value("KEY");
    fChiaveHost = c.value("HOSTKEY");
    fIpv6 = c.value("IPV6") == "1";
    if (fPorta == 0 || fUtente.isEmpty() || fRadice.isEmpty() || fLog.isEmpty())
      return Fallisci("the start script gave no port, user, root or log");
    fAttivo = true;
    return true;
  }

  void Ferma() {
    if (fStato && fStato->isValid()) {
      EseguiArresto(Script("stop"), {fStato->path()});
    }
    fAttivo = false;
    fStato.reset();
  }

  // Ends the running SFTP sessions: the server drops them.
  void InterrompiSessioni() {
    if (!fAttivo)
      return;
    EseguiArresto(Script("stop"), {fStato->path(), "--sessions-only"});
  }

  bool Attivo() const { return fAttivo; }
  QString NomeServer() const { return QStringLiteral("sshd"); }
  QString Errore() const { return fErrore; }
  quint16 Porta() const { return fPorta; }
  QString HostPorta() const { return QStringLiteral("127.0.0.1:") + QString::number(fPorta); }
  QString Utente() const { return fUtente; }
  QString Password() const { return fPassword; }
  // The SFTP login folder on disk (remote paths are the same absolute paths).
  QString CartellaRadice() const { return fRadice; }
  QString FileChiave() const { return fChiave; }
  // The host's public key line ("ssh-ed25519 AAAA... comment").
  QByteArray ChiaveHost() const {
    QFile f(fChiaveHost);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
  }
  bool Ipv6() const { return fIpv6; }


  qint64 SegnoLog() const { return QFileInfo(fLog).size(); }

  // What the server did since `segno`, paths relative to the root:
  // "open /d/a.txt WRITE,CREATE,TRUNCATE", "close /d/a.txt", "rename /d/t /d/a",
  // "remove /d/a", "mkdir /d/s", "opendir /d", "set /d/a" ... in order.
  QStringList OperazioniDa(qint64 segno = 0) const {
    QStringList voci;
    QFile f(fLog);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(segno))
      return voci;
    static const QRegularExpression riga(
        QStringLiteral("^(open|close|rename|posix-rename|remove|mkdir|rmdir|opendir|set) (?:name |old )?\"([^\"]*)\"(?: new \"([^\"]*)\")?(?: flags (\\S+))?"));
    for (const QString &l : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
      const auto m = riga.match(l);
      if (!m.hasMatch())
        continue;
      QString v = m.captured(1) + ' ' + Relativo(m.captured(2));
      if (!m.captured(3).isEmpty())
        v += ' ' + Relativo(m.captured(3));
      if (!m.captured(4).isEmpty())
        v += ' ' + m.captured(4);
      voci << v;
    }
    return voci;
  }
  // Only the operations whose verb is one of `verbi`.
  static QStringList Solo(const QStringList &operazioni, const QStringList &verbi) {
    QStringList r;
    for (const QString &o : operazioni)
      if (verbi.contains(o.section(' ', 0, 0)))
        r << o;
    return r;
  }

  static QString Script(const QString &nome) { return ScriptServerDiProva("sshd/" + nome); }

private:
  QString Relativo(const QString &assoluto) const {
    return assoluto.startsWith(fRadice) ? assoluto.mid(fRadice.size()) : assoluto;
  }
  bool Fallisci(const QString &perche) {
    fErrore = perche.isEmpty() ? QStringLiteral("sshd did not start") : perche;
    fStato.reset();
    return false;
  }
  bool Cedi(const QString &percorso) const override {
    const QByteArray nome = fUtente.toLocal8Bit();
    const passwd *pw = ::getpwnam(nome.constData());
    return pw && ::chown(QFile::encodeName(percorso).constData(), pw->pw_uid, pw->pw_gid) == 0;
  }

  bool fTastiera;
  bool fAttivo = false;
  bool fIpv6 = false;
  std::unique_ptr<QTemporaryDir> fStato;
  quint16 fPorta = 0;
  QString fUtente, fPassword, fLog, fChiave, fChiaveHost, fErrore;
};

