// The transfer engine: one object through which the programs reach a remote
// file store over FTP, FTPS, SFTP, WebDAV or the WinSCP client.
//
// Callers set the properties, call an operation and then read Errore, ErroreN
// and ErroreMsg; no operation raises to its caller. Back-ends throw errors
// derived from std::exception; the engine turns them into its error state.
#pragma once

#include "ClientFTP.h"
#include "WebDAV.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QIODevice;
namespace motore {
class Ramo;
}

enum TTipoProtocolloFTP : std::uint8_t { tpftpFTP, tpftpSFTP, tpftpWebDav, tpftpWinSCP, tpftpFTPS };
enum TSincronismoFileUpload : std::uint8_t {
  sfuNonIndicato,
  sfuRename,
  sfuSemaforo,
  sfuSemaforoCHK,
  sfuAppend
};
enum TSincronismoFileDownload : std::uint8_t { sfdNonIndicato, sfdSemaforo };
enum TCorrezioneNomi : std::uint8_t { cnNonIndicato, cnUltima };
enum TManageDoneFiles : std::uint8_t { tmdfNotDefined, tmdfManage, tmdfExclude };

// Progress events. Sender is the object that reports the transfer (the FTP
// client, or the WebDAV node being moved).
using TFTPProgressStart = std::function<void(const void *Sender)>;
using TFTPProgressEvent = std::function<void(const void *Sender, quint32 Position, quint32 Total)>;
using TFTPProgressEnd = std::function<void(const void *Sender)>;

// Mask test of the listings: "*" and "?" wildcards, case ignored. A mask
// without wildcards also accepts names that begin with it.
bool CorrispondeMaschera(const QString &nome, const QString &maschera);

// Seconds (and milliseconds) since 1970-01-01 UTC as a local date-time.
QDateTime DataOraDaUnix(qint64 secondi, qint32 millisecondi);
// a minus b in days, with the fraction of the day.
double DifferenzaGiorni(const QDateTime &a, const QDateTime &b);
// The clean-up's selection: a file more than `DeltaGiorni` days older than
// `adesso`. A file whose listing gives no date has no known age: never.
bool FileObsoleto(const QDateTime &dataFile, const QDateTime &adesso, double DeltaGiorni);

// One entry of a detailed listing of the current folder.
struct TVoceElencoRemoto {
  QString Nome;
  bool Cartella = false;
  qint64 Dimensione = -1; // -1 when the listing gives none
  QDateTime Data;         // local time; invalid when the listing gives none
};

// A sorted text list that ignores case and duplicates (the engine's FileList).
class TListaOrdinata {
public:
  bool Sorted() const { return fOrdinata; }
  // Switching sorting back on sorts the list again; duplicates already present stay.
  void SetSorted(bool ordinata);
  // Adds `testo` at its place (sorted) or at the end; a duplicate is ignored when sorted.
  void Add(const QString &testo);
  void AddStrings(const QStringList &testi);
  // Index of `testo` ignoring case, -1 when absent.
  int IndexOf(const QString &testo) const;
  bool Contains(const QString &testo) const { return IndexOf(testo) >= 0; }
  void Delete(int indice) { fVoci.removeAt(indice); }
  void Clear() { fVoci.clear(); }
  int Count() const { return static_cast<int>(fVoci.size()); }
  bool IsEmpty() const { return fVoci.isEmpty(); }
  const QString &operator[](int i) const { return fVoci.at(i); }
  void Set(int i, const QString &testo) { fVoci[i] = testo; }
  const QStringList &Voci() const { return fVoci; }

private:
  QStringList fVoci;
  bool fOrdinata = true;
};

class TGestioneFTP {
public:
  TGestioneFTP();
  ~TGestioneFTP();
  TGestioneFTP(const TGestioneFTP &) = delete;
  TGestioneFTP &operator=(const TGestioneFTP &) = delete;

  // ---- set-up
  void SetupConnessione(const QString &Host, const QString &User, const QString &Password);
  void SvuotaImpostazioniErrore();

