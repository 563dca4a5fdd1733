// The SFTP client's decoders take whatever a server sends: the packet framing
// (ReceivePacket), the VERSION extensions, NAME entries (ParseNames), ATTRS
// (ParseAttributes), and the replies of a listing and a pipelined download,
// all through a channel that serves the fuzzer's bytes as the server's. A
// hostile server must end in an ErroreSFTP, never a crash or a hang.
#include "ZebSimpleSFTP.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class CanaleMemoria final : public CanaleSFTP {
public:
  explicit CanaleMemoria(QByteArray dati) : fDati(std::move(dati)) {}
  void Invia(const char *, qsizetype) override {}
  void Ricevi(char *destinazione, qsizetype n, quint32) override {
    if (fDati.size() - fPos < n)
      throw ErroreSFTP(QStringLiteral("Connection Closed"));
    std::memcpy(destinazione, fDati.constData() + fPos, static_cast<size_t>(n));
    fPos += n;
  }
  void Chiudi() noexcept override {}

private:
  QByteArray fDati;
  qsizetype fPos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n) {
  if (n < 1)
    return 0;
  const QByteArray corpo(reinterpret_cast<const char *>(dati + 1), static_cast<qsizetype>(n - 1));
  try {
    switch (dati[0] % 3) {
    case 0: {
      TSFTPFileList l;
      TSimpleSFTP::ParseNames(corpo, l, (dati[0] & 0x80) != 0);
      break;
    }
    case 1: {
      TSFTPFileAttributes a;
      qsizetype pos = 0;
      TSimpleSFTP::ParseAttributes(corpo, pos, a);
      break;
    }
    default: {
      // A whole session: version exchange, a listing, a download.
      static const QString locale = QDir::temp().filePath(QStringLiteral("filovane-sftp-fuzz.bin"));
      TSimpleSFTP s;
      s.ConnectCanale(std::make_unique<CanaleMemoria>(corpo));
      TSFTPFileList l;
      try {
        s.ListDir(QStringLiteral("/d"), l);
      } catch (const ErroreSFTP &) {
      }
      s.GetFile(QStringLiteral("/d"), QStringLiteral("f"), locale, false, true, false, 0);
      break;
    }
    }
  } catch (const ErroreSFTP &) {
  }
  return 0;
}
