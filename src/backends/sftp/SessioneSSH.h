// The SSH layer under the SFTP client (libssh): TCP connection within the
// connect time-out, TCP_NODELAY, key exchange (AES-GCM preferred), the host
// key checked against an OpenSSH-format known-hosts file, authentication (a
// private key file when set, then the password, then keyboard-interactive
// answered with the password), and one channel with the "sftp" subsystem.
#pragma once

#include "CanaleSFTP.h"

#include <QString>

#include <memory>

struct ParametriSSH {
  QString Host; // a name, an IPv4 or an IPv6 literal (without brackets)
  quint16 Porta = 22;
  QString Utente;
  QString Password;
  quint32 AttesaConnessioneMs = 0; // 0: the library's default
  // From the settings when left empty (ParametriSSH::DaImpostazioni).
  QString FileChiave;
  QString PassphraseChiave;
  QString KnownHosts;
  bool Rigoroso = false; // unknown hosts refused too

  // SSH_KEY_FILE, SSH_KEY_PASSPHRASE, SSH_KNOWN_HOSTS (default
  // <config>/Quorvela/known_hosts) and SSH_STRICT.
  void DaImpostazioni();
};

// The known-hosts file the settings name (macros expanded).
QString FileKnownHostsPredefinito();

// Opens the session and its "sftp" channel; throws ErroreSFTP with the
// library's error number and description, or the host-key refusal.
std::unique_ptr<CanaleSFTP> ApriCanaleSSH(const ParametriSSH &parametri);
