// Decoding of the scrambled connection profile ("CRIPT2:") and of scrambled
// single values ("CryptV2:"), and the writer that produces them.
//
// Three layers, outermost first: hexadecimal pairs XOR-ed with a short key text,
// Base64, and a byte-stream cipher with a running 32-bit key. The key texts and
// the cipher constants are deployment secrets read from the settings
// (PROFILO_CHIAVE, PROFILO_INIZIO, PROFILO_MOLTIPLICATORE, PROFILO_INCREMENTO and
// the same four with PASSWORD for single values).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

// Raised by the Base64 layer on malformed input, by a missing or invalid key
// setting and by the writer on a text it cannot encode.
class ErroreDecodifica : public std::runtime_error {
public:
  explicit ErroreDecodifica(const QString &messaggio) : std::runtime_error(messaggio.toStdString()) {}
  QString messaggio() const { return QString::fromStdString(what()); }
};

// Key text of the hexadecimal layer and the three constants of the stream cipher.
struct ChiaviCifratura {
  QString chiave;
  std::int32_t inizio = 0;
  std::int32_t moltiplicatore = 0;
  std::int32_t incremento = 0;
};

// The keys of profiles and of single values, from the settings. Raise
// ErroreDecodifica naming the setting that is missing or not an integer.
ChiaviCifratura ChiaviProfilo();
ChiaviCifratura ChiaviPassword();

// The three layers, as the decoders use them.
QString DecodificaHexXor(const QString &chiave, const QString &input);
QByteArray DecodificaBase64(const QByteArray &input);
QByteArray DecifraFlusso(const QByteArray &input, std::int32_t inizio, std::int32_t moltiplicatore,
                         std::int32_t incremento);
QByteArray DecifraB64(const QByteArray &input, std::int32_t inizio, std::int32_t moltiplicatore,
                      std::int32_t incremento);

// The plain profile text (name=value lines) of a "CRIPT2:" text; empty when the
// prefix is missing. Raises ErroreDecodifica on a malformed Base64 layer.
QString DecodificaProfilo(const QString &testo);
QString DecodificaProfilo(const QString &testo, const ChiaviCifratura &chiavi);

// The value of a "CryptV2:" text (prefix in any case); a text without the prefix
// comes back unchanged. Never raises: an undecodable value gives an empty text
// and one trace line.
QString DecodificaCryptV2(const QString &testo);
QString DecodificaCryptV2(const QString &testo, const ChiaviCifratura &chiavi);

// The inverse layers, for the writer.
QString CodificaHexXor(const QString &chiave, const QByteArray &input);
QByteArray CifraFlusso(const QByteArray &input, std::int32_t inizio, std::int32_t moltiplicatore,
                       std::int32_t incremento);

// Writes a plain profile text as a "CRIPT2:" text (one line, no line end). The
// framing characters are random, so two runs differ. Raises ErroreDecodifica
// when the text holds characters that the ANSI code page cannot carry.
QString CodificaProfilo(const QString &testoPiano);
QString CodificaProfilo(const QString &testoPiano, const ChiaviCifratura &chiavi);

// Writes a single value as a "CryptV2:" text. Raises ErroreDecodifica when the
// value holds a TAB or characters that the ANSI code page cannot carry.
QString CodificaCryptV2(const QString &valore);
QString CodificaCryptV2(const QString &valore, const ChiaviCifratura &chiavi);
