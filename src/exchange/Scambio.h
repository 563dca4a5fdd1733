// The window's commands without any widget: connect from the profile, the
// remote list with its file-info companions, the drop upload with companion,
// the checked download and the delete with companion. The Qt window and
// filovane-cli both drive this layer; it reports only through TVistaScambio.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>

class TGestioneFTP;

// One row of the remote file list: the seven columns in their order.
struct TRigaElenco {
  static constexpr int NumeroColonne = 7;
  QString Nome;       // 0 "Nome"
  QString Data;       // 1 "Data"
  QString Dimensione; // 2 "Dimensione"
  QString Origine;    // 3 "Origine"
  QString Caricato;   // 4 "Caricato"
  QString MD5;        // 5 "MD5"
  QString Durata;     // 6 "Durata caricamento"

  QString Colonna(int indice) const;
  bool operator==(const TRigaElenco &) const = default;
};

enum class TTipoRigaLog { Informazione, Errore };
enum class TTipoDomanda { Sovrascrivi, Elimina };

// What the front end shows of the exchange. Every call comes on the thread
// that runs the command.
class TVistaScambio {
public:
  virtual ~TVistaScambio() = default;
  // One window-log line; `tipo` tells a failure apart for front ends that
  // report failures separately (the window shows both alike).
  virtual void RigaLog(const QString &testo, TTipoRigaLog tipo) = 0;
  // A Yes/No question; true only for Yes.
  virtual bool Conferma(TTipoDomanda tipo, const QString &testo) = 0;
  // The whole list was rebuilt (empty at the start of a refresh).
  virtual void ElencoFile(const QList<TRigaElenco> &righe) { (void)righe; }
  // A row added at `indice` (a file just uploaded).
  virtual void RigaInserita(int indice, const TRigaElenco &riga) {
    (void)indice;
    (void)riga;
  }
  // One row got its columns.
  virtual void RigaAggiornata(int indice, const TRigaElenco &riga) {
    (void)indice;
    (void)riga;
  }
  // The remote file the next transfer moves (its progress follows).
  virtual void FileInTrasferimento(const QString &nome) { (void)nome; }
  // Progress of a transfer, and its end.
  virtual void Progresso(quint32 posizione, quint32 totale) {
    (void)posizione;
    (void)totale;
  }
  virtual void FineProgresso() {}
  // A refresh failed: the rows on show stay but no longer tell what the
  // server holds; `connesso` is false when the engine has lost its session.
  // The next ElencoFile makes the list current again.
  virtual void ElencoNonAggiornato(const QString &motivo, bool connesso) {
    (void)motivo;
    (void)connesso;
  }
  // The connect has fully succeeded / the disconnect is done.
  virtual void StatoConnesso() {}
  virtual void StatoDisconnesso() {}
};

// "zero", "<n> b", "<n/1024> Kb" or "<n/1024/1024> Mb" in the current locale;
// the unit switches only above 5120 and 5242880 bytes.
QString FormattaDimensione(qint64 n);

// Local date and time as the list shows it (short date, long time).
QString FormattaDataOraElenco(const QDateTime &dataOra);

// True when a remote name can be used as a local file name inside a folder:
// not empty, no "/" or "\", not "." or "..".
bool NomeRemotoSicuro(const QString &nome);

// The local files named by a pasted text: one per line, as a "file:" address
// or an absolute path, surrounding blanks and quotes ignored; other lines
// (words, web addresses) are left out.
QStringList PercorsiLocaliDaTesto(const QString &testo);

// The local folder of the companion copies and of the upload work file.
QString CartellaTemporaneaFilovane();

// Address of the connection profile: setting PROFILE_URL, else plain HTTP to
// "/clienti/filovane.txt" on the host of setting PROFILE_HOST.
QString IndirizzoProfilo();

// The companion lines of one uploaded file (without line ends).
struct TDatiCompanion {
  QString Programma; // the running program's file name with extension
  QDateTime Adesso;  // header time and LoadDate
  QString File;      // full local path
  qint64 Dimensione = 0;
  QDateTime DataFile; // local file's last-modification time
  QString Origine;    // domain + " " + computer name, trimmed
  QString MD5;        // upper-case hex
  QString Durata;     // elapsed-time text
};
QStringList RigheCompanion(const TDatiCompanion &dati);

