// The WinSCP branch: every operation is one run of the external client through
// the driver, which opens and closes its own session each time. A run that
// reports an error sets the operation's own code with the driver's message;
// after the runs that say so the driver is marked connected again.
#include "MotoreRamo.h"

#include "ServerWinSCP.h"
#include "TestoUtils.h"
#include "Traccia.h"

#include <QFile>

#include <limits>
#include <stdexcept>

namespace motore {
namespace {

// Builds a put command. The switches go in verbatim just before the quoted local path, so a
// non-empty switch string must end with its own space. For example, "-transfer=binary " followed
// by the two paths yields "put -resumesupport=off -transfer=binary" and then each path as
// TraVirgolette wraps it.
QString ComandoPut(const QString &switches, const QString &locale, const QString &remoto) {
  return QStringLiteral("put -resumesupport=off ") + switches + TraVirgolette(locale) + QLatin1Char(' ') +
         TraVirgolette(remoto);
}

// The remote source comes first and the local target second, each passed through TraVirgolette and
// joined by one space; resume support is always off.
QString ComandoGet(const QString &remoto, const QString &locale) {
  return QStringLiteral("get -resumesupport=off ") + TraVirgolette(remoto) + QLatin1Char(' ') +
         TraVirgolette(locale);
}

class RamoWinSCP final : public Ramo {
public:
  using Ramo::Ramo;

  // The driver is created once. A second call keeps the existing driver and its settings and
  // leaves the error untouched.
  void Crea() override {
    if (WinSCP_Server)
      return;
    WinSCP_Server = std::make_unique<TWinSCP_Server>();
    SvuotaErrore();
  }
  bool Esiste() const override { return WinSCP_Server != nullptr; }
  // This reflects the driver's mark, which most runs below set to true after they finish, even
  // when the run reported an error.
  bool Connesso() const override { return WinSCP_Server && WinSCP_Server->Connected(); }

  // Clear runs first, so the user, password and host are written onto a reset driver. Without a
  // driver the call does nothing.
  void Setup(const QString &Host, const QString &User, const QString &Password) override {
    if (!WinSCP_Server)
      return;
    WinSCP_Server->Clear();
    WinSCP_Server->SetUsername(User);
    WinSCP_Server->SetPassword(Password);
    WinSCP_Server->SetHost(Host);
  }

  QString Host() const override { return WinSCP_Server ? WinSCP_Server->Host() : QString(); }
  void SetHost(const QString &valore) override {
    if (WinSCP_Server)
      WinSCP_Server->SetHost(valore);
  }
  QString UserName() const override { return WinSCP_Server ? WinSCP_Server->Username() : QString(); }

  // The driver holds milliseconds, and reading truncates to whole seconds: 2500 ms reads as 2.
  int Timeout() override { return WinSCP_Server ? WinSCP_Server->TimeOut() / 1000 : 0; }
  void SetTimeout(int valore) override {
    if (!WinSCP_Server)
      return;
    // The multiplication is widened to 64 bits so the range check can see overflow. For example,
    // 3000000 seconds is 3000000000 ms, above 2147483647, so it throws and the driver keeps its
    // old timeout.
    const qint64 ms = static_cast<qint64>(valore) * 1000;
    if (ms > std::numeric_limits<qint32>::max() || ms < std::numeric_limits<qint32>::min())
      throw std::overflow_error("Integer overflow");
    WinSCP_Server->SetTimeOut(static_cast<qint32>(ms));
  }
  void ImpostaPassivo(bool passivo) override {
    if (WinSCP_Server)
      WinSCP_Server->SetPassive(passivo);
  }

  // ---- connection and folders

  void Connect() override {
    // A run with no commands only opens and closes a session. A failure sets code 11, and unlike
    // the other runs this one does not set the connected mark.
    Server().Esegui(QString(), QString());
    if (Server().LastError() != 0)
      ImpostaErrore(11, Server().LastMsg());
  }
  // Every run opens and closes its own session: nothing to close, and the
  // connected mark stays until the next set-up.
  bool DisconnectAmmesso() const override { return false; }
  void Disconnect() override {}

  void ChangeDir(const QString &p, bool) override {
    // A refused cd sets code 15. The mark is set to connected either way.
    Server().Esegui(QStringLiteral("cd ") + TraVirgolette(p), QString());
    if (Server().LastError() != 0)
      ImpostaErrore(15, Server().LastMsg());
    Server().SetConnected(true);
  }
  // Returns the driver's CurrentDir without issuing a command here.
  QString CartellaCorrente() override { return Server().CurrentDir(); }

  // ---- listing and queries

