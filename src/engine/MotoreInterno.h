// Helpers shared by the engine's source files; not part of its interface.
#pragma once

#include "ZebInternet.h"

#include <QString>
#include <QStringList>

#include <exception>

namespace motore {

inline const QString NomeClasse = QStringLiteral("TGestioneFTP");

// True while the application is shutting down: operations then do nothing.
bool ApplicazioneInChiusura();

// Text between double quotes.
inline QString Q(const QString &testo) { return QLatin1Char('"') + testo + QLatin1Char('"'); }

// The text an error carries (back-ends throw UTF-8 texts).
QString TestoErrore(const std::exception &e);

// Translated fixed text, placeholders filled after the lookup.
QString Messaggio(const char *testo, const QStringList &valori = {});

// The local date-time as the platform shows it by default.
QString TestoDataOra(const QDateTime &d);

// A branch whose back-end does not exist in this build: ends the operation in
// its error guard.
[[noreturn]] void RamoNonDisponibile(TTipoProtocolloFTP protocollo);

// The sub-folder walks (GetFileListSubDir, the recursive clean-up) go at most
// this many levels below their start: a server may list a folder inside
// itself forever. One guard per level entered; Oltre() past the limit.
inline constexpr int kProfonditaMassimaCartelle = 32;
class LivelloCartella {
public:
  LivelloCartella() { ++Livello(); }
  ~LivelloCartella() { --Livello(); }
  LivelloCartella(const LivelloCartella &) = delete;
  LivelloCartella &operator=(const LivelloCartella &) = delete;
  bool Oltre() const { return Livello() > kProfonditaMassimaCartelle + 1; }

private:
  static int &Livello() {
    thread_local int livello = 0;
    return livello;
  }
};

} // namespace motore
