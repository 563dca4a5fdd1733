// The branch of one protocol behind the engine's operations.
//
// Motore*.cpp keep what every operation shares (clear the error state, check,
// trace the attempt, dispatch, catch, store code and message, trace the
// outcome); a protocol's file (Ramo*.cpp) holds only what that protocol does
// inside those steps. A branch method throws std::exception on failure (the
// engine stores the operation's code and the text) or, where a protocol has a
// code of its own (a WinSCP run that reports an error, a WebDAV folder not
// found), sets it through ImpostaErrore and returns.
#pragma once

#include "MotoreInterno.h"
#include "ZebInternet.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;

namespace motore {

// One entry of a detailed listing, whatever the protocol.
struct VoceRemota {
  enum class Tipo { File, Cartella, Altro };
  QString Nome;
  Tipo TipoVoce = Tipo::File;
  qint64 Dimensione = -1;   // -1 when the listing gives none
  QDateTime DataModifica;   // local time; invalid when the listing gives none
  bool DataIncerta = false; // the listing guessed part of the date (a year-less LIST line)
  QString Percorso;         // how the clean-up's report names the entry
};

// Adds an entry to the date selection of a listing: name and modification time.
using AggiungiRecente = std::function<void(const QString &nome, const QDateTime &data)>;

class Ramo {
public:
  explicit Ramo(TGestioneFTP &motore) : fMotore(motore) {}
  virtual ~Ramo() = default;
  Ramo(const Ramo &) = delete;
  Ramo &operator=(const Ramo &) = delete;

  // ---- back-end and settings
  // Creates the back-end when it does not exist yet (CreaServer).
  virtual void Crea() = 0;
  // The back-end exists (VerificaServer).
  virtual bool Esiste() const = 0;
  // The protocol's own connected test.
  virtual bool Connesso() const = 0;
  // SetupConnessione after CreaServer.
  virtual void Setup(const QString &Host, const QString &User, const QString &Password) = 0;
  virtual QString Host() const = 0;
  virtual void SetHost(const QString &valore) = 0;
  virtual QString UserName() const = 0;
  virtual int Timeout() = 0;
  virtual void SetTimeout(int secondi) = 0;
  virtual int ConnectTimeout() { return 0; }
  virtual void SetConnectTimeout(int /*millisecondi*/) {}
  virtual void ImpostaPassivo(bool /*passivo*/) {}
  virtual quint16 Porta() const { return 0; }
  virtual void CollegaEventiProgresso() {}
  // Transfer type and passive flag before the operations that set them (FTP family).
  virtual void ImpostaTrasferimento() {}

  // ---- connection and folders
  // Checks made before the back-end check of Connect; false stops it with the
  // error set.
  virtual bool PrimaDelConnect() { return true; }
  virtual void Connect() = 0;
  // False: Disconnect stops without any action (WinSCP keeps no session).
  virtual bool DisconnectAmmesso() const { return true; }
  virtual void Disconnect() = 0;
  // One attempt of ChangeDir; `secondo` tells the second attempt.
  virtual void ChangeDir(const QString &p, bool secondo) = 0;
  virtual QString CartellaCorrente() = 0;
  // A path of the current folder that ChangeDir enters from anywhere (the
  // clean-up's walk of sub-folders), and whether a leading "/" is still
  // relative to the current folder (WebDAV).
  virtual QString PercorsoCartellaCorrente() { return CartellaCorrente(); }
  virtual bool BarraRelativa() const { return false; }

  // ---- listing and queries
  // Trace lines that follow the listing's attempt line.
  virtual void TracciaElenco() {}
  // The raw names of the current folder (files only where the protocol says
  // so). `dati`: names the caller already has. `recente`, when given, receives
  // each name with its date.
  virtual QStringList ElencoNomi(const QStringList &dati, const AggiungiRecente *recente) = 0;
  // The detailed listing of the current folder.
  virtual QList<VoceRemota> ElencoDettagliato() = 0;
  // The folder walk of GetFileListSubDir.
  virtual bool SottoCartelleAmmesse() const { return false; }
  virtual qint64 Dimensione(const QString &Filename) = 0;
  virtual QDateTime DataFile(const QString &Filename) = 0;
  virtual bool EsisteFile(const QString &FileName) = 0;

