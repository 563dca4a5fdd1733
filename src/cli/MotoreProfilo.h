// Applying a decoded connection profile (name=value lines) to the engine, as
// the window's connect does: protocol, server, user, password, passive flag,
// time-outs; the folder is returned for the change of folder after connecting.
#pragma once

#include <QString>
#include <QStringList>

class TGestioneFTP;

// The value of `nome` in name=value lines: names ignore case, the first line
// wins, the value is everything after the first "=" (not trimmed); empty when
// missing.
QString ValoreProfilo(const QStringList &righe, const QString &nome);

// The lines of a plain profile text (CR LF, CR or LF).
QStringList RigheProfilo(const QString &testoPiano);

// Sets TipoProtocollo, runs SetupConnessione with Server, User and Password,
// sets Passive, and Timeout and ConnectTimeout when their integers are not 0.
// Returns the "Dir" value.
QString ApplicaProfiloMotore(TGestioneFTP &motore, const QStringList &righe);

// Connects and, when `cartella` is not empty, changes to it. False when the
// engine is not connected or the change of folder failed (its error stays).
bool ConnettiMotore(TGestioneFTP &motore, const QString &cartella);
