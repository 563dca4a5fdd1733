#include "Orologio.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

namespace Piattaforma {
namespace {

struct StatoOrologio {
  QMutex mutex;
  std::function<QDateTime()> orologio;
};

StatoOrologio &stato() {
  static StatoOrologio s;
  return s;
}

// Drops the time-zone letters ("t" outside quotes) and the blanks they leave.
QString senzaFusoOrario(const QString &formato) {
  QString risultato;
  bool traApici = false;
  for (const QChar c : formato) {
    if (c == QLatin1Char('\''))
      traApici = !traApici;
    if (!traApici && c == QLatin1Char('t'))
      continue;
    risultato += c;
  }
  risultato = risultato.trimmed();
  while (risultato.contains(QStringLiteral("  ")))
    risultato.replace(QStringLiteral("  "), QStringLiteral(" "));
  return risultato;
}

} // namespace

QDateTime Adesso() {
  auto &s = stato();
  std::function<QDateTime()> orologio;
  {
    QMutexLocker lock(&s.mutex);
    orologio = s.orologio;
  }
  return orologio ? orologio() : QDateTime::currentDateTime();
}

void ImpostaOrologio(std::function<QDateTime()> orologio) {
  auto &s = stato();
  QMutexLocker lock(&s.mutex);
  s.orologio = std::move(orologio);
}

QString FormatoOraLungo() { return senzaFusoOrario(QLocale().timeFormat(QLocale::LongFormat)); }

QString FormatoDataBreve() {
  // The desktop's short dates carry the four-digit year ("05/03/2024");
  // the locale data of some languages has only two.
  QString formato = QLocale().dateFormat(QLocale::ShortFormat);
  if (!formato.contains(QLatin1String("yyyy")))
    formato.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return formato;
}

QDateTime DataOraZero() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

} // namespace Piattaforma
