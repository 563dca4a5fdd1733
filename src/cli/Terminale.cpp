/*
 * Serves the command-line front end only when a person is at a terminal. ChiediPassword turns off
 * echo on standard input, reads one line and then restores the saved terminal settings.
 * MostraAvanzamento installs three callbacks on the transfer engine that share one Stato through a
 * shared pointer. The start callback resets the clock and the throttle. The event callback redraws
 * a single status line on standard error at most every 200 ms, or at completion. The end callback
 * closes that line with a newline, but only if something was drawn.
 */
#include "Terminale.h"

#include "ZebInternet.h"

#include <QElapsedTimer>

#include <cstdio>
#include <memory>

#include <termios.h>
#include <unistd.h>

namespace {

// Divides by 1024 until the value is below 1024 or the last unit is reached. Bytes are shown whole
// and larger units with one decimal: 1536 becomes "1.5 KiB", and 500 stays "500 B".
QString Byte(double n) {
  static const char *const unita[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  while (n >= 1024 && u < 4) {
    n /= 1024;
    ++u;
  }
  return QString::number(n, 'f', u == 0 ? 0 : 1) + QLatin1Char(' ') + QLatin1String(unita[u]);
}

// Rounds to the nearest second, then uses h:mm:ss from one hour up and m:ss below: 3725.4 s gives
// 1:02:05, and 65 s gives 1:05.
QString Durata(double secondi) {
  const qint64 s = static_cast<qint64>(secondi + 0.5);
  return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                   : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

struct Stato {
  QElapsedTimer orologio;
  // Starting 1000 ms in the past lets the first event after a start pass the 200 ms throttle even
  // at 0 ms elapsed.
  qint64 ultimo = -1000;
  bool mostrata = false;
};

} // namespace

std::optional<QString> ChiediPassword(const QString &domanda) {
  // Without a terminal the typed text cannot be hidden, so the caller gets no value instead of a
  // line read from a pipe.
  if (!::isatty(STDIN_FILENO))
    return std::nullopt;
  termios prima{};
  if (::tcgetattr(STDIN_FILENO, &prima) != 0)
    return std::nullopt;
  // The prompt goes to standard error, which keeps standard output free for command results.
  std::fputs(domanda.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
  termios senzaEco = prima;
  // Only the echo bit is cleared; canonical line input stays on, so getchar still receives a
  // complete edited line.
  senzaEco.c_lflag &= static_cast<tcflag_t>(~ECHO);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &senzaEco);
  QByteArray riga;
  int c = 0;
  while ((c = std::getchar()) != EOF && c != '\n')
    riga.append(static_cast<char>(c));
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &prima);
  // The user's Enter was not echoed, so a newline is written here to end the prompt line.
  std::fputc('\n', stderr);
  if (riga.endsWith('\r'))
    riga.chop(1);
  return QString::fromLocal8Bit(riga);
}

void MostraAvanzamento(TGestioneFTP &motore) {
  if (!::isatty(STDERR_FILENO))
    return;
  auto stato = std::make_shared<Stato>();
  motore.SetFTPProgressStart([stato](const void *) {
    stato->orologio.start();
    stato->ultimo = -1000;
    stato->mostrata = false;
  });
  motore.SetFTPProgressEvent([stato](const void *, quint32 posizione, quint32 totale) {
    // Events that arrive before any start callback find an invalid clock and count as 0 ms.
    const qint64 ms = stato->orologio.isValid() ? stato->orologio.elapsed() : 0;
    // A few times a second is enough for the eye.
    if (ms - stato->ultimo < 200 && !(totale > 0 && posizione >= totale))
      return;
    stato->ultimo = ms;
    // The rate is the average since the start: 1048576 bytes after 2000 ms gives 524288 bytes per
    // second, shown as "512.0 KiB/s".
    const double velocita = ms > 0 ? posizione * 1000.0 / static_cast<double>(ms) : 0;
    QString riga = Byte(posizione);
    if (totale > 0)
      riga += QStringLiteral(" / ") + Byte(totale) + QStringLiteral(" (%1%)").arg(posizione * 100 / totale);
    riga += QStringLiteral("  ") + Byte(velocita) + QStringLiteral("/s");
    // Time left assumes the average rate holds: 10 MiB remaining at 1 MiB/s shows 0:10.
    if (totale > 0 && velocita > 0 && posizione < totale)
      riga += QStringLiteral("  ") + Durata((totale - posizione) / velocita) + QStringLiteral(" left");
    // The carriage return goes back to the line start, and padding to 70 columns blanks out any
    // longer earlier text.
    std::fprintf(stderr, "\r%-70s", riga.toLocal8Bit().constData());
    std::fflush(stderr);
    stato->mostrata = true;
  });
  motore.SetFTPProgressEnd([stato](const void *) {
    if (stato->mostrata) {
      std::fputc('\n', stderr);
      std::fflush(stderr);
    }
    stato->mostrata = false;
  });
}
