// filovane-cli: the command-line front end of the transfer engine.
#include "Comandi.h"

#include "Piattaforma.h"
#include "Zeb.IOUtils.h"

#include <QCoreApplication>

#include <cstdio>

// Writes the line as UTF-8 and flushes at once, so output stays in order with what goes to
// standard error.
void ScriviOutput(const QString &riga) {
  std::fputs((riga + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

void ScriviErrore(const QString &riga) {
  std::fputs((riga + QLatin1Char('\n')).toUtf8().constData(), stderr);
  std::fflush(stderr);
}

// These registries are function-local statics, built on first use, so code that registers commands
// during static initialization finds them ready whatever the order of files.
std::vector<ComandoSemplice> &ComandiSemplici() {
  static std::vector<ComandoSemplice> c;
  return c;
}

std::vector<ComandoConnesso> &ComandiConnessi() {
  static std::vector<ComandoConnesso> c;
  return c;
}

// Stays empty until something assigns it; esegui tests it before calling it.
EsecutoreConnesso &EsecutoreComandiConnessi() {
  static EsecutoreConnesso e;
  return e;
}

QString &AiutoOpzioniConnessione() {
  static QString testo;
  return testo;
}

namespace {

void stampaAiuto() {
  ScriviOutput(QStringLiteral("Usage: filovane-cli [--trace] COMMAND [ARGS]"));
  ScriviOutput(QStringLiteral("       filovane-cli [--trace] CONNECTION [SETTINGS] COMMAND [ARGS]"));
  ScriviOutput(QString());
  ScriviOutput(QStringLiteral("Commands:"));
  for (const auto &c : ComandiSemplici())
    ScriviOutput(QStringLiteral("  %1\n      %2").arg(c.uso, c.descrizione));
  if (!ComandiConnessi().empty()) {
    ScriviOutput(QString());
    ScriviOutput(QStringLiteral("Commands on a connection:"));
    for (const auto &c : ComandiConnessi())
      ScriviOutput(QStringLiteral("  %1\n      %2").arg(c.uso, c.descrizione));
  }
  if (!AiutoOpzioniConnessione().isEmpty()) {
    ScriviOutput(QString());
    ScriviOutput(AiutoOpzioniConnessione());
  }
}

// "--trace" is removed wherever it appears in the arguments, not only in first position.
int esegui(QStringList argomenti) {
  if (argomenti.removeAll(QStringLiteral("--trace")) > 0)
    Piattaforma::ImpostaTracciaStandardError(true);

  if (argomenti.isEmpty() || argomenti.first() == QLatin1String("--help") ||
      argomenti.first() == QLatin1String("-h") || argomenti.first() == QLatin1String("help")) {
    stampaAiuto();
    // With no arguments at all the help is printed and the exit code is 1; an explicit help
    // request exits with 0.
    return argomenti.isEmpty() ? 1 : 0;
  }

  // Simple commands are matched first, by exact name. Only an unmatched first argument that starts
  // with "--" goes to the connection executor, which receives the whole list, that first argument
  // included.
  for (const auto &c : ComandiSemplici()) {
    if (c.nome == argomenti.first())
      return c.esegui(argomenti.mid(1));
  }
  if (argomenti.first().startsWith(QLatin1String("--")) && EsecutoreComandiConnessi())
    return EsecutoreComandiConnessi()(argomenti);

  ScriviErrore(QStringLiteral("filovane-cli: unknown command \"%1\" (see --help)").arg(argomenti.first()));
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int esito = esegui(app.arguments().mid(1));
  // Background clean-ups end before the program's static objects go away.
  AttendiEliminaFileVecchi_Batch();
  return esito;
}
