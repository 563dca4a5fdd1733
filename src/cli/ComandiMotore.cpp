// The connected front end of filovane-cli:
//   filovane-cli [--trace] CONNECTION [SETTINGS] COMMAND [ARGS]
// It sets the engine up from a profile or from options, connects, runs one
// command and reports the engine's error state: exit 0 when no error, else 2
// with "ERRORE <code>: <message>" on standard error.
#include "Comandi.h"
#include "Terminale.h"

#include "FileTesto.h"
#include "Macro.h"
#include "Profilo.h"
#include "Scambio.h"
#include "ScaricaURL.h"
#include "Traccia.h"
#include "Zeb.IOUtils.h"
#include "ZebInternet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <exception>
#include <optional>

namespace {

// Exit status for a usage error: bad options, a bad argument count or an unknown command. The
// process never reaches the engine's error state in that case.
constexpr int kUscitaUso = 1;
// Exit status whenever the engine reports an error, or when the profile cannot be loaded or
// another std::exception escapes.
constexpr int kUscitaErrore = 2;

// Thrown by the option parser and by command bodies, and caught either in EseguiConnesso or in the
// wrapper that Registra builds. Both turn it into exit 1. An empty text makes the wrapper print
// the command's own usage line instead.
struct ErroreUso {
  QString testo;
};

// Returns kUscitaUso so that callers can write `return Uso(...)` and print the message in the same
// step.
int Uso(const QString &testo) {
  ScriviErrore(QStringLiteral("filovane-cli: ") + testo + QStringLiteral(" (see --help)"));
  return kUscitaUso;
}

// Turns the engine's error flag into the exit status, reading the code and message only when the
// flag is set.
int EsitoMotore(TGestioneFTP &motore) {
  if (!motore.Errore())
    return 0;
  ScriviErrore(QStringLiteral("ERRORE %1: %2").arg(motore.ErroreN()).arg(motore.ErroreMsg()));
  return kUscitaErrore;
}

// Both bounds are inclusive: (0, 1) accepts no argument or one, and (2, 2) accepts exactly two.
void ArgomentiEsatti(const QStringList &a, qsizetype minimo, qsizetype massimo, const char *uso) {
  if (a.size() < minimo || a.size() > massimo)
    throw ErroreUso{QStringLiteral("usage: ") + QLatin1String(uso)};
}

// QString::toInt fails on an empty string, on stray characters such as "12a" and on values outside
// int, and each of these becomes a usage error that quotes the text.
int InteroArgomento(const QString &testo, const char *cosa) {
  bool ok = false;
  const int n = testo.toInt(&ok);
  if (!ok)
    throw ErroreUso{QStringLiteral("%1 is not an integer: \"%2\"").arg(QLatin1String(cosa), testo)};
  return n;
}

// The lines of a plain profile text (CR LF, CR or LF).
QStringList RigheProfilo(const QString &testoPiano) {
  // CR LF is tried first so that the pair gives one break rather than an empty line between:
  // "a\r\nb" gives ["a", "b"]. A trailing line end leaves a final empty string.
  return testoPiano.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

// Connects and, when `cartella` is not empty, changes to it. False when the
// engine is not connected or the change of folder failed (its error stays).
bool ConnettiMotore(TGestioneFTP &motore, const QString &cartella) {
  motore.Connect();
  if (!motore.Connected())
    return false;
  // The folder is changed only on an open connection, and a failed change is reported through the
  // engine's error flag, which the caller then reads.
  if (!cartella.isEmpty()) {
    motore.ChangeDir(cartella);
    if (motore.Errore())
      return false;
  }
  return true;
}

// The plain profile text of a local "CRIPT2:" file.
QString ProfiloDaFile(const QString &percorso) {
  QString testo;
  QString errore;
  // A read failure becomes a std::runtime_error, which EseguiConnesso reports as "Errore ..." with
  // exit 2.
  if (!LeggiFileTesto(percorso, testo, &errore))
    throw std::runtime_error(errore.toStdString());
  return DecodificaProfilo(testo);
}

// The plain profile text fetched from `url` through a local copy that is
// deleted right after reading.
QString ProfiloDaURL(const QString &url) {
  const QString cartella = EspandiMacro(QStringLiteral("%TEMP%\\Quorvela\\Filovane"));
  // The folder is created if missing, so the first run on a machine can still write its copy.
  TZebDirectory::ForceDirectories(cartella);
  // The process id in the name keeps two runs from sharing the same copy.
  const QString copia =
      cartella + QStringLiteral("/parametri-") + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".txt");
  qint32 codice = 0;
  QString messaggio;
  // The download's outcome is judged by whether the copy can be read afterwards. Its message is
  // only traced here and reused in the error text below.
  ScaricaURL(url, copia, codice, false, messaggio);
  TracciaDebug(QStringLiteral("> ") + messaggio);
  QString testo;
  QString errore;
  const bool letto = LeggiFileTesto(copia, testo, &errore);
  // The copy is removed before the result is checked, so it is gone on failure as well as on
  // success.
  QFile::remove(copia);
  if (!letto)
    throw std::runtime_error((messaggio.isEmpty() ? errore : messaggio + QStringLiteral(" - ") + errore).toStdString());
  return DecodificaProfilo(testo);
}

// Connection and settings options, then the command name and its arguments.
struct Invocazione {
  QString profiloURL;
  QString profiloFile;
  QString protocollo;
  QString server;
  QString utente;
  bool passivo = false;
  std::optional<int> timeout;
  std::optional<int> connectTimeout;
  QString cartella;
  // Set by any of --protocol, --server or --user, and counted in Analizza as one of the three ways
  // to connect.
  bool perOpzioni = false;

