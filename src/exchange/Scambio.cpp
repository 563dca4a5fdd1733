/*
 * Runs an FTP exchange session and reports everything through a view object. It connects using a
 * profile fetched over HTTP, lists the remote files, uploads dropped or pasted local files, and
 * performs checked downloads and deletes. After each upload it sends a ".fileinfo" companion
 * holding the file's size, dates, origin, MD5 and load duration. The list fills its columns from
 * local copies of the companions kept in a temp folder, and fCompanion remembers each copy's size
 * and listed time so an unchanged companion is not fetched again. A download is checked against
 * its companion's MD5 and then given the companion's date. fEsecuzioneInCorso blocks other actions
 * while uploads pump messages, and fSessionePersa marks a connection lost under a refresh so that
 * the next refresh or drop reconnects first.
 */
#include "Scambio.h"

#include "ZebInternet.h"

#include "DateUtils.h"
#include "FileTesto.h"
#include "Macro.h"
#include "Orologio.h"
#include "Profilo.h"
#include "ScaricaURL.h"
#include "TestoUtils.h"
#include "Traccia.h"
#include "Traduzione.h"
#include "Zeb.IOUtils.h"
#include "ZebFunzioniBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// Header that starts every companion: RigheCompanion writes it followed by the program name and
// time, and LeggiCompanion refuses any text that does not begin with it.
const QString kPrefissoCompanion = QStringLiteral("Quorvela - File Info - ");
// Suffix that marks a companion, both in the server listing and among the copies in the temp
// folder; a file "a.txt" has the companion "a.txt.fileinfo".
const QString kEstensioneCompanion = QStringLiteral(".fileinfo");

// Frees the OpenSSL digest context on every return path of MD5File, including the early failure
// returns.
struct EvpMdCtxDeleter {
  void operator()(EVP_MD_CTX *c) const noexcept { EVP_MD_CTX_free(c); }
};
using EvpMdCtx = std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter>;

// Enters a busy section for the life of the object.
class SezioneAttesa {
public:
  SezioneAttesa() { InizioAttesa(); }
  ~SezioneAttesa() { FineAttesa(); }
  // Copying is deleted so that no copy can call FineAttesa a second time for a single
  // InizioAttesa.
  SezioneAttesa(const SezioneAttesa &) = delete;
  SezioneAttesa &operator=(const SezioneAttesa &) = delete;
};

// Lets the front end repaint (the window; nothing without an application).
void ProcessaMessaggi() {
  if (QCoreApplication::instance())
    QCoreApplication::processEvents();
}

// Short date and long time; the time is left out at exactly midnight.
QString DataOraTesto(const QDateTime &x) {
  if (x.time() == QTime(0, 0))
    return QLocale().toString(x.date(), Piattaforma::FormatoDataBreve());
  return QLocale().toString(x, Piattaforma::FormatoDataBreve() + QLatin1Char(' ') +
                                   Piattaforma::FormatoOraLungo());
}

// The value of `nome` in name=value lines: name without regard to case, the
// first line counts, the value is everything after the first "=".
QString Valore(const QStringList &righe, const QString &nome) {
  for (const QString &riga : righe) {
    // Lines without "=" are skipped, so blank lines and the companion header never match; a name
    // that is absent gives an empty string, the same as an empty value.
    const qsizetype uguale = riga.indexOf(QLatin1Char('='));
    if (uguale < 0)
      continue;
    if (riga.left(uguale).compare(nome, Qt::CaseInsensitive) == 0)
      return riga.mid(uguale + 1);
  }
  return QString();
}

// Splits on CRLF, CR or LF, so a text with Windows, old Mac or Unix line ends gives the same
// lines; a trailing line end leaves a final empty element, which Valore skips.
QStringList Righe(const QString &testo) {
  static const QRegularExpression fine(QStringLiteral("\r\n|\r|\n"));
  return testo.split(fine);
}

// Only the first character counts, without regard to case: "Yes", "Si", "True" and "1" give
// passive mode, while empty, "No", "0" or "False" give active mode.
bool PassivoDaTesto(const QString &testo) {
  if (testo.isEmpty())
    return false;
  const QChar c = testo.at(0).toUpper();
  return c == QLatin1Char('1') || c == QLatin1Char('S') || c == QLatin1Char('T') || c == QLatin1Char('Y');
}

// A companion timestamp in local time; false with the reason when it is not one.
bool LeggiDataOra(const QString &testo, QDateTime &risultato, QString &errore) {
  // DataOraDaXml may fail without giving a reason; a generic one quoting the text is built then,
  // so callers always have something to trace.
  risultato = DataOraDaXml(testo, &errore);
  if (risultato.isValid())
    return true;
  if (errore.isEmpty())
    errore = QStringLiteral("\"%1\" is not a valid date and time").arg(testo);
  return false;
}

// Why a size or date query gave no answer: the engine's message, when it has one.
QString MotivoQuery(const TGestioneFTP &motore, const QString &query, const QString &nome) {
  // The engine's message is used only when its error flag is set and the message is non-empty;
  // otherwise the text reads, for example, "GetFTPFileSize(a.txt): no answer from the server".
  if (motore.Errore() && !motore.ErroreMsg().isEmpty())
    return motore.ErroreMsg();
  return QStringLiteral("%1(%2): no answer from the server").arg(query, nome);
}

} // namespace

// Column order shown by the view: 0 name, 1 date, 2 size, 3 origin, 4 load date, 5 MD5, 6 load
// duration; any other index gives an empty string.
QString TRigaElenco::Colonna(int indice) const {
  switch (indice) {
  case 0:
    return Nome;
  case 1:
    return Data;
  case 2:
    return Dimensione;
  case 3:
    return Origine;
  case 4:
    return Caricato;
  case 5:
    return MD5;
  case 6:
    return Durata;
  default:
    return QString();
  }
}

