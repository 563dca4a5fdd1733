// TWinSCP_Server: the client's lookup, the script and command line of a run,
// starting and waiting for the client, and the result of the run.
#include "ServerWinSCP.h"

#include "FileTesto.h"
#include "Impostazioni.h"
#include "Macro.h"
#include "TestoUtils.h"
#include "Traccia.h"
#include "Traduzione.h"
#include "Zeb.IOUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString kCartellaTerzeParti = QStringLiteral("%PROGRAMDATA%\\Quorvela\\TerzeParti");
const QString kLogSessione = QStringLiteral("%temp%\\Quorvela\\WinSCP.log");
const QString kCartellaLogXml = QStringLiteral("%temp%\\Quorvela\\WinSCP");
// Seconds; used when the WINSCP_TIMEOUT setting is absent, not a whole number, zero or negative.
const qint64 kTimeOutPredefinito = 3600;

QString Tradotto(const char *testo) { return Traduci(QString::fromUtf8(testo)); }

// Wraps text in double quotes without escaping any inner quote; used only for trace lines and
// messages.
QString Q(const QString &testo) { return QLatin1Char('"') + testo + QLatin1Char('"'); }

// `nome` in `cartella`, its case ignored as on the client's own platform; the
// path as written when no file matches.
QString FileSenzaMaiuscole(const QString &cartella, const QString &nome) {
  // The exact name is tried first, so the folder is listed only when that misses.
  const QString esatto = QDir(cartella).filePath(nome);
  if (QFileInfo::exists(esatto))
    return esatto;
  // Hidden files are listed too; when several names differ only by case, the first in listing
  // order wins.
  const QStringList voci = QDir(cartella).entryList(QDir::Files | QDir::Hidden);
  for (const QString &v : voci)
    if (v.compare(nome, Qt::CaseInsensitive) == 0)
      return QDir(cartella).filePath(v);
  return esatto;
}

// The same path with another extension, found without regard to case.
QString ConEstensione(const QString &percorso, const QString &estensione) {
  const QFileInfo info(percorso);
  // completeBaseName keeps everything before the last dot, so "/opt/c/WinSCP.com" with ".exe"
  // looks for "WinSCP.exe" in "/opt/c", in any case.
  return FileSenzaMaiuscole(info.path(), info.completeBaseName() + estensione);
}

// Fragments of host names that read listings with MLSD (exact case).
QStringList FrammentiHostMlsd() {
  // Split at commas or semicolons with empty pieces dropped, then each piece trimmed: " ftp.a ;
  // b," gives "ftp.a" and "b".
  return Impostazione(QStringLiteral("WINSCP_HOST_MLSD"))
      .split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)
      .replaceInStrings(QRegularExpression(QStringLiteral("^\\s+|\\s+$")), QString());
}

qint64 SecondiTimeOut() {
  bool ok = false;
  // "90" gives 90; "", "abc", "0" or "-5" fall back to kTimeOutPredefinito.
  const qint64 secondi = Impostazione(QStringLiteral("WINSCP_TIMEOUT")).trimmed().toLongLong(&ok);
  return ok && secondi > 0 ? secondi : kTimeOutPredefinito;
}

// The first command's folder: the text after "cd ", one pair of enclosing
// double quotes removed and doubled inner quotes made single.
QString CartellaDaCd(const QString &comando1) {
  // mid(3) drops "cd " in whatever case it was written; `cd "/a ""b"""` becomes `"/a ""b"""` and
  // then `/a "b"`.
  QString cartella = comando1.mid(3);
  if (cartella.size() >= 2 && cartella.startsWith(QLatin1Char('"')) && cartella.endsWith(QLatin1Char('"')))
    cartella = cartella.mid(1, cartella.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
  return cartella;
}

bool IniziaConCd(const QString &comando) {
  return comando.startsWith(QLatin1String("cd "), Qt::CaseInsensitive);
}

// The script for the client: UTF-8 with a byte-order mark, CR LF line ends,
// in a folder of its own readable only by the user; gone with this object.
class FileScript {
public:
  explicit FileScript(const QStringList &righe)
      : fCartella(QDir::tempPath() + QStringLiteral("/filovane-winscp-XXXXXX")) {
    // On any failure fPercorso stays empty, which AvviaEAttendi reads as a script that could not
    // be written.
    if (!fCartella.isValid())
      return;
    QFile f(fCartella.filePath(QStringLiteral("script.txt")));
    // NewOnly refuses a file that already exists; only the owner may read or write the new one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      return;
    // The byte-order mark comes first, then every line ends in CR LF, the last one included.
    QByteArray testo("\xEF\xBB\xBF");
    for (const QString &r : righe)
      testo += r.toUtf8() + "\r\n";
    // The path is recorded only after a complete write and flush, so a short write counts as no
    // script.
    if (f.write(testo) == testo.size() && f.flush())
      fPercorso = f.fileName();
  }
  // Empty when the file could not be written.
  QString Percorso() const { return fPercorso; }

private:
  QTemporaryDir fCartella; // 0700, removed with its content
  QString fPercorso;
};

} // namespace

