/*
 * Appends a block of lines to a log file, taking its folder from the name itself or, when the name
 * has none, from the kind. The target is then redirected to the mirror folder when it lies under a
 * program-files folder or, when asked, cannot be written. AccodaAlFileLog runs the steps in a
 * fixed order: split the expanded name, pick and create the folder, apply the redirections, move
 * an oversized file aside, then append. Failures are traced or ignored, so the caller never learns
 * whether the lines landed.
 */
#include "FileLog.h"

#include "FileTesto.h"
#include "Macro.h"
#include "Traccia.h"
#include "Zeb.IOUtils.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

namespace {

// An empty folder stays empty, so "no folder" keeps meaning the current directory; "x/log" becomes
// "x/log/" and "x/log/" is left as it is.
QString conBarraFinale(QString cartella) {
  if (!cartella.isEmpty() && !cartella.endsWith(QLatin1Char('/')))
    cartella += QLatin1Char('/');
  return cartella;
}

QString cartellaSpecchio() { return conBarraFinale(CartellaProduttore(CSIDL_COMMON_DOCUMENTS, true, true)); }

// Creates the folder with its parents, tracing a failure with `passo` ("1" or "2").
void creaCartella(const QString &cartella, const char *passo) {
  try {
    if (!TZebDirectory::ForceDirectories(cartella))
      TracciaDebug(QStringLiteral("*** AccodaAlFileLog - errore in creazione ") + cartella);
  } catch (const std::exception &e) {
    TracciaDebug(QStringLiteral("*** AccodaAlFileLog - errore in creazione path(%1):").arg(QLatin1String(passo)) +
                 QString::fromUtf8(e.what()));
  }
}

// A program's log meant for its installation folder goes to its mirror folder,
// which the user can write.
QString fuoriDaiProgrammi(const QString &cartella) {
  const QString programmi = CartellaSpeciale(CSIDL_PROGRAM_FILES, true);
  bool installato = !programmi.isEmpty() && cartella.contains(programmi);
  if (!installato) {
    const QString programmi64 = EspandiMacro(QStringLiteral("%ProgramW6432%"));
    // A result still holding '%' is taken as a macro that did not expand and is ignored.
    installato = !programmi64.isEmpty() && !programmi64.contains(QLatin1Char('%')) && cartella.contains(programmi64);
  }
  return installato ? cartellaSpecchio() : cartella;
}

void spostaSeTroppoGrande(const QString &percorso) {
  try {
    // A missing file, or one at or under the limit, is appended to as it is; only a size strictly
    // above DimensioneMassimaFileLog triggers the move.
    if (!QFile::exists(percorso) || QFileInfo(percorso).size() <= DimensioneMassimaFileLog)
      return;
    // With three digits "app.log" becomes "app_001.log" when no numbered file exists yet. The
    // rename's result is ignored, so if it fails the lines still go into the original file.
    const QString nuovo = TZebFile::NomeFileProgressivo(percorso, 3);
    TracciaDebug(QStringLiteral("Il file \"%1\" è troppo grande, lo rinomino in \"%2\"").arg(percorso, nuovo));
    (void)TZebFile::RenameFile(percorso, nuovo);
  } catch (...) {
    // The append goes on into the same file.
  }
}

void scrivi(const QString &percorso, const QStringList &righe) {
  const QByteArray testo = RigheAnsiCrLf(righe);
  QFile file(percorso);
  bool aperto = false;
  if (file.exists()) {
    TracciaDebug(QStringLiteral("AccodaAlFileLog - file=") + percorso);
    // An existing file is opened read-write and positioned at its end, so the new lines follow the
    // old content and nothing is truncated.
    aperto = file.open(QIODevice::ReadWrite) && file.seek(file.size());
  } else {
    aperto = file.open(QIODevice::WriteOnly);
  }
  if (!aperto || file.write(testo) != testo.size() || !file.flush())
    TracciaDebug(QStringLiteral("*** AccodaAlFileLog - errore in scrittura:") + file.errorString());
}

} // namespace

QString SottocartellaLog(quint8 tipo) {
  switch (tipo) {
  case 0:
  case 1:
    return {};
  case 2:
    return QStringLiteral("Archivio/DocEmessi/");
  case 3:
    return QStringLiteral("Archivio/Log/");
  default:
    return QStringLiteral("Archivio/Tipo%1/").arg(tipo);
  }
}

void AccodaAlFileLog(const QStringList *righe, const QString &nomefile, quint8 tipo, bool verificaScrivibile) {
  // Nothing is written, not even an empty file, for a null or empty line list, an empty name, or
  // once the application has ended.
  if (ApplicazioneTerminata() || !righe || righe->isEmpty() || nomefile.isEmpty())
    return;

  QString percorso = EspandiMacro(nomefile);
  percorso.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Without a slash barra is -1, so the folder is empty and the name is the whole text: "a.log"
  // gives "" and "a.log", and "C:\dati\a.log" gives "C:/dati/" and "a.log".
  const qsizetype barra = percorso.lastIndexOf(QLatin1Char('/'));
  QString cartella = percorso.left(barra + 1);
  const QString nome = percorso.mid(barra + 1);

  if (cartella.isEmpty()) {
    if (tipo == 1)
      cartella = conBarraFinale(CartellaProgramma());
    else if (tipo >= 2)
      cartella = conBarraFinale(GetServerDir(true)) + SottocartellaLog(tipo);
  }
  // The year folder is added for kind 3 even when the name brought its own folder, so "x/a.log"
  // becomes "x/<current year>/a.log".
  if (tipo == 3 && !cartella.isEmpty())
    cartella += QDate::currentDate().toString(QStringLiteral("yyyy")) + QLatin1Char('/');
  if (tipo >= 2 && !cartella.isEmpty())
    creaCartella(cartella, "1");
  // Applies to kinds 0 and 1 only, so an explicit folder under program files is redirected as
  // well.
  if (tipo <= 1 && !cartella.isEmpty())
    cartella = fuoriDaiProgrammi(cartella);

  if (!cartella.isEmpty() && verificaScrivibile) {
    bool ripiego = false;
    if (!TZebDirectory::IsWritable(cartella)) {
      TracciaDebug(QStringLiteral("> la cartella \"%1\" non è scrivibile.").arg(cartella));
      ripiego = true;
    } else if (TZebFile::Exists(cartella + nome) && !TZebFile::IsWritable(cartella + nome)) {
      TracciaDebug(QStringLiteral("> il file \"%1%2\" non è scrivibile.").arg(cartella, nome));
      ripiego = true;
    }
    if (ripiego) {
      // The fallback takes the kind's subfolder but not the year folder of kind 3.
      cartella = cartellaSpecchio() + SottocartellaLog(tipo);
      TracciaDebug(QStringLiteral("AccodaAlFileLog, non c'è accesso al path richiesto, salvo in locale ") + cartella);
      creaCartella(cartella, "2");
    }
  }

  const QString completo = cartella + nome;
  // The move comes before the write, so the new block starts the fresh file instead of growing the
  // old one past the limit.
  spostaSeTroppoGrande(completo);
  scrivi(completo, *righe);
}
