// What the client's files share: the HTTP client on libcurl, the small XML
// tree its replies are read into, the encrypted file format and the workers.
#pragma once

#include "WebDAV.h"

#include "Curl.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <openssl/evp.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QIODevice;

namespace webdav {

// An element of a reply, by local name (the namespace prefix is dropped).
struct ElementoXml {
  QString Nome;
  QString Testo; // the element's own character data
  std::vector<ElementoXml> Figli;
  // The first child of that local name, or null.
  const ElementoXml *Figlio(const QString &nome) const;
};

// Parses `xml` (UTF-8) into `radice`; false when it is not well-formed XML or
// nests too deeply.
bool LeggiXml(const QByteArray &xml, ElementoXml &radice);

struct Richiesta {
  QByteArray Metodo;
  QString Indirizzo;
  std::vector<QByteArray> Intestazioni;
  // Body: in memory, or read through `Leggi` (null: none). `Lunghezza` is the
  // size of a read body.
  const QByteArray *Corpo = nullptr;
  std::function<size_t(char *, size_t)> Leggi;
  qint64 Lunghezza = -1;
  // Receives a 2xx reply's body; without it the body is kept in the reply.
  std::function<void(const char *, size_t)> Scrivi;
  // Progress of the transfer's direction; false stops it.
  std::function<bool(qint64 fatto, qint64 totale)> Progresso;
  bool Upload = false; // progress counts the bytes sent
  bool SeguiRedirect = true;
};

struct Risposta {
  long Codice = 0;
  QString RigaStato;
  QByteArray Corpo;
  QByteArray ETag;
};

// The HTTP client with WebDAV verbs: HTTP/1.1, Basic credentials on the first
// request, at most 10 redirects followed with the same method and body,
// connect time-out 60 s, read time-out 120 s, cookies kept, the TLS trust of
// the settings. One request at a time; Interrompi may be called from another
// thread to stop the running one.
class ClientHttp {
public:
  ClientHttp();
  ~ClientHttp();

  QString Utente, Password, UserAgent;
  TWebDavProxyType ProxyTipo = ptNone;
  QString ProxyServer, ProxyUtente, ProxyPassword;
  quint16 ProxyPorta = 0;
  QString FileLog;

  // Runs a request. A reply outside 200 to 299 throws ErroreHttpWebDAV with
  // its status line; a failure of the connection throws ErroreWebDAV.
  Risposta Esegui(const Richiesta &r);
  // Stops the running request (it fails with "Cancelled") and the next ones
  // until Riprendi.
  void Interrompi() { fInterrotto = true; }
  void Riprendi() { fInterrotto = false; }
  bool Interrotto() const { return fInterrotto; }

private:
  static size_t SuIntestazione(char *dati, size_t dim, size_t n, void *io);
  static size_t SuDati(char *dati, size_t dim, size_t n, void *io);
  static size_t SuLettura(char *dati, size_t dim, size_t n, void *io);
  static int SuProgresso(void *io, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
  static int SuDebug(CURL *h, curl_infotype tipo, char *dati, size_t n, void *io);
  void ApplicaProxy(CURL *h);

  CurlEasy fCurl;
  bool fNuovaConnessione = false;
  std::atomic<bool> fInterrotto{false};
  const Richiesta *fCorrente = nullptr;
  Risposta *fRisposta = nullptr;
  size_t fPosCorpo = 0;
  std::exception_ptr fErroreCallback;
  QByteArray fCorpoErrore;
  std::unique_ptr<QFile> fLog;
};

// ---- the encrypted file format: MD5(P) (16 bytes), then AES-256-CBC of the
// data with key SHA-256(P), zero initial vector, PKCS #7 padding.

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX *c) const noexcept { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

QByteArray ValoreControllo(const QString &password);
// The encrypted size of `n` bytes of data.
qint64 DimensioneCifrata(qint64 n);

// Encrypts a device's bytes (from its position to its end) while they are read.
class Cifratore {
public:
  Cifratore(const QString &password, QIODevice &sorgente);
  // Fills up to `n` bytes; 0 at the end. Throws on a read error.
  size_t Leggi(char *dest, size_t n);

private:
  QIODevice &fSorgente;
  CipherCtx fCtx;
  QByteArray fPronto;
  qsizetype fPos = 0;
  bool fFinito = false;
};

// Decrypts bytes as they arrive and writes the data into a device; the check
// value is compared before anything is written.
class Decifratore {
public:
  Decifratore(const QString &password, QIODevice &destinazione);
  void Scrivi(const char *dati, size_t n);
  // Checks the size and writes the last block without its padding.
  void Fine();

private:
  void Emetti(const unsigned char *dati, int n);
  QIODevice &fDestinazione;
  QByteArray fControllo;
  QByteArray fTesta;
  CipherCtx fCtx;
  qint64 fCorpo = 0;
};

// QIODevice write that throws on a short write.
void ScriviTutto(QIODevice &d, const char *dati, qint64 n);

// One worker thread: an upload, a download or a deletion of one node, with a
// client of its own.
class Lavoro {
public:
  Lavoro(TWebDAV &webdav, TWDObject &nodo, TWDOperationType operazione);
  void Avvia();
  // CancelAll: the cancel flag and the connection closed.
  void Annulla();
  // A node being destroyed: the next progress report cancels.
  void Termina() { fTermina = true; fHttp->Interrompi(); }

private:
  void Esegui();
  void Trasferisci();
  bool ReportProgress(qint64 posizione, qint64 totale, bool finita);
  void Completa(const QString &testo);

  TWebDAV &fWebDAV;
  TWDObject &fNodo;
  TWDOperationType fOperazione;
  std::unique_ptr<ClientHttp> fHttp;
  std::atomic<bool> fCancel{false};
  std::atomic<bool> fTermina{false};
  bool fFinished = false;
  QString fErrorMessage;
  QIODevice *fStream = nullptr;
  TWDProgressEvent fOnProgress;
};

} // namespace webdav
