// The command-line program run as a process by the tests: its path in the
// build, an environment of its own, and one run with what it printed.
#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct EsitoCli {
  int codice = -1; // -1: it crashed or ran out of time
  QString output;
  QString errore;
  QByteArray byteOutput; // standard output as written
};

class ProgrammaCli {
public:
  ProgrammaCli()
      : fPercorso(qEnvironmentVariable("FILOVANE_BUILD_DIR") + QStringLiteral("/src/cli/filovane-cli")),
        fAmbiente(QProcessEnvironment::systemEnvironment()) {}

  QString Percorso() const { return fPercorso; }
  bool Eseguibile() const { return QFileInfo(fPercorso).isExecutable(); }
  void Imposta(const QString &nome, const QString &valore) { fAmbiente.insert(nome, valore); }
  void Togli(const QString &nome) { fAmbiente.remove(nome); }
  void CartellaDiLavoro(const QString &cartella) { fCartella = cartella; }

  // One run: standard input gets `ingresso` and is closed, so it is never a
  // terminal, nor is standard error.
  EsitoCli Esegui(const QStringList &argomenti, const QByteArray &ingresso = QByteArray(),
                  int attesaMs = 120000) const {
    QProcess p;
    p.setProcessEnvironment(fAmbiente);
    if (!fCartella.isEmpty())
      p.setWorkingDirectory(fCartella);
    p.start(fPercorso, argomenti);
    EsitoCli e;
    if (!p.waitForStarted(10000)) {
      e.errore = QStringLiteral("cannot start ") + fPercorso + QStringLiteral(": ") + p.errorString();
      return e;
    }
    if (!ingresso.isEmpty())
      p.write(ingresso);
    p.closeWriteChannel();
    if (!p.waitForFinished(attesaMs)) {
      p.kill();
      p.waitForFinished();
      e.errore = QStringLiteral("timed out");
      return e;
    }
    e.codice = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    e.byteOutput = p.readAllStandardOutput();
    e.output = QString::fromUtf8(e.byteOutput);
    e.errore = QString::fromUtf8(p.readAllStandardError());
    return e;
  }

private:
  QString fPercorso;
  QProcessEnvironment fAmbiente;
  QString fCartella;
};
