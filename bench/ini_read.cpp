// Settings-file reading cost: a 1 MB Config.ini (the largest read) with the
// program's keys at its end, read the way the start reads it (one IniFile,
// a dozen keys; one parse serves them), and a key written into it. Prints
// milliseconds.
#include "base/IniFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>

int main()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Config.ini");
    QByteArray bytes;
    for (int i = 0; bytes.size() < IniFile::kMaxBytes - 4096; ++i)
        bytes += "[Section" + QByteArray::number(i) + "]\nKey=some value " + QByteArray::number(i) + "\n";
    bytes += "[Audio]\nRecordDevice=0\nInputChannel=0\nVolume=60\nOutputFormat=1\nSampleRate=0\n"
             "Channels=1\n[Other]\nOutputName=Take\nShowSaveMessage=1\nNotCloseAsk=0\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return 1;
    f.close();
    const char *keys[][2] = {{"Audio", "RecordDevice"}, {"Audio", "InputChannel"}, {"Audio", "Volume"},
                             {"Audio", "OutputFormat"}, {"Audio", "SampleRate"}, {"Audio", "Channels"},
                             {"Other", "OutputName"}, {"Other", "ShowSaveMessage"},
                             {"Other", "NotCloseAsk"}, {"Other", "MinitoTray"}, {"MP3", "Cbr"},
                             {"MP3", "CbrBit"}};
    const auto readAll = [&] {
        QElapsedTimer t;
        t.start();
        const IniFile ini(path);
        int found = 0;
        for (const auto &k : keys)
            found += ini.ValueExists(QString::fromLatin1(k[0]), QString::fromLatin1(k[1]));
        return std::pair(t.nsecsElapsed() / 1e6, found);
    };
    const auto [fresh, found] = readAll();
    std::printf("file: %lld bytes, %d of %zu keys found\n", qint64(bytes.size()), found,
                sizeof keys / sizeof keys[0]);
    std::printf("12 reads of one operation, file just written: %.1f ms\n", fresh);
    // Time stamps from the past: the parse is reused while the file stays the same.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0);
    // ctime cannot be set back: wait until it is old enough.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto [settled, found2] = readAll();
    std::printf("12 reads, file unchanged for a while: %.1f ms\n", settled);
    QElapsedTimer t;
    t.start();
    IniFile(path).WriteString("Audio", "Volume", "75");
    std::printf("one write (read, change, write, fsync, rename): %.1f ms\n", t.nsecsElapsed() / 1e6);
    return found2 == found ? 0 : 1;
}
