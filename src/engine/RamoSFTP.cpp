// The SFTP branch: the engine's own SFTP client (TSimpleSFTP). Remote paths
// are built from the client's current folder, re-resolved before each
// operation; no progress is reported through the engine.
#include "MotoreRamo.h"

#include "TestoUtils.h"
#include "Traccia.h"
#include "ZebSimpleSFTP.h"

#include <QFile>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace motore {
namespace {

// The SSH library is linked into the program: the checks that looked for it
// beside the program always pass, and keep their codes and texts.
const char *const kLibreriaSSH = "libssh";
// Always true, so the library checks in `Crea` and `PrimaDelConnect` never set their errors.
constexpr bool LibreriaSSHPresente() { return true; }

// Host text to host and port: "name", "name:port", "[v6]" or "[v6]:port";
// a port that converts to 0 is 22.
std::pair<QString, int> HostEPorta(const QString &testo) {
  // Examples: "[::1]:2222" gives "::1" and "2222"; "host:2200" gives "host" and "2200". An IPv6
  // address must be bracketed, because the plain form splits at the first ':'.
  QString host = testo;
  QString porta;
  if (testo.startsWith(QLatin1Char('['))) {
    const qsizetype chiusa = testo.indexOf(QLatin1Char(']'));
    // The '[' sits at index 0, so any ']' found is past it; without a ']' the whole text stays the
    // host and no port is taken.
    if (chiusa > 0) {
      host = testo.mid(1, chiusa - 1);
      if (testo.mid(chiusa + 1).startsWith(QLatin1Char(':')))
        porta = testo.mid(chiusa + 2);
    }
  } else if (const qsizetype duepunti = testo.indexOf(QLatin1Char(':')); duepunti >= 0) {
    host = testo.left(duepunti);
    porta = testo.mid(duepunti + 1);
  }
  const int numero = ConvertiIntero(porta);
  return {host, numero == 0 ? 22 : numero};
}

class RamoSFTP final : public Ramo {
public:
  using Ramo::Ramo;

  // Construction failures are recorded as error -3 instead of being thrown; `ServerSFTP` then
  // stays null and `Client()` fails later.
  void Crea() override {
    if (ServerSFTP)
      return;
    // Cleared before construction, so an error left by an earlier attempt does not outlive a
    // successful `Crea`.
    SvuotaErrore();
    try {
      ServerSFTP = std::make_unique<TSimpleSFTP>();
    } catch (const std::exception &e) {
      ImpostaErrore(-3, TestoErrore(e));
    }
    if (!LibreriaSSHPresente())
      ImpostaErrore(-3, Messaggio("\"%s\" Non trovata. Necessaria per uso di SFTP",
                                  {QString::fromLatin1(kLibreriaSSH)}));
  }
  bool Esiste() const override { return ServerSFTP != nullptr; }
  bool Connesso() const override { return ServerSFTP && ServerSFTP->Connected(); }

  void Setup(const QString &Host, const QString &User, const QString &Password) override {
    // An error already recorded, such as one from `Crea`, leaves the client untouched.
    if (!ServerSFTP || Errore())
      return;
    // The old session is closed so that the new user, password and host take effect at the next
    // `Connect`.
    ServerSFTP->Disconnect();
    ServerSFTP->SetUsername(User);
    ServerSFTP->SetPassword(Password);
    ServerSFTP->SetHost(Host);
  }

  QString Host() const override { return ServerSFTP ? ServerSFTP->Host() : QString(); }
  void SetHost(const QString &valore) override {
    if (ServerSFTP)
      ServerSFTP->SetHost(valore);
  }
  QString UserName() const override { return ServerSFTP ? ServerSFTP->Username() : QString(); }

