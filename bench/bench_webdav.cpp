// Walks a WebDAV store's whole folder tree (one PROPFIND per folder) and
// prints the requests and the time taken: the cost per request of the
// client, with connections reused or (FILOVANE_WEBDAV_FRESH_CONNECTION=1) a
// new one for every request.
//   bench_webdav URL USER [ROUNDS]   (password from FILOVANE_PASSWORD)
#include "WebDAV.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_webdav URL USER [ROUNDS]\n");
    return 1;
  }
  const int giri = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::vector<double> tempi;
  int cartelle = 0;
  for (int g = 0; g < giri; ++g) {
    TWebDAV w;
    w.SetUserName(QString::fromLocal8Bit(argv[2]));
    w.SetPassword(qEnvironmentVariable("FILOVANE_PASSWORD"));
    w.SetBaseURL(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer t;
    t.start();
    try {
      w.LoadAll();
      TWDObject *radice = w.RootObject();
      cartelle = radice ? 1 + radice->GetFoldersCount(true) : 0;
    } catch (const std::exception &e) {
      std::fprintf(stderr, "bench_webdav: %s\n", e.what());
      return 2;
    }
    tempi.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
  }
  std::sort(tempi.begin(), tempi.end());
  std::printf("folders=%d median_seconds=%.4f per_folder_ms=%.3f\n", cartelle, tempi[tempi.size() / 2],
              tempi[tempi.size() / 2] * 1000.0 / std::max(cartelle, 1));
  return 0;
}
