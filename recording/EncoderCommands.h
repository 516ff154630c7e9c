#pragma once
// Command lines of the two encoder programs. Each command is built once from
// its parts into both the text the program shows (data directory, program
// name, options, quoted output path) and the argument list the program is
// really started with; the text is never split or handed to a shell, so an
// output path with blanks, quotes or shell characters stays one argument.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class IniFile;

namespace recording {

// MP3 bit rates in kbit/s, positions 0..13 of the MP3 options lists.
constexpr int kMp3BitRates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kMp3BitRateCount = int(sizeof kMp3BitRates / sizeof kMp3BitRates[0]);
constexpr int kMp3QualityCount = 10; // positions 0 ("9 (Lowest)") .. 9 ("0 (Highest)")

// kbit/s of a bit-rate position; positions outside 0..13 are clamped into
// the table (below 0 -> 32, above 13 -> 320).
int Mp3BitRateAt(int position);
// Encoder quality number of a quality position: 9 - position, the position
// clamped into 0..9.
int Mp3QualityAt(int position);

// Section "MP3" of Config.ini, turned into the encoder's values.
struct Mp3Settings {
    bool cbr = false;   // "Cbr" exactly 1; any other value means variable bit rate
    int cbrKbps = 32;   // "CbrBit"
    int vbrMinKbps = 32; // "VbrMiniBit"
    int vbrMaxKbps = 32; // "VbrMaxiBit"
    int quality = 9;    // 9 - "VbrQuality"
};

// Reads the five keys afresh (default "0" each), strictly: a value that is not
// a decimal integer throws ConvertError and no command is built.
Mp3Settings ReadMp3Settings(const IniFile &config);

// The --resample value: Hz / 1000 in the shortest decimal form with "." as
// decimal point whatever the locale (44100 -> "44.1", 48000 -> "48").
QString KilohertzText(int sampleRate);

// Program file names looked up in the data directory, then on PATH.
inline const QString kLameProgram = QStringLiteral("lame");
inline const QString kOggEncProgram = QStringLiteral("oggenc");

// The program to start: dataDir + name when that is an executable file owned
// by the user or root and not writable by group or others, else the program
// of that name on PATH, else empty (not found). *note says why a program in
// the data directory was passed over (empty otherwise).
QString FindEncoderProgram(const QString &dataDir, const QString &name, QString *note = nullptr);

struct EncoderCommand {
    QString text;          // the command line as the program describes it
    QString program;       // full path to start; empty when the program was not found
    QStringList arguments; // the arguments it is started with (without the program)
    int outputArgument = -1; // position of the output path in arguments
    QString note;          // a program in the data directory that was passed over, and why

    // The same in the file system's encoding, for the audio layer's
    // startEncoderProgram.
    std::string NativeProgram() const;
    std::vector<std::string> NativeArguments() const;
    // The arguments with the program's standard output for the output path:
    // the recording hands the program its already open file as standard
    // output. "/proc/self/fd/1" rather than "-": lame completes its VBR tag
    // only in a file it opened itself (reopening the open file, never a name
    // in the output folder).
    std::vector<std::string> NativeArgumentsToStandardOutput() const;
};

// Pure forms, for given settings and folders.
EncoderCommand BuildLameCommand(const Mp3Settings &settings, int sampleRate,
                                const QString &dataDir, const QString &outputPath);
EncoderCommand BuildOggCommand(const QString &dataDir, const QString &outputPath);

// The forms the recording uses: data directory of ProjectDir(), MP3 keys read
// afresh from its Config.ini (throws ConvertError, see ReadMp3Settings).
// sampleRate only reaches the variable-bit-rate command.
EncoderCommand BuildLameCommand(const QString &outputPath, int sampleRate);
EncoderCommand BuildOggCommand(const QString &outputPath);

} // namespace recording
