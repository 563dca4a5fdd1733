/*
 * Lists the files that match a path with a Windows-style mask, optionally through subfolders. The
 * results go into three lists kept index by index: paths (s), display dates (d) and modification
 * times (fDate). Cerca splits the mask into folder and name parts and clears the lists.
 * CercaInCartella then handles one folder's matching entries before recursing into its subfolders,
 * honouring the time limit and the pause. SearchForRecentFiles runs the same search and keeps only
 * the newest entries, in a separate list owned by the object.
 */
#include "Zeb.IOUtils.h"

#include "IOUtilsInterno.h"
#include "Orologio.h"
#include "Traccia.h"
#include "Traduzione.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

namespace {

// A Windows file mask ("*" any run, "?" one character, everything else
// literal, no case) as an anchored expression; "*.*" matches every name.
QRegularExpression espressioneMaschera(const QString &maschera) {
  // Each literal character is escaped, so the dot in "*.txt" matches only a dot: "a?.txt" becomes
  // the anchored pattern a.\.txt.
  const QString m = maschera == QLatin1String("*.*") ? QStringLiteral("*") : maschera;
  QString modello;
  for (const QChar c : m) {
    if (c == QLatin1Char('*'))
      modello += QLatin1String(".*");
    else if (c == QLatin1Char('?'))
      modello += QLatin1Char('.');
    else
      modello += QRegularExpression::escape(QString(c));
  }
  return QRegularExpression(QRegularExpression::anchoredPattern(modello),
                            QRegularExpression::CaseInsensitiveOption |
                                QRegularExpression::DotMatchesEverythingOption);
}

QDir::Filters filtriAttributi(int attributi) {
  // Without the hidden or system attribute such entries are left out, since QDir omits hidden
  // entries unless asked.
  QDir::Filters filtri = QDir::NoDotAndDotDot;
  if (attributi & faHidden)
    filtri |= QDir::Hidden;
  if (attributi & faSysFile)
    filtri |= QDir::System;
  return filtri;
}

QString testoDataOra(const QDateTime &x) {
  return QLocale().toString(x, Piattaforma::FormatoDataBreve() + QLatin1Char(' ') +
                                   Piattaforma::FormatoOraLungo());
}

} // namespace

void TFindFileSenzaMacro::Imposta(TFindFile &ricerca) { ricerca.fEspandiMacro = false; }

TFindFile::TFindFile() : fPathFileMask(QDir::currentPath() + QStringLiteral("/*.*")) {}

TFindFile::~TFindFile() = default;

bool TFindFile::TempoScaduto(const QDateTime &inizio, bool &continua) const {
  // A limit of zero or less disables the check. Callers stop through `continua` and ignore the
  // return value.
  if (fMaxSecondsExecutionTime > 0 && inizio.secsTo(Piattaforma::Adesso()) > fMaxSecondsExecutionTime) {
    continua = false;
    TracciaDebug(
        ZebIOInterno::Riempi(Traduci(QStringLiteral("Interruzione della ricerca file. Supero tempo %s sec")),
                             {QString::number(fMaxSecondsExecutionTime)}));
    return true;
  }
  return false;
}

void TFindFile::Pausa() const {
  if (fSleepTraOperazioni != 0)
    QThread::msleep(fSleepTraOperazioni);
}

