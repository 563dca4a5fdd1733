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

class ServerSSH : public ServerDaScript {
public:
  explicit ServerSSH(bool soloTastiera = false) : ServerDaScript(QStringLiteral("sshd")), fTastiera(soloTastiera) {}

  bool Avvia() {
    if (!AvviaScript(fTastiera ? QStringList{"--kbd-only"} : QStringList{}, {"PORT", "USER", "ROOT", "LOG"}))
      return false;
    fChiave = Valore("KEY");
    fChiaveHost = Valore("HOSTKEY");
    fIpv6 = Valore("IPV6") == "1";
    return true;
  }

  QString NomeServer() const { return QStringLiteral("sshd"); }
  // The SFTP login folder on disk (remote paths are the same absolute paths).
  QString CartellaRadice() const { return fRadice; }
  QString FileChiave() const { return fChiave; }
  // The host's public key line ("ssh-ed25519 AAAA... comment").
  QByteArray ChiaveHost() const {
    QFile f(fChiaveHost);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
  }
  bool Ipv6() const { return fIpv6; }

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

private:
  QString Relativo(const QString &assoluto) const {
    return assoluto.startsWith(fRadice) ? assoluto.mid(fRadice.size()) : assoluto;
  }
  bool Cedi(const QString &percorso) const override { return CediA(Utente(), percorso); }

  bool fTastiera;
  bool fIpv6 = false;
  QString fChiave, fChiaveHost;
};

