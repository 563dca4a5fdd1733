// TGestioneFTP: construction, settings, protocol selection, error state,
// progress wiring, connect, disconnect and folders.
#include "MotoreInterno.h"
#include "ZebInternet.h"

#include "Impostazioni.h"
#include "Orologio.h"
#include "Traccia.h"
#include "Traduzione.h"
#include "TestoUtils.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace motore;

namespace motore {

bool ApplicazioneInChiusura() { return ApplicazioneTerminata(); }

QString TestoErrore(const std::exception &e) {
  if (const auto *f = dynamic_cast<const ErroreFTP *>(&e))
    return f->Testo();
  return QString::fromUtf8(e.what());
}

QString Messaggio(const char *testo, const QStringList &valori) {
  const QString tradotto = Traduci(QString::fromUtf8(testo));
  if (valori.isEmpty())
    return tradotto;
  QVariantList argomenti;
  for (const QString &v : valori)
    argomenti << v;
  return FormatSicuro(tradotto, argomenti);
}

QString TestoDataOra(const QDateTime &d) {
  if (!d.isValid())
    return QString();
  const QLocale l;
  return l.toString(d.date(), QLocale::ShortFormat) + QLatin1Char(' ') + d.time().toString(QStringLiteral("hh:mm:ss"));
}

void RamoNonDisponibile(TTipoProtocolloFTP) {
  throw std::runtime_error(Traduci(QStringLiteral("Non è stato impostato alcun server per la connessione.")).toStdString());
}

} // namespace motore

// ---------------------------------------------------------------- helpers

bool CorrispondeMaschera(const QString &nome, const QString &maschera) {
  if (nome == maschera)
    return true;
  QString m = maschera;
  while (m.contains(QLatin1String("**")))
    m.replace(QLatin1String("**"), QLatin1String("*"));
  if (m == QLatin1String("*"))
    return true;
  m = m.toUpper();
  const QString n = nome.toUpper();
  if (m.isEmpty() || n.isEmpty())
    return false;

  // "?" in a part matches any character.
  const auto coincideA = [&n](const QString &parte, qsizetype pos) {
    for (qsizetype k = 0; k < parte.size(); ++k)
      if (parte.at(k) != QLatin1Char('?') && parte.at(k) != n.at(pos + k))
        return false;
    return true;
  };

  qsizetype i = 0;
  qsizetype j = 0;
  while (i < m.size() && j < n.size()) {
    const QChar c = m.at(i);
    if (c == QLatin1Char('?') || c == n.at(j)) {
      ++i;
      ++j;
    } else if (c == QLatin1Char('*')) {
      const qsizetype prossimo = m.indexOf(QLatin1Char('*'), i + 1);
      const QString parte = prossimo < 0 ? m.mid(i + 1) : m.mid(i + 1, prossimo - i - 1);
      if (prossimo < 0) {
        if (parte.size() > n.size())
          return false;
        return coincideA(parte, n.size() - parte.size());
      }
      qsizetype trovato = -1;
      for (qsizetype k = j; k + parte.size() <= n.size(); ++k)
        if (coincideA(parte, k)) {
          trovato = k;
          break;
        }
      if (trovato < 0)
        return false;
      i = prossimo;
      // The position found counts from the start of the rest of the name, and
      // the next search starts there as if it counted from the start.
      j = (trovato - j) + parte.size();
    } else {
      return false;
    }
  }
  return true;
}

QDateTime DataOraDaUnix(qint64 secondi, qint32 millisecondi) {
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(secondi * 1000 + millisecondi, Qt::UTC);
  const QDateTime locale = utc.toLocalTime();
  return locale.isValid() ? locale : utc;
}

double DifferenzaGiorni(const QDateTime &a, const QDateTime &b) {
  // An invalid date-time is the zero date 1899-12-30 00:00.
  const auto giorni = [](const QDateTime &d) {
    if (!d.isValid())
      return static_cast<double>(QDate(1899, 12, 30).toJulianDay());
    const QDateTime l = d.toLocalTime();
    return static_cast<double>(l.date().toJulianDay()) + l.time().msecsSinceStartOfDay() / 86400000.0;
  };
  return giorni(a) - giorni(b);
}

bool FileObsoleto(const QDateTime &dataFile, const QDateTime &adesso, double DeltaGiorni) {
  return dataFile.isValid() && DifferenzaGiorni(adesso, dataFile) > DeltaGiorni;
}

