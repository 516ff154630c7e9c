/*
 * Maps special-folder names to desktop folders and writes or deletes the autostart entry.
 * StartupShortcutPath joins the startup folder with the fixed entry name. StartupShortcutExists
 * reads the setting from that file, CreateStartupShortcut writes StartupEntryText through
 * QSaveFile, and RemoveStartupShortcut deletes the file. The Exec line is built in two layers:
 * execArgument first quotes the program path as one argument, and execValue then escapes that
 * result as a string value.
 */
#include "options/StartupEntry.h"

#include "base/Projectdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString kEntryName = QStringLiteral("Tavelock Voxmere.desktop");
const QString kIconName = QStringLiteral("tavelock-voxmere");

// XDG_DATA_HOME counts only when set and absolute; a relative or empty value falls back to
// ~/.local/share, as the XDG base directory rules say.
QString dataHome()
{
    const QString value = qEnvironmentVariable("XDG_DATA_HOME");
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share"));
}

// One argument of Exec: quoted when it holds a reserved character, with
// '"', '`', '$' and '\' escaped inside the quotes.
QString execArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted as well, so it is written as "" rather than vanishing from the
    // command.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    if (!quote)
        return argument;
    QString text = QStringLiteral("\"");
    // For /opt/my app/run the blank forces quoting, giving "/opt/my app/run"; a $ inside the path
    // would come out as \$.
    for (const QChar c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + '"';
}

// A value of type string: backslashes doubled, control characters escaped;
// "%" doubled, as Exec reads "%" as a field code.
QString execValue(const QString &command)
{
    QString text;
    for (const QChar c : command) {
        switch (c.unicode()) {
        case '\\': text += QStringLiteral("\\\\"); break;
        case '\n': text += QStringLiteral("\\n"); break;
        case '\t': text += QStringLiteral("\\t"); break;
        case '\r': text += QStringLiteral("\\r"); break;
        case '%': text += QStringLiteral("%%"); break;
        default: text += c;
        }
    }
    return text;
}

} // namespace

QString SpecialFolderPath(const QString &name)
{
    // Compared in upper case, so "startup" and "Startup" match as well.
    const QString key = name.toUpper();
    if (key == QLatin1String("CSIDL_STARTUP") || key == QLatin1String("STARTUP"))
        return GetSpecialFolder(CSIDL_STARTUP);
    if (key == QLatin1String("DESKTOPDIRECTORY")) {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // Empty when Qt knows no desktop folder; otherwise cleanPath removes doubled separators
        // and any trailing slash.
        return desktop.isEmpty() ? QString() : QDir::cleanPath(desktop);
    }
    if (key == QLatin1String("PROGRAMS") || key == QLatin1String("STARTMENU")) {
        const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        return apps.isEmpty() ? QString() : QDir::cleanPath(apps);
    }
    if (key == QLatin1String("RECYCLE"))
        return dataHome() + QStringLiteral("/Trash");
    // CONTROLS, DRIVES, SENDTO, NETWORK and unknown names have no folder here.
    return QString();
}

QString StartupShortcutPath()
{
    const QString folder = SpecialFolderPath(QStringLiteral("CSIDL_STARTUP"));
    // An empty folder yields an empty path rather than "/" plus the entry name, so no caller
    // touches the file system root.
    return folder.isEmpty() ? QString() : folder + '/' + kEntryName;
}

bool StartupShortcutExists()
{
    const QString path = StartupShortcutPath();
    // No autostart folder means there is no entry, so the setting reads as off.
    return !path.isEmpty() && QFile::exists(path);
}

QByteArray StartupEntryText(const QString &programPath)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Tavelock Voxmere\n"
                                  "Comment=Easy-to-Use Tavelock Voxmere\n");
    // Quoting comes first and escaping second: a path a$b becomes "a\$b" and then "a\\$b" in the
    // file. A reader undoes the two layers in reverse order.
    text += QStringLiteral("Exec=") + execValue(execArgument(programPath)) + '\n';
    text += QStringLiteral("Icon=") + kIconName + '\n';
    text += QStringLiteral("Terminal=false\n");
    return text.toUtf8();
}

bool CreateStartupShortcut(const QString &programPath)
{
    const QString path = StartupShortcutPath();
    // mkpath also returns true when the folder is already there, so only a failure to create it
    // stops here.
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = StartupEntryText(programPath);
    // A short write is cancelled so that commit never installs a partial entry.
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool RemoveStartupShortcut()
{
    const QString path = StartupShortcutPath();
    // A missing autostart folder or a missing file already counts as removed; false comes only
    // from a failed delete.
    return path.isEmpty() || !QFile::exists(path) || QFile::remove(path);
}
