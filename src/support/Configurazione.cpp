// The configuration lookup behind GetServerDir and GetLocalDir.
#include "Macro.h"

#include "CodificaAnsi.h"
#include "Traccia.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>

namespace {

const QLatin1Char kSep('/');

// Results of LeggiConfigurazione, shared by all threads under the mutex; empty results are stored
// too, and every entry stays until SvuotaCacheConfigurazione.
struct CacheConfigurazione {
  QMutex mutex;
  QHash<QString, QString> valori;
};

CacheConfigurazione &cache() {
  static CacheConfigurazione c;
  return c;
}

// Lookups running on this thread, by key and folder: a configured value that
// names its own macro would otherwise start the same lookup again forever.
thread_local QSet<QString> inCorso;

// Adds one '/' when missing; an empty name becomes "/".
QString conSeparatore(const QString &cartella) {
  return cartella.endsWith(kSep) ? cartella : cartella + kSep;
}

// Reads a text file as the Windows peers write it: byte-order mark first, else ANSI.
bool leggiRighe(const QString &percorso, QStringList &righe) {
  QFile file(percorso);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  const QByteArray dati = file.readAll();
  QString testo;
  // Text after a UTF-8 or little-endian UTF-16 mark is read directly; the halving drops an odd
  // trailing byte of UTF-16.
  if (dati.startsWith("\xEF\xBB\xBF"))
    testo = QString::fromUtf8(dati.mid(3));
  else if (dati.startsWith("\xFF\xFE"))
    testo =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(dati.constData() + 2), (dati.size() - 2) / 2);
  else if (dati.startsWith("\xFE\xFF")) {
    // For big-endian UTF-16, each byte pair is swapped before the bytes are taken as char16_t
    // units.
    QByteArray scambiati = dati.mid(2);
    for (qsizetype i = 0; i + 1 < scambiati.size(); i += 2)
      std::swap(scambiati[i], scambiati[i + 1]);
    testo =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(scambiati.constData()), scambiati.size() / 2);
  } else
    testo = DecodificaAnsi(dati);
  // CRLF is replaced first, so that it becomes one line break rather than two.
  testo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  testo.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  righe = testo.split(QLatin1Char('\n'));
  // A final line break yields no empty last line, and an empty file gives no lines at all.
  if (!righe.isEmpty() && righe.last().isEmpty())
    righe.removeLast();
  return true;
}

