// Local files and folders: TZebFile, TZebDirectory, the recursive finder
// TFindFile, the clean-up of old files, and the text, date-time and text-file
// helpers that the engine and the window share.
//
// Every function that takes a file or folder name expands its path macros
// first (EspandiMacro), so "%TEMP%\x.txt" works wherever a path is accepted;
// after expansion "\" is a folder separator like "/". Nothing here throws:
// failures come back as false, -1, an invalid date-time or a message text.
#pragma once

#include "DateUtils.h"
#include "FileTesto.h"
#include "TestoUtils.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Options of GetInfo.
enum TGetInfoOption : unsigned {
  giIgnoreEmpty = 1,
  giIgnoreNetFolder = 2,
  giIgnoreIfExists = 4,
  giIncludeIcon = 8,
  giMultiLines = 16,
};
using TGetInfoOptions = unsigned;

// Attributes asked of TFindFile, with their Windows values. Here read-only and
// archive select nothing (regular files are always found), hidden means a name
// beginning with ".", system means a special file (device, fifo, socket,
// broken link) and directory adds folders.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;

// How shell verbs ("open", "print") reach the desktop. The default runs
// xdg-open / lp detached; a window installs QDesktopServices.
using TEsecuzioneShell = std::function<bool(const QString &verbo, const QString &percorso)>;
// Installs the shell runner; an empty function restores the default.
void ImpostaEsecuzioneShell(TEsecuzioneShell esecuzione);

class TZebFile {
public:
  TZebFile() = delete;

  // `nomefile` without "\/:?*"!$%<>|'^@°£&{}[]#§", control characters, blanks
  // (with `anchespazi`) and the characters of `AltriCaratteriDaTogliere`.
  static QString PulisciNomeFile(const QString &nomefile, bool anchespazi = true,
                                 const QString &AltriCaratteriDaTogliere = QString());
  // The next free progressive name on the local disk: "log.txt" with
  // log_001.txt and log_002.txt present gives log_003.txt (3 digits).
  static QString NomeFileProgressivo(const QString &nomefile, int ncifre);
  // `FileName` with "_" + minutes, seconds, milliseconds + 4 random hex digits
  // before the extension; no disk test.
  static QString CreateUniqueFileName(const QString &FileName);
  // Both files readable, same size, times at most one second apart.
  static bool FileIdentici(const QString &nomefile1, const QString &nomefile2);

  // The name as every function here reads it: macros expanded, "\" as "/".
  static QString PercorsoLocale(const QString &Name);
  static bool Exists(const QString &Name);
  // Exists and cannot be opened for reading and writing, or another holds a lock on it.
  static bool IsInUse(const QString &fName);
  // Exists and can be opened for reading while nobody holds an exclusive lock.
  static bool IsReadable(const QString &fName);
  // Exists and can be opened for writing while nobody holds a lock.
  static bool IsWritable(const QString &fName);
  // Exists, may be executed, and nobody holds a lock on it.
  static bool IsExecutable(const QString &fName);

  // Copies (into the folder when `NewFileName` is one), keeping the time;
  // an existing target is replaced only with `ReplaceExisting`.
  static bool FileCopy(const QString &ExistingFileName, const QString &NewFileName, bool ReplaceExisting);
  // Moves, across volumes too (copy, then delete the source).
  static bool FileMove(const QString &ExistingFileName, const QString &NewFileName, bool ReplaceExisting);
  static bool DeleteFile(const QString &FileName);
  // Renames or moves; never replaces an existing target.
  static bool RenameFile(const QString &OldName, const QString &NewName);

  // Size in bytes; -1 for a missing file.
  static qint64 GetFileSize(const QString &FileName);
  // Last-write time in local time; invalid for a missing file.
  static QDateTime FileDateTime(const QString &FileName);
  static QDateTime GetFileDateTime(const QString &FileName);
  // Sets only the last-write time.
  static bool SetFileDateTime(const QString &FileName, const QDateTime &DateTime);
  // The program's own version for the running executable; empty for any other
  // file (there are no version resources here).
  static QString GetFileVersionInfo(const QString &FileName);

  // "9999 b", "9,8 Kb", "10.240,0 Kb", "10,0 Mb"... in the current locale.
  static QString GetPrettyFileSize(qint64 filesize);
  // The same for a file; "-1 b" when it is missing.
  static QString GetPrettyFileSize(const QString &FileName);

  // Opens / prints the file with its associated program and says so.
  static QString ShellExecuteOpen(const QString &FileName);
  static QString ShellExecutePrint(const QString &FileName);

  // One-line (or multi-line) description of the file for people.
  static QString GetInfo(const QString &FileName, TGetInfoOptions Options = 0);

  // The text contains "*" or "?".
  static bool ContainsAnyWildChar(const QString &FileName);
};

class TZebDirectory {
public:
  TZebDirectory() = delete;

