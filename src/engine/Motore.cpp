// TGestioneFTP: construction, settings, protocol selection, error state,
// progress wiring, connect, disconnect and folders.
#include "MotoreRamo.h"
#include "ZebInternet.h"

#include "Impostazioni.h"
#include "Orologio.h"
#include "TestoUtils.h"
#include "Traccia.h"
#include "Traduzione.h"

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

// Prefers the engine's own ErroreFTP text and falls back to what() for any other exception.
QString TestoErrore(const std::exception &e) {
  if (const auto *f = dynamic_cast<const ErroreFTP *>(&e))
    return f->Testo();
  return QString::fromUtf8(e.what());
}

// The text is translated first and the values are filled in afterwards, so the placeholders
// survive translation. With no values the translation is returned without formatting.
QString Messaggio(const char *testo, const QStringList &valori) {
  const QString tradotto = Traduci(QString::fromUtf8(testo));
  if (valori.isEmpty())
    return tradotto;
  QVariantList argomenti;
  for (const QString &v : valori)
    argomenti << v;
  return FormatSicuro(tradotto, argomenti);
}

// An invalid date-time gives an empty string; otherwise the result is the locale's short date plus
// a 24-hour time.
QString TestoDataOra(const QDateTime &d) {
  if (!d.isValid())
    return QString();
  const QLocale l;
  return l.toString(d.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         d.time().toString(QStringLiteral("hh:mm:ss"));
}

// Throws for every protocol value; the argument is ignored.
void RamoNonDisponibile(TTipoProtocolloFTP) {
  throw std::runtime_error(
      Traduci(QStringLiteral("Non è stato impostato alcun server per la connessione.")).toStdString());
}

} // namespace motore

// ---------------------------------------------------------------- helpers

bool CorrispondeMaschera(const QString &nome, const QString &maschera) {
  // An exact, case-sensitive match is accepted before any wildcard handling.
  if (nome == maschera)
    return true;
  QString m = maschera;
  // Runs of asterisks collapse to one, so "**" behaves like "*" and a mask that reduces to "*"
  // matches any name.
  while (m.contains(QLatin1String("**")))
    m.replace(QLatin1String("**"), QLatin1String("*"));
  if (m == QLatin1String("*"))
    return true;
  // From here on the comparison is case-insensitive, because both strings are upper-cased.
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
      // At a star, the literal part up to the next star is isolated. If it is the last part it
      // must sit at the very end of the name: for mask "*.TXT" and name "A.TXT", ".TXT" is tested
      // at position 1.
      const qsizetype prossimo = m.indexOf(QLatin1Char('*'), i + 1);
      const QString parte = prossimo < 0 ? m.mid(i + 1) : m.mid(i + 1, prossimo - i - 1);
      if (prossimo < 0) {
        if (parte.size() > n.size())
          return false;
        return coincideA(parte, n.size() - parte.size());
      }
      qsizetype trovato = -1;
      // The search looks for the earliest position from j where the part fits inside the name.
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

// Builds the instant in UTC from seconds plus milliseconds and converts it to local time, keeping
// the UTC value if the conversion is invalid.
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
    // Julian day plus the elapsed fraction of the local day: noon adds 0.5, so two local times 36
    // hours apart differ by 1.5.
    return static_cast<double>(l.date().toJulianDay()) + l.time().msecsSinceStartOfDay() / 86400000.0;
  };
  return giorni(a) - giorni(b);
}

// A file with no valid date is never obsolete; otherwise it must be strictly more than DeltaGiorni
// days older than adesso.
bool FileObsoleto(const QDateTime &dataFile, const QDateTime &adesso, double DeltaGiorni) {
  return dataFile.isValid() && DifferenzaGiorni(adesso, dataFile) > DeltaGiorni;
}

// Turning sorting on stable-sorts the entries once, ignoring case, and keeps any duplicates
// already present. Turning it off leaves the current order as it is.
void TListaOrdinata::SetSorted(bool ordinata) {
  if (ordinata && !fOrdinata)
    std::stable_sort(fVoci.begin(), fVoci.end(), [](const QString &x, const QString &y) {
      return QString::compare(x, y, Qt::CaseInsensitive) < 0;
    });
  fOrdinata = ordinata;
}

// Unsorted lists append anything. Sorted lists insert at the case-insensitive lower bound and skip
// a name that already has an equal, ignoring case.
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

