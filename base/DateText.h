#pragma once
// How the program writes a moment: the date as year-month-day and, unless it
// is midnight, the time in the user's long format without its zone name.
#include <QDateTime>
#include <QLocale>
#include <QString>

QString DateTimeText(const QDateTime &moment, const QLocale &locale);
