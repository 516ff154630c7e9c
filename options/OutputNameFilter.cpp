/*
 * Removes each forbidden character in order, then rejects a name made only of dots.
 */
#include "options/OutputNameFilter.h"

QString FilterOutputName(const QString &text)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|") + QChar(0);
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (!forbidden.contains(c))
            result += c;
    // Checked after filtering, so "./." becomes ".." and is emptied too.
    if (result == QLatin1String(".") || result == QLatin1String(".."))
        result.clear();
    return result;
}
