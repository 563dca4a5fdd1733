// The settings store: deployment values and secrets that never live in code.
#pragma once

#include <QString>

// Value of a setting. Looked up, in order: the environment variable
// FILOVANE_<KEY> (key upper-cased), then the key in section [Filovane] of
// filovane.ini beside the program, then of filovane.ini in the user's
// configuration folder; else `predefinito`.
QString Impostazione(const QString &chiave, const QString &predefinito = QString());

// The INI files read by Impostazione, in lookup order (some may not exist).
QStringList FileImpostazioni();

// Forgets the cached INI contents (tests that write an INI file call it).
void RicaricaImpostazioni();
