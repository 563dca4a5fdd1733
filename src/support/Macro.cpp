/*
 * Expands the path macros of a text and answers questions about the program's location and the
 * machine. EspandiMacro runs its stages in a fixed order: system environment expansion,
 * backslashes to "/", shell-folder macros, program-location macros, configured folders, then date
 * and time macros. Each replacement computes its value only when its macro is present.
 * CartellaProduttore derives a per-program folder under a shell folder from the program's own
 * folder. GetServerDir and GetLocalDir get their folders through LeggiConfigurazione.
 */
#include "Macro.h"

#include "Piattaforma.h"
#include "Traccia.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <array>

namespace {

// The separator used once backslashes have been converted; the trailing-separator helpers test
// only this character.
const QLatin1Char kSep('/');

// One table row: a macro name and the QDateTime pattern its value is formatted with.
struct MacroData {
  const char *macro;
  const char *formato; // QDateTime pattern
};

// The date macros in the order they are replaced; the patterns read like the
// maker's (yyyy, mm, nn, zzz ...) translated to Qt's letters.
constexpr std::array<MacroData, 21> kMacroData{{
    {"%YEAR%", "yyyy"},
    {"%MONTH%", "MM"},
    {"%DAY%", "dd"},
    {"%DATE-ISO%", "yyyy-MM-dd"},
    {"%HOURS%", "HH"},
    {"%MINUTES%", "mm"},
    {"%SECONDS%", "ss"},
    {"%dd%", "dd"},
    {"%ddd%", "ddd"},
    {"%dddd%", "dddd"},
    {"%mm%", "MM"},
    {"%mmm%", "MMM"},
    {"%mmmm%", "MMMM"},
    {"%yy%", "yy"},
    {"%yyyy%", "yyyy"},
    {"%hh%", "HH"},
    {"%nn%", "mm"},
    {"%ss%", "ss"},
    {"%zz%", "zzz"},
    {"%zzz%", "zzz"},
    {"%yyyymmdd%", "yyyyMMdd"},
}};

// Case-insensitive, so "%year%" matches "%YEAR%".
bool contiene(const QString &testo, QLatin1String macro) {
  return testo.contains(macro, Qt::CaseInsensitive);
}

// Replaces every occurrence; the value is computed only when the macro is there.
template <typename F> void sostituisciTutti(QString &testo, QLatin1String macro, F valore) {
  if (contiene(testo, macro))
    testo.replace(macro, valore(), Qt::CaseInsensitive);
}

// Only the first occurrence is replaced, case-insensitively; a second "%ProgramData%" in the same
// text stays as written.
template <typename F> void sostituisciPrimo(QString &testo, QLatin1String macro, F valore) {
  const qsizetype pos = testo.indexOf(macro, 0, Qt::CaseInsensitive);
  if (pos >= 0)
    testo.replace(pos, macro.size(), valore());
}

// Adds one "/" unless it is already there: "/opt/app" gives "/opt/app/", and "/opt/app/" is
// unchanged.
QString conSeparatore(const QString &cartella) {
  return cartella.endsWith(kSep) ? cartella : cartella + kSep;
}

// Strips every trailing "/" but keeps a lone root: "/a//" gives "/a", and "/" stays "/".
QString senzaSeparatore(QString cartella) {
  while (cartella.size() > 1 && cartella.endsWith(kSep))
    cartella.chop(1);
  return cartella;
}

// The system expansion: cut at the first NUL, trailing blanks removed.
QString espandiAmbiente(const QString &testo) {
  QString risultato = Piattaforma::EspandiVariabiliAmbiente(testo);
  const qsizetype nul = risultato.indexOf(QChar(0));
  if (nul >= 0)
    risultato.truncate(nul);
  // Drops trailing spaces and every control character (code 32 or lower).
  qsizetype n = risultato.size();
  while (n > 0 && risultato.at(n - 1).unicode() <= 32)
    --n;
  risultato.truncate(n);
  return risultato;
}

void sostituisciDate(QString &testo) {
  const QDateTime adesso = Piattaforma::Adesso();
  const QLocale locale;
  sostituisciTutti(testo, QLatin1String("%DATE%"),
                   [&] { return locale.toString(adesso.date(), Piattaforma::FormatoDataBreve()); });
  sostituisciTutti(testo, QLatin1String("%TIME%"),
                   [&] { return locale.toString(adesso.time(), Piattaforma::FormatoOraLungo()); });
  // Every table macro contains "%", so with none left the 21 lookups are skipped.
  if (!testo.contains(QLatin1Char('%')))
    return;
  // Rows are replaced in table order, all from the one instant read above, so every date macro in
  // a text reports the same time.
  for (const MacroData &riga : kMacroData) {
    sostituisciTutti(testo, QLatin1String(riga.macro),
                     [&] { return locale.toString(adesso, QLatin1String(riga.formato)); });
  }
}

} // namespace