TWinSCP_Server::TWinSCP_Server() { Clear(); }

void TWinSCP_Server::Clear() {
  // "ftp" is also what SetHost falls back to when the value carries no scheme.
  fProtocol = QStringLiteral("ftp");
  fUsername.clear();
  fPassword.clear();
  fHost.clear();
  fOpenParameters.clear();
  fTimeOut = 0;
  fPassive = true;
  fConnected = false;
  fNomeLogXML.clear();
  fLastError = 0;
  fLastMsg.clear();
  fCurrentDir.clear();
  lsUltimoLogXml.clear();
  fComando_Winscp.clear();
  FShowMode = 0;
  FWaitForExecution = true;
}

void TWinSCP_Server::SetHost(const QString &Value) {
  const qsizetype duepunti = Value.indexOf(QLatin1Char(':'));
  const QString P = duepunti >= 0 ? Value.left(duepunti) : QString();
  static const QRegularExpression schema(QStringLiteral("^[A-Za-z0-9]{2,12}$"));
  if (schema.match(P).hasMatch() && Value.mid(duepunti + 1, 2) == QLatin1String("//")) {
    fProtocol = P;
    fHost = Value.mid(duepunti + 3);
  } else {
    fProtocol = QStringLiteral("ftp");
    fHost = Value;
  }
  // The split is made after the scheme is removed; everything past the first blank is trimmed and
  // kept as parameters.
  const qsizetype spazio = fHost.indexOf(QLatin1Char(' '));
  if (spazio >= 0) {
    fOpenParameters = fHost.mid(spazio + 1).trimmed();
    fHost = fHost.left(spazio);
  } else {
    fOpenParameters.clear();
  }
  TracciaDebug(QStringLiteral("> Protocollo=") + Q(fProtocol) + QStringLiteral("  Host=") + Q(fHost) +
               QStringLiteral("  OpenParameters=") + Q(fOpenParameters));
}

QString TWinSCP_Server::GetComando_Winscp() {
  // An empty field means not looked up yet; the result, found or not, is reused until Clear
  // empties it.
  if (fComando_Winscp.isEmpty()) {
    const QString impostato = Impostazione(QStringLiteral("WINSCP_COMMAND")).trimmed();
    if (!impostato.isEmpty()) {
      fComando_Winscp = EspandiMacro(impostato);
      // A bare program name is looked for on the PATH.
      if (!fComando_Winscp.contains(QLatin1Char('/'))) {
        const QString trovato = QStandardPaths::findExecutable(fComando_Winscp);
        if (!trovato.isEmpty())
          fComando_Winscp = trovato;
      }
    } else {
      const QString terzeParti = EspandiMacro(kCartellaTerzeParti + QStringLiteral("\\WinSCP"));
      fComando_Winscp = FileSenzaMaiuscole(terzeParti, QStringLiteral("winscp.com"));
      // The second candidate is returned even when it does not exist either; Esegui checks
      // existence.
      if (!QFileInfo::exists(fComando_Winscp))
        fComando_Winscp = FileSenzaMaiuscole(CartellaProgramma(), QStringLiteral("winscp.com"));
    }
  }
  return fComando_Winscp;
}