void TFindFile::CercaInCartella(const QString &cartella) {
  // Each call, recursive ones included, takes its own start time, so the limit is measured per
  // folder. A stop inside a subfolder ends only that subfolder's walk, because `continua` is
  // local.
  const QDateTime inizio = Piattaforma::Adesso();
  bool continua = true;
  const QDir dir(cartella.isEmpty() ? QStringLiteral(".") : cartella);
  const QDir::SortFlags ordine = QDir::Name | QDir::IgnoreCase;
  const int attributi = fAttr & 0x3F;

  // An empty name mask, from a path ending in '/', lists no files, and only the subfolder pass
  // runs.
  if (!fFileMask.isEmpty()) {
    const QRegularExpression maschera = espressioneMaschera(fFileMask);
    QDir::Filters filtri = filtriAttributi(attributi) | QDir::Files;
    if (attributi & faDirectory)
      filtri |= QDir::Dirs;
    const QFileInfoList voci = dir.entryInfoList(filtri, ordine);
    for (const QFileInfo &voce : voci) {
      if (!continua)
        break;
      if (maschera.match(voce.fileName()).hasMatch()) {
        // The folder text is empty or ends in '/', so plain concatenation yields the path; with an
        // empty folder the paths stay relative.
        const QString percorso = cartella + voce.fileName();
        const QDateTime quando = voce.lastModified();
        // The three lists are appended together so their indexes stay aligned.
        s.append(percorso);
        d.append(testoDataOra(quando));
        fDate.append(quando);
        if (FOnEveryFileFound)
          FOnEveryFileFound(percorso);
      }
      // The time check and the pause run after every listed entry, matched or not.
      TempoScaduto(inizio, continua);
      Pausa();
    }
  }

  if (fSubFolder && continua) {
    // Subfolders are walked in a second pass after the folder's own files. Links are excluded both
    // by the filter and by the isSymLink test, so they are never followed.
    const QFileInfoList cartelle =
        dir.entryInfoList(filtriAttributi(attributi) | QDir::Dirs | QDir::NoSymLinks, ordine);
    for (const QFileInfo &sotto : cartelle) {
      if (!continua)
        break;
      if (sotto.isDir() && !sotto.isSymLink())
        CercaInCartella(cartella + sotto.fileName() + QLatin1Char('/'));
      TempoScaduto(inizio, continua);
      Pausa();
    }
  }
}

void TFindFile::Cerca() {
  QString maschera = fEspandiMacro ? ZebIOInterno::PercorsoLocale(fPathFileMask) : fPathFileMask;
  const qsizetype barra = maschera.lastIndexOf(QLatin1Char('/'));
  fPath = maschera.left(barra + 1);
  fFileMask = maschera.mid(barra + 1);
  // The date list follows FileList index by index, so both start empty.
  s.clear();
  d.clear();
  fDate.clear();
  // A folder part that is not an existing folder leaves all three lists empty.
  if (fPath.isEmpty() || QFileInfo(fPath).isDir())
    CercaInCartella(fPath);
}

QStringList &TFindFile::SearchForFiles() {
  Cerca();
  return s;
}

QStringList &TFindFile::SearchForRecentFiles(int nfile) {
  // The list lives in the object and is cleared on each call, so the returned reference is
  // overwritten by the next call.
  if (!lsRecentFiles)
    lsRecentFiles = std::make_unique<QStringList>();
  QStringList &recenti = *lsRecentFiles;
  recenti.clear();
  // Zero or fewer requested files return the empty list without searching.
  if (nfile <= 0)
    return recenti;
  Cerca();
  const auto minore = [](const QString &a, const QString &b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  };
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QString data = DataOraSQL(false, fDate.value(i));
    // Each entry is the date text, a pilcrow, then the path. The list stays sorted ascending by
    // case-insensitive text, so its first entry has the smallest date text.
    const QString voce = data + QChar(0x00B6) + s[i];
    if (recenti.size() >= nfile) {
      // Full: only a newer file takes the place of the oldest one.
      const QString piuVecchia = recenti.first().section(QChar(0x00B6), 0, 0);
      // A date text equal to the oldest kept one is skipped too. With nfile 2 and dates A < B < C
      // seen in that order, A and B give [A, B], and C drops A, giving [B, C].
      if (QString::compare(data, piuVecchia, Qt::CaseInsensitive) <= 0)
        continue;
      recenti.removeFirst();
    }
    recenti.insert(std::upper_bound(recenti.begin(), recenti.end(), voce, minore) - recenti.begin(), voce);
  }
  return recenti;
}
