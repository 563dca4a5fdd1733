// What the branches share: the engine's state they may touch, the upload
// modes most protocols do as two puts, the clean-up's removal, the
// replace-when-complete local write, and the branch of a protocol that has no
// back-end in this build.
#include "MotoreRamo.h"

#include "Traccia.h"
#include "Traduzione.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace motore {

// The error state lives in the engine, not in the branch: every branch reads and sets the same
// code and text, so an error one branch records is what `Errore()` reports through any other.
void Ramo::ImpostaErrore(int codice, const QString &messaggio) const {
  fMotore.ImpostaErrore(codice, messaggio);
}
void Ramo::SvuotaErrore() const { fMotore.SvuotaImpostazioniErrore(); }
bool Ramo::Errore() const { return fMotore.Errore(); }
TTipoProtocolloFTP Ramo::Protocollo() const { return fMotore.Protocollo(); }
TipoTrasferimentoFTP Ramo::Modo() const { return fMotore.Mode(); }
bool Ramo::Passivo() const { return fMotore.Passive(); }
// Returns a reference to the engine's field rather than a copy, so a branch can store the total
// announced at the start of a transfer and read it back while progress is scaled.
qint64 &Ramo::WorkCountMax() const { return fMotore.WorkCountMax; }

// The rename runs only after `Put` returns, so a `Put` that throws leaves the final name as it was
// and only the temporary name may hold a partial upload.
void Ramo::CaricaRinominando(const QString &locale, const QString &temporaneo, const QString &finale) {
  Put(locale, temporaneo, false);
  TracciaDebug(QStringLiteral("Upload fatto, ora faccio il rename..."));
  Rinomina(temporaneo, finale);
}

// The same local file goes up twice, first under its own name and then under the check name, so
// the check file appears only after the data file's upload has returned.
void Ramo::CaricaConControllo(const QString &locale, const QString &nome, const QString &controllo) {
  Put(locale, nome, false);
  Put(locale, controllo, false);
}

// The default removes by name alone in the current folder; it ignores the entry's path and the
// text parameter, and reports success whenever `Elimina` returns.
bool Ramo::EliminaObsoleto(const VoceRemota &voce, QString &) {
  Elimina(voce.Nome);
  return true;
}

// The writer receives a `QSaveFile`, so the data goes to a temporary file beside `locale` and
// replaces the existing file only at `commit`.
void ScriviSostituendo(const QString &locale, const std::function<void(QIODevice &)> &scrivi) {
  // Failures name the local path: the user sees which file could not be written.
  QSaveFile destinazione(locale);
  if (!destinazione.open(QIODevice::WriteOnly))
    throw std::runtime_error(Traduci(QStringLiteral("Cannot create the local file %1: %2"))
                                 .arg(locale, destinazione.errorString())
                                 .toStdString());
  // If the writer throws, `commit` is never reached and the `QSaveFile` destructor discards the
  // temporary file, so the old local file stays whole.
  scrivi(destinazione);
  if (!destinazione.commit())
    throw std::runtime_error(Traduci(QStringLiteral("Cannot write the local file %1: %2"))
                                 .arg(locale, destinazione.errorString())
                                 .toStdString());
}

// The download goes to a hidden file in the target's own folder, so the final `rename` stays on
// one file system. For "/dati/a.txt" the name is "/dati/.a.txt.filovane-<random base 36>.part".
// Returns false, with the temporary file removed, when the callback reports an incomplete
// download.
bool ScaricaSostituendo(const QString &locale, const std::function<bool(const QString &)> &scarica) {
  const QFileInfo info(locale);
  const QString temporaneo = info.absoluteDir().filePath(
      QLatin1Char('.') + info.fileName() + QStringLiteral(".filovane-") +
      QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".part"));
  bool completo = false;
  try {
    completo = scarica(temporaneo);
  } catch (...) {
    // Any exception removes the partial file before it is rethrown unchanged.
    QFile::remove(temporaneo);
    throw;
  }
  if (!completo) {
    QFile::remove(temporaneo);
    return false;
  }
  // On disk before it replaces anything, as QSaveFile::commit does.
  const int fd = ::open(QFile::encodeName(temporaneo).constData(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::close(fd);
  }
  // On POSIX `rename` replaces an existing target in one step, so readers see either the old file
  // or the complete new one.
  if (std::rename(QFile::encodeName(temporaneo).constData(), QFile::encodeName(locale).constData()) != 0) {
    // `errno` is read before `QFile::remove`, which could overwrite it.
    const QString perche = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(temporaneo);
    throw std::runtime_error(
        Traduci(QStringLiteral("Cannot write the local file %1: %2")).arg(locale, perche).toStdString());
  }
  return true;
}

