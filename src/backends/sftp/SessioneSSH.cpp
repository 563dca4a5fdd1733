// libssh session and "sftp" channel behind the byte-channel interface.
#include "SessioneSSH.h"

#include "Impostazioni.h"
#include "Macro.h"
#include "Traccia.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <libssh/libssh.h>

#include <cstring>
#include <memory>

namespace {

// Deleter for the session: disconnects before freeing.
struct LiberaSessione {
  void operator()(ssh_session s) const noexcept {
    ssh_disconnect(s);
    ssh_free(s);
  }
};
// Deleter for an opened channel: closes, then frees; a channel that never opened is freed directly
// in ApriCanaleSSH.
struct LiberaCanale {
  void operator()(ssh_channel c) const noexcept {
    ssh_channel_close(c);
    ssh_channel_free(c);
  }
};
struct LiberaChiave {
  void operator()(ssh_key k) const noexcept { ssh_key_free(k); }
};
struct LiberaTesto {
  void operator()(char *t) const noexcept { ssh_string_free_char(t); }
};
// ssh_clean_pubkey_hash takes the address of the pointer, hence the local copy passed by address.
struct LiberaHash {
  void operator()(unsigned char *h) const noexcept { ssh_clean_pubkey_hash(&h); }
};

using Sessione = std::unique_ptr<std::remove_pointer_t<ssh_session>, LiberaSessione>;
using Canale = std::unique_ptr<std::remove_pointer_t<ssh_channel>, LiberaCanale>;
using Chiave = std::unique_ptr<std::remove_pointer_t<ssh_key>, LiberaChiave>;

// The library's error number and description, after what was being done.
[[noreturn]] void ErroreLibreria(ssh_session s, const QString &azione) {
  // The text is the action, ": SSH error ", the code, ": " and the library's description, or "no
  // description" when that is empty.
  const int codice = ssh_get_error_code(s);
  const QString descrizione = QString::fromUtf8(ssh_get_error(s));
  throw ErroreSFTP(azione + QStringLiteral(": SSH error ") + QString::number(codice) + QStringLiteral(": ") +
                   (descrizione.isEmpty() ? QStringLiteral("no description") : descrizione));
}

// "SHA256:..." of the server's host key.
QString ImprontaServer(ssh_session s) {
  ssh_key grezza = nullptr;
  if (ssh_get_server_publickey(s, &grezza) != SSH_OK)
    ErroreLibreria(s, QStringLiteral("Cannot read the server's host key"));
  // From here the key is owned by the holder, so the throw below still frees it.
  const Chiave chiave(grezza);
  unsigned char *hash = nullptr;
  size_t lunghezza = 0;
  if (ssh_get_publickey_hash(chiave.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &lunghezza) != SSH_OK)
    ErroreLibreria(s, QStringLiteral("Cannot hash the server's host key"));
  const std::unique_ptr<unsigned char, LiberaHash> h(hash);
  // The fingerprint text is built from the raw hash; the holders release both the hash and the
  // text on return.
  const std::unique_ptr<char, LiberaTesto> testo(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, lunghezza));
  return QString::fromLatin1(testo.get());
}

// Builds the name in known-hosts form: port 2222 with host h gives "[h]:2222"; port 22 with "::1"
// gives "[::1]"; port 22 with a plain name gives the name.
QString NomeHost(const ParametriSSH &p) {
  if (p.Porta != 22)
    return QLatin1Char('[') + p.Host + QStringLiteral("]:") + QString::number(p.Porta);
  return p.Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + p.Host + QLatin1Char(']') : p.Host;
}

