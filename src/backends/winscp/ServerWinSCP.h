// The driver of the external WinSCP console client.
//
// It holds no connection: each Esegui starts the client with a complete script
// (options, open, an optional change of folder, one or two commands, close,
// exit), waits for it, reads back the XML log the client wrote and derives a
// result code and message from it. The script, which carries the password,
// goes to the client in a file only the user can read; the command line and
// the trace never carry the password.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

// One entry of the "ls" log read as an XML document.
struct VoceLsWinSCP {
  QString Nome;
  QString Tipo;     // "D"/"d" for a folder
  QString Modifica; // ISO 8601 date-time text
};

// The entries of an "ls" log: root "session", its first child named "ls",
// every "files" child of that, every "file" in those; of each "file" the
// children "filename", "type" and "modification" that carry exactly one
// attribute, named "value". A file without a name is skipped; any other shape
// gives no entries. A text that is not well-formed XML gives none either, with
// the reason in `errore` when asked. Never throws.
QList<VoceLsWinSCP> VociLsDaLogXml(const QStringList &righe, QString *errore = nullptr);

// An XML Schema date-time ("2024-03-05T10:20:30.000Z", offsets and fractions
// allowed) as a local date-time; invalid when the text is not one.
QDateTime DataOraXmlSchema(const QString &testo);

class TWinSCP_Server {
public:
  TWinSCP_Server();
  TWinSCP_Server(const TWinSCP_Server &) = delete;
  TWinSCP_Server &operator=(const TWinSCP_Server &) = delete;

  // Every field back to its starting value; the client's path is looked up again.
  void Clear();

  QString Protocol() const { return fProtocol; }
  void SetProtocol(const QString &Value) { fProtocol = Value; }
  QString Username() const { return fUsername; }
  void SetUsername(const QString &Value) { fUsername = Value; }
  QString Password() const { return fPassword; }
  void SetPassword(const QString &Value) { fPassword = Value; }
  QString Host() const { return fHost; }
  // Splits "scheme://" (2 to 12 letters or digits) off as the protocol and
  // anything after the first blank off as the open command's extra switches.
  void SetHost(const QString &Value);
  QString OpenParameters() const { return fOpenParameters; }
  // Milliseconds; kept for the engine, never passed to the client.
  qint32 TimeOut() const { return fTimeOut; }
  void SetTimeOut(qint32 Value) { fTimeOut = Value; }
  bool Passive() const { return fPassive; }
  void SetPassive(bool Value) { fPassive = Value; }
  quint16 ShowMode() const { return FShowMode; }
  void SetShowMode(quint16 Value) { FShowMode = Value; }
  bool WaitForExecution() const { return FWaitForExecution; }
  void SetWaitForExecution(bool Value) { FWaitForExecution = Value; }

  bool Connected() const { return fConnected; }
  // The engine marks the driver connected again after some runs.
  void SetConnected(bool Value) { fConnected = Value; }
  QString CurrentDir() const { return fCurrentDir; }
  QString NomeLogXML() const { return fNomeLogXML; }
  qint32 LastError() const { return fLastError; }
  QString LastMsg() const { return fLastMsg; }
  // Lines of the last run's XML log.
  const QStringList &UltimoLogXml() const { return lsUltimoLogXml; }

  // The client program: the setting WINSCP_COMMAND when given, else
  // "winscp.com" in "%PROGRAMDATA%\Quorvela\TerzeParti\WinSCP", else beside
  // this program. File names are matched without regard to case.
  QString GetComando_Winscp();
  QString Comando_Winscp() { return GetComando_Winscp(); }

  // A new XML log name in NomeLogXML; starts the background clean-up of old logs.
  void CreaNuovo_NomeLogXML();

  // Runs one script with up to two commands; the outcome is in LastError,
  // LastMsg, Connected, CurrentDir and UltimoLogXml.
  void Esegui(const QString &comando1, const QString &comando2);

  // The values named `nome` in the last log ("message", "result success",
  // "filename value" ...): one text, several joined by "; " (each followed by
  // it). `lsResult`, when given, receives every value, duplicates included.
  QString LeggiValoreDaLogXml(const QString &nome, QStringList *lsResult = nullptr) const;

  // Percent-encoding of a user name or password for the open URL.
  static QString CodificaCredenziale(const QString &testo);

  // What Esegui would run, for the checks of the command line and script.
  struct Invocazione {
    QStringList Argomenti; // the client's command line, without the script switch
    QStringList Script;    // the script's lines
  };
  Invocazione ComponiInvocazione(const QString &comando1, const QString &comando2) const;
  // `testo` with the password of the open URL masked as ":***@".
  QString Mascherato(const QString &testo) const;

  // Test seams: a log as if a run had left it, a folder as if a "cd" had.
  void ImpostaUltimoLogXml(const QStringList &righe) { lsUltimoLogXml = righe; }
  void ImpostaCurrentDir(const QString &cartella) { fCurrentDir = cartella; }

private:
  static void AggiungiParametro(QString &riga, const QString &parola);
  // Starts the client and waits for it; false when it was stopped for taking too long.
  bool AvviaEAttendi(const Invocazione &invocazione);
  void LeggiLog();

  QString fProtocol;
  QString fUsername;
  QString fPassword;
  QString fHost;
  QString fOpenParameters;
  qint32 fTimeOut = 0;
  bool fPassive = true;
  bool fConnected = false;
  QString fNomeLogXML;
  qint32 fLastError = 0;
  QString fLastMsg;
  QString fCurrentDir;
  QStringList lsUltimoLogXml;
  QString fComando_Winscp;
  quint16 FShowMode = 0;
  bool FWaitForExecution = true;
};
