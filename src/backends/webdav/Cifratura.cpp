// The encrypted file format, streamed both ways: encryption while the data is
// sent, decryption while it arrives (libcrypto keeps back the last block until
// the end, where the padding is removed).
#include "WebDAVInterno.h"

#include <QCryptographicHash>
#include <QIODevice>

namespace webdav {
namespace {

// AES works on 16-byte blocks, and the password check value at the head of every encrypted stream
// is one such block, since an MD5 digest is 16 bytes. kPezzo is the most plaintext read, or
// ciphertext decrypted, in one step.
constexpr int kBlocco = 16;
constexpr qint64 kPezzo = 256 * 1024;

// SHA-256 of the UTF-8 password gives exactly the 32 bytes AES-256 needs as its key.
QByteArray Chiave(const QString &password) {
  return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

// Builds one context for one direction; a failed allocation throws std::bad_alloc, and a failed
// set-up throws ErroreWebDAV.
CipherCtx NuovoContesto(const QString &password, bool cifra) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx)
    throw std::bad_alloc();
  const QByteArray chiave = Chiave(password);
  const unsigned char iv[kBlocco] = {0};
  const auto *k = reinterpret_cast<const unsigned char *>(chiave.constData());
  const int ok = cifra ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, iv)
                       : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, iv);
  if (ok != 1)
    throw ErroreWebDAV(QStringLiteral("Cannot set up AES-256-CBC"));
  return ctx;
}

} // namespace

// The 16-byte check value that leads every encrypted stream, so a wrong password is caught before
// any data is decrypted.
QByteArray ValoreControllo(const QString &password) {
  return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5);
}

// The 16-byte check value plus the plaintext padded up to the next whole block; an exact multiple
// still gains a full padding block. For example, n=0 gives 32, n=20 gives 48 and n=32 gives 64.
qint64 DimensioneCifrata(qint64 n) { return kBlocco + (n / kBlocco + 1) * kBlocco; }

// write() may accept fewer bytes than asked, so this loops until all are written; a return of 0 or
// less throws the device's error text, or "Write error" when it has none.
void ScriviTutto(QIODevice &d, const char *dati, qint64 n) {
  while (n > 0) {
    const qint64 scritti = d.write(dati, n);
    if (scritti <= 0)
      throw ErroreWebDAV(d.errorString().isEmpty() ? QStringLiteral("Write error") : d.errorString());
    dati += scritti;
    n -= scritti;
  }
}

Cifratore::Cifratore(const QString &password, QIODevice &sorgente)
    : fSorgente(sorgente), fCtx(NuovoContesto(password, true)), fPronto(ValoreControllo(password)) {}

// Serves encrypted bytes on demand and refills only when the ready buffer is drained. A read of 0
// source bytes triggers the final padding block and sets fFinito, after which the drained buffer
// makes this return 0, which ends the stream. For example, with 20 source bytes the first refill
// yields 16 bytes because libcrypto holds back 4, and the next refill yields the final 16, so 48
// bytes go out in all.
size_t Cifratore::Leggi(char *dest, size_t n) {
  while (fPos >= fPronto.size() && !fFinito) {
    // The output can be up to one block longer than the input, so the buffer gets kBlocco bytes of
    // room.
    fPronto.resize(kPezzo + kBlocco);
    fPos = 0;
    QByteArray chiaro(kPezzo, Qt::Uninitialized);
    const qint64 letti = fSorgente.read(chiaro.data(), kPezzo);
    if (letti < 0)
      throw ErroreWebDAV(fSorgente.errorString());
    int fatti = 0;
    auto *uscita = reinterpret_cast<unsigned char *>(fPronto.data());
    if (letti > 0) {
      if (EVP_EncryptUpdate(fCtx.get(), uscita, &fatti, reinterpret_cast<const unsigned char *>(chiaro.constData()),
                            static_cast<int>(letti)) != 1)
        throw ErroreWebDAV(QStringLiteral("Encryption failed"));
    } else {
      if (EVP_EncryptFinal_ex(fCtx.get(), uscita, &fatti) != 1)
        throw ErroreWebDAV(QStringLiteral("Encryption failed"));
      fFinito = true;
    }
    // An update can produce 0 bytes when under a block is buffered; the loop then refills again
    // instead of returning 0 too early.
    fPronto.resize(fatti);
  }
  const size_t k = std::min(n, static_cast<size_t>(fPronto.size() - fPos));
  std::memcpy(dest, fPronto.constData() + fPos, k);
  fPos += static_cast<qsizetype>(k);
  return k;
}

Decifratore::Decifratore(const QString &password, QIODevice &destinazione)
    : fDestinazione(destinazione), fControllo(ValoreControllo(password)), fCtx(NuovoContesto(password, false)) {}

void Decifratore::Emetti(const unsigned char *dati, int n) {
  if (n > 0)
    ScriviTutto(fDestinazione, reinterpret_cast<const char *>(dati), n);
}

// The first 16 bytes are gathered across calls, however the data is split, and compared once
// complete. The rest is decrypted in steps of at most kPezzo. For example, a 10-byte call only
// fills the head; a following 30-byte call completes it with 6 bytes and decrypts 24.
void Decifratore::Scrivi(const char *dati, size_t n) {
  if (fTesta.size() < kBlocco) {
    const size_t manca = std::min(n, static_cast<size_t>(kBlocco - fTesta.size()));
    fTesta.append(dati, static_cast<qsizetype>(manca));
    dati += manca;
    n -= manca;
    if (fTesta.size() < kBlocco)
      return;
    if (fTesta != fControllo)
      throw ErroreWebDAV(QStringLiteral("Wrong password"));
  }
  while (n > 0) {
    const int pezzo = static_cast<int>(std::min<size_t>(n, kPezzo));
    QByteArray uscita(pezzo + kBlocco, Qt::Uninitialized);
    int fatti = 0;
    if (EVP_DecryptUpdate(fCtx.get(), reinterpret_cast<unsigned char *>(uscita.data()), &fatti,
                          reinterpret_cast<const unsigned char *>(dati), pezzo) != 1)
      throw ErroreWebDAV(QStringLiteral("Decryption failed"));
    Emetti(reinterpret_cast<const unsigned char *>(uscita.constData()), fatti);
    // fCorpo counts ciphertext bytes after the head, so Fine can check that they are a whole
    // number of blocks.
    fCorpo += pezzo;
    dati += pezzo;
    n -= static_cast<size_t>(pezzo);
  }
}

// The checks run in order: the password first, then the block count. A stream that holds only the
// check value ends without output. Otherwise DecryptFinal removes the padding, and a failure there
// is reported as "Wrong padding".
void Decifratore::Fine() {
  // Fewer than 16 bytes: not even the check value.
  if (fTesta.size() < kBlocco || fTesta != fControllo)
    throw ErroreWebDAV(QStringLiteral("Wrong password"));
  if (fCorpo % kBlocco != 0)
    throw ErroreWebDAV(QStringLiteral("Wrong stream size - must be multiple of 16"));
  if (fCorpo == 0)
    return;
  unsigned char ultimo[2 * kBlocco];
  int fatti = 0;
  if (EVP_DecryptFinal_ex(fCtx.get(), ultimo, &fatti) != 1)
    throw ErroreWebDAV(QStringLiteral("Wrong padding"));
  Emetti(ultimo, fatti);
}

} // namespace webdav