// Above 5,242,880 bytes the size shows in Mb with one decimal, above 5120 in Kb, otherwise in
// bytes: 6,000,000 gives "5.7 Mb", 6000 gives "5.9 Kb", 5000 gives "5,000 b" in an English locale;
// zero shows the translated word.
QString FormattaDimensione(qint64 n) {
  const QLocale locale;
  if (n == 0)
    return Traduci(QStringLiteral("zero"));
  if (n > 5242880)
    return locale.toString(static_cast<double>(n) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" Mb");
  if (n > 5120)
    return locale.toString(static_cast<double>(n) / 1024.0, 'f', 1) + QStringLiteral(" Kb");
  return locale.toString(n) + QStringLiteral(" b");
}

// Converted to local time before formatting, so server times and companion dates both show in the
// user's zone.
QString FormattaDataOraElenco(const QDateTime &dataOra) {
  return QLocale().toString(dataOra.toLocalTime(), Piattaforma::FormatoDataBreve() + QLatin1Char(' ') +
                                                       Piattaforma::FormatoOraLungo());
}

// Rejects an empty name, any slash or backslash, "." and ".."; every caller checks it before
// joining a remote name to a local folder.
bool NomeRemotoSicuro(const QString &nome) {
  return !nome.isEmpty() && !nome.contains(QLatin1Char('/')) && !nome.contains(QLatin1Char('\\')) &&
         nome != QLatin1String(".") && nome != QLatin1String("..");
}

// Each line is trimmed and loses one pair of surrounding quotes. file: URLs count only when they
// are local, with an empty host or "localhost"; other lines count only as absolute paths without
// "://". Anything else is dropped without a message. Plain paths are cleaned, so "C:/a/../b.txt"
// becomes "C:\b.txt" on Windows.
QStringList PercorsiLocaliDaTesto(const QString &testo) {
  QStringList percorsi;
  for (QString riga : Righe(testo)) {
    riga = riga.trimmed();
    if (riga.size() >= 2 && riga.startsWith(QLatin1Char('"')) && riga.endsWith(QLatin1Char('"')))
      riga = riga.mid(1, riga.size() - 2).trimmed();
    if (riga.isEmpty())
      continue;
    if (riga.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
      const QUrl indirizzo(riga);
      const bool suQuestaMacchina =
          indirizzo.host().isEmpty() ||
          indirizzo.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
      if (indirizzo.isValid() && indirizzo.isLocalFile() && suQuestaMacchina &&
          !indirizzo.toLocalFile().isEmpty())
        percorsi << QDir::toNativeSeparators(indirizzo.toLocalFile());
    } else if (QDir::isAbsolutePath(riga) && !riga.contains(QLatin1String("://"))) {
      percorsi << QDir::toNativeSeparators(QDir::cleanPath(riga));
    }
  }
  return percorsi;
}

// The one temp folder shared by the profile copy, the companion work file and the companion copies
// read by the list.
QString CartellaTemporaneaFilovane() { return EspandiMacro(QStringLiteral("%TEMP%\\Quorvela\\Filovane")); }

// Line order: header, then File, Size, Date, Origin, LoadDate, MD5 and LoadDuration. Readers look
// values up by name, so the order matters only for the header. Both dates are written in ISO form
// so that LeggiDataOra can read them back.
QStringList RigheCompanion(const TDatiCompanion &d) {
  return {kPrefissoCompanion + d.Programma + QLatin1Char(' ') + DataOraTesto(d.Adesso),
          QStringLiteral("File=") + d.File,
          QStringLiteral("Size=") + QString::number(d.Dimensione),
          QStringLiteral("Date=") + DataOraISO(true, true, d.DataFile),
          QStringLiteral("Origin=") + d.Origine.trimmed(),
          QStringLiteral("LoadDate=") + DataOraISO(true, true, d.Adesso),
          QStringLiteral("MD5=") + d.MD5,
          QStringLiteral("LoadDuration=") + d.Durata};
}

// Reads in 64 KiB blocks, so a large file is never held whole in memory. Any failure to open, read
// or digest returns an empty string, which callers report as "cannot read the file for the MD5".
// The result is upper-case hex, the form written to companions and compared as is in
// ControllaScaricato.
QString MD5File(const QString &percorso) {
  QFile f(percorso);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  EvpMdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
    return QString();
  QByteArray blocco(1 << 16, Qt::Uninitialized);
  for (;;) {
    const qint64 letti = f.read(blocco.data(), blocco.size());
    if (letti < 0)
      return QString();
    if (letti == 0)
      break;
    if (EVP_DigestUpdate(ctx.get(), blocco.constData(), static_cast<size_t>(letti)) != 1)
      return QString();
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int lunghezza = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &lunghezza) != 1)
    return QString();
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(lunghezza))
          .toHex()
          .toUpper());
}

TScambio::TScambio(TGestioneFTP &motore, TVistaScambio &vista, quint64 identificativo)
    : fMotore(motore), fVista(vista), fIdentificativo(identificativo) {
  // Files and companions travel byte for byte: an ASCII transfer lets the
  // server rewrite line ends, and the MD5 check would then refuse the file.
  fMotore.SetMode(TipoTrasferimentoFTP::Binario);
}

void TScambio::Log(const QString &testo, TTipoRigaLog tipo) { fVista.RigaLog(testo, tipo); }