// The name=value lines of one INI section; names and values trimmed as the INI
// readers of the peers do.
QList<QPair<QString, QString>> leggiSezione(const QStringList &righe, const QString &sezione) {
  QList<QPair<QString, QString>> coppie;
  bool dentro = false;
  for (const QString &grezza : righe) {
    const QString riga = grezza.trimmed();
    if (riga.startsWith(QLatin1Char('[')) && riga.endsWith(QLatin1Char(']'))) {
      // Every header with the section's name, in any case, switches reading on; any other header
      // switches it off.
      dentro = riga.mid(1, riga.size() - 2).trimmed().compare(sezione, Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!dentro || riga.isEmpty() || riga.startsWith(QLatin1Char(';')))
      continue;
    const qsizetype uguale = riga.indexOf(QLatin1Char('='));
    // Skips lines without '=' and lines whose name would be empty; the value keeps any further
    // '='.
    if (uguale <= 0)
      continue;
    coppie.append({riga.left(uguale).trimmed(), riga.mid(uguale + 1).trimmed()});
  }
  return coppie;
}

// The first name that matches in any case wins; an absent name and an empty value both give an
// empty string.
QString valore(const QList<QPair<QString, QString>> &coppie, const QString &nome) {
  for (const auto &coppia : coppie) {
    if (coppia.first.compare(nome, Qt::CaseInsensitive) == 0)
      return coppia.second;
  }
  return QString();
}

// Compares the two sides of a condition; a trailing "*" on a side compares only
// as many characters as that side has before it.
bool condizioneVera(QString sinistra, QString destra) {
  // Example: "ABC*" against "abcdef" cuts the right side to "abc", and the two sides compare
  // equal.
  if (sinistra.endsWith(QLatin1Char('*'))) {
    sinistra.chop(1);
    destra = destra.left(sinistra.size());
  }
  if (destra.endsWith(QLatin1Char('*'))) {
    destra.chop(1);
    sinistra = sinistra.left(destra.size());
  }
  return sinistra.compare(destra, Qt::CaseInsensitive) == 0;
}

// An empty folder means the program folder. The first line of the redirect file that is neither
// empty nor a ';' comment may name another folder: control characters are dropped and macros
// expanded, and the folder is used only if it exists. A line of blanks is not skipped: it trims to
// nothing and ends the search with the starting folder.
QString cartellaDiConfigurazione(const QString &cartella) {
  QString configurazione = cartella.isEmpty() ? CartellaProgramma() : conSeparatore(cartella);
  const QString redirect = configurazione + QStringLiteral("RedirectZebConfigurazione.ini");
  QStringList righe;
  if (!QFileInfo(redirect).isReadable() || !leggiRighe(redirect, righe)) {
    // A missing redirect file is normal; only one that exists but cannot be read is traced.
    if (QFileInfo::exists(redirect) && TracciaDebugAttiva())
      TracciaDebug(QStringLiteral("*** errore in lettura di \"") + redirect + QLatin1Char('"'));
    return configurazione;
  }
  for (const QString &riga : righe) {
    if (riga.isEmpty() || riga.startsWith(QLatin1Char(';')))
      continue;
    QString nuova;
    for (const QChar c : riga.trimmed()) {
      if (c.unicode() >= 32)
        nuova += c;
    }
    nuova = EspandiMacro(nuova);
    if (!nuova.isEmpty() && QFileInfo(nuova).isDir())
      configurazione = conSeparatore(nuova);
    else if (TracciaDebugAttiva())
      TracciaDebug(QStringLiteral("*** non esiste cartella \"") + nuova + QLatin1Char('"'));
    break;
  }
  return configurazione;
}

// Reads section quorvela_connect of ZebConfigurazione.ini. ZEBLauncher_<chiave> gives the base
// value. Each ZEBLauncher_If_ entry whose text holds " THEN <chiave>=" and whose condition holds
// then replaces that value, so the last true entry wins.
QString daConfigurazione(const QString &chiave, const QString &configurazione) {
  const QString ini = configurazione + QStringLiteral("ZebConfigurazione.ini");
  QStringList righe;
  if (!QFileInfo::exists(ini) || !leggiRighe(ini, righe))
    return QString();
  const auto coppie = leggiSezione(righe, QStringLiteral("quorvela_connect"));
  QString risultato = valore(coppie, QStringLiteral("ZEBLauncher_") + chiave);

  const QString cercato = QStringLiteral(" THEN ") + chiave + QLatin1Char('=');
  for (const auto &coppia : coppie) {
    if (!coppia.first.startsWith(QLatin1String("ZEBLauncher_If_"), Qt::CaseInsensitive))
      continue;
    const QString &testo = coppia.second;
    const qsizetype pos = testo.indexOf(cercato, 0, Qt::CaseInsensitive);
    if (pos < 0)
      continue;
    // The condition is the text before " THEN " minus its first two characters, with macros
    // expanded. Example: "IF abc=ab* THEN Dir=C:/x" gives the condition "abc=ab*", which holds, so
    // the result is "C:/x".
    const QString condizione = EspandiMacro(testo.left(pos).mid(2).trimmed());
    const qsizetype uguale = condizione.indexOf(QLatin1Char('='));
    if (uguale < 0)
      continue;
    const QString sinistra = condizione.left(uguale);
    const QString destra = condizione.mid(uguale + 1);
    if (sinistra.isEmpty() || destra.isEmpty() || !condizioneVera(sinistra, destra))
      continue;
    const QString assegnazione = testo.mid(pos);
    risultato = assegnazione.mid(assegnazione.indexOf(QLatin1Char('=')) + 1);
    if (TracciaDebugAttiva())
      TracciaDebug(QStringLiteral("Get") + chiave + QStringLiteral(" , considera valida la riga: ") + testo);
  }
  return risultato;
}

// Fallback: the first line of Zeb_Launcher.bat that starts with "set <chiave>=" in any case. The
// file is read from the given folder, not the redirected one, and the value is trimmed.
QString daLauncher(const QString &chiave, const QString &cartella) {
  const QString bat = conSeparatore(cartella) + QStringLiteral("Zeb_Launcher.bat");
  QStringList righe;
  if (!QFileInfo::exists(bat) || !leggiRighe(bat, righe))
    return QString();
  const QString inizio = QStringLiteral("set ") + chiave + QLatin1Char('=');
  for (const QString &riga : righe) {
    if (riga.startsWith(inizio, Qt::CaseInsensitive))
      return riga.mid(riga.indexOf(QLatin1Char('=')) + 1).trimmed();
  }
  return QString();
}

// Applies only to values holding %PROGRAMFILES%. Its expansion is used if it names a folder;
// otherwise the same text with %ProgramW6432% is tried. When neither is a folder, the text comes
// back unexpanded.
QString conProgrammi(const QString &risultato) {
  const QLatin1String programmi("%PROGRAMFILES%");
  if (!risultato.contains(programmi, Qt::CaseInsensitive))
    return risultato;
  const QString espanso = EspandiMacro(risultato);
  if (QFileInfo(espanso).isDir())
    return espanso;
  QString altro = risultato;
  altro.replace(programmi, QStringLiteral("%ProgramW6432%"), Qt::CaseInsensitive);
  const QString espanso64 = EspandiMacro(altro);
  return QFileInfo(espanso64).isDir() ? espanso64 : risultato;
}

// Expects a trailing '/': "/a/b/" gives "/a/" (the last '/' is at 4, the one before at 2). A text
// with one '/' or none comes back unchanged.
QString cartellaSuperiore(const QString &risultato) {
  const qsizetype ultimo = risultato.lastIndexOf(kSep);
  if (ultimo <= 0)
    return risultato;
  const qsizetype penultimo = risultato.lastIndexOf(kSep, ultimo - 1);
  return penultimo < 0 ? risultato : risultato.left(penultimo + 1);
}

} // namespace

