#pragma once
// Output formats and their sample-rate and channel lists: which entries each
// format offers, which ones are selected by default, and what a capture of
// each format records at. No window needed; the main window fills its
// combo boxes from these.
#include <QString>
#include <QStringList>

namespace recording {

// Format index as stored in Config.ini ("OutputFormat") and shown by the
// format button.
enum OutputFormat : int {
    FormatMp3 = 0,
    FormatWma = 1,
    FormatOgg = 2,
    FormatWav = 3,
};
constexpr int kFormatCount = 4;

// A stored format outside 0..3 is taken as MP3, the default format.
OutputFormat FormatFromIndex(int index);

// ".mp3", ".wma", ".ogg", ".wav".
QString FormatExtension(OutputFormat format);
// The format a file name's extension stands for (any case); -1 for none.
int FormatOfFileName(const QString &name);

// The seven entries of the sample-rate list and the two of the channel list,
// exactly as the lists show them.
const QStringList &RateEntries();
const QStringList &ChannelEntries();

// What FillFormatLists puts into the two lists for a format.
struct FormatLists {
    QStringList rates;
    QStringList channels;
    int selectedRate = -1;    // first rate entry starting with "4" (44.100 kHz)
    int selectedChannel = -1; // last channel entry (Stereo)
};
FormatLists FillFormatLists(OutputFormat format);

// Rate in Hz of a rate entry: its first six characters, blanks trimmed, read
// with "." as decimal point whatever the locale, times 1000, rounded.
// 0 for text that does not start with a number.
int ItemSampleRate(const QString &entry);

// Channel count of the channel entry at position: WAV position + 1 (Mono 1,
// Stereo 2, kept within 1..2 when nothing is selected), every other format 2.
int ItemChannelCount(OutputFormat format, int position);

// Choosing a format from the format menu: the lists refilled with their
// default selections, and the recording rate and channel count those
// selections stand for.
struct FormatChoice {
    FormatLists lists;
    int sampleRate = 44100;
    int channelCount = 2;
};
FormatChoice ChooseFormat(OutputFormat format);

// A stored list position when it lies within a list of count entries, else
// fallback (the list's default selection).
int PositionWithin(int stored, int count, int fallback);

// What the capture of a recording in this format runs at.
// Every capture starts paused: its encoder is attached before audio flows.
struct CaptureSettings {
    int rate = 44100;
    int channels = 2;
};
// MP3 and OGG: 44100 Hz stereo. WMA and WAV: sampleRate/channelCount.
CaptureSettings CaptureFor(OutputFormat format, int sampleRate, int channelCount);

} // namespace recording
