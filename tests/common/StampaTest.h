// Readable failures: GoogleTest prints a QString as its text in double quotes.
#pragma once

#include <QString>

#include <exception>
#include <ostream>

inline void PrintTo(const QString &testo, std::ostream *os) { *os << '"' << testo.toStdString() << '"'; }

// The text of the error `f` raises; empty when it raises none.
template <typename F> QString Testo(F &&f) {
  try {
    f();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
  return QString();
}