  // ---- properties
  QString ProxyServer();
  void SetProxyServer(const QString &v) { FProxyServer = v; }
  QString ProxyUsername();
  void SetProxyUsername(const QString &v) { FProxyUsername = v; }
  QString ProxyPassword();
  void SetProxyPassword(const QString &v) { FProxyPassword = v; }
  quint16 ProxyPort();
  void SetProxyPort(quint16 v) { FProxyPort = v; }
  TWebDavProxyType ProxyType();
  void SetProxyType(TWebDavProxyType v) { FProxyType = v; }

  bool Connected() const;
  void SetConnected(bool valore);

  QString Host() const;
  void SetHost(const QString &valore);
  QString UserName() const;
  // The port the FTP client will connect to (0 before its set-up).
  quint16 PortaFTP() const;

  TipoTrasferimentoFTP Mode() const { return fMode; }
  void SetMode(TipoTrasferimentoFTP v) { fMode = v; }
  bool Passive() const { return fPassive; }
  void SetPassive(bool v);
  QString CommandPutSwitches() const;
  void SetCommandPutSwitches(const QString &v) { FCommand_Put_Switches = v; }
  TManageDoneFiles ManageDoneFiles() const { return fManageDoneFiles; }
  void SetManageDoneFiles(TManageDoneFiles v) { fManageDoneFiles = v; }

  QString SincronismoFileUpload() const;
  void SetSincronismoFileUpload(const QString &testo);
  QString SincronismoFileDownload() const;
  void SetSincronismoFileDownload(const QString &testo);
  QString CorrezioneNomi() const;
  void SetCorrezioneNomi(const QString &testo);
  QString EstensioneFileSem() const { return fEstensioneFileSem; }
  void SetEstensioneFileSem(const QString &v) { fEstensioneFileSem = v; }
  QString NomeFileSemaforoDownload() const { return fNomeFileSemaforoDownload; }
  void SetNomeFileSemaforoDownload(const QString &v) { fNomeFileSemaforoDownload = v; }

  // Seconds; writing throws std::overflow_error when the milliseconds do not fit.
  int Timeout();
  void SetTimeout(int valore);
  // Milliseconds, FTP family only.
  int ConnectTimeout();
  void SetConnectTimeout(int valore);

  bool Errore() const { return fErroreN != 0; }
  int ErroreN() const { return fErroreN; }
  QString ErroreMsg() const { return fErroreMsg; }

  QString TipoProtocollo() const;
  void SetTipoProtocollo(const QString &testo);
  TTipoProtocolloFTP Protocollo() const { return FTipoProtocollo; }

  TFTPProgressStart FTPProgressStart() const { return fFTPProgressStart; }
  void SetFTPProgressStart(TFTPProgressStart e) { fFTPProgressStart = std::move(e); }
  TFTPProgressEvent FTPProgressEvent() const { return fFTPProgressEvent; }
  void SetFTPProgressEvent(TFTPProgressEvent e) { fFTPProgressEvent = std::move(e); }
  TFTPProgressEnd FTPProgressEnd() const { return fFTPProgressEnd; }
  void SetFTPProgressEnd(TFTPProgressEnd e) { fFTPProgressEnd = std::move(e); }

  // Result of the last listing.
  const QStringList &FileList() const { return fFileList.Voci(); }

  // The clock of the clean-up (time limit and ages); tests replace it.
  void ImpostaOrologio(std::function<QDateTime()> orologio);

  // ---- connection and folders
  void Connect();
  void Disconnect();
  void ChangeDir(const QString &path);
  QString RetrieveCurrentDir();

  // ---- listing and queries
  void GetFileList(const QString &filemask, int FileRecenti = 0, const QStringList *ListaFiles = nullptr);
  void GetFileListSubDir(const QString &filemask, int FileRecenti = 0);
  // The current folder's entries with size and modification time from one
  // detailed listing; a failed listing sets code 92, as GetFileList does.
  QList<TVoceElencoRemoto> GetFileListDettagli();
  bool FtpFileExists(const QString &FileName);
  qint64 GetFTPFileSize(const QString &Filename);
  QDateTime GetFTPFileDateTime(const QString &Filename);
  bool FileIdentici(const QString &nomefilelocale, const QString &nomefileremoto);
  void CorrezioneNomifileULT();

