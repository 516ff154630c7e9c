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

bool CanCreateFile(const QString &path)
{
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    probe.close();
    return probe.remove();
}

} // namespace recording
