/*
 * Reads connection settings out of decoded name=value profile lines, pushes them into a
 * TGestioneFTP engine, and connects it. Each key is found by rescanning all the lines. The folder
 * that ApplicaProfiloMotore returns is meant to be passed to ConnettiMotore only after the engine
 * is fully configured.
 */
#include "MotoreProfilo.h"

#include "TestoUtils.h"
#include "ZebInternet.h"

#include <QRegularExpression>

QString ValoreProfilo(const QStringList &righe, const QString &nome) {
  for (const QString &riga : righe) {
    // The split is at the first "=", so "Password=a=b" gives "a=b".
    const qsizetype uguale = riga.indexOf(QLatin1Char('='));
    if (uguale < 0)
      continue;
    if (QString::compare(riga.left(uguale), nome, Qt::CaseInsensitive) == 0)
      return riga.mid(uguale + 1);
  }
  return QString();
}

QStringList RigheProfilo(const QString &testoPiano) {
  return testoPiano.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

namespace {

// First character 1, S, T or Y (any case) is true; anything else is false.
bool FlagProfilo(const QString &valore) {
  // An empty or missing value means false.
  if (valore.isEmpty())
    return false;
  const QChar c = valore.at(0).toUpper();
  return c == QLatin1Char('1') || c == QLatin1Char('S') || c == QLatin1Char('T') || c == QLatin1Char('Y');
}

} // namespace

QString ApplicaProfiloMotore(TGestioneFTP &motore, const QStringList &righe) {
  motore.SetTipoProtocollo(ValoreProfilo(righe, QStringLiteral("TipoProtocollo")));
  motore.SetupConnessione(ValoreProfilo(righe, QStringLiteral("Server")), ValoreProfilo(righe, QStringLiteral("User")),
                          ValoreProfilo(righe, QStringLiteral("Password")));
  motore.SetPassive(FlagProfilo(ValoreProfilo(righe, QStringLiteral("Passive"))));
  // A result of 0 leaves the engine's own time-out untouched.
  const int timeout = ConvertiIntero(ValoreProfilo(righe, QStringLiteral("Timeout")));
  if (timeout != 0)
    motore.SetTimeout(timeout);
  const int connectTimeout = ConvertiIntero(ValoreProfilo(righe, QStringLiteral("ConnectTimeout")));
  if (connectTimeout != 0)
    motore.SetConnectTimeout(connectTimeout);
  return ValoreProfilo(righe, QStringLiteral("Dir"));
}

bool ConnettiMotore(TGestioneFTP &motore, const QString &cartella) {
  motore.Connect();
  if (!motore.Connected())
    return false;
  if (!cartella.isEmpty()) {
    motore.ChangeDir(cartella);
    if (motore.Errore())
      return false;
  }
  return true;
}