  int Timeout() override {
    // Milliseconds to whole seconds, rounded to nearest: 2400 ms gives 2 and 2600 ms gives 3.
    return ServerSFTP ? static_cast<int>(std::nearbyint(ServerSFTP->TransferTimeout() / 1000.0)) : 0;
  }
  void SetTimeout(int valore) override {
    if (!ServerSFTP)
      return;
    if (valore <= 0) {
      ServerSFTP->SetTransferTimeout(0);
      return;
    }
    // Computed in 64 bits: 2147483 seconds still fit in a signed 32-bit millisecond count, while
    // 2147484 seconds (2147484000 ms) throw.
    const qint64 ms = static_cast<qint64>(valore) * 1000;
    if (ms > std::numeric_limits<qint32>::max())
      throw std::overflow_error("Integer overflow");
    ServerSFTP->SetTransferTimeout(static_cast<quint32>(ms));
  }
  // The TCP connection and the key exchange honour the engine's connect time-out.
  int ConnectTimeout() override { return ServerSFTP ? static_cast<int>(ServerSFTP->ConnectTimeout()) : 0; }
  // Zero and negative values are ignored, so the client keeps its previous connect time-out.
  void SetConnectTimeout(int valore) override {
    if (ServerSFTP && valore > 0)
      ServerSFTP->SetConnectTimeout(static_cast<quint32>(valore));
  }

  // ---- connection and folders

  bool PrimaDelConnect() override {
    if (LibreriaSSHPresente())
      return true;
    ImpostaErrore(-122, Messaggio("La crittografia per l'accesso a SFTP richiede la presenza di  ") +
                            Q(QString::fromLatin1(kLibreriaSSH)));
    return false;
  }

  // Host and port are parsed again from the stored host text at every connect; the port goes to
  // the client as a decimal string.
  void Connect() override {
    TSimpleSFTP &c = Client();
    const auto [host, porta] = HostEPorta(c.Host());
    c.Connect(host, QString::number(porta), c.Username(), c.Password());
  }
  void Disconnect() override { Client().Disconnect(); }
  void ChangeDir(const QString &p, bool) override { Client().SetCurrentDir(p); }
  QString CartellaCorrente() override { return Client().CurrentDir(); }

  // ---- listing and queries

  QStringList ElencoNomi(const QStringList &, const AggiungiRecente *recente) override {
    // The names given by the caller are ignored: the current folder is always listed afresh.
    TSFTPFileList elenco;
    Client().ListDir(Client().GetCurrentDir(), elenco);
    QStringList nomi;
    for (int i = 0; i < elenco.Count(); ++i) {
      const TSFTPFileAttributes &a = *elenco.Files(i);
      // Entries of type 2, which `Voci` maps to folders, are skipped, so only non-folder names are
      // returned and passed to `recente`.
      if (a.file_type == 2)
        continue;
      nomi << a.FileName;
      if (recente)
        (*recente)(a.FileName, Data(a));
    }
    return nomi;
  }

  // The detailed listing is of the current folder; the clean-up lists whatever folder it is given.
  QList<VoceRemota> ElencoDettagliato() override { return Voci(Client().GetCurrentDir()); }
  QList<VoceRemota> ElencoPulizia(const QString &StartPath) override { return Voci(StartPath); }

  // Names without a folder are looked for in the current folder, as every
  // other protocol does (the server alone would look in the login folder).
  qint64 Dimensione(const QString &Filename) override { return Client().GetFileSize(Percorso(Filename)); }
  // SFTP answers no date for a single file: the result is always an invalid `QDateTime`.
  QDateTime DataFile(const QString &) override { return QDateTime(); }
  bool EsisteFile(const QString &FileName) override { return Client().FileExists(Percorso(FileName)); }

  // ---- download

  void ScaricaSemaforo(const QString &semaforo, const QString &copiaLocale) override {
    // The current folder is resolved once, with a trailing slash, before the transfer starts.
    const QString cartella = TGestioneFTP::AggiungiSlashFinale(Client().GetCurrentDir());
    ScaricaSostituendo(copiaLocale, [&](const QString &temporaneo) {
      Client().GetFile(cartella, semaforo, temporaneo, true, true, false, 0);
      // Completeness is not checked here: a failed transfer must surface as an exception, which
      // `ScaricaSostituendo` turns into removal of the temporary file.
      return true;
    });
  }
  void Scarica(const QString &remoto, const QString &locale) override {
    const QString cartella = TGestioneFTP::AggiungiSlashFinale(Client().GetCurrentDir());
    // Unlike the semaphore download, the remote name is normalised before it is fetched.
    const QString nome = TGestioneFTP::NormalizzaPercorsoRemoto(remoto);
    ScaricaSostituendo(locale, [&](const QString &temporaneo) {
      Client().GetFile(cartella, nome, temporaneo, true, true, false, 0);
      return true;
    });
  }
  // Streaming is not offered for SFTP, and a stream download writes nothing.
  bool StreamAmmesso() const override { return false; }
  void ScaricaSuStream(const QString &, QIODevice &) override {}
  void EliminaSemaforo(const QString &semaforo) override {
    Client().DeleteFile(TGestioneFTP::AggiungiSlashFinale(Client().GetCurrentDir()) + semaforo);
  }

