/*
 * Finds and claims the file for a new recording. NextRecordingPath picks a free name from the
 * prefix and the counter, and EnsureOutputFolder makes the folder. OpenOutputFile creates the file
 * exclusively, checks that the disk accepts data, and hands back the descriptor; ReserveOutputFile
 * runs the same steps and keeps only the result.
 */
#include "recording/FileNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace recording {

bool PathIsTaken(const QString &path)
{
    const QFileInfo info(path);
    // isSymLink catches a dangling link, for which exists() is false because it follows the link.
    return info.exists() || info.isSymLink();
}

QString SafeNamePart(const QString &outputName)
{
    QString name = outputName;
    name.replace('/', '_');
    name.replace(QChar(0), '_');
    return name;
}

std::optional<QString> NextRecordingPath(const QString &audioDir, const QString &outputName,
                                         int &fileCounter, const QString &extension,
                                         const NameTakenTest &taken)
{
    const QString prefix = SafeNamePart(outputName);
    const auto candidateFor = [&](int number) {
        return audioDir + prefix + QString::number(number) + extension;
    };
    // With fileCounter 3 and only name3 taken, name3 is tested twice and name4 is free, so name4
    // is returned and fileCounter ends at 5.
    int counter = fileCounter;
    QString candidate = candidateFor(counter);
    while (taken(candidate)) {
        // Checked before counting up, which leaves fileCounter untouched when no name is found.
        if (counter == std::numeric_limits<int>::max())
            return std::nullopt;
        candidate = candidateFor(counter);
        ++counter;
    }
    fileCounter = counter;
    return candidate;
}

bool EnsureOutputFolder(const QString &audioDir)
{
    if (QFileInfo(audioDir).isDir())
        return true;
    // The result of mkpath is not used; the folder test that follows decides the outcome.
    QDir().mkpath(audioDir);
    return QFileInfo(audioDir).isDir();
}

bool ReserveOutputFile(const QString &path)
{
    return OpenOutputFile(path).valid();
}

audio::FdHandle OpenOutputFile(const QString &path, QString *reason)
{
    constexpr std::size_t kProbeBytes = 16 * 1024;
    const QByteArray native = QFile::encodeName(path);
    audio::FdHandle fd(::open(native.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.valid()) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    // The disk must take a first block (a full disk or a quota refuses it).
    static const char probe[kProbeBytes] = {};
    std::size_t done = 0;
    while (done < kProbeBytes) {
        const ssize_t n = ::write(fd.get(), probe + done, kProbeBytes - done);
        // An interrupted write is retried; a write that fails or writes nothing ends the probe
        // short.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // errno is saved here because ftruncate or lseek may change it before the message is built for
    // a short write.
    const int err = errno;
    // Truncating to zero and rewinding leaves an empty file with its offset at 0, ready for the
    // encoder's output.
    if (done < kProbeBytes || ::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(done < kProbeBytes ? err : errno));
        ::unlink(native.constData());
        return {};
    }
    return fd;
}

} // namespace recording