// The work file is named by the session identifier, so identifier 7 gives "7.fileinfo" in the
// shared temp folder; it also matches the "*.fileinfo" pattern passed to EliminaFileVecchi.
QString TScambio::FileLavoroCompanion() const {
  return EspandiMacro(QStringLiteral("%TEMP%\\Quorvela\\Filovane\\") + QString::number(fIdentificativo) +
                      kEstensioneCompanion);
}

// ---- Connect

QString TScambio::ApplicaProfilo(TGestioneFTP &motore, const QStringList &righe) {
  // Reads TipoProtocollo, Server, User, Password, Passive, Timeout and ConnectTimeout into the
  // engine. A time-out that converts to 0 leaves the engine's setting as it is. Dir is returned
  // rather than applied, because it can only be entered after the connection is made.
  motore.SetTipoProtocollo(Valore(righe, QStringLiteral("TipoProtocollo")));
  motore.SetupConnessione(Valore(righe, QStringLiteral("Server")), Valore(righe, QStringLiteral("User")),
                          Valore(righe, QStringLiteral("Password")));
  motore.SetPassive(PassivoDaTesto(Valore(righe, QStringLiteral("Passive"))));
  if (const int t = ConvertiIntero(Valore(righe, QStringLiteral("Timeout"))); t != 0)
    motore.SetTimeout(t);
  if (const int t = ConvertiIntero(Valore(righe, QStringLiteral("ConnectTimeout"))); t != 0)
    motore.SetConnectTimeout(t);
  return Valore(righe, QStringLiteral("Dir"));
}

QString IndirizzoProfilo() {
  // Plain HTTP on the maker's web server unless the deployment names another address.
  const QString host = Impostazione(QStringLiteral("PROFILE_HOST"), QStringLiteral("localhost"));
  // PROFILE_URL, when set, replaces the whole address; otherwise the path is fixed and only the
  // host comes from PROFILE_HOST.
  return Impostazione(QStringLiteral("PROFILE_URL"),
                      QStringLiteral("http://%1/clienti/filovane.txt").arg(host));
}

// Steps run in order: refuse while an upload run is active, drop any old connection, download the
// profile, read it and delete the copy, decode and apply it, connect, enter Dir, then list. Any
// failure is logged and returns false.
bool TScambio::ActConnettiExecute() {
  SezioneAttesa attesa;
  if (fEsecuzioneInCorso)
    return false;
  if (fMotore.Connected())
    fMotore.Disconnect();

  // The temp folder must exist before ScaricaURL writes the profile copy into it.
  QDir().mkpath(CartellaTemporaneaFilovane());
  const QString copia = EspandiMacro(QStringLiteral("%temp%\\Quorvela\\Filovane\\parametri.txt"));
  QString messaggio;
  qint32 codice = 0;
  const QString indirizzo = IndirizzoProfilo();
  ScaricaURL(indirizzo, copia, codice, false, messaggio);
  TracciaDebug(QStringLiteral("> ") + messaggio);
  // A non-zero code means the download failed; the copy is removed in case a partial file was left
  // behind.
  if (codice != 0) {
    // Say what failed in the user's words; the library's reason follows as it is.
    QFile::remove(copia);
    Log(Traduci(QStringLiteral("Impossibile scaricare il profilo da %1: %2")).arg(indirizzo, messaggio),
        TTipoRigaLog::Errore);
    return false;
  }

  QString testo, errore;
  const bool letto = LeggiFileTesto(copia, testo, &errore);
  // The profile carries the password: its copy never outlives the read.
  QFile::remove(copia);
  if (!letto) {
    Log(Traduci(QStringLiteral("Errore ")) + errore, TTipoRigaLog::Errore);
    return false;
  }
  QString dir;
  try {
    // The downloaded text is decoded before its lines are parsed; exceptions from decoding or from
    // applying the values are caught below.
    dir = ApplicaProfilo(fMotore, Righe(DecodificaProfilo(testo)));
  } catch (const std::exception &e) {
    // A malformed profile, or a time-out the engine cannot hold.
    Log(Traduci(QStringLiteral("Errore ")) + QString::fromStdString(e.what()), TTipoRigaLog::Errore);
    return false;
  }

  Log(Traduci(QStringLiteral("Connessione a \"%1\" ...")).arg(fMotore.Host()));
  ProcessaMessaggi();
  // The callbacks capture this, so the engine must not call them after this object is gone; they
  // are installed again on each connect.
  fMotore.SetFTPProgressEvent(
      [this](const void *, quint32 posizione, quint32 totale) { fVista.Progresso(posizione, totale); });
  fMotore.SetFTPProgressEnd([this](const void *) { fVista.FineProgresso(); });
  fMotore.Connect();
  if (!fMotore.Connected()) {
    Log(Traduci(QStringLiteral("Connessione NON eseguita. ")) + fMotore.ErroreMsg(), TTipoRigaLog::Errore);
    return false;
  }
  Log(Traduci(QStringLiteral("Connessione eseguita.")));
  ProcessaMessaggi();
  // Saved only after a successful connect, so Riconnetti returns to the folder of the session that
  // actually worked.
  fCartellaRemota = dir;
  fSessionePersa = false;
  if (!dir.isEmpty()) {
    fMotore.ChangeDir(dir);
    if (fMotore.Errore()) {
      Log(Traduci(QStringLiteral("Errore durante ChangeDir: ")) + fMotore.ErroreMsg(), TTipoRigaLog::Errore);
      return false;
    }
  }
  fVista.StatoConnesso();
  AggiornaElencoFile();
  return true;
}