  // ---- download
  void Download(const QString &RemoteFile, const QString &LocalFile);
  // Into a device open for writing (a QBuffer for memory); when `LocalStream`
  // is null a QBuffer is created and handed back: the caller owns it.
  void Download(const QString &RemoteFile, QIODevice *&LocalStream);
  void EliminaSemaforoDownLoad();

  // ---- upload and remote changes
  void Upload(const QString &LocalFile, const QString &RemoteFile);
  void Rename(const QString &Filename, const QString &FileNameNew);
  void Delete(const QString &Filename);
  void MakeDir(const QString &path);
  QString NomeFileProgressivo(const QString &nomefile, quint8 ncifre);

  // ---- clean-up
  qint32 DeleteFileObsoleti(const QString &StartPath, bool CercaSottoCartelle, double DeltaGiorni,
                            qint64 MaxSecondiEsecuzione);

  // Text helpers shared by the operations.
  static QString NormalizzaPercorsoRemoto(const QString &testo);
  static QString AggiungiSlashFinale(const QString &testo);

  // WebDAV: the password of the encrypted file format (empty: files travel as
  // they are), the client and its current folder (null before connect).
  void SetEncryptionPassword(const QString &password);
  TWebDAV *ServerWebDav() const;
  TWDObject *WDCurrentDir() const;

  // The instance number carried by the local semaphore copy.
  quint64 NumeroIstanza() const { return fNumeroIstanza; }

private:
  friend class motore::Ramo;

  void CreaServer();
  bool VerificaServer();
  bool VerificaConnessione();
  void CollegaEventiProgresso();
  void CaricaOpzioniProxy();
  bool ProtocolloConnesso() const;
  void ImpostaErrore(int codice, const QString &messaggio);
  // Stores a caught back-end error as the operation's error: its text, or the
  // translated `riserva` when it has none, traced after `prefisso`.
  void ErroreDaEccezione(const std::exception &e, int codice, const char *riserva, const char *prefisso);
  // The branch of the current protocol (FTP and FTPS share one).
  motore::Ramo &RamoCorrente() const;
  QDateTime Adesso() const;

  void AggiungiFileRecente(TListaOrdinata &recenti, const QString &nome, const QDateTime &data);
  void ElencaSottoCartelle(const QString &cartella, const QString &filemask, int FileRecenti,
                           TListaOrdinata &risultato, bool cartellaIndicata);
  bool DownloadAmmesso(const QString &RemoteFile, bool fileIndicato);
  void EseguiDownload(const QString &remoto, const QString &locale);
  void InviaMarcatoreDone(const QString &RemoteFile);
  bool SondaMarcatoreDone(const QString &RemoteFile);
  bool CreaCartellaRemota(const QString &prefisso);

  // One branch per protocol family: FTP (with FTPS), SFTP, WebDAV, WinSCP.
  std::unique_ptr<motore::Ramo> fRami[4];
  TipoTrasferimentoFTP fMode = TipoTrasferimentoFTP::ASCII;
  bool fPassive = false;
  int fErroreN = 0;
  QString fErroreMsg;
  TSincronismoFileUpload fSincronismoFileUpload = sfuNonIndicato;
  QString fEstensioneFileSem;
  TSincronismoFileDownload fSincronismoFileDownload = sfdNonIndicato;
  QString fNomeFileSemaforoDownload;
  TCorrezioneNomi fCorrezioneNomi = cnNonIndicato;
  TManageDoneFiles fManageDoneFiles = tmdfNotDefined;
  TTipoProtocolloFTP FTipoProtocollo = tpftpFTP;
  TFTPProgressStart fFTPProgressStart;
  TFTPProgressEvent fFTPProgressEvent;
  TFTPProgressEnd fFTPProgressEnd;
  qint64 WorkCountMax = 0;
  quint16 FProxyPort = 0;
  TWebDavProxyType FProxyType = ptNone;
  QString FProxyPassword;
  QString FProxyUsername;
  QString FProxyServer = QStringLiteral("?");
  QString FCommand_Put_Switches;
  TListaOrdinata fFileList;

  quint64 fNumeroIstanza;
  std::function<QDateTime()> fOrologio;
};