// An unknown host is recorded on first use; a changed key, or a host known
// only by another key type, is refused before anything is sent.
void VerificaChiaveHost(ssh_session s, const ParametriSSH &p) {
  // Computed first so every refusal message below can show the fingerprint.
  const QString impronta = ImprontaServer(s);
  const QString host = NomeHost(p);
  switch (ssh_session_is_known_server(s)) {
  case SSH_KNOWN_HOSTS_OK:
    return;
  case SSH_KNOWN_HOSTS_CHANGED:
  case SSH_KNOWN_HOSTS_OTHER:
    throw ErroreSFTP(QStringLiteral("Host key verification failed: the key of %1 (%2) is not the one recorded "
                                    "in %3; the host may be impersonated, or its key was replaced (remove its "
                                    "line from that file once the new key is confirmed)")
                         .arg(host, impronta, p.KnownHosts));
  case SSH_KNOWN_HOSTS_NOT_FOUND:
  case SSH_KNOWN_HOSTS_UNKNOWN:
    if (p.Rigoroso)
      throw ErroreSFTP(QStringLiteral("Host key verification failed: %1 (%2) is not in %3 and SSH_STRICT "
                                      "refuses unknown hosts")
                           .arg(host, impronta, p.KnownHosts));
    // The file's directory is created first so the first record can be written into a new
    // location.
    QDir().mkpath(QFileInfo(p.KnownHosts).absolutePath());
    if (ssh_session_update_known_hosts(s) != SSH_OK)
      ErroreLibreria(s, QStringLiteral("Cannot record the host key in ") + p.KnownHosts);
    TracciaDebug([&] {
      return QStringLiteral("> SFTP: nuovo host ") + host + QStringLiteral(" registrato in ") + p.KnownHosts +
             QStringLiteral(", chiave ") + impronta;
    });
    return;
  case SSH_KNOWN_HOSTS_ERROR:
    break;
  }
  // Reached only for SSH_KNOWN_HOSTS_ERROR or any value the switch does not list.
  ErroreLibreria(s, QStringLiteral("Cannot check the host key of ") + host);
}

bool ProvaChiave(ssh_session s, const ParametriSSH &p) {
  // Without a key file the caller moves on to the password.
  if (p.FileChiave.isEmpty())
    return false;
  ssh_key grezza = nullptr;
  const QByteArray passphrase = p.PassphraseChiave.toUtf8();
  // An empty passphrase is passed as null, meaning no passphrase is supplied.
  if (ssh_pki_import_privkey_file(QFile::encodeName(p.FileChiave).constData(),
                                  passphrase.isEmpty() ? nullptr : passphrase.constData(), nullptr, nullptr,
                                  &grezza) != SSH_OK)
    throw ErroreSFTP(QStringLiteral("Cannot read the private key file ") + p.FileChiave +
                     QStringLiteral(" (wrong passphrase, or not a key)"));
  const Chiave chiave(grezza);
  const int esito = ssh_userauth_publickey(s, nullptr, chiave.get());
  if (esito == SSH_AUTH_ERROR)
    ErroreLibreria(s, QStringLiteral("Key authentication failed"));
  // Denied or partial results return false so the next method is tried; only SSH_AUTH_ERROR
  // throws.
  return esito == SSH_AUTH_SUCCESS;
}

bool ProvaTastiera(ssh_session s, const QByteArray &password) {
  int esito = ssh_userauth_kbdint(s, nullptr, nullptr);
  // Each round answers every prompt with the password; if the server still asks after 20 rounds,
  // the method returns false.
  for (int giro = 0; esito == SSH_AUTH_INFO && giro < 20; ++giro) {
    const int domande = ssh_userauth_kbdint_getnprompts(s);
    for (int i = 0; i < domande; ++i)
      if (ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), password.constData()) < 0)
        ErroreLibreria(s, QStringLiteral("Keyboard-interactive authentication failed"));
    esito = ssh_userauth_kbdint(s, nullptr, nullptr);
  }
  if (esito == SSH_AUTH_ERROR)
    ErroreLibreria(s, QStringLiteral("Keyboard-interactive authentication failed"));
  return esito == SSH_AUTH_SUCCESS;
}

void Autentica(ssh_session s, const ParametriSSH &p) {
  // A server that accepts the none method needs nothing more.
  int esito = ssh_userauth_none(s, nullptr);
  if (esito == SSH_AUTH_SUCCESS)
    return;
  if (esito == SSH_AUTH_ERROR)
    ErroreLibreria(s, QStringLiteral("Authentication failed"));
  const int metodi = ssh_userauth_list(s, nullptr);
  // Order is key file, password, keyboard-interactive; each is tried only when the server lists
  // it.
  if ((metodi & SSH_AUTH_METHOD_PUBLICKEY) && ProvaChiave(s, p))
    return;
  const QByteArray password = p.Password.toUtf8();
  if (metodi & SSH_AUTH_METHOD_PASSWORD) {
    esito = ssh_userauth_password(s, nullptr, password.constData());
    if (esito == SSH_AUTH_SUCCESS)
      return;
    if (esito == SSH_AUTH_ERROR)
      ErroreLibreria(s, QStringLiteral("Password authentication failed"));
  }
  if ((metodi & SSH_AUTH_METHOD_INTERACTIVE) && ProvaTastiera(s, password))
    return;
  // Each offered method is listed with a leading space: a server offering publickey and password
  // gives "(the server offers: publickey password)"; no methods gives " nothing".
  throw ErroreSFTP(QStringLiteral("Authentication failed for user \"%1\": access denied (the server offers:%2%3%4%5)")
                       .arg(p.Utente, (metodi & SSH_AUTH_METHOD_PUBLICKEY) ? QStringLiteral(" publickey") : QString(),
                            (metodi & SSH_AUTH_METHOD_PASSWORD) ? QStringLiteral(" password") : QString(),
                            (metodi & SSH_AUTH_METHOD_INTERACTIVE) ? QStringLiteral(" keyboard-interactive")
                                                                    : QString(),
                            metodi == 0 ? QStringLiteral(" nothing") : QString()));
}