// Ignored during an upload run. fElencoAggiornato is set to true with an empty list so that the
// view is not told a stale list remains.
void TScambio::actDisconnettiExecute() {
  if (fEsecuzioneInCorso)
    return;
  if (fMotore.Connected()) {
    fMotore.Disconnect();
    if (fMotore.Errore())
      Log(fMotore.ErroreMsg(), TTipoRigaLog::Errore);
  }
  fSessionePersa = false;
  fElencoAggiornato = true;
  fElenco.clear();
  fVista.ElencoFile(fElenco);
  Log(Traduci(QStringLiteral("Disconnessione eseguita.")));
  fVista.StatoDisconnesso();
}

// ---- List

void TScambio::ElencoFallito(const QString &motivo) {
  // The session counts as lost only when the engine is no longer connected, so a listing that
  // failed on a live connection does not force a reconnect next time.
  fElencoAggiornato = false;
  if (!fMotore.Connected())
    fSessionePersa = true;
  fVista.ElencoNonAggiornato(motivo, fMotore.Connected());
}

// Reconnects with the settings the engine kept from the last profile, without downloading the
// profile again. An error from ChangeDir also counts as failure and marks the list as not updated.
bool TScambio::Riconnetti() {
  Log(Traduci(QStringLiteral("Connessione a \"%1\" ...")).arg(fMotore.Host()));
  ProcessaMessaggi();
  fMotore.Connect();
  if (fMotore.Connected() && !fCartellaRemota.isEmpty())
    fMotore.ChangeDir(fCartellaRemota);
  if (!fMotore.Connected() || fMotore.Errore()) {
    const QString motivo = fMotore.ErroreMsg();
    Log(Traduci(QStringLiteral("Connessione NON eseguita. ")) + motivo, TTipoRigaLog::Errore);
    ElencoFallito(motivo);
    return false;
  }
  fSessionePersa = false;
  Log(Traduci(QStringLiteral("Connessione eseguita.")));
  return true;
}

// Three paths: reconnect first when an earlier refresh lost the session, show an empty list when
// simply disconnected, otherwise list. Names reach the view first; the slower per-row queries fill
// the rows afterward.
bool TScambio::AggiornaElencoFile() {
  if (!fMotore.Connected() && fSessionePersa) {
    // The session went away under an earlier refresh: "Aggiorna" tries again.
    SezioneAttesa attesa;
    if (!Riconnetti())
      return false;
  }
  if (!fMotore.Connected()) {
    fElenco.clear();
    fVista.ElencoFile(fElenco);
    return false;
  }
  SezioneAttesa attesa;
  ElaboraMessaggi(UnSecondoInGiorni);

  fMotore.GetFileList(QString(), 0, nullptr);
  if (fMotore.Errore()) {
    // The rows on show stay: an empty list would read as a folder emptied.
    const QString motivo = fMotore.ErroreMsg();
    Log(Traduci(QStringLiteral("Errore in elenco dei file. ")) + motivo, TTipoRigaLog::Errore);
    ElencoFallito(motivo);
    return false;
  }
  fElencoAggiornato = true;
  fElenco.clear();
  const QStringList nomi = fMotore.FileList();
  // The files that have a companion, by lower-case name.
  QSet<QString> companion;
  QStringList nomiCompanion;
  // Companions go into the set by base name in lower case, so "Report.PDF.fileinfo" gives
  // "report.pdf"; every other name becomes a row.
  for (int i = 0; i < nomi.size(); ++i) {
    TracciaDebug(QStringLiteral("%1) %2").arg(i).arg(nomi.at(i)));
    if (FinisceCon(nomi.at(i), kEstensioneCompanion)) {
      companion.insert(nomi.at(i).chopped(kEstensioneCompanion.size()).toLower());
      nomiCompanion << nomi.at(i);
    } else {
      TRigaElenco riga;
      riga.Nome = nomi.at(i);
      fElenco << riga;
    }
  }
  // The list keeps its items sorted by name.
  std::stable_sort(fElenco.begin(), fElenco.end(), [](const TRigaElenco &x, const TRigaElenco &y) {
    return x.Nome.compare(y.Nome, Qt::CaseInsensitive) < 0;
  });
  fVista.ElencoFile(fElenco);

  const QString cartella = CartellaTemporaneaFilovane();
  // Old companion copies are pruned before the new ones are fetched.
  EliminaFileVecchi(cartella, QStringLiteral("*.fileinfo"), false, 5);
  AggiornaCompanion(nomiCompanion, cartella);

  for (int i = 0; i < fElenco.size(); ++i) {
    // The lookup uses lower case, so a companion whose name differs from its file only in case
    // still matches.
    CompilaRiga(fElenco[i], cartella, companion.contains(fElenco.at(i).Nome.toLower()));
    fVista.RigaAggiornata(i, fElenco.at(i));
    ElaboraMessaggi(UnSecondoInGiorni);
  }
  Log(Traduci(QStringLiteral("Elenco dei file eseguito.  ")) + QString::number(fElenco.size()) +
      Traduci(QStringLiteral(" files.")));
  return true;
}

