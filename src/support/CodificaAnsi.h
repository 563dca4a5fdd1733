// The "ANSI code page" of the Windows peers: text files exchanged with them
// (profiles, companions, log files) are in it. Setting ANSI_CODEPAGE, default
// windows-1252.
#pragma once

#include <QByteArray>
#include <QString>

QByteArray CodificaAnsi(const QString &testo);
QString DecodificaAnsi(const QByteArray &byte);
