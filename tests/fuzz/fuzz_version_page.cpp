// The update check's page reader on arbitrary pages.
#include "update/VersionPage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > std::size_t(update::kMaxPageBytes))
        return 0;
    const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString version = update::ExtractFromText(page, update::kVersionStartMarker, update::kEndMarker);
    const QString date = update::ExtractFromText(page, update::kDateStartMarker, update::kEndMarker);
    // What is extracted is a part of one line of the page.
    if (version.contains('\n') || version.contains('\r') || !page.contains(version))
        std::abort();
    const QString shown = update::ShownText(update::TrimBlanks(version));
    if (shown.size() > 40)
        std::abort();
    update::ShownText(update::TrimBlanks(date));
    update::VersionsDiffer(update::TrimBlanks(version));
    return 0;
}