void TScambio::AggiornaCompanion(const QStringList &nomi, const QString &cartella) {
  QDir().mkpath(cartella);
  // Size and time of each companion, from one detailed listing: a copy already
  // here is fetched again only when they changed. Without that listing every
  // companion is fetched.
  QHash<QString, TVoceElencoRemoto> dettagli;
  if (!nomi.isEmpty()) {
    // The detailed listing is requested only when at least one companion is listed.
    const QList<TVoceElencoRemoto> voci = fMotore.GetFileListDettagli();
    if (fMotore.Errore())
      TracciaDebug(QStringLiteral("*** ") + fMotore.ErroreMsg());
    for (const TVoceElencoRemoto &v : voci)
      if (!v.Cartella)
        dettagli.insert(v.Nome, v);
  }
  // Listing times are in the server's own zone, and may be as coarse as the
  // minute. The exact time of the newest companion tells that zone apart;
  // a copy is trusted to stay current only when it was fetched well after
  // its listed time, so that no later change of that same minute can hide.
  const QDateTime adesso = QDateTime::currentDateTime();
  std::optional<qint64> scarto;
  {
    const TVoceElencoRemoto *ultimo = nullptr;
    for (const QString &nome : nomi) {
      const auto v = dettagli.constFind(nome);
      if (v != dettagli.constEnd() && v->Data.isValid() && (!ultimo || v->Data > ultimo->Data))
        ultimo = &*v;
    }
    if (ultimo) {
      fMotore.SvuotaImpostazioniErrore();
      const QDateTime esatta = fMotore.GetFTPFileDateTime(ultimo->Nome);
      if (esatta.isValid() && !fMotore.Errore()) {
        // The server's offset is rounded to whole quarter hours so that a listing coarse to the
        // minute still gives it. For example, a listing at 14:03 against an exact time of 12:03:41
        // is 7159 s, about 7.95 quarters, which rounds to 8 quarters, or 7200 s.
        const qint64 quarti = std::llround(static_cast<double>(esatta.secsTo(ultimo->Data)) / 900.0);
        scarto = quarti * 900;
      }
    }
  }
  // A copy is trusted when its listed time, moved back by the offset, lies more than 300 s before
  // now. With an offset of 7200, a listing at 14:00 means 12:00; at 12:04 it is not trusted yet
  // and is fetched again on the next refresh.
  const auto fidata = [&](const QDateTime &elencata) {
    return scarto && elencata.addSecs(-*scarto).secsTo(adesso) > 300;
  };
  QHash<QString, NotaCompanion> note;
  for (const QString &nome : nomi) {
    const QString copia = cartella + QDir::separator() + NomeDaPercorso(nome);
    const auto voce = dettagli.constFind(nome);
    // Details count only with a non-negative size and a valid time; without them the copy is
    // always fetched again.
    const bool conDettagli = voce != dettagli.constEnd() && voce->Dimensione >= 0 && voce->Data.isValid();
    const auto nota = fCompanion.constFind(nome);
    // A copy is kept only when it exists and its noted size equals the listed size, and either it
    // was written by this program and never listed, or it is trusted and its listed time has not
    // changed.
    if (conDettagli && nota != fCompanion.constEnd() && QFileInfo::exists(copia) &&
        nota->Dimensione == voce->Dimensione) {
      // One of ours, written by this program: its first listing fixes its time.
      if (nota->Propria && !nota->Data.isValid()) {
        // The note now holds the listed size and time, so later refreshes compare against the
        // server's own values.
        note.insert(nome, NotaCompanion{voce->Dimensione, voce->Data, true, false});
        continue;
      }
      if (nota->Fidata && nota->Data == voce->Data) {
        note.insert(nome, *nota);
        continue;
      }
    }
    // The old copy is removed before fetching, so a failed download leaves no stale copy for
    // CompilaRiga to read.
    QFile::remove(copia);
    fVista.FileInTrasferimento(nome);
    fMotore.Download(nome, copia);
    TracciaDebug(copia + QLatin1Char(' ') + fMotore.ErroreMsg());
    // Only a successful download with details gets a note; any other copy has no note and is
    // fetched again on the next refresh.
    if (!fMotore.Errore() && conDettagli)
      note.insert(nome, NotaCompanion{voce->Dimensione, voce->Data, fidata(voce->Data), false});
    ElaboraMessaggi(UnSecondoInGiorni);
  }
  // Copies of companions no longer on the server are never read again.
  const QSet<QString> elencati(nomi.cbegin(), nomi.cend());
  // Only copies named in the old notes are removed here; the notes are then replaced as a whole,
  // so entries for vanished companions disappear.
  for (auto i = fCompanion.constBegin(); i != fCompanion.constEnd(); ++i)
    if (!elencati.contains(i.key()))
      QFile::remove(cartella + QDir::separator() + NomeDaPercorso(i.key()));
  fCompanion = note;
}

// Returns false for text that is not a companion and leaves the row untouched. Size and Origin are
// filled first. A bad Date leaves Data, Caricato, MD5 and Durata empty; a bad LoadDate leaves
// Caricato, MD5 and Durata empty.
bool LeggiCompanion(const QString &testo, TRigaElenco &riga) {
  if (!IniziaCon(testo, kPrefissoCompanion))
    return false;
  TracciaDebug(QStringLiteral("-"));
  const QStringList righe = Righe(testo);
  riga.Dimensione = FormattaDimensione(ConvertiIntero64(Valore(righe, QStringLiteral("Size"))));
  riga.Origine = Valore(righe, QStringLiteral("Origin"));
  // A value that is not a timestamp stops the companion's columns there.
  [&] {
    QDateTime d;
    QString errore;
    for (auto [chiave, colonna] : {std::pair{QStringLiteral("Date"), &riga.Data},
                                   std::pair{QStringLiteral("LoadDate"), &riga.Caricato}}) {
      const QString valore = Valore(righe, chiave);
      if (valore.isEmpty())
        continue;
      if (!LeggiDataOra(valore, d, errore)) {
        TracciaDebug(QStringLiteral("*** ") + errore);
        return;
      }
      *colonna = FormattaDataOraElenco(d);
    }
    riga.MD5 = Valore(righe, QStringLiteral("MD5"));
    riga.Durata = Valore(righe, QStringLiteral("LoadDuration"));
  }();
  return true;
}

