// Path macros and machine identity.
#pragma once

#include "Cartelle.h"

#include <QString>

// Expands the macros of a path or text ("%TEMP%", "%EXEPATH%", "%SERVERDIR%",
// date macros, environment variables) and returns the result. A text without
// "%" comes back unchanged; otherwise every "\" of the result becomes "/".
QString EspandiMacro(const QString &testo);

// Folder of the running executable, with trailing separator.
QString CartellaProgramma();

// File name of the running executable, with or without its extension.
QString NomeEseguibile(bool conEstensione);

// Root of the system drive ("/").
QString DiscoDiSistema();

// The system drive's serial as two groups of four upper-case hex digits, "1A2B-3C4D".
QString SerialeDisco();

// Formats a 32-bit volume serial as SerialeDisco does.
QString FormattaSerialeDisco(quint32 seriale);

// The computer's name (the host name without domain).
QString NomeComputer();

// The DNS domain of the computer.
QString DominioDNS();

// The computer's IPv4 address in dotted form; empty when there is none.
QString GetIPAddress();

// The folder of a shell folder id (CSIDL_*), with trailing separator when asked for.
QString CartellaSpeciale(int id, bool conSeparatoreFinale);

// The maker's mirror folder of this program under a shell folder, created when
// asked for; empty when it does not exist or cannot be created.
QString CartellaProduttore(int id, bool conSeparatoreFinale, bool crea);

// The configured server folder (key "ServerDir" read beside the program); with
// `cartellaSuperiore` its parent folder.
QString GetServerDir(bool cartellaSuperiore);

// The configured local folder (key "LocalDir").
QString GetLocalDir();

// Looks a folder up in "ZebConfigurazione.ini" (section "quorvela_connect"), its
// redirect file and "Zeb_Launcher.bat". Results are kept for the whole process.
QString LeggiConfigurazione(const QString &chiave, const QString &cartella, bool cartellaSuperiore);

// Test seam: forgets every configuration lookup kept so far.
void SvuotaCacheConfigurazione();
