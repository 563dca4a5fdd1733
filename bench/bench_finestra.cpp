// Benchmark (not a test): the window's commands through the exchange layer,
// without a window, against an FTP server. Prints key=value lines.
//
//   bench_finestra HOST PORT USER drop FILE...    one drop of the files
//   bench_finestra HOST PORT USER refresh ROUNDS  the first refresh, then ROUNDS more
//
// The password comes from the environment variable FILOVANE_PASSWORD.
#include "Scambio.h"
#include "ZebInternet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Counts what the window would show; answers no question.
class VistaMuta : public TVistaScambio {
public:
  void RigaLog(const QString &testo, TTipoRigaLog tipo) override {
    if (tipo == TTipoRigaLog::Errore)
      std::fprintf(stderr, "%s\n", qPrintable(testo));
    ++righe;
  }
  bool Conferma(TTipoDomanda, const QString &) override { return false; }
  void RigaInserita(int, const TRigaElenco &) override { ++inserite; }
  void ElencoFile(const QList<TRigaElenco> &elenco) override { ultime = static_cast<int>(elenco.size()); }
  int righe = 0;
  int inserite = 0;
  int ultime = 0;
};

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  if (a.size() < 6) {
    std::fprintf(stderr, "usage: bench_finestra HOST PORT USER drop FILE... | refresh ROUNDS\n");
    return 1;
  }
  TGestioneFTP motore;
  motore.SetupConnessione(a[1] + QLatin1Char(':') + a[2], a[3], qEnvironmentVariable("FILOVANE_PASSWORD"));
  motore.SetPassive(true);
  motore.Connect();
  if (!motore.Connected()) {
    std::fprintf(stderr, "connect: %s\n", qPrintable(motore.ErroreMsg()));
    return 2;
  }
  VistaMuta vista;
  TScambio scambio(motore, vista, 1);
  QElapsedTimer t;
  if (a[4] == QLatin1String("drop")) {
    t.start();
    const bool ok = scambio.CaricaFileTrascinati(a.mid(5));
    const double secondi = static_cast<double>(t.nsecsElapsed()) / 1e9;
    std::printf("drop_seconds=%.3f\ndrop_files=%lld\nrows_added=%d\nrows_at_end=%d\nok=%d\n", secondi,
                static_cast<long long>(a.size() - 5), vista.inserite, vista.ultime, ok ? 1 : 0);
    return ok ? 0 : 2;
  }
  if (a[4] == QLatin1String("refresh")) {
    const int giri = a[5].toInt();
    t.start();
    bool ok = scambio.AggiornaElencoFile();
    std::printf("first_refresh_seconds=%.3f\n", static_cast<double>(t.nsecsElapsed()) / 1e9);
    std::vector<double> tempi;
    for (int i = 0; i < giri && ok; ++i) {
      t.restart();
      ok = scambio.AggiornaElencoFile();
      tempi.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    std::printf("refresh_seconds_median=%.3f\nrows=%d\nok=%d\n", Mediana(tempi), vista.ultime, ok ? 1 : 0);
    return ok ? 0 : 2;
  }
  std::fprintf(stderr, "unknown mode %s\n", qPrintable(a[4]));
  return 1;
}