void TScambio::CompilaRiga(TRigaElenco &riga, const QString &cartella, bool conCompanion) {
  // The copy path is built from the row name, and NomeRemotoSicuro is checked before that copy is
  // read.
  const QString copia = cartella + QDir::separator() + riga.Nome + kEstensioneCompanion;
  QString testo;
  if (conCompanion && NomeRemotoSicuro(riga.Nome) && TZebFile::IsReadable(copia) &&
      LeggiFileTesto(copia, testo))
    LeggiCompanion(testo, riga);
  // The two queries do not clear the engine's error state and answer a failure
  // with -1 or the zero date: an error left by an earlier companion download
  // must not count as theirs.
  if (riga.Dimensione.isEmpty()) {
    fMotore.SvuotaImpostazioniErrore();
    const qint64 dimensione = fMotore.GetFTPFileSize(riga.Nome);
    if (dimensione < 0 || fMotore.Errore())
      TracciaDebug(QStringLiteral("*** ") +
                   MotivoQuery(fMotore, QStringLiteral("GetFTPFileSize"), riga.Nome));
    else
      riga.Dimensione = FormattaDimensione(dimensione);
    ElaboraMessaggi(UnSecondoInGiorni);
  }
  // Like the size, the date is asked of the server only when the companion gave none, whether it
  // was absent or unreadable.
  if (riga.Data.isEmpty()) {
    fMotore.SvuotaImpostazioniErrore();
    const QDateTime data = fMotore.GetFTPFileDateTime(riga.Nome);
    if (!data.isValid() || fMotore.Errore())
      TracciaDebug(QStringLiteral("*** ") +
                   MotivoQuery(fMotore, QStringLiteral("GetFTPFileDateTime"), riga.Nome));
    else
      riga.Data = FormattaDataOraElenco(data);
    ElaboraMessaggi(UnSecondoInGiorni);
  }
}

// Builds a fresh row for a file just uploaded and finds its place by binary search in the
// case-insensitive order. An exact, case-sensitive name match replaces that row; a name that
// differs only in case is inserted next to it as a new row.
void TScambio::MostraRigaCaricata(const QString &nome, bool conCompanion) {
  TRigaElenco riga;
  riga.Nome = nome;
  CompilaRiga(riga, CartellaTemporaneaFilovane(), conCompanion);
  const auto prima = [](const TRigaElenco &x, const QString &n) {
    return x.Nome.compare(n, Qt::CaseInsensitive) < 0;
  };
  const auto posto = std::lower_bound(fElenco.begin(), fElenco.end(), nome, prima);
  const int indice = static_cast<int>(posto - fElenco.begin());
  if (posto != fElenco.end() && posto->Nome == nome) {
    *posto = riga;
    fVista.RigaAggiornata(indice, riga);
  } else {
    fElenco.insert(indice, riga);
    fVista.RigaInserita(indice, riga);
  }
}

// ---- Drop upload

bool TScambio::CaricaFileTrascinati(const QStringList &percorsi) {
  // The running loop below takes the queued drop; true is returned before its files are even
  // tried.
  if (fEsecuzioneInCorso) {
    // The window pumps messages during uploads: a drop arriving now waits.
    fDropInAttesa.push_back(percorsi);
    return true;
  }
  fEsecuzioneInCorso = true;
  // After a lost session a drop connects again first: skipping its files in
  // silence would look like uploads that worked.
  if (!fMotore.Connected() && fSessionePersa) {
    SezioneAttesa attesa;
    // The result is not checked: if reconnecting fails, CaricaUnFile returns false for each file,
    // so the drop reports failure.
    Riconnetti();
  }
  // The machine's name and domain (a name lookup) once per drop, not per file.
  fOrigine = DominioDNS() + QLatin1Char(' ') + NomeComputer();
  bool tuttiCaricati = true;
  // The current drop joins the same queue, so it and any drop that arrives during the loop are
  // handled in arrival order.
  fDropInAttesa.push_back(percorsi);
  bool tentati = false;
  while (!fDropInAttesa.empty()) {
    const QStringList drop = fDropInAttesa.front();
    fDropInAttesa.pop_front();
    for (const QString &p : drop) {
      // Records whether any file was tried while connected; with none, the final refresh is
      // skipped.
      tentati = tentati || fMotore.Connected();
      tuttiCaricati = CaricaUnFile(p) && tuttiCaricati;
    }
    EliminaFileVecchi(CartellaTemporaneaFilovane(), QStringLiteral("*.fileinfo"), false, 5);
  }
  // Each file showed up in the list as soon as it was on the server; one
  // listing at the end shows exactly what the server holds.
  if (tentati)
    AggiornaElencoFile();
  // Cleared only after the final refresh, so no drop or other action slips in while it runs.
  fEsecuzioneInCorso = false;
  return tuttiCaricati;
}

bool TScambio::CaricaFileIncollati(const QString &testo) {
  // Nothing usable in the pasted text means a logged error and no upload run at all.
  const QStringList percorsi = PercorsiLocaliDaTesto(testo);
  if (percorsi.isEmpty()) {
    Log(Traduci(QStringLiteral("Nessun file da caricare negli appunti.")), TTipoRigaLog::Errore);
    return false;
  }
  return CaricaFileTrascinati(percorsi);
}