  // ---- download
  virtual void ScaricaSemaforo(const QString &semaforo, const QString &copiaLocale) = 0;
  virtual void Scarica(const QString &remoto, const QString &locale) = 0;
  // False: this protocol does not download into a device.
  virtual bool StreamAmmesso() const { return true; }
  virtual void ScaricaSuStream(const QString &remoto, QIODevice &destinazione) = 0;
  virtual void EliminaSemaforo(const QString &semaforo) = 0;

  // ---- upload and remote changes
  // Stores `locale` as `nome` in the current folder (appended when `accoda`).
  virtual void Put(const QString &locale, const QString &nome, bool accoda) = 0;
  // Mode REN: `locale` as `temporaneo`, then renamed to `finale`.
  virtual void CaricaRinominando(const QString &locale, const QString &temporaneo, const QString &finale);
  // Mode CHK: `locale` as `nome`, then as `controllo`.
  virtual void CaricaConControllo(const QString &locale, const QString &nome, const QString &controllo);
  // Mode APP: the refusal of protocols that cannot append, else empty.
  virtual QString AppendRifiutato() const { return QString(); }
  virtual void Rinomina(const QString &vecchio, const QString &nuovo) = 0;
  virtual void Elimina(const QString &nome) = 0;
  // One level of MakeDir: creates `nome` in the current folder.
  virtual void CreaCartella(const QString &nome) = 0;
  // A protocol with a MakeDir of its own does it whole and answers true.
  virtual bool MakeDirProprio(const QString & /*path*/) { return false; }
  virtual QString NomeFileProgressivo(const QString &nomefile, quint8 /*ncifre*/) { return nomefile; }

  // ---- clean-up
  // The entries of the folder just entered, in the order they are examined.
  virtual QList<VoceRemota> ElencoPulizia(const QString & /*StartPath*/) { return ElencoDettagliato(); }
  // Removes an obsolete file. False: the removal was refused and the walk goes
  // on (`errore` says why); a thrown error ends the walk.
  virtual bool EliminaObsoleto(const VoceRemota &voce, QString &errore);

  // ---- WebDAV only: the encrypted file format and the client the command
  // line's share commands use.
  virtual void ImpostaPasswordCifratura(const QString & /*password*/) {}
  virtual TWebDAV *ClientWebDav() { return nullptr; }
  virtual TWDObject *CartellaWebDav() { return nullptr; }

protected:
  TGestioneFTP &Motore() const { return fMotore; }
  // The engine's state that branches read or set.
  void ImpostaErrore(int codice, const QString &messaggio) const;
  void SvuotaErrore() const;
  bool Errore() const;
  TTipoProtocolloFTP Protocollo() const;
  TipoTrasferimentoFTP Modo() const;
  bool Passivo() const;
  qint64 &WorkCountMax() const;

private:
  TGestioneFTP &fMotore;
};

// The branches, one per protocol family.
std::unique_ptr<Ramo> CreaRamoFTP(TGestioneFTP &motore);
std::unique_ptr<Ramo> CreaRamoSFTP(TGestioneFTP &motore);
std::unique_ptr<Ramo> CreaRamoWebDav(TGestioneFTP &motore);
std::unique_ptr<Ramo> CreaRamoWinSCP(TGestioneFTP &motore);

// A protocol without a back-end in this build: no back-end ever exists, so
// every operation ends in the missing-server error.
std::unique_ptr<Ramo> CreaRamoAssente(TGestioneFTP &motore, TTipoProtocolloFTP protocollo);

// Writes `locale` through a temporary file in the same folder that replaces
// it only once `scrivi` has filled it completely: a failed transfer leaves an
// existing local file as it was.
void ScriviSostituendo(const QString &locale, const std::function<void(QIODevice &)> &scrivi);

// The same for back-ends that write a named file: `scarica(temporaneo)`
// fills a temporary file beside `locale`, which replaces `locale` only when
// `scarica` reports it complete (true) and it is on disk. False when
// `scarica` did; the temporary file never stays behind.
bool ScaricaSostituendo(const QString &locale, const std::function<bool(const QString &)> &scarica);

} // namespace motore