// The name joins the log folder, the current time to milliseconds, the process id in upper-case
// hex padded to four digits (4660 gives "1234") and a random number below 999 in hex padded to
// two.
void TWinSCP_Server::CreaNuovo_NomeLogXML() {
  // The process id stands in for the application's window handle.
  fNomeLogXML =
      EspandiMacro(kCartellaLogXml + QStringLiteral("\\xml-")) +
      QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-HHmmsszzz-")) +
      QStringLiteral("%1").arg(static_cast<qulonglong>(::getpid()), 4, 16, QLatin1Char('0')).toUpper() +
      QLatin1Char('-') +
      QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(999), 2, 16, QLatin1Char('0')).toUpper() +
      QStringLiteral(".log");
  // The whole log folder, subfolders included, is swept each time a new name is made.
  EliminaFileVecchi_Batch(EspandiMacro(kCartellaLogXml), QStringLiteral("*.*"),
                          efvbSottocartelle | efvbCartelleVuote, 0.1);
}

QString TWinSCP_Server::CodificaCredenziale(const QString &testo) {
  static const QString ammessi = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
  QString r;
  for (const QChar c : testo) {
    // The check is made on the upper-case form, so lower-case ASCII letters are kept too; every
    // other character becomes "%" and its code in upper-case hex, at least two digits: "a b@c"
    // gives "a%20b%40c".
    if (c.unicode() < 128 && ammessi.contains(QChar(c.unicode()).toUpper()))
      r += c;
    else
      r += QLatin1Char('%') + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
  }
  return r;
}

void TWinSCP_Server::AggiungiParametro(QString &riga, const QString &parola) {
  // Empty words add nothing, and a blank goes only between two words.
  if (parola.isEmpty())
    return;
  if (!riga.isEmpty())
    riga += QLatin1Char(' ');
  riga += parola;
}

TWinSCP_Server::Invocazione TWinSCP_Server::ComponiInvocazione(const QString &comando1,
                                                               const QString &comando2) const {
  Invocazione inv;
  // The command line carries only switches and log paths; the credentials go only into the
  // script's open line. fNomeLogXML must already be set, as Esegui does first.
  inv.Argomenti << (fPassive ? QStringLiteral("/passive=on") : QStringLiteral("/passive=off"))
                << QStringLiteral("/nointeractiveinput") << QStringLiteral("/ini=nul")
                << QStringLiteral("/log=") + EspandiMacro(kLogSessione) << QStringLiteral("/logsize=5*4M")
                << QStringLiteral("/xmllog=") + fNomeLogXML;

  QString url = fProtocol + QStringLiteral("://") + CodificaCredenziale(fUsername) + QLatin1Char(':') +
                CodificaCredenziale(fPassword) + QLatin1Char('@') + fHost;
  QString apri = TraVirgolette(url);
  // The first fragment found in the host, compared with exact case, adds the MLSD setting once.
  for (const QString &frammento : FrammentiHostMlsd())
    if (fHost.contains(frammento)) {
      apri += QStringLiteral(" -rawsettings FtpUseMlsd=1");
      break;
    }
  if (!fOpenParameters.isEmpty())
    apri += QLatin1Char(' ') + fOpenParameters;

  inv.Script << QStringLiteral("option confirm off") << QStringLiteral("option batch abort")
             << QStringLiteral("open ") + apri;
  // The remembered folder is entered only before a command that is not itself a "cd"; a run with
  // no command only opens and closes the session.
  if (!fCurrentDir.isEmpty() && !comando1.isEmpty() && !IniziaConCd(comando1))
    inv.Script << QStringLiteral("cd ") + TraVirgolette(fCurrentDir);
  if (!comando1.isEmpty())
    inv.Script << comando1;
  if (!comando2.isEmpty())
    inv.Script << comando2;
  // close and exit always end the script, so the client returns once the commands are done.
  inv.Script << QStringLiteral("close") << QStringLiteral("exit");
  return inv;
}

QString TWinSCP_Server::Mascherato(const QString &testo) const {
  const QString utente = CodificaCredenziale(fUsername);
  QString r = testo;
  return r.replace(QStringLiteral("//") + utente + QLatin1Char(':') + CodificaCredenziale(fPassword) +
                       QLatin1Char('@') + fHost,
                   QStringLiteral("//") + utente + QStringLiteral(":***@") + fHost, Qt::CaseInsensitive);
}

