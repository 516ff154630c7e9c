#include "recording/FileNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>

namespace recording {

bool PathIsTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::optional<QString> NextRecordingPath(const QString &audioDir, const QString &outputName,
                                         int &fileCounter, const QString &extension,
                                         const NameTakenTest &taken)
{
    const auto candidateFor = [&](int number) {
        return audioDir + outputName + QString::number(number) + extension;
    };
    int counter = fileCounter;
    QString candidate = candidateFor(counter);
    while (taken(candidate)) {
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
    QDir().mkpath(audioDir);
    return QFileInfo(audioDir).isDir();
}

bool ReserveOutputFile(const QString &path)
{
    constexpr qint64 kProbeBytes = 16 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const QByteArray probe(kProbeBytes, '\0');
    const bool writable = file.write(probe) == kProbeBytes && file.flush() && file.resize(0);
    file.close();
    if (!writable)
        file.remove();
    return writable;
}

} // namespace recording