// A file counts as loaded only when both the file and its companion reached the server. s is
// passed to the companion, so LoadDuration covers the upload and the MD5 hashing.
bool TScambio::CaricaUnFile(const QString &p) {
  if (!fMotore.Connected())
    return false;
  SezioneAttesa attesa;
  const QDateTime s = QDateTime::currentDateTime();
  Log(Traduci(QStringLiteral("Inizio upload \"%1\"...")).arg(p));
  const QDateTime tStart = QDateTime::currentDateTime();
  ProcessaMessaggi();

  const QString nome = NomeDaPercorso(p);
  bool caricato = false;
  fVista.FileInTrasferimento(nome);
  // The remote name is the file name alone, placed in the current remote folder; a file with the
  // same name there is replaced.
  fMotore.Upload(p, nome);
  if (fMotore.Errore()) {
    Log(Traduci(QStringLiteral("Errore durante l'Upload del file \"%1\". ")).arg(p) + fMotore.ErroreMsg(),
        TTipoRigaLog::Errore);
  } else {
    Log(Traduci(QStringLiteral("Upload completato. \"%1\" ")).arg(p) +
        TempoImpiegato(Traduci(QStringLiteral("Tempo impiegato: ")), tStart));
    // When the companion fails, the file stays on the server and its row is shown without
    // companion columns.
    caricato = InviaCompanion(p, nome, s);
    MostraRigaCaricata(nome, caricato);
  }
  return caricato;
}

bool TScambio::InviaCompanion(const QString &p, const QString &nome, const QDateTime &inizio) {
  TDatiCompanion d;
  d.Programma = NomeEseguibile(true);
  d.Adesso = QDateTime::currentDateTime();
  d.File = p;
  const QFileInfo info(p);
  d.Dimensione = info.size();
  d.DataFile = info.lastModified();
  d.Origine = fOrigine;
  d.MD5 = MD5File(p);
  d.Durata = TempoImpiegato(QString(), inizio);
  const QString lavoro = FileLavoroCompanion();
  QString errore;
  // An empty MD5 means the file could not be read, so no companion is written.
  if (d.MD5.isEmpty()) {
    errore = Traduci(QStringLiteral("impossibile leggere il file per l'MD5"));
  } else {
    QDir().mkpath(QFileInfo(lavoro).path());
    if (ScriviFileTestoAnsi(lavoro, RigheCompanion(d), &errore)) {
      fVista.FileInTrasferimento(nome + kEstensioneCompanion);
      const QString remoto = nome + kEstensioneCompanion;
      fMotore.Upload(lavoro, remoto);
      if (!fMotore.Errore()) {
        // The companion just written is the copy the list reads: no need to
        // fetch it back while the server keeps it unchanged.
        const QString copia = CartellaTemporaneaFilovane() + QDir::separator() + remoto;
        // The uploaded work file becomes the list's copy, noted with its size and no listed time,
        // so the next AggiornaCompanion keeps it when the listed size matches.
        QFile::remove(copia);
        if (QFile::copy(lavoro, copia))
          fCompanion.insert(remoto, NotaCompanion{QFileInfo(copia).size(), QDateTime(), false, true});
        else
          fCompanion.remove(remoto);
        return true;
      }
      errore = fMotore.ErroreMsg();
    }
  }
  // Without its companion the file cannot pass a checked download: say so.
  Log(Traduci(QStringLiteral("Errore durante l'Upload del file \"%1\". ")).arg(nome + kEstensioneCompanion) +
          errore,
      TTipoRigaLog::Errore);
  return false;
}

// ---- Checked download

TEsitoDownload TScambio::actDownLoadExecute(const QString &nome, int numeroElementi,
                                            const QString &cartella) {
  // Annullato during an upload run, unlike the NonEseguito answers below, which log their reason.
  if (fEsecuzioneInCorso)
    return TEsitoDownload::Annullato;
  if (!fMotore.Connected()) {
    Log(Traduci(QStringLiteral("Non connesso.")), TTipoRigaLog::Errore);
    return TEsitoDownload::NonEseguito;
  }
  if (numeroElementi <= 0) {
    Log(Traduci(QStringLiteral("Nessun file da scaricare.")), TTipoRigaLog::Errore);
    return TEsitoDownload::NonEseguito;
  }
  if (nome.isEmpty()) {
    Log(Traduci(QStringLiteral("Non è indicato quale file scaricare.")), TTipoRigaLog::Errore);
    return TEsitoDownload::NonEseguito;
  }
  if (!NomeRemotoSicuro(nome)) {
    Log(Traduci(QStringLiteral("Nome di file non utilizzabile in locale: \"%1\". Download rifiutato."))
            .arg(nome),
        TTipoRigaLog::Errore);
    return TEsitoDownload::NonEseguito;
  }
  // A missing download folder (the default one never made, a chosen one
  // removed since) is made now; one that cannot be is reported as such, not
  // as a failed download of the file.
  if (!QFileInfo(cartella).isDir()) {
    if (QFileInfo::exists(cartella) || !QDir().mkpath(cartella)) {
      Log(Traduci(QStringLiteral("Impossibile creare la cartella di download \"%1\". Download non eseguito."))
              .arg(cartella),
          TTipoRigaLog::Errore);
      return TEsitoDownload::NonEseguito;
    }
    Log(Traduci(QStringLiteral("Creata la cartella di download \"%1\".")).arg(cartella));
  }
  // For example, "D:\Down" and "a.txt" give "D:\Down\a.txt"; a folder that already ends in a
  // separator does not get a second one.
  QString t = cartella;
  if (!t.endsWith(QDir::separator()) && !t.endsWith(QLatin1Char('/')))
    t += QDir::separator();
  t += nome;
  // An existing local file is replaced only after confirmation; a refusal is Annullato.
  if (QFileInfo::exists(t) &&
      !fVista.Conferma(TTipoDomanda::Sovrascrivi,
                       Traduci(QStringLiteral("Il file \"%1\"")).arg(t) + QStringLiteral("\r\n") +
                           Traduci(QStringLiteral("esiste già, vuoi sovrascriverlo ?"))))
    return TEsitoDownload::Annullato;

  SezioneAttesa attesa;
  ProcessaMessaggi();
  QString m;
  const QDateTime inizio = QDateTime::currentDateTime();
  fVista.FileInTrasferimento(nome);
  fMotore.Download(nome, t);
  if (fMotore.Errore()) {
    m = Traduci(QStringLiteral("Errore durante il download di \"%1\". ")).arg(t) + fMotore.ErroreMsg();
  } else {
    const QString cartellaCopia = CartellaTemporaneaFilovane();
    const QString c = cartellaCopia + QDir::separator() + nome + kEstensioneCompanion;
    QDir().mkpath(cartellaCopia);
    // A stale copy is removed so that a failed fetch cannot be checked against an older companion.
    QFile::remove(c);
    TracciaDebug(QStringLiteral("prima idFtp.Get() di fileinfo"));
    fVista.FileInTrasferimento(nome + kEstensioneCompanion);
    fMotore.Download(nome + kEstensioneCompanion, c);
    TracciaDebug(QStringLiteral("dopo idFtp.Get() di fileinfo"));
    // A file whose companion cannot be fetched is deleted, so no unchecked file stays in the
    // download folder.
    if (fMotore.Errore()) {
      QFile::remove(t);
      m = Traduci(QStringLiteral("File scaricato privo di fileinfo \"%1\". Eliminato.")).arg(t);
    } else {
      m = ControllaScaricato(t, c);
    }
  }
  if (!m.isEmpty())
    Log(m, TTipoRigaLog::Errore);
  else
    // A download that worked says so too, and where the file went.
    Log(Traduci(QStringLiteral("Download completato. \"%1\" ")).arg(t) +
        TempoImpiegato(Traduci(QStringLiteral("Tempo impiegato: ")), inizio));
  fVista.FineProgresso();
  return m.isEmpty() ? TEsitoDownload::Eseguito : TEsitoDownload::NonEseguito;
}