QString EspandiMacro(const QString &testo) {
  // Without "%" nothing is expanded, so the text also keeps its backslashes.
  if (!testo.contains(QLatin1Char('%')))
    return testo;
  QString t = espandiAmbiente(testo);
  // Backslashes become "/" before the macros below run, which lets "%EXEPATH%\name" match the
  // "%EXEPATH%/" form.
  t.replace(QLatin1Char('\\'), kSep);

  sostituisciPrimo(t, QLatin1String("%ProgramData%"),
                   [] { return CartellaSpeciale(CSIDL_COMMON_APPDATA, false); });
  // The parent of the common documents folder, with a separator: a documents folder
  // "/srv/pub/Docs" gives "/srv/pub/". When there is no such folder the value is empty.
  sostituisciPrimo(t, QLatin1String("%Public%"), [] {
    const QString documenti = CartellaSpeciale(CSIDL_COMMON_DOCUMENTS, false);
    return documenti.isEmpty() ? QString() : conSeparatore(QFileInfo(documenti).path());
  });
  sostituisciPrimo(t, QLatin1String("%LocalAppData%"),
                   [] { return CartellaSpeciale(CSIDL_LOCAL_APPDATA, false); });
  sostituisciTutti(t, QLatin1String("%APPDATA%"), [] { return CartellaSpeciale(CSIDL_APPDATA, false); });
  sostituisciTutti(t, QLatin1String("%SYSTEM%"), [] { return CartellaSpeciale(CSIDL_SYSTEM, false); });
  sostituisciTutti(t, QLatin1String("%IPADDRESS%"), [] { return GetIPAddress(); });
  sostituisciTutti(t, QLatin1String("%DESKTOP%"),
                   [] { return CartellaSpeciale(CSIDL_DESKTOPDIRECTORY, false); });
  sostituisciTutti(t, QLatin1String("%DOCUMENTS%"), [] { return CartellaSpeciale(CSIDL_PERSONAL, false); });

  if (t.contains(QLatin1Char('%'))) {
    // The forms followed by "/" go first because CartellaProgramma already ends in a separator:
    // "%EXEPATH%/bin" becomes "/opt/app/bin", not "/opt/app//bin".
    sostituisciTutti(t, QLatin1String("%EXEPATH%/"), [] { return CartellaProgramma(); });
    sostituisciTutti(t, QLatin1String("%EXEPATH%"), [] { return CartellaProgramma(); });
    sostituisciTutti(t, QLatin1String("%EXEDIR%/"), [] { return CartellaProgramma(); });
    sostituisciTutti(t, QLatin1String("%EXEDIR%"), [] { return CartellaProgramma(); });
    sostituisciTutti(t, QLatin1String("%EXENAME%"), [] { return NomeEseguibile(true); });
    sostituisciTutti(t, QLatin1String("%EXENAME-NOEXT%"), [] { return NomeEseguibile(false); });
    sostituisciTutti(t, QLatin1String("%HDSERIALNUMBER%"), [] { return SerialeDisco(); });
  }

  // Built from the expanded USERPROFILE variable, with the same NUL and trailing-blank trimming as
  // the first stage.
  sostituisciTutti(t, QLatin1String("%DOWNLOADS%"), [] {
    return espandiAmbiente(QStringLiteral("%USERPROFILE%")) + QStringLiteral("/Downloads");
  });
  sostituisciTutti(t, QLatin1String("%SERVERDIR%"), [] { return GetServerDir(false); });
  sostituisciTutti(t, QLatin1String("%SERVERDIR-UP%"), [] { return GetServerDir(true); });
  sostituisciTutti(t, QLatin1String("%LOCALDIR%"), [] { return GetLocalDir(); });
  sostituisciTutti(t, QLatin1String("%UserDomain%"), [] { return DominioDNS(); });
  // Date macros run last, after every folder macro has been replaced.
  sostituisciDate(t);
  return t;
}

QString CartellaProgramma() {
  // The folder of the executable path, with a trailing "/" added.
  return conSeparatore(QFileInfo(Piattaforma::PercorsoEseguibile()).absolutePath());
}

QString NomeEseguibile(bool conEstensione) {
  const QFileInfo info(Piattaforma::PercorsoEseguibile());
  return conEstensione ? info.fileName() : info.completeBaseName();
}

