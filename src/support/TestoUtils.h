// Small text helpers shared by the engine and the window. None of them expands
// path macros.
#pragma once

#include <QChar>
#include <QString>

// True when `prefisso` is empty or `testo` begins with it, ignoring case.
bool IniziaCon(const QString &testo, const QString &prefisso);
// True when `suffisso` is empty or `testo` ends with it, ignoring case.
bool FinisceCon(const QString &testo, const QString &suffisso);

// True for an empty text, and for a text that starts with a blank, "0", "¶",
// "þ" or the locale's date separator and holds nothing but blanks, "0", date
// separators, "¶", "_" and "þ" (a placeholder such as "  /  /    ").
bool TestoVuoto(const QString &testo);
// `a` when it is not TestoVuoto, else `b` when it is not, else empty.
QString PrimoNonVuoto(const QString &a, const QString &b);

// The text after the last "\", ":" or "/" (the whole text when there is none).
QString NomeDaPercorso(const QString &percorso);
// The text before the last "\", ":" or "/", the separator included when
// `mantieni`; empty when there is none.
QString CartellaDaPercorso(const QString &percorso, bool mantieni);

// The text before / after the first `c`; empty when `c` does not occur.
QString PrimaDelCarattere(const QString &testo, QChar c);
QString DopoIlCarattere(const QString &testo, QChar c);
// `testo` without every character of `insieme`.
QString TogliCaratteri(const QString &testo, const QString &insieme);
// `testo` with every character of `insieme` replaced by `c`.
QString SostituisciCaratteri(const QString &testo, const QString &insieme, QChar c);
// True when `testo` is not empty and holds only 0-9, A-F, a-f.
bool SoloEsadecimale(const QString &testo);
// `testo` between double quotes, inner double quotes doubled.
QString TraVirgolette(const QString &testo);
// "S" or "N".
QString SiNo(bool flag);

// Lenient integer reading: empty or "0" give 0; a text starting with a digit,
// "+", "-", "E" or "e" is converted whole; when that is not tried or fails,
// every character but digits, "+" and "-" is dropped and the rest converted;
// anything still unconvertible (or out of range) gives 0.
int ConvertiIntero(const QString &testo);
qint64 ConvertiIntero64(const QString &testo);