  // An empty optional leaves the engine's value as the profile or the defaults set it; only
  // options actually given are applied.
  std::optional<TipoTrasferimentoFTP> modo;
  std::optional<QString> sincronismoUpload, estensioneSem, sincronismoDownload, nomeSemaforo, correzioneNomi,
      putSwitches;
  std::optional<TManageDoneFiles> done;
  bool cifra = false; // --encrypt: WebDAV transfers in the encrypted format

  QString comando;
  QStringList argomenti;
};

// Options are read only while the arguments start with "--". The first other argument is the
// command, and everything after it, including further "--" words, belongs to the command. For
// example, ["--profile", "p.txt", "ls", "--recent", "3"] gives profiloFile "p.txt", comando "ls"
// and argomenti ["--recent", "3"].
Invocazione Analizza(const QStringList &a) {
  Invocazione inv;
  qsizetype i = 0;
  // Consumes the next argument as the option's value by advancing the shared index i, so the
  // loop's ++i then moves past it. The next argument is taken even if it begins with "--".
  const auto valore = [&](const QString &opzione) {
    if (i + 1 >= a.size())
      throw ErroreUso{opzione + QStringLiteral(" needs a value")};
    return a.at(++i);
  };
  for (; i < a.size() && a.at(i).startsWith(QLatin1String("--")); ++i) {
    const QString o = a.at(i);
    if (o == QLatin1String("--")) { // the end of the options: the command follows
      ++i;
      break;
    }
    if (o == QLatin1String("--profile-url"))
      inv.profiloURL = valore(o);
    else if (o == QLatin1String("--profile"))
      inv.profiloFile = valore(o);
    else if (o == QLatin1String("--protocol")) {
      inv.protocollo = valore(o);
      inv.perOpzioni = true;
    } else if (o == QLatin1String("--server")) {
      inv.server = valore(o);
      inv.perOpzioni = true;
    } else if (o == QLatin1String("--user")) {
      inv.utente = valore(o);
      inv.perOpzioni = true;
    } else if (o == QLatin1String("--passive"))
      inv.passivo = true;
    else if (o == QLatin1String("--timeout"))
      inv.timeout = InteroArgomento(valore(o), "--timeout");
    else if (o == QLatin1String("--connect-timeout"))
      inv.connectTimeout = InteroArgomento(valore(o), "--connect-timeout");
    else if (o == QLatin1String("--dir"))
      inv.cartella = valore(o);
    else if (o == QLatin1String("--mode")) {
      // Case is ignored: "ASCII" and "Binary" are accepted.
      const QString m = valore(o).toLower();
      if (m == QLatin1String("ascii"))
        inv.modo = TipoTrasferimentoFTP::ASCII;
      else if (m == QLatin1String("binary"))
        inv.modo = TipoTrasferimentoFTP::Binario;
      else
        throw ErroreUso{QStringLiteral("--mode is ascii or binary")};
    } else if (o == QLatin1String("--upload-sync"))
      inv.sincronismoUpload = valore(o);
    else if (o == QLatin1String("--sem-ext"))
      inv.estensioneSem = valore(o);
    else if (o == QLatin1String("--download-sync"))
      inv.sincronismoDownload = valore(o);
    else if (o == QLatin1String("--sem-name"))
      inv.nomeSemaforo = valore(o);
    else if (o == QLatin1String("--done")) {
      const QString d = valore(o).toLower();
      if (d == QLatin1String("manage"))
        inv.done = tmdfManage;
      else if (d == QLatin1String("exclude"))
        inv.done = tmdfExclude;
      else
        throw ErroreUso{QStringLiteral("--done is manage or exclude")};
    } else if (o == QLatin1String("--names"))
      inv.correzioneNomi = valore(o);
    else if (o == QLatin1String("--put-switches"))
      inv.putSwitches = valore(o);
    else if (o == QLatin1String("--encrypt"))
      inv.cifra = true;
    else
      throw ErroreUso{QStringLiteral("unknown option \"%1\"").arg(o)};
  }
  // Exactly one way to connect is required. --profile together with --server counts 2 and is
  // refused, and giving none counts 0.
  const int connessioni = (inv.profiloURL.isEmpty() ? 0 : 1) + (inv.profiloFile.isEmpty() ? 0 : 1) + (inv.perOpzioni ? 1 : 0);
  if (connessioni != 1)
    throw ErroreUso{QStringLiteral("give one connection: --profile-url URL, --profile FILE or --protocol P --server S --user U")};
  // --user may be left out and then stays empty, but a host is required.
  if (inv.perOpzioni && inv.server.isEmpty())
    throw ErroreUso{QStringLiteral("--server is missing")};
  if (i >= a.size())
    throw ErroreUso{QStringLiteral("no command given")};
  inv.comando = a.at(i);
  inv.argomenti = a.mid(i + 1);
  return inv;
}

// Runs after the profile or the connection options and after the forced binary mode, so every
// setting given on the command line overrides them.
void ApplicaImpostazioni(TGestioneFTP &m, const Invocazione &inv) {
  if (inv.modo)
    m.SetMode(*inv.modo);
  if (inv.sincronismoUpload)
    m.SetSincronismoFileUpload(*inv.sincronismoUpload);
  if (inv.estensioneSem)
    m.SetEstensioneFileSem(*inv.estensioneSem);
  if (inv.sincronismoDownload)
    m.SetSincronismoFileDownload(*inv.sincronismoDownload);
  if (inv.nomeSemaforo)
    m.SetNomeFileSemaforoDownload(*inv.nomeSemaforo);
  if (inv.done)
    m.SetManageDoneFiles(*inv.done);
  if (inv.correzioneNomi)
    m.SetCorrezioneNomi(*inv.correzioneNomi);
  if (inv.putSwitches)
    m.SetCommandPutSwitches(*inv.putSwitches);
}

// An exact, case-sensitive match on the name. The pointer refers into the registered table.
const ComandoConnesso *TrovaComando(const QString &nome) {
  for (const auto &c : ComandiConnessi())
    if (c.nome == nome)
      return &c;
  return nullptr;
}

int EseguiConnesso(const QStringList &argomenti) {
  try {
    const Invocazione inv = Analizza(argomenti);
    // The command is looked up before anything touches the network, so a typo fails at once with
    // exit 1.
    const ComandoConnesso *comando = TrovaComando(inv.comando);
    if (!comando)
      return Uso(QStringLiteral("unknown command \"%1\"").arg(inv.comando));

    TGestioneFTP motore;
    if (inv.cifra) {
      // Like the login password, never on the command line.
      const QString password = qEnvironmentVariable("FILOVANE_ENCRYPTION_PASSWORD");
      // A variable that is set but empty counts as missing.
      if (password.isEmpty())
        throw ErroreUso{QStringLiteral("--encrypt needs the password in FILOVANE_ENCRYPTION_PASSWORD")};
      motore.SetEncryptionPassword(password);
    }
    QString cartella;
    if (inv.perOpzioni) {
      motore.SetTipoProtocollo(inv.protocollo);
      // The password never comes from the command line: the environment, else
      // the terminal; an empty password is never tried for a missing one.
      std::optional<QString> password;
      // A variable that is set but empty is used as the password, and the terminal is not asked.
      if (qEnvironmentVariableIsSet("FILOVANE_PASSWORD"))
        password = qEnvironmentVariable("FILOVANE_PASSWORD");
      else
        password = ChiediPassword(QStringLiteral("Password for %1@%2: ").arg(inv.utente, inv.server));
      // An empty optional from ChiediPassword is taken to mean there was no terminal to ask on.
      if (!password)
        throw ErroreUso{QStringLiteral("FILOVANE_PASSWORD is not set (and there is no terminal to ask the password on)")};
      motore.SetupConnessione(inv.server, inv.utente, *password);
      // On this path --passive always decides the mode, and leaving it out sets active mode.
      motore.SetPassive(inv.passivo);
      if (inv.timeout)
        motore.SetTimeout(*inv.timeout);
      if (inv.connectTimeout)
        motore.SetConnectTimeout(*inv.connectTimeout);
      cartella = inv.cartella;
    } else {
      QString testo;
      try {
        // A URL takes precedence only because exactly one of the two is set, as Analizza
        // guarantees.
        testo = inv.profiloURL.isEmpty() ? ProfiloDaFile(inv.profiloFile) : ProfiloDaURL(inv.profiloURL);
      } catch (const std::exception &e) {
        // A profile that cannot be loaded ends here with exit 2, before any connection is
        // attempted.
        ScriviErrore(QStringLiteral("Errore ") + QString::fromUtf8(e.what()));
        return kUscitaErrore;
      }
      // The profile keys are applied as the window applies them.
      cartella = TScambio::ApplicaProfilo(motore, RigheProfilo(testo));
      // With a profile, --passive can only switch passive mode on. Without the flag, the profile's
      // own setting stays.
      if (inv.passivo)
        motore.SetPassive(true);
      if (inv.timeout)
        motore.SetTimeout(*inv.timeout);
      if (inv.connectTimeout)
        motore.SetConnectTimeout(*inv.connectTimeout);
      // --dir replaces the folder named by the profile.
      if (!inv.cartella.isEmpty())
        cartella = inv.cartella;
    }
    // Files move byte for byte unless ASCII is asked for.
    motore.SetMode(TipoTrasferimentoFTP::Binario);
    // Comes after the forced binary mode, so --mode ascii still wins.
    ApplicaImpostazioni(motore, inv);
    MostraAvanzamento(motore);

    // Connection failures come in two kinds. If the engine is not connected but raised no error, a
    // fixed code 111 is printed with whatever message the engine holds. Otherwise the engine's own
    // code and message are printed.
    if (!ConnettiMotore(motore, cartella)) {
      if (!motore.Errore()) {
        ScriviErrore(QStringLiteral("ERRORE 111: ") + motore.ErroreMsg());
        return kUscitaErrore;
      }
      return EsitoMotore(motore);
    }
    const int esito = comando->esegui(motore, inv.argomenti);
    // A nonzero status from the command itself, such as 1 from a usage error inside it, takes
    // precedence over the engine's error state.
    const int risultato = esito != 0 ? esito : EsitoMotore(motore);
    // The result is fixed before disconnecting, so nothing raised while disconnecting changes the
    // exit status.
    motore.Disconnect();
    return risultato;
  } catch (const ErroreUso &e) {
    // Reached by usage errors from parsing and from the encryption and password checks above.
    return Uso(e.testo);
  } catch (const std::exception &e) {
    ScriviErrore(QStringLiteral("filovane-cli: ") + QString::fromUtf8(e.what()));
    return kUscitaErrore;
  }
}

// The command table: each command runs on the connected engine and leaves the
// outcome in its error state.
using Funzione = std::function<int(TGestioneFTP &, const QStringList &)>;

// Wraps f so that a usage error thrown inside a command becomes exit 1 with either its text or,
// when the text is empty, "usage: " plus the command's usage line. The `uso` pointer captured here
// comes from the string literals passed in below.
void Registra(const char *nome, const char *uso, const char *descrizione, Funzione f) {
  ComandiConnessi().push_back({QLatin1String(nome), QLatin1String(uso), QLatin1String(descrizione),
                               [f, uso](TGestioneFTP &m, const QStringList &a) {
                                 try {
                                   return f(m, a);
                                 } catch (const ErroreUso &e) {
                                   return Uso(e.testo.isEmpty() ? QStringLiteral("usage: ") + QLatin1String(uso) : e.testo);
                                 }
                               }});
}

void StampaElenco(const QStringList &voci) {
  for (const QString &v : voci)
    ScriviOutput(v);
}

// A comma is accepted as the decimal mark: "1,5" gives 1.5 days.
double GiorniArgomento(const QString &testo) {
  bool ok = false;
  QString t = testo;
  const double g = t.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  if (!ok)
    throw ErroreUso{QStringLiteral("DAYS is not a number: \"%1\"").arg(testo)};
  return g;
}

void RegistraComandiMotore() {
  // Installs EseguiConnesso as the runner for connected commands, and the help text below as their
  // option summary.
  EsecutoreComandiConnessi() = EseguiConnesso;
  AiutoOpzioniConnessione() = QStringLiteral(
      "Connection (one of):\n"
      "  --profile-url URL      fetch the connection profile and apply it\n"
      "  --profile FILE         apply a local \"CRIPT2:\" profile file\n"
      "  --protocol P --server S --user U [--passive] [--timeout SECONDS]\n"
      "         [--connect-timeout MS] [--dir PATH]\n"
      "                         P is FTP, FTPS, SFTP, WEBDAV or WINSCP; S is host[:port]\n"
      "                         ([IPv6]:port for SFTP),\n"
      "                         for WINSCP [scheme://]host[:port][ open switches] (quote it),\n"
      "                         for WEBDAV the store's address (http[s]://host[:port]/path/;\n"
      "                         without a scheme https, without a path the usual places);\n"
      "                         the password is read from FILOVANE_PASSWORD, else asked on the terminal\n"
      "Settings:\n"
      "  --mode ascii|binary    transfer type (default binary)\n"
      "  --upload-sync TEXT     \"\", REN, SEM, CHK or APP\n"
      "  --sem-ext EXT          extension of the SEM upload semaphore (default DIS)\n"
      "  --download-sync TEXT   \"\" or SEM\n"
      "  --sem-name NAME        remote name of the download semaphore\n"
      "  --done manage|exclude  handling of \".done\" marker files\n"
      "  --names ULT            keep the last word of each listing line\n"
      "  --put-switches TEXT    extra switches of WinSCP put commands\n"
      "  --encrypt              WebDAV: put and get in the encrypted file format, with the\n"
      "                         password read from FILOVANE_ENCRYPTION_PASSWORD\n"
      "Exit status: 0 when the engine reports no error, 2 with\n"
      "\"ERRORE <code>: <message>\" on standard error otherwise, 1 on a usage error.");

  Registra("pwd", "pwd", "print the current remote folder", [](TGestioneFTP &m, const QStringList &a) {
    ArgomentiEsatti(a, 0, 0, "pwd");
    ScriviOutput(m.RetrieveCurrentDir());
    return 0;
  });
  Registra("ls", "ls [MASK] [--recent N]", "list the file names of the current folder, one per line",
           [](TGestioneFTP &m, const QStringList &a) {
             QString maschera;
             int recenti = 0;
             // Flags and the mask may come in any order. A second positional argument throws an
             // empty ErroreUso, which makes the wrapper print this command's usage line.
             for (qsizetype i = 0; i < a.size(); ++i) {
               if (a.at(i) == QLatin1String("--recent")) {
                 if (i + 1 >= a.size())
                   throw ErroreUso{QStringLiteral("--recent needs a number")};
                 recenti = InteroArgomento(a.at(++i), "--recent");
               } else if (maschera.isEmpty()) {
                 maschera = a.at(i);
               } else {
                 throw ErroreUso{};
               }
             }
             // Without --recent, 0 is passed. Without a mask, an empty string is passed.
             m.GetFileList(maschera, recenti);
             StampaElenco(m.FileList());
             return 0;
           });
  Registra("ls-r", "ls-r [MASK]", "list the files of the current folder and of its sub-folders",
           [](TGestioneFTP &m, const QStringList &a) {
             ArgomentiEsatti(a, 0, 1, "ls-r [MASK]");
             // a.value(0) gives an empty mask when none was given.
             m.GetFileListSubDir(a.value(0), 0);
             StampaElenco(m.FileList());
             return 0;
           });
  Registra("size", "size NAME", "print the size of a remote file (-1 when unknown)", [](TGestioneFTP &m, const QStringList &a) {
    ArgomentiEsatti(a, 1, 1, "size NAME");
    ScriviOutput(QString::number(m.GetFTPFileSize(a.at(0))));
    return 0;
  });
  Registra("date", "date NAME", "print the modification time of a remote file (NULL when unknown)",
           [](TGestioneFTP &m, const QStringList &a) {
             ArgomentiEsatti(a, 1, 1, "date NAME");
             ScriviOutput(DataOraSQL(false, m.GetFTPFileDateTime(a.at(0))));
             return 0;
           });
  Registra("exists", "exists NAME", "print S when the remote file exists, else N", [](TGestioneFTP &m, const QStringList &a) {
    ArgomentiEsatti(a, 1, 1, "exists NAME");
    ScriviOutput(SiNo(m.FtpFileExists(a.at(0))));
    return 0;
  });
  Registra("same", "same LOCAL REMOTE", "print S when the local and the remote file have the same size, else N",
           [](TGestioneFTP &m, const QStringList &a) {
             ArgomentiEsatti(a, 2, 2, "same LOCAL REMOTE");
             ScriviOutput(SiNo(m.FileIdentici(a.at(0), a.at(1))));
             return 0;
           });
  Registra("get", "get REMOTE LOCAL", "download a remote file (an existing local file is replaced once complete)",
           [](TGestioneFTP &m, const QStringList &a) {
             ArgomentiEsatti(a, 2, 2, "get REMOTE LOCAL");
             m.Download(a.at(0), a.at(1));
             return 0;
           });
  Registra("put", "put LOCAL [REMOTE]", "upload a file into the current folder under the upload synchronisation mode",
           [](TGestioneFTP &m, const QStringList &a) {
             ArgomentiEsatti(a, 1, 2, "put LOCAL [REMOTE]");
             // The engine stores into the current folder: a folder in REMOTE is refused, not dropped.
             if (a.size() > 1 && (a.at(1).contains(QLatin1Char('/')) || a.at(1).contains(QLatin1Char('\\'))))
               throw ErroreUso{QStringLiteral("put stores into the current folder: give REMOTE without a folder "
                                              "and choose the folder with --dir (\"%1\")")
                                   .arg(a.at(1))};
             // Without REMOTE, the local file's name is used: "/tmp/a.txt" is stored as "a.txt".
             m.Upload(a.at(0), a.size() > 1 ? a.at(1) : QFileInfo(a.at(0)).fileName());
             return 0;
           });
  Registra("rename", "rename OLD NEW", "rename a remote file", [](TGestioneFTP &m, const QStringList &a) {
    ArgomentiEsatti(a, 2, 2, "rename OLD NEW");
    m.Rename(a.at(0), a.at(1));
    return 0;
  });
  Registra("rm", "rm NAME", "delete a remote file", [](TGestioneFTP &m, const QStringList &a) {
    ArgomentiEsatti(a, 1, 1, "rm NAME");
    m.Delete(a.at(0));
    return 0;
  });
  Registra("mkdir", "mkdir PATH", "create a remote folder path (missing levels too)", [](TGestioneFTP &m, const QStringList &a) {
    ArgomentiEsatti(a, 1, 1, "mkdir PATH");
    m.MakeDir(a.at(0));
    return 0;
  });
  Registra("next-name", "next-name NAME DIGITS", "print the next free progressive name (WebDAV; others give NAME)",
           [](TGestioneFTP &m, const QStringList &a) {
             ArgomentiEsatti(a, 2, 2, "next-name NAME DIGITS");
             const int cifre = InteroArgomento(a.at(1), "DIGITS");
             // The range check comes before the cast, so 256 cannot wrap to 0.
             if (cifre < 0 || cifre > 255)
               throw ErroreUso{QStringLiteral("DIGITS is 0 to 255")};
             ScriviOutput(m.NomeFileProgressivo(a.at(0), static_cast<quint8>(cifre)));
             return 0;
           });
  Registra("unlock", "unlock", "remove the remote download semaphore (with --download-sync SEM --sem-name NAME)",
           [](TGestioneFTP &m, const QStringList &a) {
             ArgomentiEsatti(a, 0, 0, "unlock");
             m.EliminaSemaforoDownLoad();
             return 0;
           });
  Registra("cleanup", "cleanup PATH DAYS [--recursive] [--max-seconds N]",
           "delete the files older than DAYS below PATH; prints the count", [](TGestioneFTP &m, const QStringList &a) {
             QStringList posizionali;
             bool ricorsivo = false;
             qint64 massimo = 0;
             // The flags may stand anywhere among the arguments. Every other argument is
             // positional, and exactly two are required, PATH and DAYS in that order. For example,
             // "cleanup /out --recursive 7" gives PATH "/out", 7.0 days and a recursive run.
             // Without --max-seconds, 0 is passed.
             for (qsizetype i = 0; i < a.size(); ++i) {
               if (a.at(i) == QLatin1String("--recursive"))
                 ricorsivo = true;
               else if (a.at(i) == QLatin1String("--max-seconds")) {
                 if (i + 1 >= a.size())
                   throw ErroreUso{QStringLiteral("--max-seconds needs a number")};
                 massimo = InteroArgomento(a.at(++i), "--max-seconds");
               } else
                 posizionali << a.at(i);
             }
             if (posizionali.size() != 2)
               throw ErroreUso{};
             ScriviOutput(QString::number(m.DeleteFileObsoleti(posizionali.at(0), ricorsivo, GiorniArgomento(posizionali.at(1)), massimo)));
             return 0;
           });
}

// A namespace-scope object constructed during static initialization, to which
// RegistraComandiMotore is handed.
const RegistrazioneComandi registrazione(RegistraComandiMotore);

} // namespace
