// The byte channel under the SFTP packet layer: send all of a buffer, receive
// exactly N bytes within a time-out, close. Two kinds: an SSH session with its
// "sftp" subsystem channel (SessioneSSH.h), and a child process's standard
// input and output (the tests run OpenSSH's sftp-server or a fixture server
// through it).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

// Every failure of the SFTP client, of its channel or of the SSH layer: one
// text, in UTF-8 (what() gives it back).
class ErroreSFTP : public std::runtime_error {
public:
  explicit ErroreSFTP(const QString &testo) : std::runtime_error(testo.toUtf8().toStdString()) {}
  QString Testo() const { return QString::fromUtf8(what()); }
};

class QElapsedTimer;

// What is left of a wait of `attesaMs` milliseconds begun when `orologio`
// started, for poll(): -1 without a limit; throws the time-out text once it is over.
int AttesaRimasta(const QElapsedTimer &orologio, quint32 attesaMs);

class CanaleSFTP {
public:
  virtual ~CanaleSFTP() = default;
  // Sends every byte of `dati` or throws.
  virtual void Invia(const char *dati, qsizetype n) = 0;
  void Invia(const QByteArray &dati) { Invia(dati.constData(), dati.size()); }
  // Fills `destinazione` with exactly `n` bytes, waiting at most `attesaMs`
  // milliseconds in total (0: no limit), or throws.
  virtual void Ricevi(char *destinazione, qsizetype n, quint32 attesaMs) = 0;
  // Bytes already received and not yet taken: a reply can be read without waiting.
  virtual qsizetype Disponibili() const { return 0; }
  // Ends the channel; never throws.
  virtual void Chiudi() noexcept = 0;
};

// A child process that speaks on its standard input and output (through one
// socket pair, so a process that has gone away fails a write instead of
// raising SIGPIPE). Its standard error goes where the parent's goes.
class CanaleProcesso final : public CanaleSFTP {
public:
  // Starts `programma` with `argomenti`; throws when it cannot be started.
  CanaleProcesso(const QString &programma, const QStringList &argomenti);
  ~CanaleProcesso() override;
  CanaleProcesso(const CanaleProcesso &) = delete;
  CanaleProcesso &operator=(const CanaleProcesso &) = delete;

  void Invia(const char *dati, qsizetype n) override;
  void Ricevi(char *destinazione, qsizetype n, quint32 attesaMs) override;
  qsizetype Disponibili() const override { return fBuffer.size() - fLetti; }
  void Chiudi() noexcept override;

private:
  int fSocket = -1;
  int fPid = -1;
  QByteArray fBuffer;
  qsizetype fLetti = 0;
};