bool TWinSCP_Server::AvviaEAttendi(const Invocazione &invocazione) {
  // The script's folder lives until this function returns.
  const FileScript script(invocazione.Script);
  if (script.Percorso().isEmpty()) {
    TracciaDebug(QStringLiteral("*** Script di WinSCP non scritto."));
    return true; // no log: the run ends as a client that did not start
  }
  // The script switch is appended last, after the switches ComponiInvocazione chose.
  const QStringList argomenti = QStringList(invocazione.Argomenti)
                                << QStringLiteral("/script=") + script.Percorso();
  const QString programma = EspandiMacro(GetComando_Winscp());

  QProcess processo;
  processo.setProgram(programma);
  processo.setArguments(argomenti);
  processo.setWorkingDirectory(CartellaProgramma());
  // No stream is read or captured, so the outcome of a run comes only from the XML log.
  processo.setStandardInputFile(QProcess::nullDevice());
  processo.setStandardOutputFile(QProcess::nullDevice());
  processo.setStandardErrorFile(QProcess::nullDevice());
  // A group of its own, so that a client stopped for taking too long goes
  // with whatever it started (a wrapper's children).
  processo.setChildProcessModifier([] { ::setpgid(0, 0); });

  if (!FWaitForExecution) {
    // Nobody waits: the log is read at once and the run ends without one.
    QProcess::startDetached(programma, argomenti, CartellaProgramma());
    return true;
  }
  processo.start();
  // A client that does not start within 30 seconds also returns true; no log exists then, so
  // Esegui ends with -5.
  if (!processo.waitForStarted(30000)) {
    TracciaDebug(QStringLiteral("*** ") + processo.errorString());
    return true;
  }
  // The id is taken while the client runs, for the group kill after it has exited.
  const qint64 pid = processo.processId();
  // Milliseconds: a setting of 90 gives 90000.
  const qint64 limite = SecondiTimeOut() * 1000;
  QElapsedTimer orologio;
  orologio.start();
  // Polling every 100 ms lets ElaboraMessaggi run between waits; waitForFinished also returns
  // false on error, hence the state check.
  while (!processo.waitForFinished(100)) {
    if (processo.state() == QProcess::NotRunning)
      break;
    ElaboraMessaggi(0);
    if (orologio.elapsed() > limite) {
      TracciaDebug(QStringLiteral("*** WinSCP fermato dopo ") + QString::number(limite / 1000) +
                   QStringLiteral(" secondi."));
      ::kill(-static_cast<pid_t>(pid), SIGKILL);
      processo.kill();
      processo.waitForFinished(5000);
      return false;
    }
  }
  // Whatever the client left running in its group goes too.
  ::kill(-static_cast<pid_t>(pid), SIGKILL);
  return true;
}

void TWinSCP_Server::LeggiLog() {
  // A missing log leaves lsUltimoLogXml as Esegui cleared it, empty.
  if (!QFileInfo::exists(fNomeLogXML))
    return;
  QFile f(fNomeLogXML);
  if (!f.open(QIODevice::ReadOnly)) {
    TracciaDebug(QStringLiteral("*** ") + f.errorString());
    return;
  }
  const QByteArray byte = f.readAll();
  // A byte-order mark decides; without one, the document's own declaration
  // of UTF-8, else the ANSI code page.
  static const QRegularExpression dichiarazioneUtf8(QStringLiteral("^<\\?xml[^>]*encoding=[\"']utf-8[\"']"),
                                                    QRegularExpression::CaseInsensitiveOption);
  const bool bom =
      byte.startsWith("\xEF\xBB\xBF") || byte.startsWith("\xFF\xFE") || byte.startsWith("\xFE\xFF");
  // Only the first 100 bytes are searched, read as Latin-1; the declaration must start the text,
  // so `<?xml version="1.0" encoding="UTF-8"?>` without a mark decodes as UTF-8.
  QString testo = !bom && dichiarazioneUtf8.match(QString::fromLatin1(byte.left(100))).hasMatch()
                      ? QString::fromUtf8(byte)
                      : DecodificaTesto(byte);
  // CR LF and lone CR both become LF, so "a\r\nb\r\n" ends as the lines "a" and "b".
  testo.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // One trailing line end is dropped so that the last line is not an empty one.
  if (testo.endsWith(QLatin1Char('\n')))
    testo.chop(1);
  if (!testo.isEmpty())
    lsUltimoLogXml = testo.split(QLatin1Char('\n'));
}

