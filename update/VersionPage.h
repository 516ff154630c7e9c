#pragma once
// Reading the latest version and its release date out of the product page,
// and comparing it with the running version.
#include <QString>
#include <QStringList>

namespace update {

// The page's two marked lines. The version's start marker ends with the "V"
// written before the number; the date's begins with one blank.
inline const QString kVersionStartMarker = QStringLiteral("<div class=\"product-version\">V");
inline const QString kDateStartMarker = QStringLiteral(" <div class=\"product-release\">");
inline const QString kEndMarker = QStringLiteral("</div");

// The most of the page that is read; a larger page is not the product page.
inline constexpr qint64 kMaxPageBytes = 1024 * 1024;

// The text between the first start marker of a line and the first end
// marker after it. The line's last character is never part of the search,
// so a line that ends with the end marker yields nothing. Empty when a
// marker is missing.
QString ExtractBetween(const QString &line, const QString &start, const QString &end);

// Lines of a text; a line ends at CR LF, LF or CR.
QStringList SplitLines(const QString &text);

// The first non-empty ExtractBetween of the text's lines, or empty.
QString ExtractFromText(const QString &text, const QString &start, const QString &end);

// The same for a file of UTF-8 text; empty when the file cannot be read or
// is longer than maxBytes.
QString ExtractFromFile(const QString &fileName, const QString &start, const QString &end,
                        qint64 maxBytes = kMaxPageBytes);

// The text without leading and trailing blanks and control characters.
QString TrimBlanks(const QString &text);

// True unless latest is exactly the running version: any other text, an
// older number or another spelling of the same one, counts as different.
bool VersionsDiffer(const QString &latest);

// A downloaded text as a label may show it: at most maxChars characters,
// longer ones cut with "...".
QString ShownText(const QString &text, int maxChars = 40);

// Where the check reads the page: the product page. Tests point it at their
// own server on this machine through VOXMERE_TEST_VERSION_PAGE; any other
// host there is not taken.
QString VersionPageAddress();

// True for an http or https address on this machine (127.0.0.1, ::1, localhost).
bool IsLoopbackAddress(const QString &address);

} // namespace update
