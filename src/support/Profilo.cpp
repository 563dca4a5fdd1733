/*
 * Encodes and decodes profile strings and stored password values. Encoding wraps the text in
 * random framing characters (password values also get a tab before the closing framing). It then
 * converts the text to ANSI, refusing it if that loses characters, and runs it through a byte
 * stream cipher driven by a running key. The result is Base64-encoded, each character is XORed
 * with a repeating key and written as two hex digits, and a prefix goes in front. Decoding undoes
 * these steps in reverse; the key and the three stream constants come from the PROFILO and
 * PASSWORD settings groups.
 */
#include "Profilo.h"

#include "CodificaAnsi.h"
#include "Impostazioni.h"
#include "Traccia.h"
#include "Traduzione.h"

#include <QRandomGenerator>

namespace {

// The profile prefix is matched case-sensitively and the password prefix case-insensitively.
const QString kPrefissoProfilo = QStringLiteral("CRIPT2:");
const QString kPrefissoCryptV2 = QStringLiteral("CryptV2:");
constexpr int kCorniceProfilo = 3; // framing characters at each end of a profile
constexpr int kCorniceCryptV2 = 2; // framing characters in front of a value

// An empty value, or one that is not an integer, throws an error naming the setting instead of
// falling back to zero.
std::int32_t costante(const QString &chiave) {
  const QString testo = Impostazione(chiave).trimmed();
  bool ok = false;
  const int valore = testo.toInt(&ok);
  if (testo.isEmpty() || !ok)
    throw ErroreDecodifica(Traduci(QStringLiteral("Impostazione FILOVANE_%1 mancante o non valida")).arg(chiave));
  return valore;
}

// Reads <gruppo>_CHIAVE and then the three constants. The key is checked first, so a missing key
// is the error reported even when the constants are missing too.
ChiaviCifratura chiaviDaImpostazioni(const QString &gruppo) {
  ChiaviCifratura c;
  const QString nomeChiave = gruppo + QStringLiteral("_CHIAVE");
  c.chiave = Impostazione(nomeChiave).trimmed();
  if (c.chiave.isEmpty())
    throw ErroreDecodifica(Traduci(QStringLiteral("Impostazione FILOVANE_%1 mancante o non valida")).arg(nomeChiave));
  c.inizio = costante(gruppo + QStringLiteral("_INIZIO"));
  c.moltiplicatore = costante(gruppo + QStringLiteral("_MOLTIPLICATORE"));
  c.incremento = costante(gruppo + QStringLiteral("_INCREMENTO"));
  return c;
}

// Maps a Base64 character to its 6-bit value. It never fails, so malformed input decodes to wrong
// bytes rather than to an error.
int valoreBase64(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  return 63; // "/" and every stray character alike
}

// Returns -1 for anything that is not a hex digit; the caller turns such a pair into 32.
int valoreEsadecimale(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  return -1;
}

// Bits 8 to 15 of the running key; the key always moves on with the cipher byte.
struct FlussoChiave {
  // All arithmetic is on unsigned 32-bit values, so the update wraps modulo 2^32.
  std::uint32_t chiave;
  std::uint32_t moltiplicatore;
  std::uint32_t incremento;

  // Example: key 0x1234 gives mask 0x12.
  unsigned char maschera() const { return static_cast<unsigned char>((chiave >> 8) & 0xFFu); }
  // Example: key 0x1234, cipher byte 0x05, multiplier 2 and increment 1 give 0x1239 * 2 + 1 =
  // 0x2473, so the next mask is 0x24.
  void avanza(unsigned char cifrato) { chiave = (chiave + cifrato) * moltiplicatore + incremento; }
};

// Negative settings are reinterpreted as their unsigned 32-bit patterns.
FlussoChiave nuovoFlusso(std::int32_t inizio, std::int32_t moltiplicatore, std::int32_t incremento) {
  return {static_cast<std::uint32_t>(inizio), static_cast<std::uint32_t>(moltiplicatore),
          static_cast<std::uint32_t>(incremento)};
}

// Random letters and digits from the global generator, so encoding the same text twice gives
// different output.
QString cornice(int lunghezza) {
  static const QString alfabeto =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  QString testo;
  for (int i = 0; i < lunghezza; ++i)
    testo += alfabeto.at(QRandomGenerator::global()->bounded(static_cast<int>(alfabeto.size())));
  return testo;
}

// Round-trips the text through the ANSI code page and throws unless it comes back identical, since
// the cipher works on those bytes.
QByteArray inAnsiSenzaPerdite(const QString &testo) {
  const QByteArray ansi = CodificaAnsi(testo);
  if (DecodificaAnsi(ansi) != testo)
    throw ErroreDecodifica(Traduci(QStringLiteral("Il testo contiene caratteri che la code page ANSI non rappresenta")));
  return ansi;
}

// The steps run in this order: ANSI bytes, stream cipher, Base64, hex with XOR, then the prefix.
QString scrivi(const QString &prefisso, const QString &interno, const ChiaviCifratura &chiavi) {
  const QByteArray cifrato = CifraFlusso(inAnsiSenzaPerdite(interno), chiavi.inizio, chiavi.moltiplicatore,
                                         chiavi.incremento);
  return prefisso + CodificaHexXor(chiavi.chiave, cifrato.toBase64());
}

} // namespace

