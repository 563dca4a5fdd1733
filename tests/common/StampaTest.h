// Readable failures: GoogleTest prints a QString as its text in double quotes.
#pragma once

#include <QString>

#include <ostream>

inline void PrintTo(const QString &testo, std::ostream *os) { *os << '"' << testo.toStdString() << '"'; }
