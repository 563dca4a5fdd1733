// The child-process channel: one socket pair carries the child's standard
// input and output.
#include "CanaleSFTP.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Environment handed unchanged to the spawned program.
extern char **environ;

namespace {

// Reads errno, so it must run before any other call can change errno.
QString ErroreSistema(const char *azione) {
  return QString::fromLatin1(azione) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

CanaleProcesso::CanaleProcesso(const QString &programma, const QStringList &argomenti) {
  int coppia[2];
  // The pair is close-on-exec; dup2 gives the child inheritable copies of the second end as
  // standard input and output, while the originals close at exec.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia) != 0)
    throw ErroreSFTP(ErroreSistema("socketpair"));

  // argv points into these byte arrays, so they must outlive the spawn call.
  std::vector<QByteArray> testi;
  testi.push_back(QFile::encodeName(programma));
  for (const QString &a : argomenti)
    testi.push_back(a.toLocal8Bit());
  std::vector<char *> argv;
  for (QByteArray &t : testi)
    argv.push_back(t.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_adddup2(&azioni, coppia[1], 0);
  posix_spawn_file_actions_adddup2(&azioni, coppia[1], 1);
  pid_t pid = -1;
  const int esito = ::posix_spawn(&pid, argv[0], &azioni, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&azioni);
  ::close(coppia[1]);
  if (esito != 0) {
    ::close(coppia[0]);
    // posix_spawn returns its error instead of setting errno, so it is stored there for
    // ErroreSistema.
    errno = esito;
    throw ErroreSFTP(ErroreSistema("cannot start the SFTP server program") + QStringLiteral(" (") + programma +
                     QLatin1Char(')'));
  }
  fSocket = coppia[0];
  fPid = pid;
}

CanaleProcesso::~CanaleProcesso() { Chiudi(); }

void CanaleProcesso::Invia(const char *dati, qsizetype n) {
  if (fSocket < 0)
    throw ErroreSFTP(QStringLiteral("Connection Closed"));
  while (n > 0) {
    // A partial send advances the pointer, and the loop sends the rest.
    const ssize_t scritti = ::send(fSocket, dati, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (scritti < 0) {
      if (errno == EINTR)
        continue;
      throw ErroreSFTP(ErroreSistema("Socket Error # write"));
    }
    dati += scritti;
    n -= scritti;
  }
}

int AttesaRimasta(const QElapsedTimer &orologio, quint32 attesaMs) {
  // For attesaMs 1000 with 300 ms elapsed the result is 700; at 1000 ms or more it throws.
  if (attesaMs == 0)
    return -1;
  const qint64 resto = static_cast<qint64>(attesaMs) - orologio.elapsed();
  if (resto <= 0)
    throw ErroreSFTP(QStringLiteral("Read timed out: no reply within %1 ms").arg(attesaMs));
  return static_cast<int>(resto);
}

void CanaleProcesso::Ricevi(char *destinazione, qsizetype n, quint32 attesaMs) {
  QElapsedTimer orologio;
  orologio.start();
  // Bytes received beyond n stay in fBuffer, so one recv can serve several calls.
  while (fBuffer.size() - fLetti < n) {
    if (fSocket < 0)
      throw ErroreSFTP(QStringLiteral("Connection Closed"));
    const int attesa = AttesaRimasta(orologio, attesaMs);
    pollfd p{fSocket, POLLIN, 0};
    const int pronti = ::poll(&p, 1, attesa);
    if (pronti < 0 && errno == EINTR)
      continue;
    if (pronti < 0)
      throw ErroreSFTP(ErroreSistema("poll"));
    if (pronti == 0)
      continue; // the time left is checked above
    // The buffer is emptied only when all of it has been taken.
    if (fLetti > 0 && fLetti == fBuffer.size()) {
      fBuffer.clear();
      fLetti = 0;
    }
    char blocco[65536];
    const ssize_t letti = ::recv(fSocket, blocco, sizeof blocco, 0);
    if (letti < 0) {
      if (errno == EINTR)
        continue;
      throw ErroreSFTP(ErroreSistema("Socket Error # read"));
    }
    // recv returns 0 once the child's end is closed, meaning the server exited.
    if (letti == 0)
      throw ErroreSFTP(QStringLiteral("Connection Closed Gracefully."));
    fBuffer.append(blocco, letti);
  }
  std::memcpy(destinazione, fBuffer.constData() + fLetti, static_cast<size_t>(n));
  fLetti += n;
  if (fLetti == fBuffer.size()) {
    fBuffer.clear();
    fLetti = 0;
  }
}

void CanaleProcesso::Chiudi() noexcept {
  if (fSocket >= 0) {
    ::close(fSocket);
    fSocket = -1;
  }
  if (fPid > 0) {
    // The server ends at end of input; one that does not is stopped.
    int stato = 0;
    // After the socket closes, the child is polled up to 50 times at 10 ms, about half a second,
    // before it is killed and reaped with a blocking wait.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(fPid, &stato, WNOHANG) != 0) {
        fPid = -1;
        return;
      }
      ::usleep(10000);
    }
    ::kill(fPid, SIGKILL);
    ::waitpid(fPid, &stato, 0);
    fPid = -1;
  }
}
