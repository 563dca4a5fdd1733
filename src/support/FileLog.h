// Append of blocks of lines to log files in the program, data or archive
// folders, with a fallback folder and a move aside of files grown too large.
#pragma once

#include <QString>
#include <QStringList>

// A log file larger than this is moved aside under a progressive name before
// the next append.
inline constexpr qint64 DimensioneMassimaFileLog = 20971520; // 20 MiB

// The subfolder of a folder kind, relative to the data folder (kind 2 and
// above) or to the mirror folder of the fallback; kinds 0 and 1 have none.
//   2  "Archivio/DocEmessi/"
//   3  "Archivio/Log/" (the append adds the year folder)
//   4+ "Archivio/Tipo<kind>/"
QString SottocartellaLog(quint8 tipo);

// Appends `righe` (each followed by CR LF, in the ANSI code page) to the file
// `nomefile`. When the name has no folder part the folder is chosen by `tipo`:
// 0 none (the current directory), 1 the program's folder, 2 and above the data
// folder (parent of the configured server folder) + SottocartellaLog; kind 3
// adds the current year's folder. With `verificaScrivibile` a folder or file
// that cannot be written sends the lines to the mirror folder under the common
// documents folder + SottocartellaLog instead. Never throws: failures go to
// the trace.
void AccodaAlFileLog(const QStringList *righe, const QString &nomefile, quint8 tipo, bool verificaScrivibile);