  static bool Exists(const QString &Directory);
  // As Exists; `msg` receives a diagnosis for people (missing drive, share,
  // which part of the path is missing).
  static bool ExistsEx(const QString &Directory, QString &msg);
  // Removes the folder and all it holds; symbolic links are removed, not followed.
  static bool DelTree(const QString &Path);
  // Exists and a temporary file can be created in it and deleted again.
  static bool IsWritable(const QString &Directory);
  // Exists and holds nothing.
  static bool IsEmpty(const QString &Directory);
  // Creates the folder and the missing parents.
  static bool ForceDirectories(const QString &Directory);
  // Opens the folder in the file browser and says so.
  static QString ShellExecuteOpen(const QString &Directory);
  // The ExistsEx message, shaped by the options.
  static QString GetInfo(const QString &Directory, TGetInfoOptions Options = 0);
};

// Recursive search of files by folder and mask ("%TEMP%\*.txt"). A folder's
// own entries come before the contents of its sub-folders; entries are in
// name order. Symbolic links to folders are not descended into.
class TFindFile {
public:
  using TNotifyFileFound = std::function<void(const QString &filename)>;

  TFindFile();
  ~TFindFile();
  TFindFile(const TFindFile &) = delete;
  TFindFile &operator=(const TFindFile &) = delete;

  // Full paths of the entries found (the list is cleared first).
  QStringList &SearchForFiles();
  // The `nfile` most recent files as "yyyy-mm-dd hh:nn:ss¶path", oldest first.
  QStringList &SearchForRecentFiles(int nfile);

  int FileAttr() const { return fAttr; }
  void SetFileAttr(int valore) { fAttr = valore; }
  bool InSubFolders() const { return fSubFolder; }
  void SetInSubFolders(bool valore) { fSubFolder = valore; }
  QString PathFileMask() const { return fPathFileMask; }
  void SetPathFileMask(const QString &valore) { fPathFileMask = valore; }
  // Per folder scan, in whole seconds; none when 0 or negative.
  qint64 MaxSecondsExecutionTime() const { return fMaxSecondsExecutionTime; }
  void SetMaxSecondsExecutionTime(qint64 valore) { fMaxSecondsExecutionTime = valore; }
  // Pause in milliseconds after every entry.
  quint32 SleepTraOperazioni() const { return fSleepTraOperazioni; }
  void SetSleepTraOperazioni(quint32 valore) { fSleepTraOperazioni = valore; }
  void SetOnEveryFileFound(TNotifyFileFound evento) { FOnEveryFileFound = std::move(evento); }

  QStringList &FileList() { return s; }
  // The local date-time text of each entry of FileList, same index.
  const QStringList &DateList() const { return d; }
  // Null until the first SearchForRecentFiles.
  QStringList *RecentFileList() { return lsRecentFiles.get(); }

private:
  friend struct TFindFileSenzaMacro;

  void CercaInCartella(const QString &cartella);
  void Cerca();
  bool TempoScaduto(const QDateTime &inizio, bool &continua) const;
  void Pausa() const;

  QStringList s;
  QStringList d;
  QList<QDateTime> fDate;
  std::unique_ptr<QStringList> lsRecentFiles;
  bool fSubFolder = false;
  QString fPath;
  QString fFileMask;
  QString fPathFileMask;
  qint32 fAttr = faReadOnly | faArchive;
  qint64 fMaxSecondsExecutionTime = -1;
  quint32 fSleepTraOperazioni = 0;
  TNotifyFileFound FOnEveryFileFound;
  bool fEspandiMacro = true;
};

// Removes the files matching `maschera` in `cartella` (and its sub-folders with
// `sottocartelle`) whose time is at least `giorni` days old; with
// `eliminaCartelle` and `sottocartelle` also the empty matching folders that
// old (by creation time). Stops once more than `limiteSecondi` whole seconds
// have passed (no limit when 0 or negative). Returns how many were removed.
int EliminaFileVecchi(const QString &cartella, const QString &maschera, bool sottocartelle, double giorni,
                      bool eliminaCartelle = false, qint64 limiteSecondi = -1);

// Option bits of EliminaFileVecchi_Batch.
inline constexpr int efvbSottocartelle = 1; // "-s": sub-folders too
inline constexpr int efvbCartelleVuote = 2; // "-e": then the emptied folders
inline constexpr int efvbDataCreazione = 4; // "-creationdate": age by creation time

// Starts the same clean-up on a background thread and returns at once.
void EliminaFileVecchi_Batch(const QString &cartella, const QString &maschera, int opzioni, double giorni);
// Waits for the background clean-ups started so far (for tests and shutdown);
// false when they did not finish within `millisecondi` (-1: no limit).
bool AttendiEliminaFileVecchi_Batch(int millisecondi = -1);

// Sets the last-write time of the file (no macro expansion); the date-time is
// local and converted with the zone offset in force at that date.
bool SetFileDateTime(const QString &nomefile, const QDateTime &dataora);
