/*
 * Builds the encoder command lines. ReadMp3Settings turns the stored list positions of the MP3
 * section into bit rates and a quality number, and FindEncoderProgram picks the program file. Each
 * Build function then assembles both the shown text and the argument list from one options list.
 * The index of the output path is recorded so that NativeArgumentsToStandardOutput can swap it.
 * The short overloads only add ProjectDir()'s data directory and Config.ini.
 */
#include "recording/EncoderCommands.h"

#include "base/IniFile.h"
#include "base/Projectdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

const QString kMp3Section = QStringLiteral("MP3");

QString quoted(const QString &path)
{
    return '"' + path + '"';
}

// An output path that begins with "-" would be read as an option.
QString pathArgument(const QString &path)
{
    // "-x.mp3" becomes "./-x.mp3", a relative path that names the same file.
    return path.startsWith('-') ? QStringLiteral("./") + path : path;
}

} // namespace

std::string EncoderCommand::NativeProgram() const
{
    // encodeName gives the bytes the file system uses for the name, so non-ASCII paths reach the
    // audio layer in that encoding.
    return QFile::encodeName(program).toStdString();
}

std::vector<std::string> EncoderCommand::NativeArguments() const
{
    std::vector<std::string> native;
    native.reserve(std::size_t(arguments.size()));
    for (const QString &argument : arguments)
        native.push_back(QFile::encodeName(argument).toStdString());
    return native;
}

std::vector<std::string> EncoderCommand::NativeArgumentsToStandardOutput() const
{
    std::vector<std::string> native = NativeArguments();
    // An outputArgument outside the list, such as the default -1, leaves the arguments unchanged.
    if (outputArgument >= 0 && std::size_t(outputArgument) < native.size())
        native[std::size_t(outputArgument)] = "/proc/self/fd/1";
    return native;
}

int Mp3BitRateAt(int position)
{
    // Position 8 gives 128; position -3 clamps to 0 and gives 32.
    return kMp3BitRates[std::clamp(position, 0, kMp3BitRateCount - 1)];
}

int Mp3QualityAt(int position)
{
    // Position 0 gives quality 9 and position 9 gives 0; position 12 clamps to 9 and also gives 0.
    return 9 - std::clamp(position, 0, kMp3QualityCount - 1);
}

Mp3Settings ReadMp3Settings(const IniFile &config)
{
    // All five are converted, in the file's key order, before any is used.
    const int cbr = config.ReadIntStrict(kMp3Section, QStringLiteral("Cbr"));
    const int cbrBit = config.ReadIntStrict(kMp3Section, QStringLiteral("CbrBit"));
    const int vbrMini = config.ReadIntStrict(kMp3Section, QStringLiteral("VbrMiniBit"));
    const int vbrMaxi = config.ReadIntStrict(kMp3Section, QStringLiteral("VbrMaxiBit"));
    const int vbrQuality = config.ReadIntStrict(kMp3Section, QStringLiteral("VbrQuality"));

    Mp3Settings settings;
    settings.cbr = cbr == 1;
    settings.cbrKbps = Mp3BitRateAt(cbrBit);
    settings.vbrMinKbps = Mp3BitRateAt(vbrMini);
    settings.vbrMaxKbps = Mp3BitRateAt(vbrMaxi);
    settings.quality = Mp3QualityAt(vbrQuality);
    return settings;
}

QString KilohertzText(int sampleRate)
{
    // QString::number never uses the locale; 'g' with 15 digits drops
    // trailing zeros.
    return QString::number(sampleRate / 1000.0, 'g', 15);
}

QString FindEncoderProgram(const QString &dataDir, const QString &name, QString *note)
{
    if (!dataDir.isEmpty()) {
        const QFileInfo local(dataDir + name);
        // Only a regular executable file is examined; a folder or a non-executable file falls
        // through to PATH without a note.
        if (local.isFile() && local.isExecutable()) {
            // Another user who can change the program would run code as this user.
            struct stat st {};
            // stat follows a symlink, so the owner and mode checked belong to the file the link
            // leads to. The owner must be this user or root, and neither group nor others may
            // write it.
            const bool trusted =
                ::stat(QFile::encodeName(local.absoluteFilePath()).constData(), &st) == 0 &&
                (st.st_uid == ::getuid() || st.st_uid == 0) && !(st.st_mode & (S_IWGRP | S_IWOTH));
            if (trusted)
                return local.absoluteFilePath();
            // The note is set, and the search still goes on to PATH below.
            if (note)
                *note = QStringLiteral("%1 in %2 was not used: other users can change it")
                            .arg(name, QDir::toNativeSeparators(dataDir));
        }
    }
    // Empty when nothing on PATH has that name either, which leaves the command with an empty
    // program.
    return QStandardPaths::findExecutable(name);
}

EncoderCommand BuildLameCommand(const Mp3Settings &settings, int sampleRate,
                                const QString &dataDir, const QString &outputPath)
{
    EncoderCommand command;
    // The note stays filled even when a program of that name is then found on PATH.
    command.program = FindEncoderProgram(dataDir, kLameProgram, &command.note);
    QStringList options;
    if (settings.cbr) {
        options << QStringLiteral("--alt-preset") << QStringLiteral("cbr")
                << QString::number(settings.cbrKbps);
    } else {
        // Only the variable-bit-rate form uses the sample rate, for example 44100 -> "--resample
        // 44.1"; the constant-bit-rate options ignore it.
        options << QStringLiteral("--resample") << KilohertzText(sampleRate)
                << QStringLiteral("-V") << QString::number(settings.quality)
                << QStringLiteral("--vbr-new")
                << QStringLiteral("-b") << QString::number(settings.vbrMinKbps)
                << QStringLiteral("-B") << QString::number(settings.vbrMaxKbps);
    }
    // "-" makes the encoder read its input from standard input.
    options << QStringLiteral("-");
    // The shown text always names the data-directory program and the output path as given,
    // whichever program was found.
    command.text = dataDir + kLameProgram + ' ' + options.join(' ') + ' ' + quoted(outputPath);
    // The output path goes last, so outputArgument is the last index. A constant-bit-rate command
    // has five arguments, so its index is 4.
    command.arguments = options << pathArgument(outputPath);
    command.outputArgument = int(command.arguments.size()) - 1;
    return command;
}

EncoderCommand BuildOggCommand(const QString &dataDir, const QString &outputPath)
{
    EncoderCommand command;
    command.program = FindEncoderProgram(dataDir, kOggEncProgram, &command.note);
    command.text = dataDir + kOggEncProgram + QStringLiteral(" -o ") + quoted(outputPath) +
                   QStringLiteral(" -");
    // The encoder takes the output after -o and reads standard input from the trailing "-", so the
    // path sits at index 1.
    command.arguments = {QStringLiteral("-o"), pathArgument(outputPath), QStringLiteral("-")};
    command.outputArgument = 1;
    return command;
}

EncoderCommand BuildLameCommand(const QString &outputPath, int sampleRate)
{
    // Config.ini is read again on every call, so a changed MP3 option applies to the next command
    // built.
    const Mp3Settings settings = ReadMp3Settings(IniFile(ConfigIniPath()));
    return BuildLameCommand(settings, sampleRate, ProjectDir()->DataDir, outputPath);
}

EncoderCommand BuildOggCommand(const QString &outputPath)
{
    return BuildOggCommand(ProjectDir()->DataDir, outputPath);
}

} // namespace recording
