// The clock and the locale's date and time formats.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace Piattaforma {

// The current local date and time, or the test clock's when one is installed.
QDateTime Adesso();

// Test seam: installs a clock; an empty function restores the real one.
void ImpostaOrologio(std::function<QDateTime()> orologio);

// The default locale's long time format (hours, minutes and seconds) as a
// QDateTime pattern, without the time-zone name that Qt adds to it.
QString FormatoOraLungo();

// The default locale's short date format as a QDateTime pattern.
QString FormatoDataBreve();

// The "zero" date-time (1899-12-30 00:00, local time) that stands for a missing one.
QDateTime DataOraZero();

} // namespace Piattaforma
