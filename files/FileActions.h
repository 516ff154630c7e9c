#pragma once
// What the file list's row actions decide and do outside the window:
// deleting a recording to the trash, showing it in the file manager and
// opening a folder, each started from an argument list.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace files {

// A row whose file is playing or paused is not deleted.
bool DeleteRefused(const QString &rowState);

// The row to select after the row at removed was taken out of a list that
// now holds remaining rows: the new last row when the last one went, else
// the row that moved into its place; -1 for an empty list.
int RowAfterRemoval(int removed, int remaining);

enum class TrashResult {
    Trashed,   // in the trash
    Missing,   // no such file (removed or renamed outside the program)
    NoTrash,   // no trash takes it (e.g. another file system without one)
};
TrashResult MoveToTrash(const QString &path);

// Deletes for good; true when the file is gone.
bool DeleteForGood(const QString &path);

// Texts shown by the actions.
QString FileMissingText(const QString &path);
QString DeleteForGoodQuestion(const QString &path);
QString CannotDeleteText(const QString &path);
QString CannotOpenText(const QString &path);

// The file manager's D-Bus call that shows files selected in their folder.
inline constexpr char kFileManagerService[] = "org.freedesktop.FileManager1";
inline constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";
inline constexpr char kFileManagerInterface[] = "org.freedesktop.FileManager1";

// Opening folders and showing files. Each way is a function so that tests
// (and a desktop without one of them) can replace it.
class DesktopOpener {
public:
    DesktopOpener();
    // Shows path selected in its folder: the file manager over the session
    // bus, else the folder opened. False when nothing took it.
    bool showInFolder(const QString &path) const;
    // Opens a folder (or a file): the desktop's opener, then xdg-open.
    bool open(const QString &path) const;

    // True when a file manager answered ShowItems for the address.
    std::function<bool(const QUrl &file)> showItems;
    std::function<bool(const QUrl &url)> desktopOpen;
    // Starts a program without waiting; true when it started.
    std::function<bool(const QString &program, const QStringList &arguments)> startProgram;
};

// The arguments given to xdg-open for a path: always an absolute path, so a
// name starting with "-" is never taken for an option.
QStringList XdgOpenArguments(const QString &path);

// The file manager's ShowItems call on the session bus; false when no file
// manager answered.
bool FileManagerShowItems(const QUrl &file);

} // namespace files