// Result codes: -1 host or user missing, -9 client file missing, -2 a message after a connect or
// cd, -3 a command that did not succeed, -4 a failure element, -5 no complete log, 0 success.
void TWinSCP_Server::Esegui(const QString &comando1, const QString &comando2) {
  fLastError = -1;
  fLastMsg = Tradotto("Parametri di connessione non indicati");
  lsUltimoLogXml.clear();
  fNomeLogXML.clear();

  const QString comando = GetComando_Winscp();
  const bool impostato = !Impostazione(QStringLiteral("WINSCP_COMMAND")).trimmed().isEmpty();
  if (!QFileInfo::exists(comando)) {
    fLastError = -9;
    fLastMsg = Tradotto("Non è presente il file ") + Q(QStringLiteral("WinSCP.com"));
  } else if (!impostato && !QFileInfo::exists(ConEstensione(comando, QStringLiteral(".exe")))) {
    // A program named by the setting is the whole client: no companion beside it.
    fLastError = -9;
    fLastMsg = Tradotto("Non è presente il file ") + Q(QStringLiteral("WinSCP.exe"));
  }
  if (fLastError == -9 || fHost.isEmpty() || fUsername.isEmpty()) {
    // fLastError is -1 or -9 here, so Connected always ends false.
    fConnected = fLastError == 0;
    return;
  }

  // The log name must exist before the invocation is composed, since its command line carries it.
  CreaNuovo_NomeLogXML();
  TZebDirectory::ForceDirectories(QFileInfo(fNomeLogXML).absolutePath());
  const Invocazione inv = ComponiInvocazione(comando1, comando2);

  TracciaDebug(QStringLiteral("> Ora eseguo ShellExecute_AndWait('open','winscp.com', comandi..."));
  // The trace shows the command line with the script lines quoted after "/script", the password
  // masked by Mascherato.
  TracciaDebug([&] {
    QString riga;
    for (const QString &a : inv.Argomenti)
      AggiungiParametro(riga, a);
    AggiungiParametro(riga, QStringLiteral("/script"));
    for (const QString &s : inv.Script)
      AggiungiParametro(riga, TraVirgolette(s));
    return Mascherato(riga);
  });
  TracciaDebug(QStringLiteral("---"));

  const bool finito = AvviaEAttendi(inv);
  // false only after a stop for taking too long; the log list then stays empty and the run ends as
  // -5.
  if (finito)
    LeggiLog();
  else
    QFile::remove(fNomeLogXML); // a log cut short by the stop is no outcome

  TracciaDebug(
      [&] { return QStringLiteral("-- log xml: \r\n") + lsUltimoLogXml.join(QStringLiteral("\r\n")); });
  TracciaDebug(QStringLiteral("---"));

  // A connect or "cd" fails on any "message" in the log; any other command fails only when its
  // result says "false".
  const bool sessione = comando1.isEmpty() || IniziaConCd(comando1);
  if (sessione) {
    fLastMsg = LeggiValoreDaLogXml(QStringLiteral("message"));
    fLastError = fLastMsg.isEmpty() ? 0 : -2;
  } else {
    fLastError = 0;
    fLastMsg.clear();
    if (LeggiValoreDaLogXml(QStringLiteral("result success")).contains(QLatin1String("false"))) {
      fLastError = -3;
      fLastMsg = LeggiValoreDaLogXml(QStringLiteral("message"));
      if (fLastMsg.isEmpty())
        fLastMsg = Tradotto("Errore generico in esecuzione comando");
    }
  }
  // A failure element anywhere outranks the codes above, and a log without a closing session
  // element replaces -2 or -3 with -5.
  if (lsUltimoLogXml.join(QLatin1Char('\n')).contains(QLatin1String("<failure>"))) {
    fLastError = -4;
    fLastMsg = LeggiValoreDaLogXml(QStringLiteral("message"));
    if (fLastMsg.isEmpty())
      fLastMsg = Tradotto("Errore generico in esecuzione comando");
  } else if (lsUltimoLogXml.isEmpty() ||
             !lsUltimoLogXml.last().trimmed().endsWith(QLatin1String("</session>"))) {
    // A log the client did not close is the log of a client that did not finish.
    fLastError = -5;
    fLastMsg = Tradotto("Nessun log. Mancata connessione.");
  }
  // The remembered folder follows only a run that succeeded.
  if (sessione && fLastError == 0)
    fCurrentDir = comando1.isEmpty() ? QString() : CartellaDaCd(comando1);
  fConnected = fLastError == 0;
}