  QStringList ElencoNomi(const QStringList &, const AggiungiRecente *recente) override {
    // EseguiLs throws when the run fails, so the XML log is only read after a successful ls.
    EseguiLs();
    TWinSCP_Server &s = Server();
    QStringList nomi;
    QStringList tipi;
    QStringList date;
    // Names, types and dates are read as parallel lists from the same log; index i of each list
    // describes the same entry.
    s.LeggiValoreDaLogXml(QStringLiteral("filename value"), &nomi);
    s.LeggiValoreDaLogXml(QStringLiteral("type value"), &tipi);
    if (recente)
      s.LeggiValoreDaLogXml(QStringLiteral("modification value"), &date);
    // The walk runs backwards so each removal leaves the indexes still to visit in place. Names
    // beyond the shorter list are kept unchecked: with 3 names and 2 types, i starts at 1 and the
    // third name stays.
    for (qsizetype i = std::min(nomi.size(), tipi.size()) - 1; i >= 0; --i) {
      // Entries whose type is "D", in any case, are dropped from all three lists, so only files
      // remain and only files reach the callback.
      if (tipi.at(i).compare(QLatin1String("D"), Qt::CaseInsensitive) == 0) {
        nomi.removeAt(i);
        tipi.removeAt(i);
        if (i < date.size())
          date.removeAt(i);
      } else if (recente) {
        // A file with no date entry is converted from empty text.
        const QString testo = i < date.size() ? date.at(i) : QString();
        const QDateTime data = DataOraXmlSchema(testo);
        if (!data.isValid())
          throw std::runtime_error(
              QStringLiteral("'%1' is not a valid date and time").arg(testo).toStdString());
        (*recente)(nomi.at(i), data);
      }
    }
    s.SetConnected(true);
    return nomi;
  }

  QList<VoceRemota> ElencoDettagliato() override { return ElencoPulizia(QString()); }

  // Unlike ElencoNomi, folders are kept and marked as Cartella. StartPath only prefixes each
  // Percorso; the listing itself is always of the current folder.
  QList<VoceRemota> ElencoPulizia(const QString &StartPath) override {
    EseguiLs();
    QString errore;
    const QList<VoceLsWinSCP> voci = VociLsDaLogXml(Server().UltimoLogXml(), &errore);
    // The mark is set before the log check, so a malformed log still leaves the driver marked
    // connected when the error is thrown.
    Server().SetConnected(true);
    if (!errore.isEmpty())
      throw std::runtime_error(("Log XML non valido: " + errore).toStdString());
    QList<VoceRemota> risultato;
    for (const VoceLsWinSCP &v : voci) {
      VoceRemota r;
      r.Nome = v.Nome;
      r.TipoVoce = v.Tipo.compare(QLatin1String("D"), Qt::CaseInsensitive) == 0 ? VoceRemota::Tipo::Cartella
                                                                                : VoceRemota::Tipo::File;
      r.DataModifica = DataOraXmlSchema(v.Modifica);
      r.Percorso = TGestioneFTP::AggiungiSlashFinale(StartPath) + v.Nome;
      risultato << r;
    }
    return risultato;
  }

  qint64 Dimensione(const QString &Filename) override {
    Server().Esegui(Stat(Filename), QString());
    // The size is taken from the "size value" item of the stat run's XML log and converted by
    // ConvertiIntero64.
    const qint64 dimensione = ConvertiIntero64(Server().LeggiValoreDaLogXml(QStringLiteral("size value")));
    Server().SetConnected(true);
    return dimensione;
  }
  // Always returns an invalid date-time, whatever the name; only the mark is set.
  QDateTime DataFile(const QString &) override {
    Server().SetConnected(true);
    return QDateTime();
  }
  bool EsisteFile(const QString &FileName) override {
    Server().Esegui(Stat(FileName), QString());
    // Existence is judged only by whether the stat run reported an error, so any failure, not just
    // a missing file, reads as false.
    const bool esiste = Server().LastError() == 0;
    Server().SetConnected(true);
    return esiste;
  }

  // ---- download

  void ScaricaSemaforo(const QString &semaforo, const QString &copiaLocale) override {
    // The semaphore is fetched straight to copiaLocale, without the partial-file replacement that
    // Scarica uses. A failure sets code 16.
    Server().Esegui(ComandoGet(semaforo, copiaLocale), QString());
    if (Server().LastError() != 0)
      ImpostaErrore(16, Server().LastMsg());
    Server().SetConnected(true);
  }

  void Scarica(const QString &remoto, const QString &locale) override {
    // The client writes beside the local file, which only a complete copy replaces.
    const bool scaricato = ScaricaSostituendo(locale, [&](const QString &parziale) {
      // The remote path is normalised before quoting, and the lambda's result tells
      // ScaricaSostituendo whether the partial file is complete.
      Server().Esegui(ComandoGet(TGestioneFTP::NormalizzaPercorsoRemoto(remoto), parziale), QString());
      return Server().LastError() == 0;
    });
    if (!scaricato)
      ImpostaErrore(15, Server().LastMsg());
  }

  // Streams are refused, so ScaricaSuStream is an empty body.
  bool StreamAmmesso() const override { return false; }
  void ScaricaSuStream(const QString &, QIODevice &) override {}

  void EliminaSemaforo(const QString &semaforo) override {
    // get -delete with no local target removes the remote semaphore in a single run.
    Server().Esegui(QStringLiteral("get -delete -resumesupport=off ") + TraVirgolette(semaforo), QString());
    // The message is captured first, so the mark is set before the throw.
    const QString errore = Server().LastError() != 0 ? Server().LastMsg() : QString();
    Server().SetConnected(true);
    if (!errore.isEmpty())
      throw std::runtime_error(errore.toStdString());
  }