ChiaviCifratura ChiaviProfilo() { return chiaviDaImpostazioni(QStringLiteral("PROFILO")); }

ChiaviCifratura ChiaviPassword() { return chiaviDaImpostazioni(QStringLiteral("PASSWORD")); }

// Reads the input in pairs of hex digits and ignores a final unpaired character. Only the low byte
// of each key character counts: "03" with key "B" (0x42) gives "A" (0x41).
QString DecodificaHexXor(const QString &chiave, const QString &input) {
  QString risultato;
  const qsizetype n = input.size() / 2;
  risultato.reserve(n);
  for (qsizetype i = 0; i < n; ++i) {
    const int alto = valoreEsadecimale(input.at(2 * i));
    const int basso = valoreEsadecimale(input.at(2 * i + 1));
    int valore = (alto < 0 || basso < 0) ? 32 : alto * 16 + basso;
    if (!chiave.isEmpty())
      valore = (valore ^ chiave.at(i % chiave.size()).unicode()) & 0xFF;
    risultato.append(QChar(static_cast<char16_t>(valore)));
  }
  return risultato;
}

QByteArray DecodificaBase64(const QByteArray &input) {
  // The length must be a non-zero multiple of four; otherwise the call throws.
  if (input.isEmpty() || input.size() % 4 != 0)
    throw ErroreDecodifica(QStringLiteral("Base64: Incorrect string format"));
  QByteArray risultato;
  risultato.reserve(input.size() / 4 * 3);
  for (qsizetype g = 0; g < input.size(); g += 4) {
    const int v0 = valoreBase64(input.at(g));
    const int v1 = valoreBase64(input.at(g + 1));
    const int v2 = valoreBase64(input.at(g + 2));
    const int v3 = valoreBase64(input.at(g + 3));
    int byteDelGruppo = 3;
    // Padding is checked only in the last group: "=" in third place leaves one byte, in fourth
    // place two. Example: "QQ==" gives v0 = v1 = 16, so one byte (16 << 2) | (16 >> 4) = 65, which
    // is "A".
    if (g + 4 == input.size()) {
      if (input.at(g + 2) == '=')
        byteDelGruppo = 1;
      else if (input.at(g + 3) == '=')
        byteDelGruppo = 2;
    }
    risultato.append(static_cast<char>(((v0 << 2) | (v1 >> 4)) & 0xFF));
    if (byteDelGruppo >= 2)
      risultato.append(static_cast<char>(((v1 << 4) | (v2 >> 2)) & 0xFF));
    if (byteDelGruppo == 3)
      risultato.append(static_cast<char>(((v2 << 6) | v3) & 0xFF));
  }
  return risultato;
}

QByteArray DecifraFlusso(const QByteArray &input, std::int32_t inizio, std::int32_t moltiplicatore,
                         std::int32_t incremento) {
  FlussoChiave flusso = nuovoFlusso(inizio, moltiplicatore, incremento);
  QByteArray risultato;
  risultato.reserve(input.size());
  // Each input byte here is a cipher byte, which lets this loop reproduce the key sequence
  // CifraFlusso produced.
  for (const char c : input) {
    const auto x = static_cast<unsigned char>(c);
    risultato.append(static_cast<char>(x ^ flusso.maschera()));
    flusso.avanza(x);
  }
  return risultato;
}

QByteArray DecifraB64(const QByteArray &input, std::int32_t inizio, std::int32_t moltiplicatore,
                      std::int32_t incremento) {
  return DecifraFlusso(DecodificaBase64(input), inizio, moltiplicatore, incremento);
}

// The prefix is checked before the keys are read, so text without it returns empty without
// touching the settings. A missing setting or bad Base64 throws to the caller.
QString DecodificaProfilo(const QString &testo) {
  if (!testo.startsWith(kPrefissoProfilo))
    return {};
  return DecodificaProfilo(testo, ChiaviProfilo());
}

