// Which lines of a pasted text name local files to upload.
#include "Scambio.h"

#include "StampaTest.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(PercorsiLocaliDaTesto, TakesFileAddressesAndAbsolutePathsOnly) {
  const struct {
    const char *caso;
    QString testo;
    QStringList attesi;
  } casi[] = {
      {"one path", "/home/u/a.txt", {"/home/u/a.txt"}},
      {"file addresses as a file manager copies them, percent-encoded",
       "file:///home/u/a.txt\r\nfile:///home/u/con%20spazio%20%C3%A8.txt",
       {"/home/u/a.txt", QString::fromUtf8("/home/u/con spazio è.txt")}},
      {"blanks, quotes and empty lines around",
       "  \"/tmp/x y.txt\"  \n\n\t/tmp/z.txt\n",
       {"/tmp/x y.txt", "/tmp/z.txt"}},
      {"a path is cleaned", "/tmp/./a/../b.txt", {"/tmp/b.txt"}},
      {"words, relative names and web addresses are left out",
       "ciao\na.txt\nhttps://example.org/a.txt\nftp://h/x\n/tmp/ok.txt",
       {"/tmp/ok.txt"}},
      {"a remote file address is no local file", "file://altro-host/cartella/a.txt", {}},
      {"nothing", "", {}},
  };
  // Expected paths are written with forward slashes and converted to the platform's separators,
  // since the function returns native paths.
  for (const auto &c : casi) {
    QStringList attesi;
    for (const QString &a : c.attesi)
      attesi << QDir::toNativeSeparators(a);
    EXPECT_EQ(PercorsiLocaliDaTesto(c.testo), attesi) << c.caso;
  }
}

} // namespace
