// The FTP family's branch (FTP and FTPS): the FTP client component, its
// settings, TLS mode and progress wiring, and each operation's FTP step.
#include "MotoreRamo.h"

#include "Impostazioni.h"
#include "TestoUtils.h"
#include "Traccia.h"

#include <QIODevice>
#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace motore {
namespace {

std::atomic<quint64> gComponentiFTP{0};

// Host lists of the FTP client options: names or fragments separated by "," or ";".
QStringList ElencoImpostazione(const char *chiave) {
  return Impostazione(QString::fromLatin1(chiave))
      .split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)
      .replaceInStrings(QRegularExpression(QStringLiteral("^\\s+|\\s+$")), QString());
}

// Positions are 32-bit: larger transfers are scaled down together so the ratio stays.
std::pair<quint32, quint32> Scala32(qint64 posizione, qint64 totale) {
  quint64 p = static_cast<quint64>(std::max<qint64>(posizione, 0));
  quint64 t = static_cast<quint64>(std::max<qint64>(totale, 0));
  while (p > 0xFFFFFFFFull || t > 0xFFFFFFFFull) {
    p >>= 1;
    t >>= 1;
  }
  return {static_cast<quint32>(p), static_cast<quint32>(t)};
}

VoceRemota DaVoceFTP(const VoceElencoFTP &v) {
  VoceRemota r;
  r.Nome = v.Nome;
  r.TipoVoce = v.TipoVoce == VoceElencoFTP::Tipo::File       ? VoceRemota::Tipo::File
               : v.TipoVoce == VoceElencoFTP::Tipo::Cartella ? VoceRemota::Tipo::Cartella
                                                             : VoceRemota::Tipo::Altro;
  r.Dimensione = v.Dimensione;
  r.DataModifica = v.DataModifica;
  r.DataIncerta = v.DataIncerta;
  r.Percorso = v.Nome;
  return r;
}

class RamoFTP final : public Ramo {
public:
  using Ramo::Ramo;

  void Crea() override {
    if (ServerFTP)
      return;
    ServerFTP =
        std::make_unique<TClientFTP>(QStringLiteral("serverFTP_tmp_") + QString::number(++gComponentiFTP));
    // MLSD gives exact names and UTC times where the server offers it.
    ServerFTP->UseMLIS = true;
    SvuotaErrore();
  }
  bool Esiste() const override { return ServerFTP != nullptr; }
  bool Connesso() const override { return ServerFTP && ServerFTP->Connected(); }

  void Setup(const QString &Host, const QString &User, const QString &Password) override {
    if (!ServerFTP)
      return;
    if (ServerFTP->Connected())
      ServerFTP->Disconnect();
    ServerFTP->Username = User;
    ServerFTP->Password = Password;
    const qsizetype duepunti = Host.indexOf(QLatin1Char(':'));
    ServerFTP->Host = duepunti >= 0 ? Host.left(duepunti) : Host;
    // A port is a number from 1 to 65535; anything else is refused at
    // Connect rather than turned into some other port.
    fPortaIndicata = 0;
    fErrorePorta.clear();
    if (duepunti >= 0) {
      const QString testo = Host.mid(duepunti + 1).trimmed();
      static const QRegularExpression cifre(QStringLiteral("^[0-9]{1,5}$"));
      const int numero = cifre.match(testo).hasMatch() ? testo.toInt() : -1;
      if (numero >= 1 && numero <= 65535)
        fPortaIndicata = static_cast<quint16>(numero);
      else if (!testo.isEmpty())
        fErrorePorta = QStringLiteral("Porta non valida: \"%1\" (un numero da 1 a 65535).").arg(testo);
    }
    ServerFTP->Port = PortaEffettiva();
    ImpostaOpzioniServerFTP();
  }

  QString Host() const override { return ServerFTP ? ServerFTP->Host : QString(); }
  void SetHost(const QString &valore) override {
    if (!ServerFTP)
      return;
    ServerFTP->Host = valore;
    ImpostaOpzioniServerFTP();
  }
  QString UserName() const override { return ServerFTP ? ServerFTP->Username : QString(); }
  quint16 Porta() const override { return ServerFTP ? ServerFTP->Port : quint16(0); }

  int Timeout() override {
    return ServerFTP ? static_cast<int>(std::nearbyint(ServerFTP->TransferTimeout / 1000.0))
                     : 0; // halves to even
  }
  void SetTimeout(int valore) override {
    if (!ServerFTP)
      return;
    if (valore <= 0) {
      ServerFTP->TransferTimeout = 0;
      return;
    }
    const qint64 ms = static_cast<qint64>(valore) * 1000;
    if (ms > std::numeric_limits<qint32>::max())
      throw std::overflow_error("Integer overflow");
    ServerFTP->TransferTimeout = static_cast<int>(ms);
  }
  int ConnectTimeout() override { return ServerFTP ? ServerFTP->ConnectTimeout : 0; }
  void SetConnectTimeout(int valore) override {
    if (ServerFTP && valore > 0)
      ServerFTP->ConnectTimeout = valore;
  }

  void CollegaEventiProgresso() override {
    if (!ServerFTP)
      return;
    TGestioneFTP &m = Motore();
    ServerFTP->OnWorkBegin = [this, &m](TClientFTP &sender, qint64 totale) {
      WorkCountMax() = totale;
      if (m.FTPProgressStart())
        m.FTPProgressStart()(&sender);
    };
    ServerFTP->OnWork = nullptr;
    if (m.FTPProgressEvent())
      ServerFTP->OnWork = [this, &m](TClientFTP &sender, qint64 posizione) {
        const auto [p, t] = Scala32(posizione, WorkCountMax());
        m.FTPProgressEvent()(&sender, p, t);
      };
    ServerFTP->OnWorkEnd = nullptr;
    if (m.FTPProgressEnd())
      ServerFTP->OnWorkEnd = [&m](TClientFTP &sender) { m.FTPProgressEnd()(&sender); };
  }