  // ---- upload and remote changes

  void Put(const QString &locale, const QString &nome, bool) override {
    // A refused upload sets code 23; this run does not set the connected mark.
    Server().Esegui(ComandoPut(Motore().CommandPutSwitches(), locale, nome), QString());
    if (Server().LastError() != 0)
      ImpostaErrore(23, Server().LastMsg());
  }

  void CaricaRinominando(const QString &locale, const QString &temporaneo, const QString &finale) override {
    // Both in one connection: the rename is skipped when the put fails.
    Server().Esegui(ComandoPut(Motore().CommandPutSwitches(), locale, temporaneo),
                    QStringLiteral("mv ") + TraVirgolette(temporaneo) + QLatin1Char(' ') +
                        TraVirgolette(finale));
    if (Server().LastError() != 0)
      ImpostaErrore(23, Server().LastMsg());
    Server().SetConnected(true);
    // Both traces run even when the put failed and code 23 was set.
    TracciaDebug(QStringLiteral("Upload fatto, ora faccio il rename..."));
    TracciaDebug(
        QStringLiteral("In questo caso il rename l'ho già fatto prima, per fare una sola connessione."));
  }

  void CaricaConControllo(const QString &locale, const QString &nome, const QString &controllo) override {
    const QString switches = Motore().CommandPutSwitches();
    // The same local file is uploaded twice in one run, first as nome and then as controllo.
    Server().Esegui(ComandoPut(switches, locale, nome), ComandoPut(switches, locale, controllo));
    if (Server().LastError() != 0)
      ImpostaErrore(23, Server().LastMsg());
  }

  // The refusal message is returned without running the client.
  QString AppendRifiutato() const override {
    return Messaggio("Errore: con il programma WinSCP non è possibile fare un append.");
  }

  void Rinomina(const QString &vecchio, const QString &nuovo) override {
    // A refused mv sets code 13. The mark is set either way.
    Server().Esegui(QStringLiteral("mv ") + TraVirgolette(vecchio) + QLatin1Char(' ') + TraVirgolette(nuovo),
                    QString());
    if (Server().LastError() != 0)
      ImpostaErrore(13, Server().LastMsg());
    Server().SetConnected(true);
  }

  void Elimina(const QString &nome) override {
    // A refused rm sets code 25 with the driver's message.
    if (!EseguiRm(nome))
      ImpostaErrore(25, Server().LastMsg());
  }

  void CreaCartella(const QString &nome) override {
    // A refused mkdir sets code 18. The mark is set either way.
    Server().Esegui(QStringLiteral("mkdir ") + TraVirgolette(nome), QString());
    if (Server().LastError() != 0)
      ImpostaErrore(18, Server().LastMsg());
    Server().SetConnected(true);
  }

  // ---- clean-up: a refused removal is reported and the walk goes on

  bool EliminaObsoleto(const VoceRemota &voce, QString &errore) override {
    // On refusal the driver's message goes back through errore and no error code is set, so the
    // clean-up walk can continue.
    if (EseguiRm(voce.Nome))
      return true;
    errore = Server().LastMsg();
    return false;
  }

private:
  // Every operation reaches the driver through here. Without a driver, RamoNonDisponibile is
  // called with tpftpWinSCP.
  TWinSCP_Server &Server() const {
    if (!WinSCP_Server)
      RamoNonDisponibile(tpftpWinSCP);
    return *WinSCP_Server;
  }

  static QString Stat(const QString &nome) {
    // Paths are normalised before quoting, so Dimensione and EsisteFile stat the same form of the
    // name.
    return QStringLiteral("stat ") + TraVirgolette(TGestioneFTP::NormalizzaPercorsoRemoto(nome));
  }

  // One "ls" run; a run that failed is an error of the listing, not an empty folder.
  void EseguiLs() {
    Server().Esegui(QStringLiteral("ls"), QString());
    if (Server().LastError() != 0) {
      // The message is read before SetConnected, and the mark is set before throwing.
      const QString msg = Server().LastMsg();
      Server().SetConnected(true);
      throw std::runtime_error(msg.toStdString());
    }
  }

  // One "rm" run; false when the run reported an error.
  bool EseguiRm(const QString &nome) {
    Server().Esegui(QStringLiteral("rm ") + TraVirgolette(nome), QString());
    // The result is read before the mark is set, so callers still see the run's outcome.
    const bool riuscito = Server().LastError() == 0;
    Server().SetConnected(true);
    return riuscito;
  }

  std::unique_ptr<TWinSCP_Server> WinSCP_Server; // owned by the engine
};

} // namespace

// The branch is bound to the engine `motore`; its driver only exists after Crea.
std::unique_ptr<Ramo> CreaRamoWinSCP(TGestioneFTP &motore) { return std::make_unique<RamoWinSCP>(motore); }

} // namespace motore
