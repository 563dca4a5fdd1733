/*
 * Derives the machine's identity from its host name: NomeHost cuts it at the first dot, while
 * DominioHost resolves the canonical name with getaddrinfo and keeps what follows the first dot.
 * IdFileSystem reads statvfs and IndirizzoIPv4Locale walks Qt's interface list; they return 0 or
 * an empty string on failure.
 */
#include "Identita.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSysInfo>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

#include <cstring>
#include <memory>

namespace Piattaforma {
namespace {

// The deleter lets the unique_ptr release the getaddrinfo result with freeaddrinfo when it goes
// out of scope.
struct LiberaAddrinfo {
  void operator()(addrinfo *a) const noexcept { freeaddrinfo(a); }
};
using AddrinfoPtr = std::unique_ptr<addrinfo, LiberaAddrinfo>;

QString nomeHostCompleto() { return QSysInfo::machineHostName(); }

} // namespace

QString NomeHost() {
  const QString nome = nomeHostCompleto();
  // "host.example.org" gives "host"; a name without a dot is returned whole.
  const qsizetype punto = nome.indexOf(QLatin1Char('.'));
  return punto < 0 ? nome : nome.left(punto);
}

QString DominioHost() {
  const QString nome = nomeHostCompleto();
  if (nome.isEmpty())
    return QString();
  QString canonico = nome;
  addrinfo richiesta;
  std::memset(&richiesta, 0, sizeof richiesta);
  richiesta.ai_family = AF_UNSPEC;
  richiesta.ai_flags = AI_CANONNAME;
  addrinfo *grezzo = nullptr;
  const QByteArray nomeLocale = nome.toLocal8Bit();
  // When resolution fails the unresolved host name is used instead of the canonical one.
  if (getaddrinfo(nomeLocale.constData(), nullptr, &richiesta, &grezzo) == 0) {
    AddrinfoPtr risposta(grezzo);
    // An empty canonical name is ignored and the plain host name is kept.
    if (risposta->ai_canonname && *risposta->ai_canonname)
      canonico = QString::fromLocal8Bit(risposta->ai_canonname);
  }
  const qsizetype punto = canonico.indexOf(QLatin1Char('.'));
  if (punto < 0)
    return QString();
  QString dominio = canonico.mid(punto + 1);
  // The trailing dot of an absolute DNS name is dropped: "h.example.org." gives "example.org".
  if (dominio.endsWith(QLatin1Char('.')))
    dominio.chop(1);
  return dominio;
}

quint32 IdFileSystem(const QString &percorso) {
  struct statvfs info;
  const QByteArray p = percorso.toLocal8Bit();
  if (statvfs(p.constData(), &info) != 0)
    return 0;
  // The mask keeps only the low 32 bits of f_fsid, which may be wider.
  return static_cast<quint32>(info.f_fsid & 0xFFFFFFFFUL);
}

QString IndirizzoIPv4Locale() {
  const auto interfacce = QNetworkInterface::allInterfaces();
  // The first matching address in the order of allInterfaces() is the one returned.
  for (const QNetworkInterface &interfaccia : interfacce) {
    const auto flag = interfaccia.flags();
    if (!flag.testFlag(QNetworkInterface::IsUp) || flag.testFlag(QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry &voce : interfaccia.addressEntries()) {
      const QHostAddress indirizzo = voce.ip();
      if (indirizzo.protocol() == QAbstractSocket::IPv4Protocol && !indirizzo.isLoopback())
        return indirizzo.toString();
    }
  }
  return QString();
}

} // namespace Piattaforma
