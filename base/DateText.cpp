#include "base/DateText.h"

namespace {

// The locale's long time format without its time-zone name ("t" letters
// outside quotes, with the blanks around them).
QString timeFormatWithoutZone(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool inQuote = false;
    for (const QChar c : format) {
        if (c == '\'')
            inQuote = !inQuote;
        if (!inQuote && c == 't') {
            while (!result.isEmpty() && result.back().isSpace())
                result.chop(1);
            continue;
        }
        result += c;
    }
    return result.trimmed();
}

} // namespace

QString DateTimeText(const QDateTime &moment, const QLocale &locale)
{
    const QDate date = moment.date();
    QString text = QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
    const QTime time = moment.time();
    if (time.isValid() && time != QTime(0, 0))
        text += ' ' + locale.toString(time, timeFormatWithoutZone(locale));
    return text;
}