// Uses a binary search when sorted and a linear scan otherwise. Both compare ignoring case and
// return -1 when the name is absent.
int TListaOrdinata::IndexOf(const QString &testo) const {
  if (fOrdinata) {
    const auto it =
        std::lower_bound(fVoci.begin(), fVoci.end(), testo, [](const QString &x, const QString &y) {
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

// Empty text stays empty, so no lone "/" is produced.
QString TGestioneFTP::AggiungiSlashFinale(const QString &testo) {
  if (testo.isEmpty() || testo.endsWith(QLatin1Char('/')))
    return testo;
  return testo + QLatin1Char('/');
}

// ---------------------------------------------------------------- object

namespace {

// Each constructed engine takes the next number. The semaphore download uses it to keep its
// temporary copy name apart from other instances.
std::atomic<quint64> gIstanze{0};

// Text forms of the mode properties, indexed by the enumeration value.
const QStringList kTestiUpload{QString(), QStringLiteral("REN"), QStringLiteral("SEM"), QStringLiteral("CHK"),
                               QStringLiteral("APP")};
const QStringList kTestiDownload{QString(), QStringLiteral("SEM")};
const QStringList kTestiCorrezione{QString(), QStringLiteral("ULT")};

// Returns the index of the last exact, case-sensitive match, or 0 when nothing matches. Unknown
// text therefore selects the first enumeration value, whose text is empty.
int RigaTesto(const QStringList &tabella, const QString &testo) {
  int riga = 0;
  for (int i = 0; i < tabella.size(); ++i)
    if (tabella.at(i) == testo)
      riga = i;
  return riga;
}

// The option lookup of the host application, answered from the settings store:
// section and key become the setting "<section>_<key>".
QString LeggiOpzione(const QString &sezione, const QString &chiave) {
  const QString valore = Impostazione(sezione + QLatin1Char('_') + chiave);
  if (valore.isEmpty())
    TracciaDebug(QStringLiteral("CaricaSocMemoria - inutile senza dizionari."));
  return valore;
}

// Keeps at most 200 characters, removes the characters U+00B6 and U+00FE, then trims surrounding
// whitespace.
QString PulisciValoreOpzione(const QString &valore) {
  QString v = valore.left(200);
  v.remove(QChar(0x00B6)).remove(QChar(0x00FE));
  return v.trimmed();
}

} // namespace

// All four protocol branches are created up front, at indexes 0 to 3, matching the switch in
// RamoCorrente. The error state starts at "no error".
TGestioneFTP::TGestioneFTP() : fNumeroIstanza(++gIstanze) {
  fRami[0] = CreaRamoFTP(*this);
  fRami[1] = CreaRamoSFTP(*this);
  fRami[2] = CreaRamoWebDav(*this);
  fRami[3] = CreaRamoWinSCP(*this);
  SvuotaImpostazioniErrore();
}

// Each branch received this engine when it was created, so the branches are released here while
// every other member is still alive.
TGestioneFTP::~TGestioneFTP() {
  fFileList.Clear();
  for (auto &r : fRami)
    r.reset();
}

// FTP and FTPS share branch 0. The switch has no default, so any value not listed also falls
// through to branch 0.
Ramo &TGestioneFTP::RamoCorrente() const {
  switch (FTipoProtocollo) {
  case tpftpWebDav:
    return *fRami[2];
  case tpftpWinSCP:
    return *fRami[3];
  case tpftpSFTP:
    return *fRami[1];
  case tpftpFTP:
  case tpftpFTPS:
    break;
  }
  return *fRami[0];
}

// The FTP port always comes from branch 0, even when another protocol is selected.
quint16 TGestioneFTP::PortaFTP() const { return fRami[0]->Porta(); }

// The WebDAV accessors always go to branch 2, whatever protocol is current.
void TGestioneFTP::SetEncryptionPassword(const QString &password) { fRami[2]->ImpostaPasswordCifratura(password); }
TWebDAV *TGestioneFTP::ServerWebDav() const { return fRami[2]->ClientWebDav(); }
TWDObject *TGestioneFTP::WDCurrentDir() const { return fRami[2]->CartellaWebDav(); }

// Code 0 with empty text means no error. Public operations start with this so that an error from
// an earlier call is not reported again.
void TGestioneFTP::SvuotaImpostazioniErrore() {
  fErroreN = 0;
  fErroreMsg.clear();
}

void TGestioneFTP::ImpostaErrore(int codice, const QString &messaggio) {
  fErroreN = codice;
  fErroreMsg = messaggio;
}

// Records the exception text under codice, using the translated riserva when the exception carries
// no text, and traces it behind prefisso.
void TGestioneFTP::ErroreDaEccezione(const std::exception &e, int codice, const char *riserva,
                                     const char *prefisso) {
  QString msg = TestoErrore(e);
  if (msg.isEmpty())
    msg = Messaggio(riserva);
  ImpostaErrore(codice, msg);
  TracciaDebug(QString::fromUtf8(prefisso) + msg);
}

void TGestioneFTP::ImpostaOrologio(std::function<QDateTime()> orologio) { fOrologio = std::move(orologio); }

// An injected clock overrides the platform one; the semaphore download uses this time in its
// temporary file name.
QDateTime TGestioneFTP::Adesso() const { return fOrologio ? fOrologio() : Piattaforma::Adesso(); }

// The getters and setters below call this first, so the current branch exists before its settings
// are read or changed.
void TGestioneFTP::CreaServer() { RamoCorrente().Crea(); }

// Sets code 110 both while the application is closing and when the current branch has no server.
bool TGestioneFTP::VerificaServer() {
  if (!ApplicazioneInChiusura() && RamoCorrente().Esiste())
    return true;
  ImpostaErrore(110, Messaggio("Non è stato impostato alcun server per la connessione."));
  return false;
}

bool TGestioneFTP::ProtocolloConnesso() const { return RamoCorrente().Connesso(); }

// Sets code 111 only when the server exists but is not connected; a missing server leaves the 110
// set by VerificaServer.
bool TGestioneFTP::VerificaConnessione() {
  if (!VerificaServer())
    return false;
  if (ProtocolloConnesso())
    return true;
  ImpostaErrore(111, Messaggio("La connessione al server non è attiva."));
  return false;
}

void TGestioneFTP::SetupConnessione(const QString &Host, const QString &User, const QString &Password) {
  TracciaDebug(QStringLiteral(">") + NomeClasse + QStringLiteral(".SetupConnessione ") + Host);
  CreaServer();
  RamoCorrente().Setup(Host, User, Password);
}

// ---------------------------------------------------------------- properties

void TGestioneFTP::CaricaOpzioniProxy() {
  // Proxy settings load lazily. An FProxyServer of "?" marks them as not loaded yet; after loading
  // it holds the stored server, so later calls return at once.
  if (FProxyServer != QLatin1String("?"))
    return;
  const QString sezione = QStringLiteral("OpzioniProxy");
  const QString porta = PulisciValoreOpzione(LeggiOpzione(sezione, QStringLiteral("ProxyPort")));
  const QString password = PulisciValoreOpzione(LeggiOpzione(sezione, QStringLiteral("ProxyPassword")));
  const QString utente = PulisciValoreOpzione(LeggiOpzione(sezione, QStringLiteral("ProxyUsername")));
  const QString server = PulisciValoreOpzione(LeggiOpzione(sezione, QStringLiteral("ProxyServer")));
  // The port must convert into the range 0..65535. Otherwise range_error is thrown before any
  // field is assigned, so the next call tries again.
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
// The proxy type is not read from the settings; the call only makes sure the other fields are
// loaded.
TWebDavProxyType TGestioneFTP::ProxyType() {
  CaricaOpzioniProxy();
  return FProxyType;
}

// Passive mode is sent to every branch, so switching protocol later keeps it.
void TGestioneFTP::SetPassive(bool v) {
  fPassive = v;
  for (const auto &r : fRami)
    r->ImpostaPassivo(v);
}

// Blank switches give an empty string; otherwise one space is added on each side so the result can
// be spliced straight into a command.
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

// Unrecognised text, empty included, selects plain FTP. The old branch is disconnected before the
// assignment, because afterwards RamoCorrente would point at the new branch.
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

QString TGestioneFTP::Host() const { return RamoCorrente().Host(); }

// Clears the error and makes sure the branch exists before it receives the host.
void TGestioneFTP::SetHost(const QString &valore) {
  SvuotaImpostazioniErrore();
  CreaServer();
  RamoCorrente().SetHost(valore);
}

QString TGestioneFTP::UserName() const { return RamoCorrente().UserName(); }

int TGestioneFTP::Timeout() {
  CreaServer();
  return RamoCorrente().Timeout();
}

void TGestioneFTP::SetTimeout(int valore) {
  CreaServer();
  RamoCorrente().SetTimeout(valore);
}

int TGestioneFTP::ConnectTimeout() {
  CreaServer();
  return RamoCorrente().ConnectTimeout();
}

void TGestioneFTP::SetConnectTimeout(int valore) {
  CreaServer();
  RamoCorrente().SetConnectTimeout(valore);
}

void TGestioneFTP::CollegaEventiProgresso() { RamoCorrente().CollegaEventiProgresso(); }

// ---------------------------------------------------------------- connection

bool TGestioneFTP::Connected() const { return RamoCorrente().Esiste() && RamoCorrente().Connesso(); }

// Does nothing while the application is closing.
void TGestioneFTP::SetConnected(bool valore) {
  if (ApplicazioneInChiusura())
    return;
  if (valore)
    Connect();
  else
    Disconnect();
}

// The steps run in order: clear the error, stop if closing, let the branch veto, require a server,
// and return if already connected. Only then does it connect. Exceptions become code 11, with a
// fallback text when the exception has none.
void TGestioneFTP::Connect() {
  SvuotaImpostazioniErrore();
  if (ApplicazioneInChiusura())
    return;
  if (!RamoCorrente().PrimaDelConnect())
    return;
  if (!VerificaServer())
    return;
  if (ProtocolloConnesso())
    return;
  try {
    TracciaDebug(QStringLiteral("Tentativo di Connect a ") + Q(Host()));
    RamoCorrente().Connect();
    TracciaDebug(QStringLiteral("Connesso."));
  } catch (const std::exception &e) {
    ErroreDaEccezione(e, 11, "Errore durante connessione FTP.", "** ");
  }
}

// A missing server leaves code 110. Exceptions become code 26, with the host in the fallback text.
void TGestioneFTP::Disconnect() {
  SvuotaImpostazioniErrore();
  if (!VerificaServer())
    return;
  if (!RamoCorrente().DisconnectAmmesso())
    return;
  if (!ProtocolloConnesso())
    return;
  try {
    TracciaDebug(QStringLiteral("Tentativo di Disconnect da ") + Host());
    RamoCorrente().Disconnect();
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
  // An empty path is ignored and no error is set.
  if (path.isEmpty())
    return;
  if (!VerificaConnessione())
    return;

  const QString p = NormalizzaPercorsoRemoto(path);
  try {
    RamoCorrente().ImpostaTrasferimento();
    TracciaDebug(QStringLiteral("Tentativo di ChangeDir ") + Q(p) + QStringLiteral(" su ") + Host());
    RamoCorrente().ChangeDir(p, false);
  } catch (const std::exception &e) {
    QString msg = TestoErrore(e);
    if (msg.isEmpty())
      msg = Messaggio("Errore durante ChangeDir.");
    // Code 40 when the message mentions a closed connection, 13 otherwise.
    ImpostaErrore(msg.contains(QLatin1String("Connection Closed")) ? 40 : 13, msg);
    TracciaDebug(QStringLiteral("* ") + msg);
  }
  TracciaDebug(QStringLiteral("ChangeDir esito: ") + QString::number(fErroreN) + QLatin1Char(' ') +
               fErroreMsg);

  // Only a failed change to a path ending in a slash or backslash is retried, with its last
  // character removed: "/data/" fails, then "/data" is tried with the second argument true.
  // Failures of the retry become code 18.
  if (!Errore() || !(path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
    return;
  const QString p2 = p.chopped(1);
  SvuotaImpostazioniErrore();
  try {
    TracciaDebug(QStringLiteral("2. tentativo di ChangeDir ") + Q(p2) + QStringLiteral(" su ") + Host());
    RamoCorrente().ChangeDir(p2, true);
  } catch (const std::exception &e) {
    ErroreDaEccezione(e, 18, "Errore durante ChangeDir.", "* ");
  }
  TracciaDebug(QStringLiteral("2. ChangeDir esito: ") + QString::number(fErroreN) + QLatin1Char(' ') +
               fErroreMsg);
}

// Returns empty text without setting an error code when there is no connection or when the branch
// throws; the failure shows only in the trace.
QString TGestioneFTP::RetrieveCurrentDir() {
  if (!RamoCorrente().Esiste() || !ProtocolloConnesso())
    return QString();
  try {
    return RamoCorrente().CartellaCorrente();
  } catch (const std::exception &e) {
    TracciaDebug(QStringLiteral("*** ") + NomeClasse + QStringLiteral(".RetrieveCurrentDir  ") +
                 TestoErrore(e));
    return QString();
  }
}