// Returns an empty string on success; otherwise it deletes t and returns the message. A companion
// without MD5 skips the hash check; its Date, when present, becomes the file's time, and an
// unreadable Date also deletes the file.
QString TScambio::ControllaScaricato(const QString &t, const QString &c) {
  QString errore;
  QString testo;
  if (!TZebFile::IsReadable(c) || !LeggiFileTesto(c, testo, &errore)) {
    if (errore.isEmpty())
      errore = Traduci(QStringLiteral("fileinfo non leggibile"));
  } else {
    const QStringList righe = Righe(testo);
    const QString md5 = Valore(righe, QStringLiteral("MD5"));
    if (!md5.isEmpty()) {
      TracciaDebug(QStringLiteral("controllo MD5:%1  per \"%2\"").arg(md5, t));
      const QString calcolato = MD5File(t);
      if (calcolato.isEmpty()) {
        errore = Traduci(QStringLiteral("impossibile leggere il file per l'MD5"));
      } else if (md5 != calcolato) {
        TracciaDebug(QStringLiteral("MD5 diverso. file scartato."));
        QFile::remove(t);
        return Traduci(QStringLiteral("File scaricato difettoso  \"%1\". Eliminato.")).arg(t);
      }
    }
    const QString data = Valore(righe, QStringLiteral("Date"));
    if (errore.isEmpty() && !data.isEmpty()) {
      QDateTime d;
      if (LeggiDataOra(data, d, errore)) {
        SetFileDateTime(t, d);
        TracciaDebug(QStringLiteral("corretto data del file \"%1\" %2").arg(t, data));
      }
    }
  }
  if (errore.isEmpty())
    return QString();
  TracciaDebug(
      QStringLiteral("Errore durante controllo del file ricevuto \"%1\"  \"%2\" %3").arg(t, c, errore));
  QFile::remove(t);
  // The file is gone: the user is told, not only the trace.
  return Traduci(QStringLiteral("Errore durante controllo del file ricevuto \"%1\". Eliminato. ")).arg(t) +
         errore;
}

// ---- Delete

bool TScambio::ActDeleteExecute(const QString &nome, int numeroElementi) {
  // Refused during an upload run, without a log line, like the other guarded actions.
  if (fEsecuzioneInCorso)
    return false;
  if (!fMotore.Connected()) {
    Log(Traduci(QStringLiteral("Non connesso.")), TTipoRigaLog::Errore);
    return false;
  }
  if (numeroElementi <= 0) {
    Log(Traduci(QStringLiteral("Non c'è alcun file.")), TTipoRigaLog::Errore);
    return false;
  }
  if (nome.isEmpty()) {
    Log(Traduci(QStringLiteral("Nessun file selezionato.")), TTipoRigaLog::Errore);
    return false;
  }
  if (!fVista.Conferma(TTipoDomanda::Elimina,
                       Traduci(QStringLiteral("Eliminare il file  \"%1\"  dal sito FTP?")).arg(nome)))
    return false;

  SezioneAttesa attesa;
  ProcessaMessaggi();
  // The file is deleted first and decides the result. The companion delete that follows ignores
  // its own error, and the list is refreshed either way.
  fMotore.Delete(nome);
  const bool eliminato = !fMotore.Errore();
  if (eliminato)
    Log(Traduci(QStringLiteral("File eliminato. \"%1\"")).arg(nome));
  else
    Log(Traduci(QStringLiteral("Errore durante la cancellazione: ")) + fMotore.ErroreMsg(),
        TTipoRigaLog::Errore);
  ElaboraMessaggi(UnSecondoInGiorni);
  fMotore.Delete(nome + kEstensioneCompanion);
  ElaboraMessaggi(UnSecondoInGiorni);
  AggiornaElencoFile();
  return eliminato;
}