  // ---- upload and remote changes

  void Put(const QString &locale, const QString &nome, bool accoda) override {
    // The upload targets the current folder, and the append flag is passed straight to the client.
    Client().PutFileWithName(locale, Client().GetCurrentDir(), nome, true, true, accoda, 0);
  }
  void Rinomina(const QString &vecchio, const QString &nuovo) override {
    const QString cartella = TGestioneFTP::AggiungiSlashFinale(Client().GetCurrentDir());
    // A new name containing '/' is used as given; otherwise it stays in the current folder. In
    // "/in/", renaming "a" to "b" renames "/in/a" to "/in/b".
    Client().RenameFile(cartella + vecchio, nuovo.contains(QLatin1Char('/')) ? nuovo : cartella + nuovo, false);
  }
  void Elimina(const QString &nome) override {
    Client().DeleteFile(TGestioneFTP::AggiungiSlashFinale(Client().GetCurrentDir()) + nome);
  }
  void CreaCartella(const QString &nome) override {
    Client().CreateDir(TGestioneFTP::AggiungiSlashFinale(Client().GetCurrentDir()) + nome);
  }

private:
  TSimpleSFTP &Client() const {
    if (!ServerSFTP)
      RamoNonDisponibile(Protocollo());
    return *ServerSFTP;
  }

  QString Percorso(const QString &nome) const {
    const QString n = TGestioneFTP::NormalizzaPercorsoRemoto(nome);
    // An absolute name is kept as it is; a relative one is joined to the current folder.
    return n.startsWith(QLatin1Char('/')) ? n : TGestioneFTP::AggiungiSlashFinale(Client().CurrentDir()) + n;
  }

  // A listing without times gives no date: such a file has no known age.
  static QDateTime Data(const TSFTPFileAttributes &a) {
    // Only an entry whose access and modification times are flagged as valid gets a date.
    if (!(a.valid_attribute_flags & sftp::ATTR_ACMODTIME))
      return QDateTime();
    return DataOraDaUnix(a.mtime, static_cast<qint32>(a.mtime_nseconds));
  }

  QList<VoceRemota> Voci(const QString &cartella) {
    // The entries listed are those of `cartella`, but each `Percorso` is built on the current
    // folder.
    TSFTPFileList elenco;
    Client().ListDir(cartella, elenco);
    const QString base = TGestioneFTP::AggiungiSlashFinale(Client().GetCurrentDir());
    QList<VoceRemota> voci;
    for (int i = 0; i < elenco.Count(); ++i) {
      const TSFTPFileAttributes &a = *elenco.Files(i);
      VoceRemota v;
      v.Nome = a.FileName;
      v.TipoVoce = a.file_type == 2 ? VoceRemota::Tipo::Cartella : VoceRemota::Tipo::File;
      // Without a valid size flag the entry keeps the default size of `VoceRemota`.
      if (a.valid_attribute_flags & sftp::ATTR_SIZE)
        v.Dimensione = a.size;
      v.DataModifica = Data(a);
      v.Percorso = base + a.FileName;
      voci << v;
    }
    return voci;
  }

  std::unique_ptr<TSimpleSFTP> ServerSFTP; // owned by the engine
};

} // namespace

std::unique_ptr<Ramo> CreaRamoSFTP(TGestioneFTP &motore) { return std::make_unique<RamoSFTP>(motore); }

} // namespace motore