// Sources are tried in this order: the cache, the recursion guard, ZebConfigurazione.ini in the
// possibly redirected folder, then Zeb_Launcher.bat. The value is then expanded, given a trailing
// '/', and cut to its parent when superiore is set.
QString LeggiConfigurazione(const QString &chiave, const QString &cartella, bool superiore) {
  // The key uses chiave as written, so keys that differ only in case get separate entries, while
  // the guard below ignores case.
  const QString chiaveCache = chiave + QLatin1Char(' ') + cartella + QLatin1Char(' ') +
                              (superiore ? QLatin1Char('S') : QLatin1Char('N'));
  {
    auto &c = cache();
    QMutexLocker lock(&c.mutex);
    const auto it = c.valori.constFind(chiaveCache);
    if (it != c.valori.constEnd())
      return it.value();
  }
  const QString lookup = chiave.toLower() + QLatin1Char(' ') + cartella;
  if (inCorso.contains(lookup)) {
    if (TracciaDebugAttiva())
      TracciaDebug(QStringLiteral("*** Get") + chiave +
                   QStringLiteral(": la configurazione rimanda a se stessa, ignorata"));
    // Returned without caching, so the outer lookup of the same key still completes and stores its
    // own result.
    return QString();
  }
  inCorso.insert(lookup);

  const QString configurazione = cartellaDiConfigurazione(cartella);
  QString risultato = daConfigurazione(chiave, configurazione);
  if (risultato.isEmpty())
    risultato = daLauncher(chiave, cartella);
  risultato = conProgrammi(risultato);
  if (!risultato.isEmpty()) {
    // A value that expands to nothing is no folder, not the root.
    risultato = EspandiMacro(risultato);
    if (!risultato.isEmpty())
      risultato = conSeparatore(risultato);
  }
  if (superiore)
    risultato = cartellaSuperiore(risultato);

  // Removed before caching, so that later lookups on this thread, for example after the cache is
  // emptied, are not refused as loops.
  inCorso.remove(lookup);
  {
    auto &c = cache();
    QMutexLocker lock(&c.mutex);
    c.valori.insert(chiaveCache, risultato);
  }
  if (TracciaDebugAttiva())
    TracciaDebug(QStringLiteral("Get") + chiave + QStringLiteral(", Result \"") + risultato +
                 QLatin1Char('"'));
  return risultato;
}

// Needed for changed configuration files to be read again; lookups already running may still store
// their results afterwards.
void SvuotaCacheConfigurazione() {
  auto &c = cache();
  QMutexLocker lock(&c.mutex);
  c.valori.clear();
}
