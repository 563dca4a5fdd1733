// Path macros and machine identity.
#pragma once

#include <QString>

// Expands the macros of a path or text ("%TEMP%", "%EXEPATH%", "%SERVERDIR%",
// date macros, environment variables) and returns the result.
QString EspandiMacro(const QString &testo);