// Receive window the channel keeps open for the server (measured: 8 MiB
// doubles downloads over a 10 ms link and costs nothing on loopback).
constexpr qsizetype kFinestraLettura = 8 * 1024 * 1024;

class CanaleSSH final : public CanaleSFTP {
public:
  CanaleSSH(Sessione sessione, Canale canale) : fSessione(std::move(sessione)), fCanale(std::move(canale)) {}
  ~CanaleSSH() override { Chiudi(); }

  void Invia(const char *dati, qsizetype n) override {
    if (!fCanale)
      throw ErroreSFTP(QStringLiteral("Connection Closed"));
    while (n > 0) {
      // Writes go out in parts of at most 1 MiB: a 3 MiB buffer takes three calls, and each step
      // advances by what was written.
      const qsizetype parte = std::min<qsizetype>(n, 1 << 20);
      const int scritti = ssh_channel_write(fCanale.get(), dati, static_cast<uint32_t>(parte));
      if (scritti == SSH_ERROR) {
        // A write error on a channel the server closed or ended is reported as a closed
        // connection, not as a library error.
        if (ssh_channel_is_closed(fCanale.get()) || ssh_channel_is_eof(fCanale.get()))
          throw ErroreSFTP(QStringLiteral("Connection Closed by the server"));
        ErroreLibreria(fSessione.get(), QStringLiteral("Cannot send to the server"));
      }
      dati += scritti;
      n -= scritti;
    }
  }

  void Ricevi(char *destinazione, qsizetype n, quint32 attesaMs) override {
    QElapsedTimer orologio;
    orologio.start();
    while (fBuffer.size() - fLetti < n) {
      if (!fCanale)
        throw ErroreSFTP(QStringLiteral("Connection Closed"));
      const int attesa = AttesaRimasta(orologio, attesaMs);
      // Consumed bytes are dropped from the front before each read, so new data lands right after
      // the unread part.
      if (fLetti > 0) {
        fBuffer.remove(0, fLetti);
        fLetti = 0;
      }
      const qsizetype prima = fBuffer.size();
      // The size asked for is also the receive window libssh opens for the
      // server: a small one stalls downloads on slow links, and one asked at
      // every read costs a window message each time. So the large size is
      // asked once per MiB received.
      const bool allarga = fDallaFinestra >= 1024 * 1024;
      // The read asks for at least the bytes still missing: with n 300000, 10000 buffered and no
      // widening due, it asks max(262144, 290000) = 290000.
      const qsizetype spazio = std::max<qsizetype>(allarga ? kFinestraLettura : 256 * 1024, n - prima);
      if (allarga)
        fDallaFinestra = 0;
      // The buffer grows to receive in place and shrinks back to what arrived; a negative result
      // counts as zero bytes.
      fBuffer.resize(prima + spazio);
      const int letti =
          ssh_channel_read_timeout(fCanale.get(), fBuffer.data() + prima, static_cast<uint32_t>(spazio), 0, attesa);
      fBuffer.resize(prima + std::max(letti, 0));
      fDallaFinestra += std::max(letti, 0);
      if (letti == SSH_ERROR)
        ErroreLibreria(fSessione.get(), QStringLiteral("Cannot read from the server"));
      // A time-out also returns 0: only the end of the channel is a closed connection.
      if (letti == 0 && (ssh_channel_is_eof(fCanale.get()) || ssh_channel_is_closed(fCanale.get())))
        throw ErroreSFTP(QStringLiteral("Connection Closed by the server"));
    }
    std::memcpy(destinazione, fBuffer.constData() + fLetti, static_cast<size_t>(n));
    fLetti += n;
    if (fLetti == fBuffer.size()) {
      fBuffer.clear();
      fLetti = 0;
    }
  }

  qsizetype Disponibili() const override { return fBuffer.size() - fLetti; }