void TListaOrdinata::SetSorted(bool ordinata) {
  if (ordinata && !fOrdinata)
    std::stable_sort(fVoci.begin(), fVoci.end(), [](const QString &x, const QString &y) {
      return QString::compare(x, y, Qt::CaseInsensitive) < 0;
    });
  fOrdinata = ordinata;
}

void TListaOrdinata::Add(const QString &testo) {
  if (!fOrdinata) {
    fVoci.append(testo);
    return;
  }
  const auto it = std::lower_bound(fVoci.begin(), fVoci.end(), testo, [](const QString &x, const QString &y) {
    return QString::compare(x, y, Qt::CaseInsensitive) < 0;
  });
  if (it != fVoci.end() && QString::compare(*it, testo, Qt::CaseInsensitive) == 0)
    return;
  fVoci.insert(it, testo);
}

void TListaOrdinata::AddStrings(const QStringList &testi) {
  for (const QString &t : testi)
    Add(t);
}

int TListaOrdinata::IndexOf(const QString &testo) const {
  if (fOrdinata) {
    const auto it = std::lower_bound(fVoci.begin(), fVoci.end(), testo, [](const QString &x, const QString &y) {
      return QString::compare(x, y, Qt::CaseInsensitive) < 0;
    });
    return it != fVoci.end() && QString::compare(*it, testo, Qt::CaseInsensitive) == 0
               ? static_cast<int>(it - fVoci.begin())
               : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (QString::compare(fVoci.at(i), testo, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QString TGestioneFTP::NormalizzaPercorsoRemoto(const QString &testo) {
  QString r = testo;
  return r.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString TGestioneFTP::AggiungiSlashFinale(const QString &testo) {
  if (testo.isEmpty() || testo.endsWith(QLatin1Char('/')))
    return testo;
  return testo + QLatin1Char('/');
}

// ---------------------------------------------------------------- object

namespace {

std::atomic<quint64> gIstanze{0};
std::atomic<quint64> gComponentiFTP{0};

// Text forms of the mode properties, indexed by the enumeration value.
const QStringList kTestiUpload{QString(), QStringLiteral("REN"), QStringLiteral("SEM"), QStringLiteral("CHK"),
                               QStringLiteral("APP")};
const QStringList kTestiDownload{QString(), QStringLiteral("SEM")};
const QStringList kTestiCorrezione{QString(), QStringLiteral("ULT")};

int RigaTesto(const QStringList &tabella, const QString &testo) {
  int riga = 0;
  for (int i = 0; i < tabella.size(); ++i)
    if (tabella.at(i) == testo)
      riga = i;
  return riga;
}

// Host lists of the FTP client options: names or fragments separated by "," or ";".
QStringList ElencoImpostazione(const char *chiave) {
  return Impostazione(QString::fromLatin1(chiave))
      .split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)
      .replaceInStrings(QRegularExpression(QStringLiteral("^\\s+|\\s+$")), QString());
}

// The option lookup of the host application, answered from the settings store:
// section and key become the setting "<section>_<key>".
QString LeggiOpzione(const QString &sezione, const QString &chiave) {
  const QString valore = Impostazione(sezione + QLatin1Char('_') + chiave);
  if (valore.isEmpty())
    TracciaDebug(QStringLiteral("CaricaSocMemoria - inutile senza dizionari."));
  return valore;
}

QString PulisciValoreOpzione(const QString &valore) {
  QString v = valore.left(200);
  v.remove(QChar(0x00B6)).remove(QChar(0x00FE));
  return v.trimmed();
}

} // namespace

TGestioneFTP::TGestioneFTP() : fNumeroIstanza(++gIstanze) { SvuotaImpostazioniErrore(); }

TGestioneFTP::~TGestioneFTP() {
  fFileList.Clear();
  ServerFTP.reset();
}

void TGestioneFTP::SvuotaImpostazioniErrore() {
  fErroreN = 0;
  fErroreMsg.clear();
}

void TGestioneFTP::ImpostaErrore(int codice, const QString &messaggio) {
  fErroreN = codice;
  fErroreMsg = messaggio;
}

void TGestioneFTP::ErroreDaEccezione(const std::exception &e, int codice, const char *riserva,
                                     const char *prefisso) {
  QString msg = TestoErrore(e);
  if (msg.isEmpty())
    msg = Messaggio(riserva);
  ImpostaErrore(codice, msg);
  TracciaDebug(QString::fromUtf8(prefisso) + msg);
}

void TGestioneFTP::ImpostaOrologio(std::function<QDateTime()> orologio) { fOrologio = std::move(orologio); }

QDateTime TGestioneFTP::Adesso() const { return fOrologio ? fOrologio() : Piattaforma::Adesso(); }

void TGestioneFTP::CreaServer() {
  switch (FTipoProtocollo) {
  case tpftpWebDav:
  case tpftpWinSCP:
  case tpftpSFTP:
    // No back-end of these protocols in this build: the field stays empty and
    // every operation ends in the missing-server error.
    TracciaDebug(QStringLiteral("*** ") + NomeClasse + QStringLiteral(".CreaServer: protocollo ") + TipoProtocollo() +
                 QStringLiteral(" non disponibile."));
    break;
  case tpftpFTP:
  case tpftpFTPS:
    if (!ServerFTP) {
      ServerFTP = std::make_unique<TClientFTP>(QStringLiteral("serverFTP_tmp_") + QString::number(++gComponentiFTP));
      ServerFTP->UseMLIS = false;
      SvuotaImpostazioniErrore();
    }
    break;
  }
}

bool TGestioneFTP::VerificaServer() {
  bool esiste = false;
  switch (FTipoProtocollo) {
  case tpftpWebDav:
  case tpftpWinSCP:
  case tpftpSFTP:
    esiste = false;
    break;
  case tpftpFTP:
  case tpftpFTPS:
    esiste = ServerFTP != nullptr;
    break;
  }
  if (!ApplicazioneInChiusura() && esiste)
    return true;
  ImpostaErrore(110, Messaggio("Non è stato impostato alcun server per la connessione."));
  return false;
}

bool TGestioneFTP::ProtocolloConnesso() const {
  switch (FTipoProtocollo) {
  case tpftpWebDav:
  case tpftpWinSCP:
  case tpftpSFTP:
    return false;
  case tpftpFTP:
  case tpftpFTPS:
    return ServerFTP && ServerFTP->Connected();
  }
  return false;
}

bool TGestioneFTP::VerificaConnessione() {
  if (!VerificaServer())
    return false;
  if (ProtocolloConnesso())
    return true;
  ImpostaErrore(111, Messaggio("La connessione al server non è attiva."));
  return false;
}

void TGestioneFTP::ImpostaTrasferimentoFTP() {
  if (ServerFTP) {
    ServerFTP->TransferType = fMode;
    ServerFTP->Passive = fPassive;
  }
}

TClientFTP &TGestioneFTP::ClienteFTP() {
  if (!ServerFTP)
    RamoNonDisponibile(FTipoProtocollo);
  return *ServerFTP;
}

void TGestioneFTP::SetupConnessione(const QString &Host, const QString &User, const QString &Password) {
  TracciaDebug(QStringLiteral(">") + NomeClasse + QStringLiteral(".SetupConnessione ") + Host);
  CreaServer();
  if (FTipoProtocollo == tpftpWebDav || FTipoProtocollo == tpftpWinSCP || FTipoProtocollo == tpftpSFTP)
    return; // their back-ends are not part of this build
  if (!ServerFTP)
    return;
  if (ServerFTP->Connected())
    ServerFTP->Disconnect();
  ServerFTP->Username = User;
  ServerFTP->Password = Password;
  const qsizetype duepunti = Host.indexOf(QLatin1Char(':'));
  ServerFTP->Host = duepunti >= 0 ? Host.left(duepunti) : Host;
  const auto porta = static_cast<quint16>(duepunti >= 0 ? ConvertiIntero(Host.mid(duepunti + 1)) & 0xFFFF : 0);
  // Implicit TLS has its own registered port: 990 when the host names none.
  ServerFTP->Port = porta != 0 ? porta : (FTipoProtocollo == tpftpFTPS ? quint16(990) : quint16(21));
  ImpostaOpzioniServerFTP();
}

void TGestioneFTP::ImpostaOpzioniServerFTP() {
  if (!ServerFTP)
    return;
  const QString host = ServerFTP->Host;
  for (const QString &h : ElencoImpostazione("FTP_HOST_SENZA_HOST"))
    if (QString::compare(h, host, Qt::CaseInsensitive) == 0)
      ServerFTP->UseHOST = false;
  for (const QString &f : ElencoImpostazione("FTP_HOST_SENZA_MLSD"))
    if (host.toLower().contains(f.toLower()))
      ServerFTP->UseMLIS = false;
  TracciaDebug(QStringLiteral("UseMLIS=") + SiNo(ServerFTP->UseMLIS));
  if (FTipoProtocollo == tpftpFTPS)
    ServerFTP->ImpostaTLSImplicito(true);
  else if (ServerFTP->TLSImplicito())
    ServerFTP->ImpostaTLSImplicito(false); // the component is shared with plain FTP
}

// ---------------------------------------------------------------- properties

void TGestioneFTP::CaricaOpzioniProxy() {
  if (FProxyServer != QLatin1String("?"))
    return;
  const QString sezione = QStringLiteral("OpzioniProxy");
  const QString porta = PulisciValoreOpzione(LeggiOpzione(sezione, QStringLiteral("ProxyPort")));
  const QString password = PulisciValoreOpzione(LeggiOpzione(sezione, QStringLiteral("ProxyPassword")));
  const QString utente = PulisciValoreOpzione(LeggiOpzione(sezione, QStringLiteral("ProxyUsername")));
  const QString server = PulisciValoreOpzione(LeggiOpzione(sezione, QStringLiteral("ProxyServer")));
  const int numero = ConvertiIntero(porta);
  if (numero < 0 || numero > 65535)
    throw std::range_error("Range check error");
  FProxyPort = static_cast<quint16>(numero);
  FProxyPassword = password;
  FProxyUsername = utente;
  FProxyServer = server;
}

QString TGestioneFTP::ProxyServer() {
  CaricaOpzioniProxy();
  return FProxyServer;
}
QString TGestioneFTP::ProxyUsername() {
  CaricaOpzioniProxy();
  return FProxyUsername;
}
QString TGestioneFTP::ProxyPassword() {
  CaricaOpzioniProxy();
  return FProxyPassword;
}
quint16 TGestioneFTP::ProxyPort() {
  CaricaOpzioniProxy();
  return FProxyPort;
}
TWebDavProxyType TGestioneFTP::ProxyType() {
  CaricaOpzioniProxy();
  return FProxyType;
}

void TGestioneFTP::SetPassive(bool v) { fPassive = v; }

QString TGestioneFTP::CommandPutSwitches() const {
  if (FCommand_Put_Switches.trimmed().isEmpty())
    return QString();
  return QLatin1Char(' ') + FCommand_Put_Switches + QLatin1Char(' ');
}

QString TGestioneFTP::SincronismoFileUpload() const { return kTestiUpload.at(fSincronismoFileUpload); }
void TGestioneFTP::SetSincronismoFileUpload(const QString &testo) {
  fSincronismoFileUpload = static_cast<TSincronismoFileUpload>(RigaTesto(kTestiUpload, testo));
}
QString TGestioneFTP::SincronismoFileDownload() const { return kTestiDownload.at(fSincronismoFileDownload); }
void TGestioneFTP::SetSincronismoFileDownload(const QString &testo) {
  fSincronismoFileDownload = static_cast<TSincronismoFileDownload>(RigaTesto(kTestiDownload, testo));
}
QString TGestioneFTP::CorrezioneNomi() const { return kTestiCorrezione.at(fCorrezioneNomi); }
void TGestioneFTP::SetCorrezioneNomi(const QString &testo) {
  fCorrezioneNomi = static_cast<TCorrezioneNomi>(RigaTesto(kTestiCorrezione, testo));
}

QString TGestioneFTP::TipoProtocollo() const {
  switch (FTipoProtocollo) {
  case tpftpWebDav:
    return QStringLiteral("WEBDAV");
  case tpftpWinSCP:
    return QStringLiteral("WINSCP");
  case tpftpSFTP:
    return QStringLiteral("SFTP");
  case tpftpFTPS:
    return QStringLiteral("FTPS");
  case tpftpFTP:
    break;
  }
  return QStringLiteral("FTP");
}

void TGestioneFTP::SetTipoProtocollo(const QString &testo) {
  TTipoProtocolloFTP nuovo = tpftpFTP;
  const auto uguale = [&testo](const char *t) {
    return QString::compare(testo, QLatin1String(t), Qt::CaseInsensitive) == 0;
  };
  if (uguale("WEBDAV"))
    nuovo = tpftpWebDav;
  else if (uguale("WINSCP"))
    nuovo = tpftpWinSCP;
  else if (uguale("SFTP"))
    nuovo = tpftpSFTP;
  else if (uguale("FTPS"))
    nuovo = tpftpFTPS;
  if (nuovo != FTipoProtocollo) {
    Disconnect();
    FTipoProtocollo = nuovo;
  }
}

QString TGestioneFTP::Host() const {
  if ((FTipoProtocollo == tpftpFTP || FTipoProtocollo == tpftpFTPS) && ServerFTP)
    return ServerFTP->Host;
  return QString();
}

void TGestioneFTP::SetHost(const QString &valore) {
  SvuotaImpostazioniErrore();
  CreaServer();
  if ((FTipoProtocollo == tpftpFTP || FTipoProtocollo == tpftpFTPS) && ServerFTP) {
    ServerFTP->Host = valore;
    ImpostaOpzioniServerFTP();
  }
}

QString TGestioneFTP::UserName() const {
  if ((FTipoProtocollo == tpftpFTP || FTipoProtocollo == tpftpFTPS) && ServerFTP)
    return ServerFTP->Username;
  return QString();
}

int TGestioneFTP::Timeout() {
  CreaServer();
  if ((FTipoProtocollo == tpftpFTP || FTipoProtocollo == tpftpFTPS) && ServerFTP)
    return static_cast<int>(std::nearbyint(ServerFTP->TransferTimeout / 1000.0)); // halves to even
  return 0;
}

void TGestioneFTP::SetTimeout(int valore) {
  CreaServer();
  if ((FTipoProtocollo == tpftpFTP || FTipoProtocollo == tpftpFTPS) && ServerFTP) {
    if (valore <= 0) {
      ServerFTP->TransferTimeout = 0;
      return;
    }
    const qint64 ms = static_cast<qint64>(valore) * 1000;
    if (ms > std::numeric_limits<qint32>::max())
      throw std::overflow_error("Integer overflow");
    ServerFTP->TransferTimeout = static_cast<int>(ms);
  }
}

int TGestioneFTP::ConnectTimeout() {
  CreaServer();
  if ((FTipoProtocollo == tpftpFTP || FTipoProtocollo == tpftpFTPS) && ServerFTP)
    return ServerFTP->ConnectTimeout;
  return 0;
}

void TGestioneFTP::SetConnectTimeout(int valore) {
  CreaServer();
  if ((FTipoProtocollo == tpftpFTP || FTipoProtocollo == tpftpFTPS) && ServerFTP && valore > 0)
    ServerFTP->ConnectTimeout = valore;
}

namespace {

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

} // namespace

void TGestioneFTP::CollegaEventiProgresso() {
  if (FTipoProtocollo == tpftpWebDav || FTipoProtocollo == tpftpWinSCP || FTipoProtocollo == tpftpSFTP)
    return;
  if (!ServerFTP)
    return;
  ServerFTP->OnWorkBegin = [this](TClientFTP &sender, qint64 totale) {
    WorkCountMax = totale;
    if (fFTPProgressStart)
      fFTPProgressStart(&sender);
  };
  ServerFTP->OnWork = nullptr;
  if (fFTPProgressEvent)
    ServerFTP->OnWork = [this](TClientFTP &sender, qint64 posizione) {
      const auto [p, t] = Scala32(posizione, WorkCountMax);
      fFTPProgressEvent(&sender, p, t);
    };
  ServerFTP->OnWorkEnd = nullptr;
  if (fFTPProgressEnd)
    ServerFTP->OnWorkEnd = [this](TClientFTP &sender) { fFTPProgressEnd(&sender); };
}

// ---------------------------------------------------------------- connection

bool TGestioneFTP::Connected() const {
  if (FTipoProtocollo == tpftpWebDav || FTipoProtocollo == tpftpWinSCP || FTipoProtocollo == tpftpSFTP)
    return false;
  return ServerFTP && ServerFTP->Connected();
}

void TGestioneFTP::SetConnected(bool valore) {
  if (ApplicazioneInChiusura())
    return;
  if (valore)
    Connect();
  else
    Disconnect();
}

void TGestioneFTP::Connect() {
  SvuotaImpostazioniErrore();
  if (ApplicazioneInChiusura())
    return;
  if (!VerificaServer())
    return;
  if (ProtocolloConnesso())
    return;
  try {
    TracciaDebug(QStringLiteral("Tentativo di Connect a ") + Q(Host()));
    if (FTipoProtocollo == tpftpWebDav || FTipoProtocollo == tpftpWinSCP || FTipoProtocollo == tpftpSFTP)
      RamoNonDisponibile(FTipoProtocollo);
    else
      ServerFTP->Connect();
    TracciaDebug(QStringLiteral("Connesso."));
  } catch (const std::exception &e) {
    ErroreDaEccezione(e, 11, "Errore durante connessione FTP.", "** ");
  }
}

void TGestioneFTP::Disconnect() {
  SvuotaImpostazioniErrore();
  if (!VerificaServer())
    return;
  if (FTipoProtocollo == tpftpWinSCP)
    return;
  if (!ProtocolloConnesso())
    return;
  try {
    TracciaDebug(QStringLiteral("Tentativo di Disconnect da ") + Host());
    if (FTipoProtocollo == tpftpWebDav || FTipoProtocollo == tpftpSFTP)
      RamoNonDisponibile(FTipoProtocollo);
    else
      ServerFTP->Disconnect();
    TracciaDebug(QStringLiteral("Disconnesso."));
  } catch (const std::exception &e) {
    QString msg = TestoErrore(e);
    if (msg.isEmpty())
      msg = Messaggio("Errore durante disconnessione da %s", {Host()});
    ImpostaErrore(26, msg);
    TracciaDebug(QStringLiteral("** ") + msg);
  }
}

void TGestioneFTP::ChangeDir(const QString &path) {
  SvuotaImpostazioniErrore();
  if (path.isEmpty())
    return;
  if (!VerificaConnessione())
    return;

  const QString p = NormalizzaPercorsoRemoto(path);
  try {
    if (FTipoProtocollo == tpftpFTP || FTipoProtocollo == tpftpFTPS)
      ImpostaTrasferimentoFTP();
    TracciaDebug(QStringLiteral("Tentativo di ChangeDir ") + Q(p) + QStringLiteral(" su ") + Host());
    if (FTipoProtocollo == tpftpWebDav || FTipoProtocollo == tpftpWinSCP || FTipoProtocollo == tpftpSFTP)
      RamoNonDisponibile(FTipoProtocollo);
    else
      ServerFTP->ChangeDir(p);
  } catch (const std::exception &e) {
    QString msg = TestoErrore(e);
    if (msg.isEmpty())
      msg = Messaggio("Errore durante ChangeDir.");
    ImpostaErrore(msg.contains(QLatin1String("Connection Closed")) ? 40 : 13, msg);
    TracciaDebug(QStringLiteral("* ") + msg);
  }
  TracciaDebug(QStringLiteral("ChangeDir esito: ") + QString::number(fErroreN) + QLatin1Char(' ') + fErroreMsg);

  if (!Errore() || !(path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
    return;
  const QString p2 = p.chopped(1);
  SvuotaImpostazioniErrore();
  try {
    TracciaDebug(QStringLiteral("2. tentativo di ChangeDir ") + Q(p2) + QStringLiteral(" su ") + Host());
    if (FTipoProtocollo == tpftpWebDav || FTipoProtocollo == tpftpWinSCP || FTipoProtocollo == tpftpSFTP)
      RamoNonDisponibile(FTipoProtocollo);
    else
      ServerFTP->ChangeDir(p2);
  } catch (const std::exception &e) {
    ErroreDaEccezione(e, 18, "Errore durante ChangeDir.", "* ");
  }
  TracciaDebug(QStringLiteral("2. ChangeDir esito: ") + QString::number(fErroreN) + QLatin1Char(' ') + fErroreMsg);
}

QString TGestioneFTP::RetrieveCurrentDir() {
  if (!ProtocolloConnesso())
    return QString();
  try {
    return ServerFTP->RetrieveCurrentDir();
  } catch (const std::exception &e) {
    TracciaDebug(QStringLiteral("*** ") + NomeClasse + QStringLiteral(".RetrieveCurrentDir  ") + TestoErrore(e));
    return QString();
  }
}
