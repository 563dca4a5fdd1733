// Detailed FTP listings: LIST lines of Unix-style and Windows/DOS-style
// servers, and MLSD lines.
#include "ClientFTP.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QRegularExpression>
#include <QStringView>
#include <QTime>
#include <QTimeZone>

namespace {

struct Parola {
  qsizetype inizio;
  QString testo;
};

QList<Parola> Parole(const QString &riga) {
  QList<Parola> parole;
  qsizetype i = 0;
  const qsizetype n = riga.size();
  while (i < n) {
    while (i < n && riga.at(i).isSpace())
      ++i;
    if (i >= n)
      break;
    const qsizetype inizio = i;
    while (i < n && !riga.at(i).isSpace())
      ++i;
    parole.append({inizio, riga.mid(inizio, i - inizio)});
  }
  return parole;
}

int Mese(const QString &parola) {
  static const char *const mesi[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
  if (parola.size() != 3)
    return 0;
  const QString minuscolo = parola.toLower();
  for (int m = 0; m < 12; ++m)
    if (minuscolo == QLatin1String(mesi[m]))
      return m + 1;
  return 0;
}

bool Numero(const QString &testo, qint64 &valore) {
  bool ok = false;
  valore = testo.toLongLong(&ok);
  return ok && valore >= 0;
}

// "Dec 12 15:15" (this year or the last: the date is at most a day ahead of
// now) or "Dec 12 2024"; also the ISO form "2024-12-12 15:15".
bool DataUnix(const QList<Parola> &parole, qsizetype i, const QDateTime &adesso, QDateTime &data,
              qsizetype &dopo) {
  static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
  static const QRegularExpression ora(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
  if (i + 1 < parole.size()) {
    const auto mIso = iso.match(parole[i].testo);
    const auto mOra = ora.match(parole[i + 1].testo);
    if (mIso.hasMatch() && mOra.hasMatch()) {
      const QDate giorno(mIso.captured(1).toInt(), mIso.captured(2).toInt(), mIso.captured(3).toInt());
      const QTime tempo(mOra.captured(1).toInt(), mOra.captured(2).toInt(), mOra.captured(3).toInt());
      if (!giorno.isValid() || !tempo.isValid())
        return false;
      data = QDateTime(giorno, tempo);
      dopo = i + 2;
      return true;
    }
  }
  if (i + 2 >= parole.size())
    return false;
  const int mese = Mese(parole[i].testo);
  bool ok = false;
  const int giorno = parole[i + 1].testo.toInt(&ok);
  if (mese == 0 || !ok || giorno < 1 || giorno > 31)
    return false;
  const QString &terzo = parole[i + 2].testo;
  const auto mOra = ora.match(terzo);
  if (mOra.hasMatch()) {
    const QTime tempo(mOra.captured(1).toInt(), mOra.captured(2).toInt(), mOra.captured(3).toInt());
    if (!tempo.isValid())
      return false;
    int anno = adesso.date().year();
    QDateTime candidata(QDate(anno, mese, giorno), tempo);
    if (!candidata.isValid() || candidata > adesso.addDays(1)) {
      --anno;
      candidata = QDateTime(QDate(anno, mese, giorno), tempo);
    }
    if (!candidata.isValid())
      return false;
    data = candidata;
  } else {
    if (terzo.size() != 4)
      return false;
    const int anno = terzo.toInt(&ok);
    if (!ok)
      return false;
    const QDate d(anno, mese, giorno);
    if (!d.isValid())
      return false;
    data = QDateTime(d, QTime(0, 0));
  }
  dopo = i + 3;
  return true;
}

// -rw-r--r--   1 owner group   1234 Dec 12 15:15 name
// drwxr-xr-x   2 owner group   4096 Jan  5  2024 folder
// lrwxrwxrwx   1 owner group      7 Jan  5  2024 link -> target
// (the group, or owner and group, may be missing)
bool RigaUnix(const QString &riga, const QDateTime &adesso, VoceElencoFTP &voce) {
  static const QRegularExpression permessi(QStringLiteral("^[-dlbcpsDn][-rwxsStTlL+.@]{9}"));
  if (!permessi.match(riga).hasMatch())
    return false;
  const QList<Parola> parole = Parole(riga);
  for (qsizetype i = 2; i < parole.size(); ++i) {
    qint64 dimensione = -1;
    if (!Numero(parole[i - 1].testo, dimensione))
      continue;
    QDateTime data;
    qsizetype dopo = 0;
    if (!DataUnix(parole, i, adesso, data, dopo) || dopo >= parole.size())
      continue;
    QString nome = riga.mid(parole[dopo].inizio);
    const QChar tipo = riga.at(0);
    if (tipo == QLatin1Char('l')) {
      const qsizetype freccia = nome.indexOf(QLatin1String(" -> "));
      if (freccia > 0)
        nome = nome.left(freccia);
    }
    voce.Nome = nome;
    voce.Dimensione = dimensione;
    voce.DataModifica = data;
    voce.TipoVoce = tipo == QLatin1Char('d') || tipo == QLatin1Char('D') ? VoceElencoFTP::Tipo::Cartella
                    : tipo == QLatin1Char('-')                           ? VoceElencoFTP::Tipo::File
                                                                         : VoceElencoFTP::Tipo::Altro;
    return true;
  }
  return false;
}

// 12-12-26  03:15PM       <DIR>          folder
// 12-12-2026  15:15                 1234 name with blanks.txt
bool RigaDos(const QString &riga, VoceElencoFTP &voce) {
  static const QRegularExpression dos(QStringLiteral(
      "^\\s*(\\d{1,2})[-/.](\\d{1,2})[-/"
      ".](\\d{2}|\\d{4})\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*([AaPp][Mm])?\\s+(<DIR>|\\d+)\\s+(\\S.*)$"));
  const auto m = dos.match(riga);
  if (!m.hasMatch())
    return false;
  int anno = m.captured(3).toInt();
  if (m.captured(3).size() == 2)
    anno += anno < 70 ? 2000 : 1900;
  int ore = m.captured(4).toInt();
  const QString ampm = m.captured(7).toUpper();
  if (!ampm.isEmpty()) {
    if (ore < 1 || ore > 12)
      return false;
    if (ampm == QLatin1String("AM") && ore == 12)
      ore = 0;
    else if (ampm == QLatin1String("PM") && ore != 12)
      ore += 12;
  }
  const QDate giorno(anno, m.captured(1).toInt(), m.captured(2).toInt());
  const QTime tempo(ore, m.captured(5).toInt(), m.captured(6).toInt());
  if (!giorno.isValid() || !tempo.isValid())
    return false;
  voce.Nome = m.captured(9);
  voce.DataModifica = QDateTime(giorno, tempo);
  if (m.captured(8) == QLatin1String("<DIR>")) {
    voce.TipoVoce = VoceElencoFTP::Tipo::Cartella;
    voce.Dimensione = -1;
  } else {
    voce.TipoVoce = VoceElencoFTP::Tipo::File;
    voce.Dimensione = m.captured(8).toLongLong();
  }
  return true;
}

QList<QString> Righe(const QByteArray &testo) {
  QList<QString> righe;
  for (QByteArray riga : testo.split('\n')) {
    while (riga.endsWith('\r'))
      riga.chop(1);
    if (!riga.trimmed().isEmpty())
      righe.append(QString::fromUtf8(riga));
  }
  return righe;
}

bool PuntoOPuntoPunto(const QString &nome) {
  return nome == QLatin1String(".") || nome == QLatin1String("..");
}

} // namespace

QList<VoceElencoFTP> AnalizzaElencoDettagliato(const QByteArray &testo, const QDateTime &adesso) {
  QList<VoceElencoFTP> voci;
  for (const QString &riga : Righe(testo)) {
    VoceElencoFTP voce;
    if ((RigaUnix(riga, adesso, voce) || RigaDos(riga, voce)) && !voce.Nome.isEmpty() &&
        !PuntoOPuntoPunto(voce.Nome))
      voci.append(voce);
  }
  return voci;
}

// type=file;size=1234;modify=20261212151500; name
QList<VoceElencoFTP> AnalizzaElencoMLSD(const QByteArray &testo) {
  QList<VoceElencoFTP> voci;
  for (const QString &riga : Righe(testo)) {
    const qsizetype spazio = riga.indexOf(QLatin1String("; "));
    if (spazio < 0)
      continue;
    VoceElencoFTP voce;
    voce.Nome = riga.mid(spazio + 2);
    QString tipo;
    for (const QString &fatto : riga.left(spazio).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString chiave = fatto.section(QLatin1Char('='), 0, 0).toLower();
      const QString valore = fatto.section(QLatin1Char('='), 1);
      if (chiave == QLatin1String("type"))
        tipo = valore.toLower();
      else if (chiave == QLatin1String("size") || chiave == QLatin1String("sizd"))
        voce.Dimensione = valore.toLongLong();
      else if (chiave == QLatin1String("modify")) {
        QDateTime utc = QDateTime::fromString(valore.left(14), QStringLiteral("yyyyMMddHHmmss"));
        if (utc.isValid()) {
          utc.setTimeZone(QTimeZone::utc());
          voce.DataModifica = utc.toLocalTime();
        }
      }
    }
    if (tipo == QLatin1String("cdir") || tipo == QLatin1String("pdir") || voce.Nome.isEmpty() ||
        PuntoOPuntoPunto(voce.Nome))
      continue;
    voce.TipoVoce = tipo == QLatin1String("dir")    ? VoceElencoFTP::Tipo::Cartella
                    : tipo == QLatin1String("file") ? VoceElencoFTP::Tipo::File
                                                    : VoceElencoFTP::Tipo::Altro;
    voci.append(voce);
  }
  return voci;
}
