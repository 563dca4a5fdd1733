// The FTP client component under the engine's FTP and FTPS branches.
//
// One logged-in session that keeps the server's current folder between
// operations: relative names are resolved by the server's current folder. Every
// failure is thrown as ErroreFTP carrying the server's or the library's text;
// nothing here touches the engine's error state.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

class QIODevice;

// A failure of the FTP client: the text is what the user or the trace sees.
class ErroreFTP : public std::runtime_error {
public:
  explicit ErroreFTP(const QString &testo, int rispostaServer = 0);
  QString Testo() const;
  // The server's reply code when the server refused (e.g. 550), else 0.
  int RispostaServer() const { return fRisposta; }

private:
  int fRisposta;
};

// One entry of a detailed listing.
struct VoceElencoFTP {
  enum class Tipo { File, Cartella, Altro };
  QString Nome;
  Tipo TipoVoce = Tipo::File;
  qint64 Dimensione = -1;   // -1 when the listing gives none
  QDateTime DataModifica;   // local time; invalid when the listing gives none
};

// Parses LIST output (Unix-style and Windows/DOS-style lines); lines it cannot
// read are skipped. "." and ".." are left out.
// A Unix-style line without a year ("Dec 12 15:15") is dated in the year that
// puts it no more than a day after `adesso`. Times are taken as local times.
QList<VoceElencoFTP> AnalizzaElencoDettagliato(const QByteArray &testo, const QDateTime &adesso = QDateTime::currentDateTime());

// Parses MLSD output (facts type, size, modify in UTC); "." and ".." (cdir,
// pdir) are left out.
QList<VoceElencoFTP> AnalizzaElencoMLSD(const QByteArray &testo);

enum class TipoTrasferimentoFTP { ASCII = 0, Binario = 1 };

class TClientFTP {
public:
  explicit TClientFTP(QString nomeComponente = QString());
  ~TClientFTP();
  TClientFTP(const TClientFTP &) = delete;
  TClientFTP &operator=(const TClientFTP &) = delete;

  QString Name() const;

  // Settings; a change takes effect at the next operation (host, port, TLS:
  // at the next Connect).
  QString Host;
  quint16 Port = 21;
  QString Username;
  QString Password;
  bool Passive = false;
  TipoTrasferimentoFTP TransferType = TipoTrasferimentoFTP::ASCII;
  int TransferTimeout = 0; // milliseconds, 0 = none
  int ConnectTimeout = 0;  // milliseconds, 0 = library default
  bool UseMLIS = false;    // MLSD/MLST listings (the engine leaves it off)
  bool UseHOST = true;     // HOST command before login

  // Implicit TLS on the control connection with protected data connections.
  // Changing the mode while connected throws: it cannot change under a live
  // session.
  void ImpostaTLSImplicito(bool attivo);
  bool TLSImplicito() const;

  void Connect();
  void Disconnect() noexcept;
  bool Connected() const;

  void ChangeDir(const QString &cartella);
  QString RetrieveCurrentDir();

  // NLST of the current folder: names only, in the server's order.
  QStringList List();
  // LIST of the current folder, parsed.
  QList<VoceElencoFTP> ListDettagliato();

  // SIZE; -1 when the server gives none.
  qint64 Size(const QString &nome);
  // MDTM in local time; invalid when the server gives none.
  QDateTime FileDate(const QString &nome);

  // RETR into a file (created or truncated; the caller decides about an
  // existing one) or into a device, streamed without holding the file.
  void Get(const QString &nomeRemoto, const QString &fileLocale);
  void Get(const QString &nomeRemoto, QIODevice &destinazione);
  // STOR (or APPE when `accoda`) of a local file or of a device's content.
  void Put(const QString &fileLocale, const QString &nomeRemoto, bool accoda);
  void Put(QIODevice &sorgente, const QString &nomeRemoto, bool accoda);

  void Rename(const QString &vecchio, const QString &nuovo);
  void Delete(const QString &nome);
  void MakeDir(const QString &cartella);

  // Work notifications of transfers: begin with the expected total (0 when
  // unknown), work with the bytes moved so far, end.
  std::function<void(TClientFTP &sender, qint64 totale)> OnWorkBegin;
  std::function<void(TClientFTP &sender, qint64 posizione)> OnWork;
  std::function<void(TClientFTP &sender)> OnWorkEnd;

  // The last reply line of the server (for traces).
  QString UltimaRisposta() const;

  // The session state (private to ClientFTP.cpp).
  struct Sessione;

private:
  std::unique_ptr<Sessione> d;
};
