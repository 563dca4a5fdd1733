// Pieces shared by the files of Zeb.IOUtils; not for other callers.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ZebIOInterno {

// The name with its macros expanded and "\" turned into the native "/".
QString PercorsoLocale(const QString &nome);

// A translated template with each "%s" replaced in turn by the next argument
// (a blank once the arguments run out), like the system's safe formatting.
QString Riempi(const QString &modello, const QStringList &argomenti);

// The file's last-write time, or for a folder its creation time (the
// last-write time where the file system keeps no creation time); local,
// invalid when the entry is missing.
QDateTime DataOraFile(const QString &percorso);
QDateTime DataOraCartella(const QString &percorso);

// Sets only the last-write time of an existing file that can be opened for writing.
bool ImpostaDataOraFile(const QString &percorso, const QDateTime &dataora);

// TZebDirectory::IsWritable on a native, already expanded path.
bool CartellaScrivibile(const QString &cartella);

} // namespace ZebIOInterno

class TFindFile;

// Searches with a mask that is already expanded (the background clean-up
// keeps the macro expansion on the caller's thread).
struct TFindFileSenzaMacro {
  static void Imposta(TFindFile &ricerca);
};
