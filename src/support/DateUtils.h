// Date-time helpers: validity, SQL and ISO 8601 texts, the zone offset, and the
// reader of XML Schema date-times. Date-times are local; an invalid QDateTime
// is the missing ("zero") date.
#pragma once

#include <QDateTime>
#include <QString>

// False for the missing date: an invalid value, day zero (1899-12-30 00:00) and
// the marker 1900-01-01 18:00; true otherwise.
bool DataValida(const QDateTime &x);

// "NULL" for a date that is not valid, else "yyyy-mm-dd hh:nn:ss", between
// single quotes when `virgolette`.
QString DataOraSQL(bool virgolette, const QDateTime &x);

// Minutes to add to local time to get UTC at the instant `quando` (now by
// default): -60 in Italian winter time, -120 in summer, 0 in UTC.
int ScostamentoUTC(const QDateTime &quando = QDateTime());

// "Z" when the offset at `quando` (now by default) is 0, else "+hh:mm" /
// "-hh:mm" ("+hhmm" / "-hhmm" when not `esteso`).
QString SuffissoFusoOrario(bool esteso, const QDateTime &quando = QDateTime());

// `x` as "yyyy-mm-ddThh:nn:ss.zzz" (esteso) or "yyyymmddThhnnsszzz", followed
// by the zone suffix of `x` itself when `conFuso`, by "Z" otherwise.
QString DataOraISO(bool esteso, bool conFuso, const QDateTime &x);

// Reads an XML Schema / ISO 8601 date-time ("2024-03-05T14:07:09",
// optionally with a fraction and "Z" or "+hh:mm"/"-hh:mm") and returns it in
// local time; a text without an offset is taken as local time. Returns an
// invalid value and, when asked, the reason, for anything else.
QDateTime DataOraDaXml(const QString &testo, QString *errore = nullptr);
