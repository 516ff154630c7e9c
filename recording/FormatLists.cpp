/*
 * Maps the four output formats to extensions, to sample-rate and channel lists with their default
 * selections, and to capture settings. ChooseFormat chains the steps: FillFormatLists takes
 * entries from the fixed RateEntries and ChannelEntries, and ItemSampleRate and ItemChannelCount
 * turn the selected entries into Hz and a channel count. Stored positions go through
 * PositionWithin and stored format numbers through FormatFromIndex.
 */
#include "recording/FormatLists.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace recording {

OutputFormat FormatFromIndex(int index)
{
    // A stored 4 or -1, for example, opens as MP3.
    if (index < 0 || index >= kFormatCount)
        return FormatMp3;
    return OutputFormat(index);
}

QString FormatExtension(OutputFormat format)
{
    switch (format) {
    case FormatWma: return QStringLiteral(".wma");
    case FormatOgg: return QStringLiteral(".ogg");
    case FormatWav: return QStringLiteral(".wav");
    case FormatMp3: break;
    }
    // MP3, and any value outside the enum, ends up with the MP3 extension.
    return QStringLiteral(".mp3");
}

int FormatOfFileName(const QString &name)
{
    // The four extensions are matched in any case ("Take.MP3" gives 0), and none of them ends
    // another, so at most one matches.
    for (int format = 0; format < kFormatCount; ++format)
        if (name.endsWith(FormatExtension(OutputFormat(format)), Qt::CaseInsensitive))
            return format;
    return -1;
}

const QStringList &RateEntries()
{
    static const QStringList entries{
        QStringLiteral("8.0000 kHz - Poor Quality"),
        QStringLiteral("11.025 kHz - Low Quality"),
        QStringLiteral("16.000 kHz"),
        QStringLiteral("22.050 kHz - Medium Quality"),
        QStringLiteral("32.000 kHz"),
        QStringLiteral("44.100 kHz - CD Quality (Recommend)"),
        QStringLiteral("48.000 kHz - DVD Quality"),
    };
    return entries;
}

const QStringList &ChannelEntries()
{
    static const QStringList entries{QStringLiteral("Mono"), QStringLiteral("Stereo (Recommend)")};
    return entries;
}

FormatLists FillFormatLists(OutputFormat format)
{
    const QStringList &rate = RateEntries();
    const QStringList &channel = ChannelEntries();
    FormatLists lists;
    switch (format) {
    case FormatMp3:
        // Positions in RateEntries: 4, 5 and 6 are 32, 44.1 and 48 kHz.
        lists.rates = {rate[4], rate[5], rate[6]};
        lists.channels = {channel[1]};
        break;
    case FormatWma:
        lists.rates = {rate[5], rate[6]};
        lists.channels = {channel[1]};
        break;
    case FormatOgg:
        lists.rates = {rate[5]};
        lists.channels = {channel[1]};
        break;
    case FormatWav:
        // WAV alone offers every rate and both channel entries.
        lists.rates = rate;
        lists.channels = channel;
        break;
    }
    // Every format's list holds 44.100 kHz, and it comes before 48.000, so it is selected: index 1
    // for MP3, 0 for WMA and OGG, 5 for WAV.
    for (int i = 0; i < lists.rates.size(); ++i) {
        if (lists.rates[i].startsWith('4')) {
            lists.selectedRate = i;
            break;
        }
    }
    // Stereo is always last: index 0 in the one-entry lists and 1 for WAV.
    lists.selectedChannel = int(lists.channels.size()) - 1;
    return lists;
}

int ItemSampleRate(const QString &entry)
{
    bool ok = false;
    // The C locale always reads "." as the decimal point; "44,100" is no
    // number here rather than 44100 kHz.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    // "44.100 kHz - CD Quality" -> "44.100" -> 44.1 -> 44100; "11.025 kHz" -> 11025.
    const double kilohertz = c.toDouble(entry.left(6).trimmed(), &ok);
    // Rejects non-numbers, infinities, zero, negatives and anything above 1e6 kHz, which keeps the
    // scaled value within int range.
    if (!ok || !std::isfinite(kilohertz) || kilohertz <= 0 || kilohertz > 1e6)
        return 0;
    return int(std::lround(kilohertz * 1000));
}

int ItemChannelCount(OutputFormat format, int position)
{
    if (format != FormatWav)
        return 2;
    // Position -1 (nothing selected) becomes 0 and is clamped to 1; position 1 (Stereo) gives 2.
    return std::clamp(position + 1, 1, 2);
}

FormatChoice ChooseFormat(OutputFormat format)
{
    FormatChoice choice;
    choice.lists = FillFormatLists(format);
    // value() returns an empty string for a missing position, which ItemSampleRate turns into 0.
    choice.sampleRate = ItemSampleRate(choice.lists.rates.value(choice.lists.selectedRate));
    choice.channelCount = ItemChannelCount(format, choice.lists.selectedChannel);
    return choice;
}

int PositionWithin(int stored, int count, int fallback)
{
    // Stored 7 with count 3 gives the fallback; stored 2 stays 2.
    return stored >= 0 && stored < count ? stored : fallback;
}

CaptureSettings CaptureFor(OutputFormat format, int sampleRate, int channelCount)
{
    switch (format) {
    case FormatMp3:
    case FormatOgg:
        return {44100, 2};
    case FormatWma:
    case FormatWav:
        return {sampleRate, channelCount};
    }
    // Reached only for a value outside the enum.
    return {44100, 2};
}

} // namespace recording
