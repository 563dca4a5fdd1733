// What the loopback test servers have in common: where their scripts live and
// whether a missing server is a failure.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include <pwd.h>
#include <unistd.h>

// True when the tests run under CI (any value of CI), where a missing server
// is a failure.
inline bool TestInCI() { return !qEnvironmentVariable("CI").isEmpty(); }

// Starts `server` or ends the current test (or SetUpTestSuite): a skip on a
// developer machine without that server, a failure under CI.
#define FILOVANE_RICHIEDI_SERVER(server)                                                                     \
  do {                                                                                                       \
    if (!(server).Avvia()) {                                                                                 \
      if (TestInCI())                                                                                        \
        FAIL() << (server).NomeServer().toStdString() << ": " << (server).Errore().toStdString();            \
      else                                                                                                   \
        GTEST_SKIP() << (server).NomeServer().toStdString() << " not available: "                           \
                     << (server).Errore().toStdString();                                                     \
    }                                                                                                        \
  } while (0)

// Fixtures sharing one server of kind S (ServerFTP, ServerSSH, ...) over a
// test suite: started before the first test (a skip without it, a failure
// under CI), stopped after the last; each test is skipped when it is not
// running.
template <typename S, typename Base = ::testing::Test> class ConServerDiSuite : public Base {
protected:
  static void SetUpTestSuite() {
    server = new S();
    FILOVANE_RICHIEDI_SERVER(*server);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server || !server->Attivo())
      GTEST_SKIP() << "no server";
    Base::SetUp();
    if (!::testing::Test::HasFatalFailure())
      Prepara();
  }
  // Each test's own set-up, once the server runs.
  virtual void Prepara() {}

  static inline S *server = nullptr;
};

// tests/servers/<relativo> of the source tree.
inline QString ScriptServerDiProva(const QString &relativo) {
  QString sorgenti = qEnvironmentVariable("FILOVANE_SOURCE_DIR");
  if (sorgenti.isEmpty()) // this header lives in <source>/tests/common
    sorgenti = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath("../..");
  return QDir::cleanPath(sorgenti + "/tests/servers/" + relativo);
}

// Runs a test server's start script and gives back the KEY=VALUE lines it
// printed; false, with the reason, when the script fails.
inline bool EseguiAvvio(const QString &script, const QStringList &argomenti, QMap<QString, QString> &chiavi,
                        QString &errore) {
  QProcess avvio;
  avvio.start(script, argomenti);
  if (!avvio.waitForFinished(60000) || avvio.exitStatus() != QProcess::NormalExit || avvio.exitCode() != 0) {
    avvio.kill();
    avvio.waitForFinished(5000);
    errore = QString::fromLocal8Bit(avvio.readAllStandardError()).trimmed() +
             (avvio.error() == QProcess::FailedToStart ? QStringLiteral(" (cannot run %1)").arg(script) : QString());
    return false;
  }
  for (const QString &riga : QString::fromLocal8Bit(avvio.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const qsizetype uguale = riga.indexOf('=');
    if (uguale > 0)
      chiavi.insert(riga.left(uguale), riga.mid(uguale + 1));
  }
  return true;
}

// Runs a test server's stop script and waits for it.
inline void EseguiArresto(const QString &script, const QStringList &argomenti) {
  QProcess arresto;
  arresto.start(script, argomenti);
  arresto.waitForFinished(30000);
}

// A stand-in server of ours in Python (tests/servers/<script>): it prints
// "PORT=<n>" and "READY" once it listens, and writes one line per request it
// sees into a log that the test reads.
class ServerPython {
public:
  ServerPython() = default;
  ServerPython(const ServerPython &) = delete;
  ServerPython &operator=(const ServerPython &) = delete;
  ~ServerPython() {
    if (!fProcesso || fProcesso->state() == QProcess::NotRunning)
      return;
    fProcesso->terminate();
    if (!fProcesso->waitForFinished(5000)) {
      fProcesso->kill();
      fProcesso->waitForFinished(5000);
    }
  }

  bool Avvia(const QString &script, const QStringList &argomenti = {}) {
    fNome = script;
    if (!fCartella.isValid())
      return Fallisci(QStringLiteral("cannot create a temporary folder"));
    const QString percorso = ScriptServerDiProva(script);
    fProcesso = std::make_unique<QProcess>();
    fProcesso->start(QStringLiteral("python3"), QStringList{percorso} << argomenti << QStringLiteral("--log") << Log());
    if (!fProcesso->waitForStarted(10000))
      return Fallisci(QStringLiteral("cannot run python3 ") + percorso + QStringLiteral(": ") +
                      fProcesso->errorString());
    QString uscita;
    while (!uscita.contains(QStringLiteral("READY\n"))) {
      if (!fProcesso->waitForReadyRead(30000))
        return Fallisci(QStringLiteral("not ready: ") + uscita +
                        QString::fromLocal8Bit(fProcesso->readAllStandardError()));
      uscita += QString::fromLocal8Bit(fProcesso->readAllStandardOutput());
    }
    for (const QString &r : uscita.split('\n'))
      if (r.startsWith(QStringLiteral("PORT=")))
        fPorta = static_cast<quint16>(r.mid(5).toUInt());
    return fPorta != 0 || Fallisci(QStringLiteral("no port: ") + uscita);
  }
  QString NomeServer() const { return fNome; }
  QString Errore() const { return fErrore; }
  quint16 Porta() const { return fPorta; }
  QString HostPorta() const { return QStringLiteral("127.0.0.1:") + QString::number(fPorta); }
  QString Log() const { return fCartella.filePath(QStringLiteral("richieste.log")); }
  // Every line of the log.
  QStringList Righe() const {
    QFile f(Log());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                       : QStringList();
  }
  // The log's lines since the last call.
  QStringList Richieste() {
    QFile f(Log());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(fLetto))
      return {};
    const QByteArray nuovo = f.readAll();
    fLetto += nuovo.size();
    return QString::fromUtf8(nuovo).split('\n', Qt::SkipEmptyParts);
  }

private:
  bool Fallisci(const QString &perche) {
    fErrore = perche;
    return false;
  }

  QTemporaryDir fCartella;
  std::unique_ptr<QProcess> fProcesso;
  QString fNome, fErrore;
  quint16 fPorta = 0;
  qint64 fLetto = 0;
};

