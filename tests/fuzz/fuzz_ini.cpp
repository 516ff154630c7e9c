// Settings-file reader and writer on arbitrary bytes: every lookup returns,
// a value written is the value then read, and writing it again is a no-op.
#include "base/IniFile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > std::size_t(IniFile::kMaxBytes))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const auto &[section, key] : {std::pair{"Other", "AudioDir"}, std::pair{"mp3", "CBR"},
                                       std::pair{"HotKey", "Record"}})
        ini_detail::FindValue(bytes, QString::fromLatin1(section), QString::fromLatin1(key));
    // Names taken from the input itself.
    const QString text = QString::fromLatin1(bytes.left(24));
    ini_detail::FindValue(bytes, text.left(12), text.mid(12));

    const QString value = QStringLiteral("written \u00e9");
    const QByteArray after = ini_detail::WithValue(bytes, "Audio", "Volume", value);
    const ini_detail::Lookup read = ini_detail::FindValue(after, "audio", "VOLUME");
    if (!read.found || read.value != value)
        std::abort();
    // Writing the same value again changes no byte: every other line, its
    // encoding and its line end, is copied as it was.
    if (ini_detail::WithValue(after, "AUDIO", "volume", value) != after)
        std::abort();
    return 0;
}
