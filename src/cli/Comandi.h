// The command registry of filovane-cli. Each group of commands lives in its own
// file and registers itself with a static RegistrazioneComandi object.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TGestioneFTP;

// Output helpers: UTF-8 lines on standard output / standard error.
void ScriviOutput(const QString &riga);
void ScriviErrore(const QString &riga);

// A command that needs no connection: `filovane-cli NAME ARGS...`.
struct ComandoSemplice {
  QString nome;
  QString uso;         // e.g. "profile decode FILE"
  QString descrizione; // one line for --help
  std::function<int(const QStringList &argomenti)> esegui; // arguments after NAME
};

// A command run on a connected engine: `filovane-cli CONNECTION [SETTINGS] NAME ARGS...`.
struct ComandoConnesso {
  QString nome;
  QString uso;
  QString descrizione;
  std::function<int(TGestioneFTP &motore, const QStringList &argomenti)> esegui;
};

// Runs a connected command: parses CONNECTION and SETTINGS, connects and calls
// the command. Installed by the engine front end.
using EsecutoreConnesso = std::function<int(const QStringList &argomenti)>;

std::vector<ComandoSemplice> &ComandiSemplici();
std::vector<ComandoConnesso> &ComandiConnessi();
EsecutoreConnesso &EsecutoreComandiConnessi();
// Extra --help text of the connected front end (its options).
QString &AiutoOpzioniConnessione();

struct RegistrazioneComandi {
  explicit RegistrazioneComandi(const std::function<void()> &registra) { registra(); }
};