// The folder a loopback test server serves, as the tests reach it on disk:
// what they make there is given to the user the server works as.
class DiscoServer {
public:
  virtual ~DiscoServer() = default;

  QString Percorso(const QString &relativo) const { return fRadice + '/' + relativo; }

  // Writes a file below the root (folders created), dated `quando` when given.
  bool ScriviFile(const QString &relativo, const QByteArray &contenuto, const QDateTime &quando = QDateTime()) {
    if (!CreaCartella(QFileInfo(relativo).path()))
      return false;
    QFile f(Percorso(relativo));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(contenuto) != contenuto.size())
      return false;
    f.close();
    return Cedi(Percorso(relativo)) && (!quando.isValid() || ImpostaDataFile(relativo, quando));
  }

  // Empty when the file is missing.
  QByteArray LeggiFile(const QString &relativo) const {
    QFile f(Percorso(relativo));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  bool Esiste(const QString &relativo) const { return QFileInfo::exists(Percorso(relativo)); }

  // Folders below the root, each level given to the server's user.
  bool CreaCartella(const QString &relativo) {
    if (relativo.isEmpty() || relativo == ".")
      return true;
    QString parziale;
    for (const QString &pezzo : relativo.split('/', Qt::SkipEmptyParts)) {
      parziale = parziale.isEmpty() ? pezzo : parziale + '/' + pezzo;
      const QString percorso = Percorso(parziale);
      if (!QFileInfo(percorso).isDir() && !QDir().mkdir(percorso))
        return false;
      if (!Cedi(percorso))
        return false;
    }
    return true;
  }

  // Sets a file's modification time on disk (ages for the clean-up).
  bool ImpostaDataFile(const QString &relativo, const QDateTime &quando) {
    QFile f(Percorso(relativo));
    return f.open(QIODevice::ReadWrite) && f.setFileTime(quando, QFileDevice::FileModificationTime);
  }

  // Names directly below a folder of the root, sorted.
  QStringList Elenco(const QString &relativo = QString()) const {
    return QDir(relativo.isEmpty() ? fRadice : Percorso(relativo))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  }

protected:
  // Gives a path to the server's user.
  virtual bool Cedi(const QString &percorso) const = 0;

  QString fRadice;
};

