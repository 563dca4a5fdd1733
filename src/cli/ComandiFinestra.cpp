// The window's commands on the command line, over the same exchange layer:
// send, list, fetch and delete.
#include "Comandi.h"

#include "Scambio.h"
#include "ZebInternet.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Log lines go to standard output; the failing one also to standard error.
class VistaRigaComando : public TVistaScambio {
public:
  explicit VistaRigaComando(bool sovrascrivi = false) : fSovrascrivi(sovrascrivi) {}

  void RigaLog(const QString &testo, TTipoRigaLog tipo) override {
    ScriviOutput(testo);
    if (tipo == TTipoRigaLog::Errore)
      fErrori << testo;
  }

  // Delete asks no question here; an existing local file is replaced only with --yes.
  bool Conferma(TTipoDomanda tipo, const QString &testo) override {
    if (tipo == TTipoDomanda::Elimina)
      return true;
    if (!fSovrascrivi)
      fRifiuto = QString(testo).replace(QStringLiteral("\r\n"), QStringLiteral(" ")) +
                 QStringLiteral(" (--yes replaces it)");
    return fSovrascrivi;
  }

  // Exit status of a command: 0, or 2 after the failing lines on standard error.
  int Esito(bool riuscito, const QString &altrimenti = QString()) const {
    if (riuscito)
      return 0;
    if (!fRifiuto.isEmpty())
      ScriviErrore(fRifiuto);
    for (const QString &e : fErrori)
      ScriviErrore(e);
    if (fErrori.isEmpty() && fRifiuto.isEmpty())
      ScriviErrore(altrimenti.isEmpty() ? QStringLiteral("filovane-cli: the command failed") : altrimenti);
    return 2;
  }

private:
  bool fSovrascrivi;
  QStringList fErrori;
  QString fRifiuto;
};

quint64 Identificativo() { return static_cast<quint64>(QCoreApplication::applicationPid()); }

// The command's own outcome is the exit status: an engine error left by a step
// whose result does not count (the delete of a missing companion) is not one.
int Fine(TGestioneFTP &motore, int esito) {
  if (esito == 0)
    motore.SvuotaImpostazioniErrore();
  return esito;
}

int Send(TGestioneFTP &motore, const QStringList &argomenti) {
  if (argomenti.isEmpty()) {
    ScriviErrore(QStringLiteral("usage: send FILE..."));
    return 1;
  }
  QStringList percorsi;
  for (const QString &a : argomenti)
    percorsi << QFileInfo(a).absoluteFilePath();
  VistaRigaComando vista;
  TScambio scambio(motore, vista, Identificativo());
  return Fine(motore, vista.Esito(scambio.CaricaFileTrascinati(percorsi),
                                  QStringLiteral("filovane-cli: not connected")));
}

int List(TGestioneFTP &motore, const QStringList &argomenti) {
  if (!argomenti.isEmpty()) {
    ScriviErrore(QStringLiteral("usage: list"));
    return 1;
  }
  VistaRigaComando vista;
  TScambio scambio(motore, vista, Identificativo());
  const bool elencato = scambio.AggiornaElencoFile();
  if (elencato)
    for (const TRigaElenco &r : scambio.Elenco()) {
      QStringList colonne;
      for (int c = 0; c < TRigaElenco::NumeroColonne; ++c)
        colonne << r.Colonna(c);
      ScriviOutput(colonne.join(QLatin1Char('\t')));
    }
  return Fine(motore, vista.Esito(elencato, QStringLiteral("filovane-cli: not connected")));
}

int Fetch(TGestioneFTP &motore, const QStringList &argomenti) {
  QStringList a = argomenti;
  const bool si = a.removeAll(QStringLiteral("--yes")) > 0;
  if (a.size() != 2) {
    ScriviErrore(QStringLiteral("usage: fetch NAME DIR [--yes]"));
    return 1;
  }
  VistaRigaComando vista(si);
  TScambio scambio(motore, vista, Identificativo());
  const TEsitoDownload esito = scambio.actDownLoadExecute(a.at(0), 1, QFileInfo(a.at(1)).absoluteFilePath());
  return Fine(motore, vista.Esito(esito == TEsitoDownload::Eseguito));
}

int Delete(TGestioneFTP &motore, const QStringList &argomenti) {
  if (argomenti.size() != 1) {
    ScriviErrore(QStringLiteral("usage: delete NAME"));
    return 1;
  }
  VistaRigaComando vista;
  TScambio scambio(motore, vista, Identificativo());
  return Fine(motore, vista.Esito(scambio.ActDeleteExecute(argomenti.at(0), 1)));
}

const RegistrazioneComandi registrazione([] {
  auto &c = ComandiConnessi();
  c.push_back({QStringLiteral("send"), QStringLiteral("send FILE..."),
               QStringLiteral("uploads each file with its .fileinfo companion, as a drop on the window does"),
               Send});
  c.push_back(
      {QStringLiteral("list"), QStringLiteral("list"),
       QStringLiteral(
           "the window's file list: name, date, size, origin, uploaded, MD5, duration (TAB-separated)"),
       List});
  c.push_back(
      {QStringLiteral("fetch"), QStringLiteral("fetch NAME DIR [--yes]"),
       QStringLiteral(
           "checked download into DIR (MD5 and date from the companion); --yes replaces a local file"),
       Fetch});
  c.push_back({QStringLiteral("delete"), QStringLiteral("delete NAME"),
               QStringLiteral("deletes the remote file and its companion"), Delete});
});

} // namespace
