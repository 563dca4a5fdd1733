// The diagnostic trace, the window-log line, busy indication and the small text
// builders that log lines use.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <type_traits>

// Sends one line to the trace when the trace is on. Safe from any thread.
void TracciaDebug(const QString &riga);

// True when a trace line would be written: the trace is on and the platform's
// trace sink has a destination. Callers test it before building costly lines.
bool TracciaDebugAttiva();

// Builds the line with `componi` only when the trace is on.
template <typename F>
requires std::is_invocable_r_v<QString, F &>
void TracciaDebug(F &&componi) {
  if (TracciaDebugAttiva())
    TracciaDebug(componi());
}

// Switches the trace off: the first call writes "OutputDebugString disattivato."
// and from then on nothing is traced. Further calls change nothing visible.
void DisattivaTracciaDebug();

// Called once when the main window is created: unless the computer name is one of
// the words (exact case) of the setting TRACE_WORKSTATIONS, switches the trace
// off. Returns whether the trace stays on.
bool VerificaPostazioneTraccia();

// Test seam: the trace as at start (on).
void RipristinaTracciaDebug();

// Summarises a list on the trace: its count, then all values (comma text) when
// there are no more than `limite`, else the first five. A null list writes nothing.
void TracciaLista(const QStringList *lista, const QString &titolo, int limite);

// The items joined by commas, each quoted when it holds a blank, a control
// character, a comma or a double quote (inner quotes doubled).
QString TestoConVirgole(const QStringList &lista);

// Busy sections: nested; the window shows a busy cursor while the count is above 0.
void InizioAttesa();
void FineAttesa();
int ContatoreAttesa();

// Installed by the window: called with true on every InizioAttesa and with false
// when the last busy section ends.
void ImpostaCursoreAttesa(std::function<void(bool occupato)> cursore);

// One second as a fraction of a day, the interval the window passes to ElaboraMessaggi.
inline constexpr double UnSecondoInGiorni = 0.000011574074074;

// Processes the application's pending events, at most once per `intervallo`
// (days); does nothing without an application object or off its thread.
void ElaboraMessaggi(double intervallo);

// Installed by the window: tells whether the application has been asked to end.
// Without one, QCoreApplication::closingDown() answers.
void ImpostaApplicazioneTerminata(std::function<bool()> terminata);

// True once the application has been asked to end (the installed check, else
// QCoreApplication::closingDown()).
bool ApplicazioneTerminata();

// Formats like the maker's printf-style Format ("%s", "%d", "%5.2f", "%0:s", "%x",
// "%*d" ...). When the arguments do not fit the template the result is the
// template with every "%s" replaced by one blank. Never throws.
QString FormatSicuro(const QString &modello, const QVariantList &argomenti);

// "<prefisso> 03s 500ms ": how long ago `inizio` was, in words. An invalid or
// pre-1899-12-30 start gets a warning appended.
QString TempoImpiegato(const QString &prefisso, const QDateTime &inizio);

// Stamp flags of a window-log line.
inline constexpr int TimbroData = 1;    // day and short month, "dd-mmm"
inline constexpr int TimbroOra = 2;     // the locale's long time
inline constexpr int TimbroDataOra = 3; // what the main window passes

// The window-log line: the stamp of `quando` by `timbro` and two blanks, then the
// text. An empty text gives an empty result: no line is added for it.
QString ComponiRigaLog(const QString &testo, int timbro, const QDateTime &quando);

// The same stamped with the current time.
QString ComponiRigaLog(const QString &testo, int timbro);