// A loopback server started and stopped by the scripts of tests/servers/<tipo>:
// "start STATE [options]" prints KEY=VALUE lines (PORT, USER, PASSWORD, ROOT,
// LOG, CA and the kind's own), "stop STATE [--sessions-only]" stops it. STATE
// is a temporary folder of its own.
class ServerDaScript : public DiscoServer {
public:
  ServerDaScript(const ServerDaScript &) = delete;
  ServerDaScript &operator=(const ServerDaScript &) = delete;
  ~ServerDaScript() override { Ferma(); }

  bool Attivo() const { return fAttivo; }
  QString Errore() const { return fErrore; }
  QString Host() const { return QStringLiteral("127.0.0.1"); }
  quint16 Porta() const { return fPorta; }
  // Host + ":" + port, the form the engine's SetupConnessione takes.
  QString HostPorta() const { return Host() + ':' + QString::number(fPorta); }
  QString Utente() const { return fUtente; }
  QString Password() const { return fPassword; }
  // PEM certificate to trust; empty without TLS.
  QString CertificatoCA() const { return fCA; }
  QString FileLog() const { return fLog; }
  // The current end of the server's log: pass it to the readers of the log.
  qint64 SegnoLog() const { return QFileInfo(fLog).size(); }

  // Stops the server; its state folder goes with it.
  void Ferma() {
    Arresta();
    fStato.reset();
  }
  // Stops the server only (its state folder stays).
  void Arresta() {
    if (fStato && fStato->isValid())
      EseguiArresto(Script(QStringLiteral("stop")), {fStato->path()});
    fAttivo = false;
  }
  // Drops every open session (the listener stays): a server or a network
  // that cuts the session in the middle.
  void InterrompiSessioni() {
    if (fAttivo)
      EseguiArresto(Script(QStringLiteral("stop")), {fStato->path(), QStringLiteral("--sessions-only")});
  }

protected:
  explicit ServerDaScript(QString tipo) : fTipo(std::move(tipo)) {}

  QString Script(const QString &nome) const { return ScriptServerDiProva(fTipo + '/' + nome); }

  // Runs the start script with `argomenti`; `richiesti`: the keys it must
  // have printed.
  bool AvviaScript(const QStringList &argomenti, const QStringList &richiesti) {
    if (fAttivo)
      return true;
    fStato = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/filovane-" + fTipo + "-XXXXXX");
    if (!fStato->isValid())
      return Fallisci(QStringLiteral("cannot create a temporary folder"));
    fValori.clear();
    QString perche;
    if (!EseguiAvvio(Script(QStringLiteral("start")), QStringList{fStato->path()} + argomenti, fValori, perche))
      return Fallisci(perche.isEmpty() ? fTipo + QStringLiteral(" did not start") : perche);
    for (const QString &chiave : richiesti)
      if (Valore(chiave).isEmpty() || Valore(chiave) == QStringLiteral("0"))
        return Fallisci(QStringLiteral("the start script gave no %1: %2").arg(chiave, fValori.keys().join(' ')));
    fPorta = Valore(QStringLiteral("PORT")).toUShort();
    fUtente = Valore(QStringLiteral("USER"));
    fPassword = Valore(QStringLiteral("PASSWORD"));
    fRadice = Valore(QStringLiteral("ROOT"));
    fLog = Valore(QStringLiteral("LOG"));
    fCA = Valore(QStringLiteral("CA"));
    fAttivo = true;
    return true;
  }
  // A value the start script printed.
  QString Valore(const QString &chiave) const { return fValori.value(chiave); }

  bool Fallisci(const QString &perche) {
    fErrore = perche;
    Ferma();
    return false;
  }

  // Gives a path to the system user `utente`.
  static bool CediA(const QString &utente, const QString &percorso) {
    const QByteArray nome = utente.toLocal8Bit();
    const passwd *pw = ::getpwnam(nome.constData());
    return pw && ::chown(QFile::encodeName(percorso).constData(), pw->pw_uid, pw->pw_gid) == 0;
  }

  QString fLog;

private:
  QString fTipo;
  std::unique_ptr<QTemporaryDir> fStato;
  QMap<QString, QString> fValori;
  bool fAttivo = false;
  quint16 fPorta = 0;
  QString fUtente, fPassword, fCA, fErrore;
};