  void ImpostaTrasferimento() override {
    if (ServerFTP) {
      ServerFTP->TransferType = Modo();
      ServerFTP->Passive = Passivo();
    }
  }

  void Connect() override {
    TClientFTP &c = Client();
    if (!fErrorePorta.isEmpty())
      throw ErroreFTP(fErrorePorta);
    // The protocol may have changed since SetupConnessione: FTPS never logs
    // in over plain FTP, and a port not given follows the protocol.
    const bool tls = Protocollo() == tpftpFTPS;
    if (c.TLSImplicito() != tls) {
      c.Disconnect();
      c.ImpostaTLSImplicito(tls);
    }
    c.Port = PortaEffettiva();
    c.Connect();
  }
  void Disconnect() override { Client().Disconnect(); }
  void ChangeDir(const QString &p, bool) override { Client().ChangeDir(p); }
  QString CartellaCorrente() override { return Client().RetrieveCurrentDir(); }

  void TracciaElenco() override { TracciaDebug(QStringLiteral("Passive=") + SiNo(Client().Passive)); }

  QStringList ElencoNomi(const QStringList &dati, const AggiungiRecente *recente) override {
    const QStringList nomi = dati.isEmpty() ? Client().List() : dati;
    if (recente)
      for (const QString &nome : nomi)
        if (nome != QLatin1String(".") && nome != QLatin1String(".."))
          (*recente)(nome, Client().FileDate(nome));
    return nomi;
  }

  QList<VoceRemota> ElencoDettagliato() override {
    QList<VoceRemota> voci;
    for (const VoceElencoFTP &v : Client().ListDettagliato())
      voci << DaVoceFTP(v);
    return voci;
  }

  QList<VoceRemota> ElencoPulizia(const QString &) override {
    const QList<VoceRemota> voci = ElencoDettagliato();
    TracciaDebug(QStringLiteral("--> Trovati nr. ") + QString::number(voci.size()) +
                 QStringLiteral(" files"));
    return voci;
  }

  bool SottoCartelleAmmesse() const override { return true; }

  qint64 Dimensione(const QString &Filename) override {
    return Client().Size(TGestioneFTP::NormalizzaPercorsoRemoto(Filename));
  }
  QDateTime DataFile(const QString &Filename) override { return Client().FileDate(Filename); }
  bool EsisteFile(const QString &FileName) override {
    return Client().Size(TGestioneFTP::NormalizzaPercorsoRemoto(FileName)) != -1;
  }

  void ScaricaSemaforo(const QString &semaforo, const QString &copiaLocale) override {
    // A copy of the same minute is replaced.
    ScriviSostituendo(copiaLocale, [&](QIODevice &d) { Client().Get(semaforo, d); });
  }
  void Scarica(const QString &remoto, const QString &locale) override {
    // A connection broken in the middle is retried by the client, which puts
    // the temporary file back first.
    ScriviSostituendo(locale, [&](QIODevice &d) { Client().Get(remoto, d); });
  }
  void ScaricaSuStream(const QString &remoto, QIODevice &destinazione) override {
    if (!destinazione.isOpen())
      destinazione.open(QIODevice::WriteOnly | QIODevice::Append);
    Client().Get(remoto, destinazione);
  }
  void EliminaSemaforo(const QString &semaforo) override { Client().Delete(semaforo); }

  void Put(const QString &locale, const QString &nome, bool accoda) override {
    ImpostaTrasferimento();
    Client().Put(locale, nome, accoda);
  }
  void Rinomina(const QString &vecchio, const QString &nuovo) override { Client().Rename(vecchio, nuovo); }
  void Elimina(const QString &nome) override { Client().Delete(nome); }
  void CreaCartella(const QString &nome) override { Client().MakeDir(nome); }

private:
  TClientFTP &Client() const {
    if (!ServerFTP)
      RamoNonDisponibile(Protocollo());
    return *ServerFTP;
  }

  void ImpostaOpzioniServerFTP() {
    const QString host = ServerFTP->Host;
    for (const QString &h : ElencoImpostazione("FTP_HOST_SENZA_HOST"))
      if (QString::compare(h, host, Qt::CaseInsensitive) == 0)
        ServerFTP->UseHOST = false;
    // Decided again for every host: a host of the list does not switch MLSD
    // off for the next one.
    ServerFTP->UseMLIS = true;
    for (const QString &f : ElencoImpostazione("FTP_HOST_SENZA_MLSD"))
      if (host.toLower().contains(f.toLower()))
        ServerFTP->UseMLIS = false;
    TracciaDebug(QStringLiteral("UseMLIS=") + SiNo(ServerFTP->UseMLIS));
    if (Protocollo() == tpftpFTPS)
      ServerFTP->ImpostaTLSImplicito(true);
    else if (ServerFTP->TLSImplicito())
      ServerFTP->ImpostaTLSImplicito(false); // the component is shared with plain FTP
  }

  // Implicit TLS has its own registered port: 990 when the host names none.
  quint16 PortaEffettiva() const {
    return fPortaIndicata != 0 ? fPortaIndicata : (Protocollo() == tpftpFTPS ? quint16(990) : quint16(21));
  }

  std::unique_ptr<TClientFTP> ServerFTP; // owned by the engine
  quint16 fPortaIndicata = 0;            // the port of the host text, 0 when none
  QString fErrorePorta;                  // why the host text's port is refused
};

} // namespace

std::unique_ptr<Ramo> CreaRamoFTP(TGestioneFTP &motore) { return std::make_unique<RamoFTP>(motore); }

} // namespace motore
