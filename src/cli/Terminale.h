// What filovane-cli does only when a person sits at a terminal: the password
// prompt and the one-line progress display of transfers.
#pragma once

#include <QString>

#include <optional>

class TGestioneFTP;

// Asks for the password on the controlling terminal, without echo; nothing
// when standard input is no terminal.
std::optional<QString> ChiediPassword(const QString &domanda);

// Shows the engine's transfers on standard error as one line (bytes, rate,
// time left) when standard error is a terminal; otherwise does nothing.
void MostraAvanzamento(TGestioneFTP &motore);