namespace {

// Stands in for a protocol compiled without a back-end. Queries answer empty, false or zero, and
// operations end in `RamoNonDisponibile`.
class RamoAssente final : public Ramo {
public:
  RamoAssente(TGestioneFTP &motore, TTipoProtocolloFTP protocollo) : Ramo(motore), fProtocollo(protocollo) {}

  void Crea() override {
    // The field stays empty and every operation ends in the missing-server error.
    TracciaDebug(QStringLiteral("*** ") + NomeClasse + QStringLiteral(".CreaServer: protocollo ") +
                 Motore().TipoProtocollo() + QStringLiteral(" non disponibile."));
  }
  bool Esiste() const override { return false; }
  bool Connesso() const override { return false; }
  void Setup(const QString &, const QString &, const QString &) override {}
  QString Host() const override { return QString(); }
  void SetHost(const QString &) override {}
  QString UserName() const override { return QString(); }
  int Timeout() override { return 0; }
  void SetTimeout(int) override {}
  void Connect() override { Manca(); }
  void Disconnect() override { Manca(); }
  void ChangeDir(const QString &, bool) override { Manca(); }
  QString CartellaCorrente() override { return QString(); }
  QStringList ElencoNomi(const QStringList &, const AggiungiRecente *) override { Manca(); }
  QList<VoceRemota> ElencoDettagliato() override { Manca(); }
  qint64 Dimensione(const QString &) override { Manca(); }
  QDateTime DataFile(const QString &) override { Manca(); }
  bool EsisteFile(const QString &) override { Manca(); }
  void ScaricaSemaforo(const QString &, const QString &) override { Manca(); }
  void Scarica(const QString &, const QString &) override { Manca(); }
  // WebDAV still reports streaming as allowed here, but `ScaricaSuStream` fails through `Manca`
  // like every other transfer.
  bool StreamAmmesso() const override { return fProtocollo == tpftpWebDav; }
  void ScaricaSuStream(const QString &, QIODevice &) override { Manca(); }
  void EliminaSemaforo(const QString &) override { Manca(); }
  void Put(const QString &, const QString &, bool) override { Manca(); }
  // Gives the append refusal for WebDAV and WinSCP; for any other protocol the empty text refuses
  // nothing.
  QString AppendRifiutato() const override {
    if (fProtocollo == tpftpWebDav)
      return Messaggio("Errore: con il protocollo WEBDAV non è possibile fare un append.");
    if (fProtocollo == tpftpWinSCP)
      return Messaggio("Errore: con il programma WinSCP non è possibile fare un append.");
    return QString();
  }
  void Rinomina(const QString &, const QString &) override { Manca(); }
  void Elimina(const QString &) override { Manca(); }
  void CreaCartella(const QString &) override { Manca(); }

private:
  // Marked `[[noreturn]]`, so the overrides that must return a value can end in this call alone.
  [[noreturn]] void Manca() const { RamoNonDisponibile(fProtocollo); }
  TTipoProtocolloFTP fProtocollo;
};

} // namespace

std::unique_ptr<Ramo> CreaRamoAssente(TGestioneFTP &motore, TTipoProtocolloFTP protocollo) {
  return std::make_unique<RamoAssente>(motore, protocollo);
}

} // namespace motore
