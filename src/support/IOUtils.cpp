/*
 * Provides file and folder utilities for POSIX systems behind the TZebFile and TZebDirectory
 * static members. Each public member first expands macros and turns backslashes into slashes
 * through PercorsoLocale, then uses the helpers in the anonymous namespace. Access tests open a
 * descriptor and probe both lock families, copies go through QSaveFile, and moves try rename
 * before copying. Opening and printing go through a replaceable shell hook guarded by a mutex,
 * with xdg-open and lp as defaults. User messages are translated with Traduci and filled through
 * Riempi's "%s" slots.
 */
#include "Zeb.IOUtils.h"

#include "Ambiente.h"
#include "IOUtilsInterno.h"
#include "Macro.h"
#include "Orologio.h"
#include "Traccia.h"
#include "Traduzione.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owner of a POSIX file descriptor.
class Descrittore {
public:
  // A negative value marks a failed open and is never closed.
  explicit Descrittore(int fd) : fFd(fd) {}
  ~Descrittore() {
    if (fFd >= 0)
      ::close(fFd);
  }
  Descrittore(const Descrittore &) = delete;
  Descrittore &operator=(const Descrittore &) = delete;
  int fd() const { return fFd; }
  bool valido() const { return fFd >= 0; }

private:
  int fFd;
};