// Fills the columns of `riga` that a companion text gives (Size, Origin, the
// dates, MD5, LoadDuration); false, leaving it alone, when the text is no
// companion. A value that is not a timestamp stops the columns there.
bool LeggiCompanion(const QString &testo, TRigaElenco &riga);

// Upper-case hexadecimal MD5 of a local file, read from its start; empty
// when the file cannot be read.
QString MD5File(const QString &percorso);

enum class TEsitoDownload { Eseguito, Annullato, NonEseguito };

class TScambio {
public:
  // `identificativo` names the upload work file ("<id>.fileinfo"); the
  // window passes its handle, the command line its process id.
  TScambio(TGestioneFTP &motore, TVistaScambio &vista, quint64 identificativo);
  TScambio(const TScambio &) = delete;
  TScambio &operator=(const TScambio &) = delete;

  TGestioneFTP &Motore() { return fMotore; }

  // True while dropped files are being uploaded.
  bool EsecuzioneInCorso() const { return fEsecuzioneInCorso; }

  // The last list built by AggiornaElencoFile, in list order.
  const QList<TRigaElenco> &Elenco() const { return fElenco; }

  // "Connetti": fetch the profile, apply it, connect, change folder, then the
  // connected state and the list. True when connected and in the folder.
  bool ActConnettiExecute();
  // Applies the values of a plain name=value profile to the engine; returns
  // the "Dir" value. Shared with the command line's profile options.
  static QString ApplicaProfilo(TGestioneFTP &motore, const QStringList &righe);

  // "Disconnetti": disconnect when connected, then the disconnected state.
  void actDisconnettiExecute();

  // Rebuilds the list from the server. False when the listing failed: the
  // rows stay as they were and the front end hears that they are not current.
  // After a lost session it connects again first.
  bool AggiornaElencoFile();
  // False after a failed refresh, until one succeeds.
  bool ElencoAggiornato() const { return fElencoAggiornato; }

  // The drop upload of `percorsi`. A drop that arrives while one is being
  // handled is queued and handled after it. False when an upload failed.
  bool CaricaFileTrascinati(const QStringList &percorsi);

  // Files pasted or chosen in a dialog: the same path as a drop. `testo` is
  // what was pasted; nothing usable in it is said in the log.
  bool CaricaFileIncollati(const QString &testo);

  // The checked download of `nome` (the selected item, empty when none) into
  // `cartella`; `numeroElementi` is the number of list items.
  TEsitoDownload actDownLoadExecute(const QString &nome, int numeroElementi, const QString &cartella);

  // The delete of `nome` and its companion. True when the file was deleted.
  bool ActDeleteExecute(const QString &nome, int numeroElementi);

private:
  void Log(const QString &testo, TTipoRigaLog tipo = TTipoRigaLog::Informazione);
  bool Riconnetti();
  void ElencoFallito(const QString &motivo);
  bool CaricaUnFile(const QString &percorso);
  bool InviaCompanion(const QString &percorso, const QString &nome, const QDateTime &inizio);
  QString ControllaScaricato(const QString &t, const QString &c);
  void CompilaRiga(TRigaElenco &riga, const QString &cartella, bool conCompanion);
  void AggiornaCompanion(const QStringList &nomi, const QString &cartella);
  void MostraRigaCaricata(const QString &nome, bool conCompanion);
  QString FileLavoroCompanion() const;

  TGestioneFTP &fMotore;
  TVistaScambio &fVista;
  quint64 fIdentificativo;
  bool fEsecuzioneInCorso = false;
  bool fElencoAggiornato = true;
  // The session was lost under a refresh: the next one connects again.
  bool fSessionePersa = false;
  // The remote folder of the profile, entered again after a new connect.
  QString fCartellaRemota;
  std::deque<QStringList> fDropInAttesa;
  QString fOrigine; // the companions' "Origin" during a drop
  QList<TRigaElenco> fElenco;
  // What is known of each local companion copy, by remote name.
  struct NotaCompanion {
    qint64 Dimensione = -1;
    QDateTime Data;       // the listing's time; invalid until listed
    bool Fidata = false;  // unchanged size and time mean unchanged content
    bool Propria = false; // written by this program, not yet listed
  };
  QHash<QString, NotaCompanion> fCompanion;
};
