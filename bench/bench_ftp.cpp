// Moves one file up and then down over FTP and prints the throughput of each
// direction and the process's peak resident memory.
//
//   bench_ftp HOST PORT USER LOCAL_FILE REMOTE_NAME DOWNLOADED_FILE [--tls] [--engine] [--rounds N]
//
// Without --engine the FTP client component moves the file; with it the
// transfer engine does (Upload, Download), as its host programs use it.
// --rounds N (client only): N uploads and downloads in one session, for the
// cost per request of small files; the seconds are the sums of the N rounds.
//
// The password comes from the environment variable FILOVANE_PASSWORD. Output,
// one "key=value" per line: bytes, up_seconds, up_mib_s, down_seconds,
// down_mib_s, peak_rss_kib.
#include "ClientFTP.h"
#include "ZebInternet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

double MiBAlSecondo(qint64 byte, qint64 nanosecondi) {
  return nanosecondi > 0
             ? (static_cast<double>(byte) / (1024.0 * 1024.0)) / (static_cast<double>(nanosecondi) / 1e9)
             : 0.0;
}

long PiccoMemoriaKiB() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return uso.ru_maxrss; // KiB on Linux
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  if (a.size() < 7) {
    std::fprintf(
        stderr,
        "usage: bench_ftp HOST PORT USER LOCAL_FILE REMOTE_NAME DOWNLOADED_FILE [--tls] [--engine]\n");
    return 1;
  }
  const bool tls = a.contains(QStringLiteral("--tls"));
  const QString locale = a[4], remoto = a[5], scaricato = a[6];
  const qsizetype giri = a.indexOf(QStringLiteral("--rounds"));
  const int volte = giri > 0 && giri + 1 < a.size() ? qMax(1, a[giri + 1].toInt()) : 1;
  const qint64 byte = QFileInfo(locale).size() * volte;
  qint64 su = 0, giu = 0;
  QElapsedTimer t;
  try {
    if (a.contains(QStringLiteral("--engine"))) {
      TGestioneFTP motore;
      motore.SetTipoProtocollo(tls ? QStringLiteral("FTPS") : QStringLiteral("FTP"));
      motore.SetupConnessione(a[1] + QLatin1Char(':') + a[2], a[3],
                              qEnvironmentVariable("FILOVANE_PASSWORD"));
      motore.SetPassive(true);
      motore.SetMode(TipoTrasferimentoFTP::Binario);
      motore.Connect();
      const auto controlla = [&motore](const char *fase) {
        if (motore.Errore())
          throw std::runtime_error(std::string(fase) + ": " + std::to_string(motore.ErroreN()) + " " +
                                   motore.ErroreMsg().toStdString());
      };
      controlla("connect");
      t.start();
      motore.Upload(locale, remoto);
      su = t.nsecsElapsed();
      controlla("upload");
      t.restart();
      motore.Download(remoto, scaricato);
      giu = t.nsecsElapsed();
      controlla("download");
      motore.Disconnect();
    } else {
      TClientFTP client(QStringLiteral("bench"));
      client.Host = a[1];
      client.Port = static_cast<quint16>(a[2].toUInt());
      client.Username = a[3];
      client.Password = qEnvironmentVariable("FILOVANE_PASSWORD");
      client.Passive = true;
      client.TransferType = TipoTrasferimentoFTP::Binario;
      client.ImpostaTLSImplicito(tls);
      client.Connect();
      for (int i = 0; i < volte; ++i) {
        t.start();
        client.Put(locale, remoto, false);
        su += t.nsecsElapsed();
        t.restart();
        client.Get(remoto, scaricato);
        giu += t.nsecsElapsed();
      }
      client.Disconnect();
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bench_ftp: %s\n", e.what());
    return 2;
  }
  std::printf("bytes=%lld\nrounds=%d\n", static_cast<long long>(byte), volte);
  std::printf("up_seconds=%.3f\nup_mib_s=%.1f\n", static_cast<double>(su) / 1e9, MiBAlSecondo(byte, su));
  std::printf("down_seconds=%.3f\ndown_mib_s=%.1f\n", static_cast<double>(giu) / 1e9,
              MiBAlSecondo(byte, giu));
  std::printf("peak_rss_kib=%ld\n", PiccoMemoriaKiB());
  return 0;
}