QString DiscoDiSistema() { return QStringLiteral("/"); }

// Each 16-bit half becomes four zero-padded upper-case hex digits: 0x00AB12CD gives "00AB-12CD".
QString FormattaSerialeDisco(quint32 seriale) {
  const auto gruppo = [](quint32 valore) {
    return QStringLiteral("%1").arg(valore & 0xFFFFU, 4, 16, QLatin1Char('0')).toUpper();
  };
  return gruppo(seriale >> 16) + QLatin1Char('-') + gruppo(seriale);
}

QString SerialeDisco() { return FormattaSerialeDisco(Piattaforma::IdFileSystem(DiscoDiSistema())); }

QString NomeComputer() { return Piattaforma::NomeHost(); }

QString DominioDNS() { return Piattaforma::DominioHost(); }

QString GetIPAddress() { return Piattaforma::IndirizzoIPv4Locale(); }

// An empty shell folder stays empty even when a separator is asked for, so callers can test for
// it.
QString CartellaSpeciale(int id, bool conSeparatoreFinale) {
  const QString cartella = Piattaforma::CartellaDiSistema(id);
  if (cartella.isEmpty())
    return QString();
  return conSeparatoreFinale ? conSeparatore(cartella) : cartella;
}

QString CartellaProduttore(int id, bool conSeparatoreFinale, bool crea) {
  const QString speciale = CartellaSpeciale(id, true);
  // Without the shell folder the base would be a bare relative name.
  if (speciale.isEmpty())
    return QString();
  // The base is the shell folder plus a fixed maker folder name. A failed creation is only traced;
  // the directory check below decides the result.
  const QString base = speciale + QStringLiteral("Quorvela");
  if (!QFileInfo(base).isDir() && !QDir().mkpath(base)) {
    if (TracciaDebugAttiva())
      TracciaDebug(QStringLiteral("Impossibile creare dir: \"") + base + QLatin1Char('"'));
  }
  if (!QFileInfo(base).isDir())
    return QString();

  // The relative part is the program folder with the program-files folder cut out of it. With
  // "/opt/" as program files, "/opt/app/" leaves "app". Only the first match is removed.
  QString relativo = senzaSeparatore(CartellaProgramma());
  const QString programmi = CartellaSpeciale(CSIDL_PROGRAM_FILES, true);
  if (!programmi.isEmpty()) {
    const qsizetype pos = relativo.indexOf(programmi);
    if (pos >= 0)
      relativo.remove(pos, programmi.size());
  }
  // The 64-bit program-files folder is used only when its expansion is longer than one character.
  // NULs and trailing blanks are removed first, and unlike the folder above it is matched without
  // a trailing separator.
  QString programmi64 = Piattaforma::EspandiVariabiliAmbiente(QStringLiteral("%ProgramW6432%"));
  if (programmi64.size() > 1) {
    programmi64.remove(QChar(0));
    qsizetype n = programmi64.size();
    while (n > 0 && programmi64.at(n - 1).unicode() <= 32)
      --n;
    programmi64.truncate(n);
    const qsizetype pos = programmi64.isEmpty() ? -1 : relativo.indexOf(programmi64);
    if (pos >= 0)
      relativo.remove(pos, programmi64.size());
  }
  // Everything up to and including the first ":" is removed, so a drive prefix such as "C:" goes.
  const qsizetype duepunti = relativo.indexOf(QLatin1Char(':'));
  if (duepunti >= 0)
    relativo.remove(0, duepunti + 1);
  // At most two leading separators are removed, so "//x" and "\x" both leave "x".
  for (int volta = 0; volta < 2; ++volta) {
    if (relativo.startsWith(kSep) || relativo.startsWith(QLatin1Char('\\')))
      relativo.remove(0, 1);
  }

  const QString cartella = senzaSeparatore(base + kSep + relativo);
  // When creation is asked for, a folder that is still not a directory afterwards gives an empty
  // result. Without creation the path is returned whether or not it exists.
  if (crea && !QFileInfo(cartella).isDir()) {
    QDir().mkpath(cartella);
    if (!QFileInfo(cartella).isDir())
      return QString();
  }
  return conSeparatoreFinale ? conSeparatore(cartella) : cartella;
}

QString GetServerDir(bool cartellaSuperiore) {
  // Passes the program folder as the folder to look in, along with the parent-folder flag.
  return LeggiConfigurazione(QStringLiteral("ServerDir"), CartellaProgramma(), cartellaSuperiore);
}

QString GetLocalDir() { return LeggiConfigurazione(QStringLiteral("LocalDir"), QString(), false); }
