/*
 * Encodes and decodes text in the configured ANSI code page. Windows-1252 is the default, and an
 * empty setting also means it; it uses the built-in table for the bytes 0x80..0x9F. Any other name
 * goes to Qt's string codecs, and a name Qt does not know falls back to the built-in table.
 */
#include "CodificaAnsi.h"

#include "Impostazioni.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; 0 marks the five unused bytes.
constexpr std::array<char16_t, 32> kAlti1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool usa1252() {
  const QString cp = Impostazione(QStringLiteral("ANSI_CODEPAGE"), QStringLiteral("windows-1252")).trimmed().toLower();
  return cp.isEmpty() || cp == QLatin1String("windows-1252") || cp == QLatin1String("cp1252") ||
         cp == QLatin1String("1252");
}

QString nomeCodePage() {
  return Impostazione(QStringLiteral("ANSI_CODEPAGE"), QStringLiteral("windows-1252")).trimmed();
}

} // namespace

QByteArray CodificaAnsi(const QString &testo) {
  if (!usa1252()) {
    QStringEncoder enc(nomeCodePage().toLatin1().constData());
    if (enc.isValid())
      return enc.encode(testo);
  }
  QByteArray out;
  out.reserve(testo.size());
  for (const QChar c : testo) {
    const char16_t u = c.unicode();
    // ASCII and 0xA0..0xFF map to the byte of the same value.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.append(static_cast<char>(u));
      continue;
    }
    // Anything the table lacks becomes '?'; the u != 0 test keeps the table's empty slots from
    // matching.
    char b = '?';
    for (std::size_t i = 0; i < kAlti1252.size(); ++i) {
      if (kAlti1252[i] == u && u != 0) {
        b = static_cast<char>(0x80 + i);
        break;
      }
    }
    out.append(b);
  }
  return out;
}

QString DecodificaAnsi(const QByteArray &byte) {
  if (!usa1252()) {
    QStringDecoder dec(nomeCodePage().toLatin1().constData());
    if (dec.isValid())
      return dec.decode(byte);
  }
  QString out;
  out.reserve(byte.size());
  for (const char ch : byte) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 && b <= 0x9F) {
      const char16_t u = kAlti1252[b - 0x80];
      // An unused byte decodes to the code point with its own value.
      out.append(QChar(u != 0 ? u : char16_t(b)));
    } else {
      out.append(QChar(char16_t(b)));
    }
  }
  return out;
}
