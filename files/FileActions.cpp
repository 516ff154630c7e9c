/*
 * Carries out the file list's row actions outside the window. A delete first asks whether the
 * row's state forbids it, then tries the trash, and on NoTrash the caller can offer DeleteForGood
 * with the matching question text. MoveToTrash checks in advance that Qt's home trash can exist
 * and undoes a move that did not land in a real trash folder. DesktopOpener chains replaceable
 * functions: the file manager's ShowItems call over the session bus, then the desktop's URL
 * opener, then xdg-open started detached.
 */
#include "files/FileActions.h"

#include "files/Player.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

namespace files {

bool DeleteRefused(const QString &rowState)
{
    // Exact, case-sensitive match; any other state, the empty one included, lets the delete go
    // ahead.
    return rowState == kStatePlay || rowState == kStatePause;
}

int RowAfterRemoval(int removed, int remaining)
{
    if (remaining <= 0)
        return -1;
    // With 4 rows left: removing row 4 (the old last) selects 3, removing row 1 selects 1, and a
    // negative removed selects 0.
    return removed >= remaining ? remaining - 1 : std::max(removed, 0);
}

TrashResult MoveToTrash(const QString &path)
{
    // A dangling link is still a file to move.
    const QFileInfo info(path);
    // exists() follows the link, so a dangling link reads as absent; isSymLink keeps it from being
    // reported Missing.
    if (!info.exists() && !info.isSymLink())
        return TrashResult::Missing;
    // A file beside the home folder goes to the home trash, which Qt makes
    // only inside an existing data folder; where that cannot be, Qt would
    // move the file into "files" under the current folder instead.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Same volume as the home folder means Qt would use the home trash, so the data folder must be
    // creatable and writable first.
    if (QStorageInfo(info.absolutePath()) == QStorageInfo(QDir::homePath())
        && (!QDir().mkpath(dataHome) || !QFileInfo(dataHome).isWritable()))
        return TrashResult::NoTrash;
    QString inTrash;
    if (QFile::moveToTrash(path, &inTrash)) {
        // A relative place means the move went under the current folder, not into a trash.
        if (QFileInfo(inTrash).isAbsolute())
            return TrashResult::Trashed;
        // Not a trash folder at all: the file goes back where it was.
        QFile::rename(inTrash, path);
        // Drops the info file that the move wrote beside it, relative to the current folder.
        QFile::remove(QStringLiteral("info/") + QFileInfo(inTrash).fileName() + QStringLiteral(".trashinfo"));
        return TrashResult::NoTrash;
    }
    // The move failed: a file or link still there means no trash took it; otherwise it vanished
    // meanwhile.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? TrashResult::NoTrash : TrashResult::Missing;
}

bool DeleteForGood(const QString &path)
{
    // Also true when remove fails because the file is already gone.
    return QFile::remove(path) || !QFileInfo(path).exists();
}

QString FileMissingText(const QString &path)
{
    return QStringLiteral("Can't find the file \"%1\". It was moved, renamed or deleted.")
        .arg(QDir::toNativeSeparators(path));
}

QString DeleteForGoodQuestion(const QString &path)
{
    return QStringLiteral("The file \"%1\" can't be moved to the trash. Delete it for good?")
        .arg(QDir::toNativeSeparators(path));
}

QString CannotDeleteText(const QString &path)
{
    return QStringLiteral("Can't delete the file \"%1\".").arg(QDir::toNativeSeparators(path));
}

QString CannotOpenText(const QString &path)
{
    return QStringLiteral("Can't open \"%1\".").arg(QDir::toNativeSeparators(path));
}

QStringList XdgOpenArguments(const QString &path)
{
    return {QDir::cleanPath(QFileInfo(path).absoluteFilePath())};
}

bool FileManagerShowItems(const QUrl &file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kFileManagerService), QString::fromLatin1(kFileManagerPath),
        QString::fromLatin1(kFileManagerInterface), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, here empty.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // A file manager started by the bus may take a moment to answer.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

DesktopOpener::DesktopOpener()
    : showItems(&FileManagerShowItems),
      desktopOpen([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      startProgram([](const QString &program, const QStringList &arguments) {
          return QProcess::startDetached(program, arguments);
      })
{
}

bool DesktopOpener::showInFolder(const QString &path) const
{
    const QFileInfo info(path);
    // An empty showItems is skipped; the fallback opens the containing folder, without selecting
    // the file.
    if (showItems && showItems(QUrl::fromLocalFile(info.absoluteFilePath())))
        return true;
    return open(info.absolutePath());
}

bool DesktopOpener::open(const QString &path) const
{
    // Refused before it could be made absolute, which would turn it into the current folder.
    if (path.isEmpty())
        return false;
    if (desktopOpen && desktopOpen(QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))))
        return true;
    // Reached when desktopOpen is empty or fails; false also when startProgram is empty.
    return startProgram && startProgram(QStringLiteral("xdg-open"), XdgOpenArguments(path));
}

} // namespace files