QString DecodificaProfilo(const QString &testo, const ChiaviCifratura &chiavi) {
  if (!testo.startsWith(kPrefissoProfilo, Qt::CaseSensitive))
    return {};
  QString corpo = testo.mid(kPrefissoProfilo.size());
  // Characters below 32, such as line breaks, are dropped so that wrapped text still decodes.
  corpo.removeIf([](QChar c) { return c.unicode() < 32; });
  // The hex-decoded characters go back to bytes through the ANSI code page before Base64 decoding.
  const QByteArray ansi = CodificaAnsi(DecodificaHexXor(chiavi.chiave, corpo));
  const QString piano =
      DecodificaAnsi(DecifraB64(ansi, chiavi.inizio, chiavi.moltiplicatore, chiavi.incremento));
  // Three framing characters are cut from each end: "abcXYZdef" gives "XYZ". A result of six
  // characters or fewer, which includes an encoded empty text, gives empty.
  if (piano.size() <= 2 * kCorniceProfilo)
    return {};
  return piano.mid(kCorniceProfilo, piano.size() - 2 * kCorniceProfilo);
}

// Text without the prefix comes back unchanged; a settings error is traced and gives an empty
// string.
QString DecodificaCryptV2(const QString &testo) {
  if (!testo.startsWith(kPrefissoCryptV2, Qt::CaseInsensitive))
    return testo;
  try {
    return DecodificaCryptV2(testo, ChiaviPassword());
  } catch (const ErroreDecodifica &e) {
    TracciaDebug(QStringLiteral("** ") + e.messaggio());
    return {};
  }
}

QString DecodificaCryptV2(const QString &testo, const ChiaviCifratura &chiavi) {
  if (!testo.startsWith(kPrefissoCryptV2, Qt::CaseInsensitive))
    return testo;
  QString piano;
  // Bad Base64 is traced here and gives an empty string instead of reaching the caller.
  try {
    const QByteArray ansi = CodificaAnsi(DecodificaHexXor(chiavi.chiave, testo.mid(kPrefissoCryptV2.size())));
    piano = DecodificaAnsi(DecifraB64(ansi, chiavi.inizio, chiavi.moltiplicatore, chiavi.incremento));
  } catch (const ErroreDecodifica &e) {
    TracciaDebug(QStringLiteral("** ") + e.messaggio());
    return {};
  }
  // Skips the two leading framing characters and keeps what comes before the tab: "k9secret\tQ7"
  // gives "secret". With no tab the result is empty.
  piano = piano.mid(kCorniceCryptV2);
  const qsizetype tab = piano.indexOf(QLatin1Char('\t'));
  return tab < 0 ? QString() : piano.left(tab);
}

// Example: byte 0x41 with key "B" (0x42) gives 0x03, written "03". An empty key writes the bytes
// as plain upper-case hex.
QString CodificaHexXor(const QString &chiave, const QByteArray &input) {
  QString risultato;
  risultato.reserve(input.size() * 2);
  for (qsizetype i = 0; i < input.size(); ++i) {
    int valore = static_cast<unsigned char>(input.at(i));
    if (!chiave.isEmpty())
      valore = (valore ^ chiave.at(i % chiave.size()).unicode()) & 0xFF;
    risultato += QStringLiteral("%1").arg(valore, 2, 16, QLatin1Char('0')).toUpper();
  }
  return risultato;
}

QByteArray CifraFlusso(const QByteArray &input, std::int32_t inizio, std::int32_t moltiplicatore,
                       std::int32_t incremento) {
  FlussoChiave flusso = nuovoFlusso(inizio, moltiplicatore, incremento);
  QByteArray risultato;
  risultato.reserve(input.size());
  for (const char c : input) {
    // The cipher byte, not the plain one, advances the key, matching DecifraFlusso.
    const auto cifrato = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ flusso.maschera());
    risultato.append(static_cast<char>(cifrato));
    flusso.avanza(cifrato);
  }
  return risultato;
}

QString CodificaProfilo(const QString &testoPiano) { return CodificaProfilo(testoPiano, ChiaviProfilo()); }

QString CodificaProfilo(const QString &testoPiano, const ChiaviCifratura &chiavi) {
  const QString interno = cornice(kCorniceProfilo) + testoPiano + cornice(kCorniceProfilo);
  return scrivi(kPrefissoProfilo, interno, chiavi);
}

QString CodificaCryptV2(const QString &valore) { return CodificaCryptV2(valore, ChiaviPassword()); }

QString CodificaCryptV2(const QString &valore, const ChiaviCifratura &chiavi) {
  // The tab ends the value on decoding, so a value containing one is refused.
  if (valore.contains(QLatin1Char('\t')))
    throw ErroreDecodifica(Traduci(QStringLiteral("Il valore non può contenere un carattere TAB")));
  const QString interno = cornice(kCorniceCryptV2) + valore + QLatin1Char('\t') + cornice(kCorniceCryptV2);
  return scrivi(kPrefissoCryptV2, interno, chiavi);
}
