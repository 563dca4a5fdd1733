// What the loopback test servers have in common: where their scripts live and
// whether a missing server is a failure.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// True when the tests run under CI (any value of CI), where a missing server
// is a failure.
inline bool TestInCI() { return !qEnvironmentVariable("CI").isEmpty(); }

// tests/servers/<relativo> of the source tree.
inline QString ScriptServerDiProva(const QString &relativo) {
  QString sorgenti = qEnvironmentVariable("FILOVANE_SOURCE_DIR");
  if (sorgenti.isEmpty()) // this header lives in <source>/tests/common
    sorgenti = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath("../..");
  return QDir::cleanPath(sorgenti + "/tests/servers/" + relativo);
}
