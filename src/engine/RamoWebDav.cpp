// The WebDAV branch: the client's folder tree (WDCurrentRoot, WDCurrentDir),
// lookups by name among the entries of the current folder, transfers that wait
// for their worker, the URL form of downloads and the folder walk of MakeDir.
#include "MotoreRamo.h"

#include "Profilo.h"
#include "TestoUtils.h"
#include "Traccia.h"
#include "WebDAV.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QThread>

#include <stdexcept>

namespace motore {
namespace {

const QString kErroreChangeDir = QStringLiteral("Errore durante ChangeDir WebDAV.");

enum class Ricerca { Cammino, File };

// A failed size test of a URL-form download: the engine's own code 16.
struct DownloadCorto {};

QString NomeOggetto(const TWDObject *o) { return PrimoNonVuoto(o->DisplayName(), o->FileName()); }

bool StessoNome(const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

bool IniziaConHttp(const QString &nome) { return nome.startsWith(QLatin1String("http"), Qt::CaseInsensitive); }

// Calls `f` on the application's thread: node events come from worker threads.
void SulThreadPrincipale(std::function<void()> f) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

// The folder part of a name up to and including the last of `separatori`, and the rest.
std::pair<QString, QString> Dividi(const QString &nome, const QString &separatori) {
  qsizetype ultimo = -1;
  for (const QChar c : separatori)
    ultimo = std::max(ultimo, nome.lastIndexOf(c));
  return {nome.left(ultimo + 1), nome.mid(ultimo + 1)};
}

QString SenzaBarraFinale(QString t) {
  if (t.endsWith(QLatin1Char('/')) || t.endsWith(QLatin1Char('\\')))
    t.chop(1);
  return t;
}

class RamoWebDav final : public Ramo {
public:
  using Ramo::Ramo;
  // The folder pointers go first because they point into the client's tree. Exceptions from
  // releasing the client are swallowed, since a destructor must not throw.
  ~RamoWebDav() override {
    WDCurrentRoot = WDCurrentDir = nullptr;
    try {
      ServerWebDav.reset();
    } catch (...) {
    }
  }

  // Applies the encryption password stored by `ImpostaPasswordCifratura`, so the password may be
  // set before or after the client exists.
  void Crea() override {
    if (ServerWebDav)
      return;
    ServerWebDav = std::make_unique<TWebDAV>();
    ServerWebDav->SetMaxThreads(65535);
    ServerWebDav->SetEncryptionPassword(fPasswordCifratura);
    SvuotaErrore();
  }
  bool Esiste() const override { return ServerWebDav != nullptr; }
  // "Connected" means a folder tree has been read: it is true only while a root object is held.
  bool Connesso() const override { return WDCurrentRoot != nullptr; }

  void Setup(const QString &Host, const QString &User, const QString &Password) override {
    if (!ServerWebDav)
      return;
    // The pointers are cleared before `Reset`, which discards the tree they point into; the stored
    // password is decoded with `DecodificaCryptV2` before the client gets it.
    WDCurrentRoot = WDCurrentDir = nullptr;
    ServerWebDav->Reset();
    ServerWebDav->SetUserName(User);
    ServerWebDav->SetPassword(DecodificaCryptV2(Password));
    ServerWebDav->SetBaseURL(Host);
  }

  QString Host() const override { return ServerWebDav ? ServerWebDav->BaseURL() : QString(); }
  void SetHost(const QString &valore) override {
    if (!ServerWebDav)
      return;
    WDCurrentRoot = WDCurrentDir = nullptr;
    ServerWebDav->SetBaseURL(valore);
  }
  QString UserName() const override { return ServerWebDav ? ServerWebDav->UserName() : QString(); }
  // The WebDAV client has no transfer time-out here: the value reads as 0 and setting it does
  // nothing.
  int Timeout() override { return 0; }
  void SetTimeout(int) override {}

  void CollegaEventiProgresso() override {
    if (!ServerWebDav)
      return;
    TGestioneFTP &m = Motore();
    // The defaults are cleared first, so a callback the engine no longer has is not kept. Each
    // event then moves to the application's thread, and positions are passed on without scaling.
    ServerWebDav->SetOnStartDefault(nullptr);
    ServerWebDav->SetOnProgressDefault(nullptr);
    ServerWebDav->SetOnDoneDefault(nullptr);
    if (TFTPProgressStart inizio = m.FTPProgressStart())
      ServerWebDav->SetOnStartDefault([inizio](const TWDObject *s, QIODevice *&, void *&) {
        SulThreadPrincipale([inizio, s] { inizio(s); });
      });
    if (TFTPProgressEvent passo = m.FTPProgressEvent())
      ServerWebDav->SetOnProgressDefault([passo](const TWDObject *s, quint32 p, quint32 t, bool &) {
        SulThreadPrincipale([passo, s, p, t] { passo(s, p, t); });
      });
    if (TFTPProgressEnd fine = m.FTPProgressEnd())
      ServerWebDav->SetOnDoneDefault(
          [fine](const TWDObject *s, const QString &) { SulThreadPrincipale([fine, s] { fine(s); }); });
  }

  // ---- connection and folders

  void Connect() override {
    // The proxy settings are copied from the engine at every connect; reading the root object
    // fetches the tree, and a missing root records error 11.
    TWebDAV &w = Client();
    TGestioneFTP &m = Motore();
    w.SetProxyServer(m.ProxyServer());
    w.SetProxyPort(m.ProxyPort());
    w.SetProxyType(m.ProxyType());
    w.SetProxyUsername(m.ProxyUsername());
    w.SetProxyPassword(m.ProxyPassword());
    WDCurrentRoot = w.RootObject();
    if (WDCurrentRoot) {
      WDCurrentDir = WDCurrentRoot;
      TracciaDebug(QStringLiteral("Path=") + Q(WDCurrentRoot->Path()) + QStringLiteral("  FileName=") +
                   Q(WDCurrentRoot->FileName()) + Quota(WDCurrentRoot));
    } else {
      const QString msg = Messaggio("Errore durante connessione WebDav.");
      ImpostaErrore(11, msg);
      TracciaDebug(QStringLiteral("** ") + msg);
    }
  }

  void Disconnect() override {
    WDCurrentRoot = WDCurrentDir = nullptr;
    Client().Reset();
  }

  // The same failure is reported as 16 on the second attempt and as 14 otherwise.
  void ChangeDir(const QString &p, bool secondo) override {
    if (!PosizionaWebDav(p))
      ImpostaErrore(secondo ? 16 : 14, Messaggio("Errore durante ChangeDir WebDAV."));
  }

  // Answers the name of the root, not that of the folder last entered.
  QString CartellaCorrente() override { return WDCurrentRoot ? NomeOggetto(WDCurrentRoot) : QString(); }
  // "." enters the root, then the walk goes down from there.
  QString PercorsoCartellaCorrente() override { return QLatin1Char('.') + Cartella()->Path(); }
  // Reports true for every WebDAV session.
  bool BarraRelativa() const override { return true; }

  // ---- listing and queries

  QStringList ElencoNomi(const QStringList &, const AggiungiRecente *recente) override {
    // Only non-folder entries are listed; with no current folder `Cartella()` throws.
    QStringList nomi;
    TWDObject *cartella = Cartella();
    for (int i = 0; i < cartella->ChildsCount(); ++i) {
      const TWDObject *f = cartella->GetChild(i);
      if (f->IsFolder())
        continue;
      nomi << NomeOggetto(f);
      if (recente)
        (*recente)(NomeOggetto(f), f->LastModifiedInLocalTZ());
    }
    return nomi;
  }

  QList<VoceRemota> ElencoDettagliato() override {
    QList<VoceRemota> voci;
    TWDObject *cartella = Cartella();
    for (int i = 0; i < cartella->ChildsCount(); ++i) {
      const TWDObject *f = cartella->GetChild(i);
      VoceRemota v;
      v.Nome = NomeOggetto(f);
      v.TipoVoce = f->IsFolder() ? VoceRemota::Tipo::Cartella : VoceRemota::Tipo::File;
      // Folders have no size of their own and report -1; each entry's path is its `HRef`.
      v.Dimensione = f->IsFolder() ? -1 : f->Size();
      v.DataModifica = f->LastModifiedInLocalTZ();
      v.Percorso = f->HRef();
      voci << v;
    }
    return voci;
  }

  // The clean-up takes the entries from the last to the first.
  QList<VoceRemota> ElencoPulizia(const QString &) override {
    // Reversed, the entries reach the clean-up in the order from last to first.
    QList<VoceRemota> voci = ElencoDettagliato();
    std::reverse(voci.begin(), voci.end());
    return voci;
  }

  // The entry is matched by its full `HRef`, and only the first match found from the end is
  // deleted. The result is true even when nothing matched.
  bool EliminaObsoleto(const VoceRemota &voce, QString &) override {
    TWDObject *cartella = Cartella();
    for (int i = cartella->ChildsCount() - 1; i >= 0; --i)
      if (cartella->GetChild(i)->HRef() == voce.Percorso) {
        cartella->GetChild(i)->Delete(false);
        break;
      }
    return true;
  }

  // -1 when no file of that name is in the folder the query enters.
  qint64 Dimensione(const QString &Filename) override {
    const TWDObject *o = FileDaQuery(Filename);
    return o ? o->Size() : -1;
  }
  QDateTime DataFile(const QString &Filename) override {
    const TWDObject *o = FileDaQuery(Filename);
    return o ? o->LastModifiedInLocalTZ() : QDateTime();
  }

  bool EsisteFile(const QString &FileName) override {
    // "docs/a.txt" gives the folder "docs" and the name "a.txt". Entering the folder is a side
    // effect: afterwards the current folder stays where the query left it.
    const auto [cartella, nome] = Dividi(FileName, QStringLiteral("\\:/"));
    EntraSeServe(SenzaBarraFinale(cartella));
    // A failed `ChangeDir` inside `EntraSeServe` sets the engine error, and the file then counts
    // as absent.
    if (Errore() || !WDCurrentDir)
      return false;
    // The name part is what follows the folder part just entered, "/" included.
    for (int i = 0; i < WDCurrentDir->ChildsCount(); ++i)
      if (StessoNome(NomeOggetto(WDCurrentDir->GetChild(i)), nome))
        return true;
    return false;
  }

  // ---- download

  void ScaricaSemaforo(const QString &semaforo, const QString &copiaLocale) override {
    // In the URL form any exception counts as not fetched. In the name form every entry of that
    // name, folders included, is written over the same local copy, so the last one wins.
    bool preso = false;
    if (IniziaConHttp(semaforo)) {
      try {
        ScriviSostituendo(copiaLocale, [&](QIODevice &d) { preso = ScaricaURL(semaforo, d, nullptr); });
      } catch (const std::exception &) {
        preso = false;
      }
    } else {
      for (TWDObject *o : Corrispondenti(semaforo, true)) {
        ScriviSostituendo(copiaLocale, [&](QIODevice &d) { o->DownloadFile(&d, nullptr, true); });
        preso = true;
      }
    }
    // Error 16 is recorded whichever form failed, but no exception leaves the method.
    if (!preso) {
      const QString msg = Messaggio("Errore durante Download file WEBDAV.");
      ImpostaErrore(16, msg);
      TracciaDebug(QStringLiteral("*** ") + msg);
    }
  }

  // `DownloadCorto` is thrown inside the writer, so `ScriviSostituendo` never commits and the old
  // local file stays. Other exceptions pass through to the caller. With 1000 bytes announced and
  // 968 written, the file is discarded.
  void Scarica(const QString &remoto, const QString &locale) override {
    bool preso = false;
    try {
      if (IniziaConHttp(remoto)) {
        ScriviSostituendo(locale, [&](QIODevice &d) {
          qint64 annunciata = 0;
          preso = ScaricaURL(remoto, d, &annunciata);
          // A shorter file than announced is not kept.
          if (preso && d.size() < annunciata)
            throw DownloadCorto{};
          // An address that names nothing also throws, so an empty download never replaces the
          // local file.
          if (!preso)
            throw DownloadCorto{};
        });
      } else {
        // Only files take part here, and each match replaces the local file in turn.
        for (TWDObject *o : Corrispondenti(remoto, false)) {
          ScriviSostituendo(locale, [&](QIODevice &d) { o->DownloadFile(&d, nullptr, true); });
          preso = true;
        }
      }
    } catch (const DownloadCorto &) {
      preso = false;
    }
    if (!preso)
      ImpostaErrore(16, Messaggio("Errore durante Download file Cloud Storage."));
  }

  // The stream is opened for appending when the caller has not opened it. URL-form failures are
  // swallowed, and in the name form every match is appended to the same stream.
  void ScaricaSuStream(const QString &remoto, QIODevice &destinazione) override {
    if (!destinazione.isOpen())
      destinazione.open(QIODevice::WriteOnly | QIODevice::Append);
    if (IniziaConHttp(remoto)) {
      try {
        ScaricaURL(remoto, destinazione, nullptr);
      } catch (const std::exception &) {
      }
      return;
    }
    for (TWDObject *o : Corrispondenti(remoto, true))
      o->DownloadFile(&destinazione, nullptr, true);
  }

  // The semaphore is removed where it was fetched: by its address, or every
  // file of that name in the current folder.
  void EliminaSemaforo(const QString &semaforo) override {
    if (IniziaConHttp(semaforo)) {
      // A separate client reads the address, so the session's tree and current folder are left
      // untouched.
      std::unique_ptr<TWebDAV> w = ClientURL(semaforo);
      if (TWDObject *radice = w->RootObject()) {
        // An address that resolves to a folder is refused with the download error text.
        if (radice->IsFolder())
          throw std::runtime_error(Messaggio("Errore durante Download file WEBDAV.").toStdString());
        EliminaPerIndirizzo(*w, radice->HRef());
      }
      return;
    }
    // The name form deletes every file of that name in the current folder.
    Elimina(semaforo);
  }

  // ---- upload and remote changes

  void Put(const QString &locale, const QString &nome, bool) override {
    // The append flag is ignored, and the local file is opened before the remote folder is
    // touched, so an unreadable source changes nothing remotely.
    QFile sorgente(locale);
    if (!sorgente.open(QIODevice::ReadOnly))
      throw std::runtime_error(sorgente.errorString().toStdString());
    TWDObject *cartella = Cartella();
    // The folder's entries are read first, so that a new node joins the whole
    // list; an older node of the same name is the same resource.
    for (int i = cartella->ChildsCount() - 1; i >= 0; --i) {
      TWDObject *f = cartella->GetChild(i);
      if (!f->IsFolder() && f->FileName() == nome)
        f->RemoveLocally();
    }
    cartella->UploadNewFile(nome, &sorgente, nullptr, true);
  }

  QString AppendRifiutato() const override {
    return Messaggio("Errore: con il protocollo WEBDAV non è possibile fare un append.");
  }

  void Rinomina(const QString &vecchio, const QString &nuovo) override { SpostaRinominaWebDav(vecchio, nuovo); }

  // Every non-folder entry matching the name case-insensitively is deleted, not only the first.
  void Elimina(const QString &nome) override {
    TWDObject *cartella = Cartella();
    for (int i = cartella->ChildsCount() - 1; i >= 0; --i) {
      TWDObject *f = cartella->GetChild(i);
      if (!f->IsFolder() && StessoNome(NomeOggetto(f), nome))
        f->Delete(false);
    }
  }

  void CreaCartella(const QString &nome) override { Cartella()->CreateFolder(nome); }

  // The path is split at '/' and '\': "a/b\c" creates or finds "a", then "b", then "c" from the
  // root. Empty levels such as those in "a//b" leave the folder unchanged. On success the engine
  // reconnects to reread the tree. The result is always true; failures are left in the engine
  // error.
  bool MakeDirProprio(const QString &path) override {
    WDCurrentDir = nullptr;
    TWDObject *o = Client().RootObject();
    QString livello;
    bool riuscita = o != nullptr;
    for (const QChar c : path) {
      if (!riuscita)
        break;
      if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
        o = CreaSottocartellaWebDav(o, livello);
        livello.clear();
        riuscita = o != nullptr && !Errore();
      } else {
        livello += c;
      }
    }
    if (riuscita && !livello.isEmpty()) {
      o = CreaSottocartellaWebDav(o, livello);
      riuscita = o != nullptr && !Errore();
    }
    if (riuscita) {
      // The tree is read anew; the folder of `path` is found again from the root.
      Motore().Disconnect();
      Motore().Connect();
      if (!Errore() && !PosizionaWebDav(QStringLiteral("./") + path))
        WDCurrentDir = WDCurrentRoot;
    } else if (!Errore()) {
      TracciaDebug(QStringLiteral("*** errore cartella WEBDAV: ") + path);
      // Error 35 is recorded only when no error is set yet, so an error 36 from a failed creation
      // is kept.
      ImpostaErrore(35, Messaggio("Errore di accesso alla cartella \"%s\" su WebDav (%s)", {path, Client().BaseURL()}));
    }
    // Whatever happened, a connected session ends with a current folder, falling back to the root.
    if (!WDCurrentDir)
      WDCurrentDir = WDCurrentRoot;
    return true;
  }

  // Only '\' and ':' split the folder here, so '/' stays in the name. The result has the form
  // base_NN.ext, where NN is the number in upper-case hexadecimal padded to `ncifre` digits.
  QString NomeFileProgressivo(const QString &nomefile, quint8 ncifre) override {
    const auto [cartella0, nomeEst] = Dividi(nomefile, QStringLiteral("\\:"));
    const QString cartella = SenzaBarraFinale(cartella0);
    const qsizetype punto = nomeEst.lastIndexOf(QLatin1Char('.'));
    const QString estensione = punto >= 0 ? nomeEst.mid(punto) : QString();
    QString radice = punto >= 0 ? nomeEst.left(punto) : nomeEst;
    // The folder is entered only when it differs from the current one; a failed entry returns the
    // name unchanged.
    if (!TestoVuoto(cartella) && WDCurrentDir &&
        WDCurrentDir->HRef() != Client().BaseURL() + QString(cartella).replace(QLatin1Char('\\'), QLatin1Char('/'))) {
      Motore().ChangeDir(cartella);
      if (Errore())
        return nomefile;
    }
    // A progressive suffix of exactly `ncifre` hexadecimal digits is dropped first.
    const qsizetype trattino = radice.lastIndexOf(QLatin1Char('_'));
    // The suffix is dropped only when the name has an extension: "log_0A.txt" with 2 digits leaves
    // the base "log".
    if (!estensione.isEmpty() && trattino >= 0 && radice.size() - trattino - 1 == ncifre && ncifre > 0 &&
        SoloEsadecimale(radice.mid(trattino + 1)))
      radice.truncate(trattino);
    const auto candidato = [&](qint64 n) {
      return radice + QLatin1Char('_') +
             QStringLiteral("%1").arg(n, ncifre, 16, QLatin1Char('0')).toUpper() + estensione;
    };
    const auto preso = [&](qint64 n) {
      const QString c = candidato(n);
      for (int i = 0; i < WDCurrentDir->ChildsCount(); ++i)
        if (StessoNome(NomeOggetto(WDCurrentDir->GetChild(i)), c))
          return true;
      return false;
    };
    // Climbs in steps of 10 while names are taken, then steps down through free numbers until one
    // is taken and returns the next. With _01 to _0F present: 1 and 11 are taken, 21 is free, the
    // walk descends from 20 to 15 and returns 16, written "_10". When 1 is free the loop ends at 0
    // and the result is 1.
    qint64 n = 1;
    bool salita = true;
    while (n > 0) {
      const bool p = preso(n);
      if (salita) {
        if (p) {
          n += 10;
        } else {
          salita = false;
          --n;
        }
      } else if (!p) {
        --n;
      } else {
        break;
      }
    }
    return candidato(n + 1);
  }

  // ---- what the command line reaches beyond the engine's operations
  void ImpostaPasswordCifratura(const QString &password) override {
    fPasswordCifratura = password;
    if (ServerWebDav)
      ServerWebDav->SetEncryptionPassword(password);
  }
  // Both pointers belong to this branch and its client. The folder is null while not connected,
  // and both become invalid at `Setup`, `Disconnect` or destruction.
  TWebDAV *ClientWebDav() override { return ServerWebDav.get(); }
  TWDObject *CartellaWebDav() override { return WDCurrentDir; }

private:
  // Without a client this always ends in the unavailable-branch error for WebDAV.
  TWebDAV &Client() const {
    if (!ServerWebDav)
      RamoNonDisponibile(tpftpWebDav);
    return *ServerWebDav;
  }

  // Every operation on the current folder goes through here, so a disconnected session throws
  // instead of dereferencing null.
  TWDObject *Cartella() const {
    if (!WDCurrentDir)
      throw std::runtime_error(Messaggio("La connessione al server non è attiva.").toStdString());
    return WDCurrentDir;
  }

  static QString Quota(const TWDObject *o) {
    return QStringLiteral("  AvailableBytes=") + QString::number(o->AvailableBytes()) +
           QStringLiteral(" UsedBytes=") + QString::number(o->UsedBytes());
  }

  // File mode returns the last non-folder entry of `cartella` that matches the name. Path mode
  // starts at the root only for exactly "." or "/", and otherwise at the current folder, so "/a"
  // is looked for below the current folder. A "." segment returns to the root, ".." goes to the
  // parent, and a missing folder gives null.
  TWDObject *TrovaOggettoWebDav(const QString &testo0, Ricerca modo, TWDObject *cartella) const {
    const QString testo = TGestioneFTP::NormalizzaPercorsoRemoto(testo0);
    if (!ServerWebDav || !WDCurrentRoot)
      return nullptr;
    if (modo == Ricerca::File) {
      if (TestoVuoto(testo) || !cartella)
        return nullptr;
      TWDObject *trovato = nullptr;
      for (int i = 0; i < cartella->ChildsCount(); ++i) {
        TWDObject *f = cartella->GetChild(i);
        if (!f->IsFolder() && StessoNome(NomeOggetto(f), testo))
          trovato = f;
      }
      return trovato;
    }
    TWDObject *o = (testo == QLatin1String(".") || testo == QLatin1String("/")) ? WDCurrentRoot : WDCurrentDir;
    for (const QString &segmento : testo.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
      if (!o)
        return nullptr;
      if (segmento == QLatin1String(".")) {
        o = WDCurrentRoot;
      } else if (segmento == QLatin1String("..")) {
        o = o->ParentObject();
      } else {
        TWDObject *prossimo = nullptr;
        for (int i = 0; i < o->ChildsCount() && !prossimo; ++i) {
          TWDObject *f = o->GetChild(i);
          if (f->IsFolder() && StessoNome(NomeOggetto(f), segmento))
            prossimo = f;
        }
        o = prossimo;
      }
    }
    return o;
  }

  bool PosizionaWebDav(const QString &p) {
    // The current folder changes only when the whole path resolves; an empty path or a
    // disconnected session leaves it as it was.
    if (!ServerWebDav || !WDCurrentDir || TestoVuoto(p))
      return false;
    TWDObject *o = TrovaOggettoWebDav(p, Ricerca::Cammino, nullptr);
    if (!o)
      return false;
    WDCurrentDir = o;
    TracciaDebug(QStringLiteral("posizionato su Path=") + Q(o->Path()) + QStringLiteral("  FileName=") +
                 Q(o->FileName()) + Quota(o));
    return true;
  }

  // "in/a.txt" to "out/b.txt" moves "a.txt" from "in" to "out", then renames it to "b.txt". Empty
  // folder parts mean the current folder. A missing folder or file makes the method return without
  // any error.
  void SpostaRinominaWebDav(const QString &sorgente, const QString &destinazione) {
    const auto [cs0, ns] = Dividi(sorgente, QStringLiteral("\\:/"));
    const auto [cd0, nd] = Dividi(destinazione, QStringLiteral("\\:/"));
    const QString cs = TGestioneFTP::NormalizzaPercorsoRemoto(cs0);
    const QString cd = TGestioneFTP::NormalizzaPercorsoRemoto(cd0);
    TWDObject *da = cs.isEmpty() ? WDCurrentDir : TrovaOggettoWebDav(cs, Ricerca::Cammino, nullptr);
    TWDObject *a = da;
    if (cd != cs)
      a = cd.isEmpty() ? WDCurrentDir : TrovaOggettoWebDav(cd, Ricerca::Cammino, nullptr);
    TWDObject *file = TrovaOggettoWebDav(ns, Ricerca::File, da);
    if (!da || !a || !file)
      return;
    if (da != a)
      file->MoveObject(a, true);
    if (ns != nd)
      file->Rename(nd);
  }

  // The size, date and name queries: the folder part (up to the last "\" or
  // ":") is entered when it is not the current folder.
  void EntraSeServe(const QString &cartella) {
    // The folder is compared with the client's base URL followed by the folder text, and it is
    // entered through the engine's `ChangeDir`, which records its own errors.
    if (!TestoVuoto(cartella) && WDCurrentDir &&
        WDCurrentDir->HRef() != Client().BaseURL() + TGestioneFTP::NormalizzaPercorsoRemoto(cartella))
      Motore().ChangeDir(cartella);
  }

  const TWDObject *FileDaQuery(const QString &Filename) {
    // Only '\' and ':' separate the folder here, so a name with '/' is looked for as it stands in
    // the folder entered.
    const auto [cartella, nome] = Dividi(Filename, QStringLiteral("\\:"));
    EntraSeServe(SenzaBarraFinale(cartella));
    return TrovaOggettoWebDav(nome, Ricerca::File, WDCurrentDir);
  }

  // The entries of the current folder named `nome` (folders too when asked).
  std::vector<TWDObject *> Corrispondenti(const QString &nome, bool ancheCartelle) {
    std::vector<TWDObject *> r;
    TWDObject *cartella = Cartella();
    for (int i = 0; i < cartella->ChildsCount(); ++i) {
      TWDObject *f = cartella->GetChild(i);
      if ((ancheCartelle || !f->IsFolder()) && StessoNome(NomeOggetto(f), nome))
        r.push_back(f);
    }
    return r;
  }

  // A client of its own for a whole address, so the session's tree stays.
  std::unique_ptr<TWebDAV> ClientURL(const QString &indirizzo) const {
    // The new client copies the credentials, proxy, log file and encryption password; its base URL
    // is the address with '\' turned to '/', then encoded.
    TWebDAV &w = Client();
    auto u = std::make_unique<TWebDAV>();
    u->SetUserName(w.UserName());
    u->SetPassword(w.Password());
    u->SetProxyServer(w.ProxyServer());
    u->SetProxyPort(w.ProxyPort());
    u->SetProxyType(w.ProxyType());
    u->SetProxyUsername(w.ProxyUsername());
    u->SetProxyPassword(w.ProxyPassword());
    u->SetLogFileName(w.LogFileName());
    u->SetEncryptionPassword(w.EncryptionPassword());
    u->SetBaseURL(webdav::CodificaIndirizzo(QString(indirizzo).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    return u;
  }

  // The URL form: the resource at a whole address, into `d`. False when the
  // address names nothing.
  bool ScaricaURL(const QString &indirizzo, QIODevice &d, qint64 *annunciata) {
    std::unique_ptr<TWebDAV> w = ClientURL(indirizzo);
    // The root of the address-only client is the resource itself.
    TWDObject *radice = w->RootObject();
    // A missing resource leads the root's fallbacks to the store's folder.
    if (!radice || radice->IsFolder())
      return false;
    if (annunciata) {
      // Encrypted resources come back smaller by the check value and the padding.
      *annunciata = w->EncryptionPassword().isEmpty() ? radice->Size() : radice->Size() - 32;
    }
    radice->DownloadFile(&d, nullptr, true);
    return true;
  }

  // The deletion runs through a client on the parent folder, the address up to and including its
  // last '/'. Every child whose decoded `HRef` equals the decoded address is deleted, from the
  // last to the first.
  static void EliminaPerIndirizzo(TWebDAV &w, const QString &href) {
    TWDObject *radice = w.RootObject();
    std::unique_ptr<TWebDAV> padre = std::make_unique<TWebDAV>();
    padre->SetUserName(w.UserName());
    padre->SetPassword(w.Password());
    padre->SetProxyServer(w.ProxyServer());
    padre->SetProxyPort(w.ProxyPort());
    padre->SetProxyType(w.ProxyType());
    padre->SetProxyUsername(w.ProxyUsername());
    padre->SetProxyPassword(w.ProxyPassword());
    padre->SetBaseURL(href.left(href.lastIndexOf(QLatin1Char('/')) + 1));
    TWDObject *cartella = padre->RootObject();
    if (!cartella || !radice)
      return;
    for (int i = cartella->ChildsCount() - 1; i >= 0; --i)
      if (webdav::DecodificaIndirizzo(cartella->GetChild(i)->HRef()) == webdav::DecodificaIndirizzo(href))
        cartella->GetChild(i)->Delete(false);
  }

  TWDObject *CreaSottocartellaWebDav(TWDObject *O, const QString &N) {
    // A null parent or an empty name returns the parent unchanged, which lets `MakeDirProprio`
    // skip empty levels.
    if (!O || N.isEmpty())
      return O;
    const int presenti = O->ChildsCount();
    QThread::msleep(50);
    TracciaDebug(QStringLiteral("Oggetti presenti: ") + QString::number(presenti));
    QString nota;
    TWDObject *trovato = nullptr;
    // An existing folder of that name, compared case-insensitively, is reused and not created
    // again.
    for (int i = 0; i < O->ChildsCount() && !trovato; ++i) {
      TWDObject *f = O->GetChild(i);
      if (f->IsFolder() && StessoNome(NomeOggetto(f), N))
        trovato = f;
    }
    if (trovato) {
      nota = QStringLiteral(" già esiste, non creo.");
    } else {
      try {
        trovato = O->CreateFolder(N);
        nota = QStringLiteral(" creata.");
      } catch (const std::exception &e) {
        const QString msg = Messaggio("Errore in creazione cartella \"%s\" su WebDav (%s)", {N, Client().BaseURL()}) +
                            QLatin1Char(' ') + TestoErrore(e);
        ImpostaErrore(36, msg);
        nota = QLatin1Char(' ') + TestoErrore(e);
        // On failure error 36 is recorded and the parent is returned; `MakeDirProprio` sees the
        // error and stops the walk.
        trovato = O;
      }
    }
    TracciaDebug(QStringLiteral("> CreaSottocartellaWebDav ") + Q(N) + nota);
    return trovato;
  }

  std::unique_ptr<TWebDAV> ServerWebDav; // owned by the engine
  TWDObject *WDCurrentRoot = nullptr;    // owned by the client
  // The folder that listings, uploads and deletions work on; it is null whenever no tree is held.
  TWDObject *WDCurrentDir = nullptr;
  // Kept here so that `Crea` can apply a password set before the client existed.
  QString fPasswordCifratura;
};

} // namespace

std::unique_ptr<Ramo> CreaRamoWebDav(TGestioneFTP &motore) { return std::make_unique<RamoWebDav>(motore); }

} // namespace motore
