// Whole-file text reading and the ANSI CR LF writing of the text files
// exchanged with Windows peers (profiles, companions, logs).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Decodes a whole file's bytes: a UTF-8, UTF-16 LE or UTF-16 BE byte-order
// mark selects that encoding and is dropped; without one the bytes are in the
// ANSI code page.
QString DecodificaTesto(const QByteArray &byte);

// Reads the whole file (macros expanded) as one text, decoded as
// DecodificaTesto does. False, with the reason in `errore` when asked, for a
// missing or unreadable file.
bool LeggiFileTesto(const QString &nomefile, QString &testo, QString *errore = nullptr);

// The lines in the ANSI code page, each followed by CR LF, no byte-order mark.
QByteArray RigheAnsiCrLf(const QStringList &righe);

// Writes the lines to the file (macros expanded) as RigheAnsiCrLf does,
// replacing it whole: a failed write leaves any previous file as it was.
// False, with the reason in `errore` when asked, on failure. The folder must exist.
bool ScriviFileTestoAnsi(const QString &nomefile, const QStringList &righe, QString *errore = nullptr);