  // End of file lets the server's subsystem see end of input; the channel is then freed before the
  // session.
  void Chiudi() noexcept override {
    if (fCanale && !ssh_channel_is_closed(fCanale.get()))
      ssh_channel_send_eof(fCanale.get());
    fCanale.reset();
    fSessione.reset();
  }

private:
  Sessione fSessione;
  Canale fCanale; // freed before its session
  QByteArray fBuffer;
  qsizetype fLetti = 0;
  // Starting at 1 MiB makes the first read ask for the large window.
  qsizetype fDallaFinestra = 1024 * 1024; // bytes read since the window was last widened
};

} // namespace

// The SSH_KNOWN_HOSTS setting wins, macros expanded; otherwise the file lies under
// XDG_CONFIG_HOME, or ~/.config when that variable is empty.
QString FileKnownHostsPredefinito() {
  const QString impostato = Impostazione(QStringLiteral("SSH_KNOWN_HOSTS"));
  if (!impostato.isEmpty())
    return EspandiMacro(impostato);
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty())
    config = QDir::home().filePath(QStringLiteral(".config"));
  return QDir(config).filePath(QStringLiteral("Quorvela/known_hosts"));
}

void ParametriSSH::DaImpostazioni() {
  // Only empty fields are filled, so values the caller set win over the settings.
  if (FileChiave.isEmpty()) {
    const QString chiave = Impostazione(QStringLiteral("SSH_KEY_FILE"));
    FileChiave = chiave.isEmpty() ? QString() : EspandiMacro(chiave);
  }
  if (PassphraseChiave.isEmpty())
    PassphraseChiave = Impostazione(QStringLiteral("SSH_KEY_PASSPHRASE"));
  if (KnownHosts.isEmpty())
    KnownHosts = FileKnownHostsPredefinito();
  const QString rigoroso = Impostazione(QStringLiteral("SSH_STRICT")).trimmed();
  // Once set by the caller it stays on; otherwise SSH_STRICT turns it on with "1", "yes" or
  // "true", case ignored, spaces trimmed.
  Rigoroso = Rigoroso || rigoroso == QLatin1String("1") ||
             rigoroso.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
             rigoroso.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<CanaleSFTP> ApriCanaleSSH(const ParametriSSH &p) {
  // The holder frees the session on every throw below, so a failed connection leaves nothing open.
  Sessione sessione(ssh_new());
  if (!sessione)
    throw ErroreSFTP(QStringLiteral("Cannot create an SSH session"));
  ssh_session s = sessione.get();
  const QByteArray host = p.Host.toUtf8();
  const QByteArray utente = p.Utente.toUtf8();
  const QByteArray knownHosts = QFile::encodeName(p.KnownHosts);
  const unsigned int porta = p.Porta;
  const int no = 0;
  const int si = 1;
  // GCM first: the fastest per byte here; the others stay for older servers.
  const char *cifrari = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
                        "aes128-ctr,aes192-ctr,aes256-ctr";
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no); // ~/.ssh/config is not ours
  if (ssh_options_set(s, SSH_OPTIONS_HOST, host.constData()) != SSH_OK)
    ErroreLibreria(s, QStringLiteral("Invalid host ") + p.Host);
  ssh_options_set(s, SSH_OPTIONS_PORT, &porta);
  if (!utente.isEmpty())
    ssh_options_set(s, SSH_OPTIONS_USER, utente.constData());
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
  ssh_options_set(s, SSH_OPTIONS_NODELAY, &si);
  ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, cifrari);
  ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, cifrari);
  if (p.AttesaConnessioneMs > 0) {
    // The connect time-out is split for the library: 2500 ms gives 2 s and 500000 µs.
    const long usec = static_cast<long>(p.AttesaConnessioneMs % 1000) * 1000;
    const long sec = static_cast<long>(p.AttesaConnessioneMs / 1000);
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &sec);
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &usec);
  }

  if (ssh_connect(s) != SSH_OK)
    ErroreLibreria(s, QStringLiteral("Cannot connect to ") + NomeHost(p));
  // The host key is checked before authentication, so no password or key goes to a host that fails
  // the check.
  VerificaChiaveHost(s, p);
  Autentica(s, p);

  Canale canale(ssh_channel_new(s));
  if (!canale)
    ErroreLibreria(s, QStringLiteral("Cannot open an SSH channel"));
  if (ssh_channel_open_session(canale.get()) != SSH_OK) {
    ssh_channel_free(canale.release()); // never opened: nothing to close
    ErroreLibreria(s, QStringLiteral("Cannot open an SSH channel"));
  }
  if (ssh_channel_request_subsystem(canale.get(), "sftp") != SSH_OK)
    ErroreLibreria(s, QStringLiteral("The server refused the sftp subsystem"));
  // The channel object takes both holders and owns the session and channel from here on.
  return std::make_unique<CanaleSSH>(std::move(sessione), std::move(canale));
}