// Returning the temporary relies on guaranteed copy elision, since Descrittore can be neither
// copied nor moved.
Descrittore apri(const QString &percorso, int modo) {
  return Descrittore(
      ::open(QFile::encodeName(percorso).constData(), modo | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

// True when nobody else holds a lock that conflicts with `tipo` (F_RDLCK:
// someone writes; F_WRLCK: someone reads or writes). Both lock families are
// asked: whole-file locks (flock) and record locks (fcntl).
bool nessunBlocco(int fd, short tipo) {
  // The flock probe is taken and released at once; any flock failure, not only a conflict, counts
  // as blocked.
  if (::flock(fd, (tipo == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
    return false;
  ::flock(fd, LOCK_UN);
  struct flock blocco {};
  blocco.l_type = tipo;
  blocco.l_whence = SEEK_SET;
  blocco.l_start = 0;
  blocco.l_len = 0;
  // l_len 0 spans the whole file. A failing F_GETLK counts as unblocked, and record locks held by
  // this same process never conflict, so only other processes' record locks are seen.
  if (::fcntl(fd, F_GETLK, &blocco) != 0)
    return true;
  return blocco.l_type == F_UNLCK;
}

bool eFile(const QString &percorso) { return !percorso.isEmpty() && QFileInfo(percorso).isFile(); }

// The shared access tests on a native path.
bool leggibile(const QString &p) {
  // Only regular files pass: folders, missing paths and empty names give false before any open.
  if (!eFile(p))
    return false;
  const Descrittore f = apri(p, O_RDONLY);
  return f.valido() && nessunBlocco(f.fd(), F_RDLCK);
}

bool scrivibile(const QString &p) {
  if (!eFile(p))
    return false;
  // O_WRONLY without O_TRUNC, so the test open leaves the content untouched, though it still needs
  // write permission.
  const Descrittore f = apri(p, O_WRONLY);
  return f.valido() && nessunBlocco(f.fd(), F_WRLCK);
}

bool esiste(const QString &p) { return !p.isEmpty() && QFileInfo(p).isFile(); }

qint64 dimensione(const QString &p) {
  const QFileInfo fi(p);
  // -1 marks a missing path or an empty name and 0 a folder; FileIdentici compares these values
  // directly.
  if (p.isEmpty() || !fi.exists())
    return -1;
  return fi.isDir() ? 0 : fi.size();
}

// Copies a regular file whole over `destinazione` (replaced atomically),
// with the source's permissions and last-write time.
bool copiaFile(const QString &sorgente, const QString &destinazione) {
  QFile in(sorgente);
  if (!in.open(QIODevice::ReadOnly))
    return false;
  QSaveFile out(destinazione);
  if (!out.open(QIODevice::WriteOnly))
    return false;
  QByteArray blocco;
  while (!in.atEnd()) {
    // Reads in blocks of 1 MiB (1 << 20), so a large file never sits whole in memory.
    blocco = in.read(1 << 20);
    // Each early return leaves the QSaveFile uncommitted, so the destination keeps its previous
    // content.
    if (blocco.isEmpty() && in.error() != QFileDevice::NoError)
      return false;
    if (out.write(blocco) != blocco.size())
      return false;
  }
  if (in.error() != QFileDevice::NoError || !out.commit())
    return false;
  // Permissions are copied only after the commit and their result is ignored; the return value
  // reports only the timestamp step.
  QFile::setPermissions(destinazione, in.permissions());
  return ZebIOInterno::ImpostaDataOraFile(destinazione, QFileInfo(sorgente).lastModified());
}

bool esisteVoce(const QString &p) {
  const QFileInfo fi(p);
  // A dangling link counts as present, so without replace it blocks a copy or move onto its name.
  return fi.exists() || fi.isSymLink();
}

bool stessoFile(const QString &a, const QString &b) {
  struct stat sa {
  }, sb{};
  // The same device and inode mean one file. stat follows links, so a link to the source counts as
  // the same file, and a path that cannot be stat'ed never matches.
  return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

QString copiaDestinazione(const QString &sorgente, const QString &destinazione) {
  // A folder destination receives the source's name: "/a/x.txt" copied to the folder "/b" goes to
  // "/b/x.txt".
  if (QFileInfo(destinazione).isDir())
    return destinazione + QLatin1Char('/') + QFileInfo(sorgente).fileName();
  return destinazione;
}

bool copia(const QString &sorgente, QString destinazione, bool sostituisci) {
  if (!esiste(sorgente) || destinazione.isEmpty())
    return false;
  destinazione = copiaDestinazione(sorgente, destinazione);
  if (esisteVoce(destinazione)) {
    // An existing entry is replaced only with `sostituisci`, and never when it is a folder or the
    // source itself.
    if (!sostituisci || QFileInfo(destinazione).isDir() || stessoFile(sorgente, destinazione))
      return false;
  }
  return copiaFile(sorgente, destinazione);
}

QString unita(const char *testo) { return Traduci(QString::fromUtf8(testo)); }

QString dataOraLocale(const QDateTime &x) {
  return QLocale().toString(x, Piattaforma::FormatoDataBreve() + QLatin1Char(' ') +
                                   Piattaforma::FormatoOraLungo());
}

bool eNomeDiRete(const QString &nome) {
  // Tested on the raw name, before backslashes become slashes, hence both forms.
  return nome.startsWith(QLatin1String("\\\\")) || nome.startsWith(QLatin1String("//"));
}

QMutex mutexShell;
TEsecuzioneShell esecuzioneShell;

bool eseguiShell(const QString &verbo, const QString &percorso) {
  TEsecuzioneShell esecuzione;
  {
    QMutexLocker lock(&mutexShell);
    // The hook is copied under the lock and called outside it. A long-running hook therefore holds
    // no lock and can itself call ImpostaEsecuzioneShell without deadlocking the non-recursive
    // mutex.
    esecuzione = esecuzioneShell;
  }
  if (esecuzione)
    return esecuzione(verbo, percorso);
  // Without a hook, "print" goes to lp and every other verb to xdg-open. True means only that the
  // process started, not that the file was opened or printed.
  if (verbo == QLatin1String("print"))
    return QProcess::startDetached(QStringLiteral("lp"), {percorso});
  return QProcess::startDetached(QStringLiteral("xdg-open"), {percorso});
}

} // namespace

namespace ZebIOInterno {

QString PercorsoLocale(const QString &nome) {
  QString p = EspandiMacro(nome);
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return p;
}

QString Riempi(const QString &modello, const QStringList &argomenti) {
  QString risultato;
  qsizetype usati = 0;
  for (qsizetype i = 0; i < modello.size(); ++i) {
    // Each "%s" takes the next argument in order; missing ones become a single space and extra
    // ones are ignored, so "a %s b %s" with {"x"} gives "a x b  ". No other '%' sequence is
    // special.
    if (modello[i] == QLatin1Char('%') && i + 1 < modello.size() && modello[i + 1] == QLatin1Char('s')) {
      risultato += usati < argomenti.size() ? argomenti[usati] : QStringLiteral(" ");
      ++usati;
      ++i;
    } else {
      risultato += modello[i];
    }
  }
  return risultato;
}

QDateTime DataOraFile(const QString &percorso) {
  const QFileInfo fi(percorso);
  // An invalid QDateTime marks a missing path or an empty name.
  if (percorso.isEmpty() || !fi.exists())
    return QDateTime();
  return fi.lastModified();
}

QDateTime DataOraCartella(const QString &percorso) {
  const QFileInfo fi(percorso);
  if (percorso.isEmpty() || !fi.exists())
    return QDateTime();
  const QDateTime nascita = fi.birthTime();
  // Uses the birth time where the file system records one, else the last modification.
  return nascita.isValid() ? nascita : fi.lastModified();
}

bool ImpostaDataOraFile(const QString &percorso, const QDateTime &dataora) {
  if (!dataora.isValid() || percorso.isEmpty())
    return false;
  // The time is set through a descriptor opened for writing, so a file without write permission
  // keeps its date.
  const Descrittore f = apri(percorso, O_WRONLY);
  if (!f.valido())
    return false;
  const qint64 ms = dataora.toMSecsSinceEpoch();
  struct timespec tempi[2]{};
  // UTIME_OMIT leaves the access time as it is; only the modification time changes.
  tempi[0].tv_nsec = UTIME_OMIT;
  // Division rounds toward minus infinity so the nanoseconds stay in 0..999999999: -1500 ms gives
  // -2 s and 500000000 ns, and 1500 ms gives 1 s and 500000000 ns.
  tempi[1].tv_sec = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
  tempi[1].tv_nsec = static_cast<long>((ms - static_cast<qint64>(tempi[1].tv_sec) * 1000) * 1000000);
  return ::futimens(f.fd(), tempi) == 0;
}

bool CartellaScrivibile(const QString &cartella) {
  if (cartella.isEmpty() || !QFileInfo(cartella).isDir())
    return false;
  QTemporaryFile prova(cartella + QStringLiteral("/QuoXXXXXX.tmp"));
  // Auto-removal is off so that the explicit remove's result counts: the folder passes only when a
  // file can be both created and deleted there.
  prova.setAutoRemove(false);
  if (!prova.open())
    return false;
  const QString nome = prova.fileName();
  prova.close();
  return QFile::remove(nome);
}

} // namespace ZebIOInterno

using ZebIOInterno::PercorsoLocale;
using ZebIOInterno::Riempi;

void ImpostaEsecuzioneShell(TEsecuzioneShell esecuzione) {
  QMutexLocker lock(&mutexShell);
  // A hook that tests false brings back the lp and xdg-open defaults.
  esecuzioneShell = std::move(esecuzione);
}

bool SetFileDateTime(const QString &nomefile, const QDateTime &dataora) {
  return ZebIOInterno::ImpostaDataOraFile(nomefile, dataora);
}

// ---- TZebFile ----

QString TZebFile::PulisciNomeFile(const QString &nomefile, bool anchespazi,
                                  const QString &AltriCaratteriDaTogliere) {
  // Control characters 1 to 31 are dropped as well, and spaces too when `anchespazi` is set. With
  // spaces on, "a:b c.txt" gives "abc.txt"; dots are kept.
  static const QString vietati = QStringLiteral("\\/:?*\"!$%<>|'^@°£&{}[]#§");
  QString risultato;
  risultato.reserve(nomefile.size());
  for (const QChar c : nomefile) {
    const char16_t u = c.unicode();
    if ((u >= 1 && u <= 31) || vietati.contains(c) || (anchespazi && c == QLatin1Char(' ')) ||
        AltriCaratteriDaTogliere.contains(c))
      continue;
    risultato.append(c);
  }
  return risultato;
}

QString TZebFile::NomeFileProgressivo(const QString &nomefile, int ncifre) {
  const QString nome = PercorsoLocale(nomefile);
  const qsizetype inizioNome = nome.lastIndexOf(QLatin1Char('/')) + 1;
  const qsizetype punto = nome.lastIndexOf(QLatin1Char('.'));
  // A dot counts as an extension only when it lies in the name part, so "/a.b/file" has none.
  const QString estensione = punto >= inizioNome ? nome.mid(punto) : QString();
  QString radice = nome.left(nome.size() - estensione.size());
  // With an extension, a root ending in '_' plus ncifre characters accepted by SoloEsadecimale
  // loses that suffix, so "log_00A.txt" is numbered afresh from "log" rather than growing a second
  // suffix.
  if (ncifre > 0 && !estensione.isEmpty() && radice.size() > ncifre &&
      radice[radice.size() - ncifre - 1] == QLatin1Char('_') && SoloEsadecimale(radice.right(ncifre)))
    radice.chop(ncifre + 1);

  auto candidato = [&](qint64 n) {
    // The number is uppercase hexadecimal padded to ncifre digits, or one digit when ncifre is
    // zero or less: 10 with three digits gives "_00A".
    return radice + QLatin1Char('_') +
           QStringLiteral("%1").arg(n, qMax(ncifre, 1), 16, QLatin1Char('0')).toUpper() + estensione;
  };
  auto occupato = [&](qint64 n) { return esisteVoce(candidato(n)); };

  // Rise by ten while taken, then step back down to the last taken one.
  qint64 n = 1;
  bool salita = true;
  // With 1 to 5 taken, the probes go 1 (taken) and 11 (free), then down through 10, 9 … 5 (taken),
  // and the result is 6. With nothing taken, 1 is free, n drops to 0 and the result is 1.
  while (n > 0) {
    const bool preso = occupato(n);
    if (salita) {
      if (preso) {
        n += 10;
      } else {
        salita = false;
        n -= 1;
      }
    } else {
      if (preso)
        break;
      n -= 1;
    }
  }
  // The returned name is the expanded path, with slashes.
  return candidato(n + 1);
}

QString TZebFile::CreateUniqueFileName(const QString &FileName) {
  // The name part starts after the last '\', '/' or ':', so a dot in a folder name is not taken as
  // the extension. The name is neither expanded nor checked for existence.
  const qsizetype inizioNome =
      qMax(qMax(FileName.lastIndexOf(QLatin1Char('\\')), FileName.lastIndexOf(QLatin1Char('/'))),
           FileName.lastIndexOf(QLatin1Char(':'))) +
      1;
  const qsizetype punto = FileName.lastIndexOf(QLatin1Char('.'));
  const qsizetype taglio = punto >= inizioNome ? punto : FileName.size();
  // Inserts seven digits of minutes, seconds and milliseconds plus four hex digits of a random
  // value below 65535 before the extension, so "a.txt" becomes "a_" + 11 characters + ".txt".
  const QString tempo = Piattaforma::Adesso().toString(QStringLiteral("mmsszzz"));
  const QString casuale =
      QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(65535), 4, 16, QLatin1Char('0')).toUpper();
  return FileName.left(taglio) + QLatin1Char('_') + tempo + casuale + FileName.mid(taglio);
}

bool TZebFile::FileIdentici(const QString &nomefile1, const QString &nomefile2) {
  if (nomefile1.trimmed().isEmpty() || nomefile2.trimmed().isEmpty())
    return false;
  const QString a = PercorsoLocale(nomefile1);
  const QString b = PercorsoLocale(nomefile2);
  // Contents are never compared. Both files must be readable without a conflicting lock; equal
  // sizes and modification times within one second either way make them identical.
  if (!leggibile(a) || !leggibile(b) || dimensione(a) != dimensione(b))
    return false;
  const qint64 scarto = ZebIOInterno::DataOraFile(a).msecsTo(ZebIOInterno::DataOraFile(b));
  return scarto >= -1000 && scarto <= 1000;
}

QString TZebFile::PercorsoLocale(const QString &Name) { return ZebIOInterno::PercorsoLocale(Name); }

bool TZebFile::Exists(const QString &Name) { return esiste(PercorsoLocale(Name)); }

bool TZebFile::IsInUse(const QString &fName) {
  const QString p = PercorsoLocale(fName);
  if (!esiste(p))
    return false;
  // Opened read-write, so a file that cannot be opened that way, for lack of permission too,
  // counts as in use; a missing file does not.
  const Descrittore f = apri(p, O_RDWR);
  return !f.valido() || !nessunBlocco(f.fd(), F_WRLCK);
}

bool TZebFile::IsReadable(const QString &fName) { return leggibile(PercorsoLocale(fName)); }

bool TZebFile::IsWritable(const QString &fName) { return scrivibile(PercorsoLocale(fName)); }

bool TZebFile::IsExecutable(const QString &fName) {
  const QString p = PercorsoLocale(fName);
  // Needs execute permission for this process and no other process holding any lock on the file.
  if (!eFile(p) || ::access(QFile::encodeName(p).constData(), X_OK) != 0)
    return false;
  const Descrittore f = apri(p, O_RDONLY);
  return f.valido() && nessunBlocco(f.fd(), F_WRLCK);
}

bool TZebFile::FileCopy(const QString &ExistingFileName, const QString &NewFileName, bool ReplaceExisting) {
  return copia(PercorsoLocale(ExistingFileName), PercorsoLocale(NewFileName), ReplaceExisting);
}

bool TZebFile::FileMove(const QString &ExistingFileName, const QString &NewFileName, bool ReplaceExisting) {
  const QString sorgente = PercorsoLocale(ExistingFileName);
  const QString destinazione = PercorsoLocale(NewFileName);
  // The source may be any entry, a link or folder included. rename moves those, but the copy
  // fallback handles regular files only.
  if (sorgente.isEmpty() || destinazione.isEmpty() || !esisteVoce(sorgente))
    return false;
  if (esisteVoce(destinazione)) {
    if (!ReplaceExisting || QFileInfo(destinazione).isDir() || stessoFile(sorgente, destinazione))
      return false;
  }
  // rename itself would replace an existing destination; only the checks above hold it back
  // without ReplaceExisting. Any rename failure, not only a cross-volume one, leads to the copy.
  if (::rename(QFile::encodeName(sorgente).constData(), QFile::encodeName(destinazione).constData()) == 0)
    return true;
  // Another volume: copy, and remove the source only once the copy stands.
  return copia(sorgente, destinazione, ReplaceExisting) && QFile::remove(sorgente);
}

bool TZebFile::DeleteFile(const QString &FileName) {
  const QString p = PercorsoLocale(FileName);
  const QFileInfo fi(p);
  // A link is removed as a link, even when its target is a folder; folders themselves are refused.
  if (p.isEmpty() || (!fi.isSymLink() && !fi.isFile()))
    return false;
  return QFile::remove(p);
}

bool TZebFile::RenameFile(const QString &OldName, const QString &NewName) {
  const QString vecchio = PercorsoLocale(OldName);
  const QString nuovo = PercorsoLocale(NewName);
  // Never replaces: any entry already at the new name, a dangling link included, makes it fail.
  if (vecchio.isEmpty() || nuovo.isEmpty() || !esisteVoce(vecchio) || esisteVoce(nuovo))
    return false;
  return ::rename(QFile::encodeName(vecchio).constData(), QFile::encodeName(nuovo).constData()) == 0;
}

qint64 TZebFile::GetFileSize(const QString &FileName) { return dimensione(PercorsoLocale(FileName)); }

QDateTime TZebFile::FileDateTime(const QString &FileName) {
  return ZebIOInterno::DataOraFile(PercorsoLocale(FileName));
}

QDateTime TZebFile::GetFileDateTime(const QString &FileName) { return FileDateTime(FileName); }

bool TZebFile::SetFileDateTime(const QString &FileName, const QDateTime &DateTime) {
  return ZebIOInterno::ImpostaDataOraFile(PercorsoLocale(FileName), DateTime);
}

QString TZebFile::GetFileVersionInfo(const QString &FileName) {
  const QString p = PercorsoLocale(FileName);
  const QString eseguibile = Piattaforma::PercorsoEseguibile();
  // Only the running executable reports a version, the build's FILOVANE_VERSION; any other file
  // gives an empty text.
  if (!esiste(p) || eseguibile.isEmpty() || !stessoFile(p, eseguibile))
    return QString();
  return QStringLiteral(FILOVANE_VERSION);
}

QString TZebFile::GetPrettyFileSize(qint64 filesize) {
  const QLocale locale;
  auto conUnita = [&](double valore, const char *testoUnita) {
    return locale.toString(valore, 'f', 1) + QLatin1Char(' ') + unita(testoUnita);
  };
  // Up to 9999 bytes shows bytes, up to 10 MiB kilobytes, up to 10 GiB megabytes, and gigabytes
  // above that. The larger units get one decimal with the locale's separator, so 20000 shows 19.5
  // and the translated kilobyte unit. The -1 of a missing file shows as -1 bytes.
  if (filesize <= 9999)
    return QString::number(filesize) + QLatin1Char(' ') + unita("b| bytes for GetPrettyFileSize");
  if (filesize <= 10485760)
    return conUnita(static_cast<double>(filesize) / 1024.0, "Kb| kilobytes for GetPrettyFileSize");
  if (filesize <= Q_INT64_C(10737418240))
    return conUnita(static_cast<double>(filesize) / 1048576.0, "Mb| megabytes for GetPrettyFileSize");
  return conUnita(static_cast<double>(filesize) / 1073741824.0, "Gb| gigabytes for GetPrettyFileSize");
}

QString TZebFile::GetPrettyFileSize(const QString &FileName) {
  return GetPrettyFileSize(GetFileSize(FileName));
}

namespace {

QString eseguiSuFile(const QString &FileName, const QString &verbo) {
  // Every outcome, success included, is a translated message, so callers tell them apart only by
  // the text.
  if (FileName.trimmed().isEmpty())
    return Traduci(QStringLiteral("Non è indicato alcun file."));
  const QString p = PercorsoLocale(FileName);
  if (!esiste(p))
    return Riempi(Traduci(QStringLiteral("Il file \"%s\" non esiste o non è accessibile.")), {p});
  // A failed start is traced as well as reported.
  if (!eseguiShell(verbo, p)) {
    TracciaDebug(QStringLiteral("*** ShellExecute(%1) non riuscito su \"%2\"").arg(verbo, p));
    return Riempi(Traduci(QStringLiteral("Impossibile aprire il file \"%s\".")), {p});
  }
  return Riempi(Traduci(QStringLiteral("Aperto file \"%s\"")), {p});
}

} // namespace

QString TZebFile::ShellExecuteOpen(const QString &FileName) {
  return eseguiSuFile(FileName, QStringLiteral("open"));
}

QString TZebFile::ShellExecutePrint(const QString &FileName) {
  return eseguiSuFile(FileName, QStringLiteral("print"));
}

QString TZebFile::GetInfo(const QString &FileName, TGetInfoOptions Options) {
  if (FileName.trimmed().isEmpty())
    return (Options & giIgnoreEmpty) ? QString() : Traduci(QStringLiteral("Nessun file indicato."));
  if ((Options & giIgnoreNetFolder) && eNomeDiRete(FileName))
    return QString();
  const QString p = PercorsoLocale(FileName);
  const QString separatore = (Options & giMultiLines) ? QStringLiteral("\n") : QStringLiteral(" ");
  QStringList parti;
  const bool presente = esiste(p);
  if (presente) {
    // With giIgnoreIfExists only missing files are described; present ones give an empty text.
    if (Options & giIgnoreIfExists)
      return QString();
    const QDateTime quando = ZebIOInterno::DataOraFile(p);
    parti << Riempi(Traduci(QStringLiteral("Il file \"%s\" esiste.")), {p})
          << Riempi(Traduci(QStringLiteral("Data: %s")), {dataOraLocale(quando)})
          << Riempi(Traduci(QStringLiteral("Età: %s")), {TempoImpiegato(QString(), quando).trimmed()})
          << Riempi(Traduci(QStringLiteral("Dimensione: %s")), {GetPrettyFileSize(dimensione(p))});
  } else {
    QString msg;
    // For a missing file the parent folder is checked, and its explanation follows the file's
    // line.
    TZebDirectory::ExistsEx(QFileInfo(p).path(), msg);
    parti << Riempi(Traduci(QStringLiteral("Il file \"%s\" non esiste.")), {p}) << msg;
  }
  QString testo = parti.join(separatore);
  if (Options & giIncludeIcon)
    testo = (presente ? QStringLiteral("\u2713 ") : QStringLiteral("\u26A0 ")) + testo;
  return testo;
}

bool TZebFile::ContainsAnyWildChar(const QString &FileName) {
  return FileName.contains(QLatin1Char('*')) || FileName.contains(QLatin1Char('?'));
}

// ---- TZebDirectory ----

bool TZebDirectory::Exists(const QString &Directory) {
  const QString d = PercorsoLocale(Directory);
  return !d.isEmpty() && QFileInfo(d).isDir();
}

bool TZebDirectory::ExistsEx(const QString &Directory, QString &msg) {
  const QString d = PercorsoLocale(Directory);
  // True only when the folder exists. Every other case returns false, with `msg` explaining as far
  // as the checks below reach, or left empty for an empty name.
  msg.clear();
  if (!d.isEmpty() && QFileInfo(d).isDir()) {
    msg = Riempi(Traduci(QStringLiteral("La cartella \"%s\" esiste.")), {d});
    return true;
  }
  const qsizetype duePunti = d.indexOf(QLatin1Char(':'));
  // A leading "X:" names a Windows drive, which exists here only if a relative entry of that name
  // is a folder.
  if (d.size() >= 2 && d[1] == QLatin1Char(':') && d[0].isLetter()) {
    // A Windows drive: none exists here unless a folder carries that name.
    if (!QFileInfo(d.left(2)).isDir())
      msg = Riempi(Traduci(QStringLiteral("L'unità \"%s\" non esiste.")), {d.left(2)});
  } else if (duePunti > 1 && !d.left(duePunti).contains(QLatin1Char('/'))) {
    msg = Riempi(Traduci(QStringLiteral("L'unità \"%s\" non è indicata correttamente.")), {d.left(duePunti)});
  } else if (d.startsWith(QLatin1String("//"))) {
    // For "//server/share/…" the share folder "//server/share" is tested.
    const QStringList parti = d.mid(2).split(QLatin1Char('/'));
    const QString condivisione = QStringLiteral("//") + parti.value(0) + QLatin1Char('/') + parti.value(1);
    if (!QFileInfo(condivisione).isDir())
      msg = Riempi(Traduci(QStringLiteral("La cartella \"%s\" non è accessibile.")), {condivisione});
  }
  if (msg.isEmpty() && d.contains(QLatin1Char('/'))) {
    QString corrente = d;
    while (corrente.size() > 1 && corrente.endsWith(QLatin1Char('/')))
      corrente.chop(1);
    // Walks up at most 100 levels to the nearest existing ancestor and names the first missing
    // folder below it: for "/a/b/c" with only "/a" present, the message names "/a" and "b".
    for (int passo = 0; passo < 100; ++passo) {
      const qsizetype barra = corrente.lastIndexOf(QLatin1Char('/'));
      if (barra < 0)
        break;
      const QString parte = corrente.mid(barra + 1);
      const QString genitore = barra == 0 ? QStringLiteral("/") : corrente.left(barra);
      if (QFileInfo(genitore).isDir()) {
        if (!parte.isEmpty())
          msg = Riempi(Traduci(QStringLiteral("Nella cartella \"%s\" non esiste la cartella \"%s\".")),
                       {genitore, parte});
        break;
      }
      if (barra == 0)
        break;
      corrente = genitore;
    }
  }
  if (msg.isEmpty() && !d.isEmpty())
    msg = Riempi(Traduci(QStringLiteral("La cartella \"%s\" non esiste.")), {d});
  return false;
}

namespace {

// Depth first; links are removed as links. The folder is made writable
// first, since that is what a removal here depends on.
bool eliminaAlbero(const QString &cartella) {
  QFile::setPermissions(cartella, QFile::permissions(cartella) | QFile::ReadOwner | QFile::WriteOwner |
                                      QFile::ExeOwner);
  bool tutto = true;
  const QFileInfoList voci = QDir(cartella).entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::DirsFirst);
  for (const QFileInfo &voce : voci) {
    const QString p = voce.filePath();
    if (voce.isDir() && !voce.isSymLink())
      tutto = eliminaAlbero(p) && tutto;
    else
      tutto = QFile::remove(p) && tutto;
  }
  // rmdir fails on a folder still holding anything, so any failure below leaves this folder in
  // place and returns false.
  return QDir().rmdir(cartella) && tutto;
}

} // namespace

bool TZebDirectory::DelTree(const QString &Path) {
  const QString d = PercorsoLocale(Path);
  const QFileInfo fi(d);
  // A link to a folder is refused, so the content of its target is never removed.
  if (d.isEmpty() || !fi.isDir() || fi.isSymLink())
    return false;
  return eliminaAlbero(d);
}

bool TZebDirectory::IsWritable(const QString &Directory) {
  return ZebIOInterno::CartellaScrivibile(PercorsoLocale(Directory));
}

bool TZebDirectory::IsEmpty(const QString &Directory) {
  const QString d = PercorsoLocale(Directory);
  // A missing folder does not count as empty: the result is false.
  if (d.isEmpty() || !QFileInfo(d).isDir())
    return false;
  // Hidden and system entries count, so a folder holding only hidden files is not empty.
  return QDir(d).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool TZebDirectory::ForceDirectories(const QString &Directory) {
  const QString d = PercorsoLocale(Directory);
  // mkpath also succeeds when the folder already exists.
  return !d.isEmpty() && QDir().mkpath(d);
}

QString TZebDirectory::ShellExecuteOpen(const QString &Directory) {
  if (Directory.trimmed().isEmpty())
    return Traduci(QStringLiteral("Non è indicata alcuna cartella."));
  QString msg;
  // A missing folder returns ExistsEx's explanation instead of opening anything.
  if (!ExistsEx(Directory, msg))
    return msg;
  const QString d = PercorsoLocale(Directory);
  if (!eseguiShell(QStringLiteral("open"), d)) {
    TracciaDebug(QStringLiteral("*** ShellExecute(open) non riuscito su \"%1\"").arg(d));
    return Riempi(Traduci(QStringLiteral("Impossibile aprire la cartella \"%s\".")), {d});
  }
  return Riempi(Traduci(QStringLiteral("Aperto cartella \"%s\"")), {d});
}

QString TZebDirectory::GetInfo(const QString &Directory, TGetInfoOptions Options) {
  if (Directory.trimmed().isEmpty())
    return (Options & giIgnoreEmpty) ? QString() : Traduci(QStringLiteral("Nessuna cartella indicata."));
  if ((Options & giIgnoreNetFolder) && eNomeDiRete(Directory))
    return QString();
  QString msg;
  const bool presente = ExistsEx(Directory, msg);
  if (presente && (Options & giIgnoreIfExists))
    return QString();
  // An existing folder's message carries no icon; only a missing one gets the warning sign.
  if (!presente && (Options & giIncludeIcon))
    msg = QStringLiteral("\u26A0 ") + msg;
  return msg;
}
