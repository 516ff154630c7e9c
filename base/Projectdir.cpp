/*
 * Works out the program's data and output folders and keeps them in one lazily created
 * process-wide TProjectDir. Folder numbers map to XDG or Qt standard paths, and the program's file
 * name decides whether settings sit beside it. InitAudioDir reads Config.ini through DataDir, so
 * SetDataDir must run before it.
 */
#include "base/Projectdir.h"

#include "base/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Owned here: DeleteProjectDir frees it and resets it to null, so a later ProjectDir call builds a
// fresh, empty one.
TProjectDir *g_projectDir = nullptr;

QString withSlash(QString path)
{
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

QString xdgDir(const char *variable, const QString &fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = QDir::homePath();
    // Example: XDG_DATA_HOME unset and home /home/u with ".local/share" gives
    // /home/u/.local/share. With no home the result is empty.
    return home.isEmpty() ? QString() : QDir::cleanPath(home + '/' + fallbackUnderHome);
}
} // namespace

void TProjectDir::SetDataDir(const QString &path)
{
    DataDir = withSlash(path);
}

void TProjectDir::SetAudioDir(const QString &path)
{
    AudioDir = path;
    if (!path.isEmpty() && !QFileInfo(path).isDir())
        QDir().mkpath(path);
    AudioDir = withSlash(AudioDir);
}

TProjectDir *ProjectDir()
{
    if (!g_projectDir)
        g_projectDir = new TProjectDir;
    return g_projectDir;
}

void DeleteProjectDir()
{
    delete g_projectDir;
    g_projectDir = nullptr;
}

QString GetSpecialFolder(int csidl)
{
    switch (csidl) {
    case CSIDL_LOCAL_APPDATA:
        return xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share"));
    case CSIDL_PERSONAL: {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return documents.isEmpty() ? QString() : QDir::cleanPath(documents);
    }
    case CSIDL_STARTUP: {
        const QString config = xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config"));
        // An empty config folder stays empty rather than becoming "/autostart".
        return config.isEmpty() ? QString() : config + QStringLiteral("/autostart");
    }
    default:
        // Any other folder number yields an empty path.
        return QString();
    }
}

bool IsDefaultExeName(const QString &programPath)
{
    const QString name = QFileInfo(programPath).fileName().toLower();
    return name == QLatin1String("project1") || name == QLatin1String("project1.exe");
}

QString ChooseDataDir(const QString &programPath)
{
    if (IsDefaultExeName(programPath))
        return withSlash(QFileInfo(programPath).absolutePath());
    return GetSpecialFolder(CSIDL_LOCAL_APPDATA) + QStringLiteral("/Tavelock/Voxmere");
}

QString ConfigIniPath()
{
    // Relies on DataDir ending in "/", which SetDataDir ensures.
    return ProjectDir()->DataDir + QStringLiteral("Config.ini");
}

void InitAudioDir()
{
    IniFile ini(ConfigIniPath());
    // The default "0" is not an absolute path, so it takes the fallback below.
    QString dir = ini.ReadString(QStringLiteral("Other"), QStringLiteral("AudioDir"), QStringLiteral("0"));
    // "0", an empty value, a relative path and a folder that has gone away
    // all fall back to the documents folder.
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir) || !QFileInfo(dir).isDir())
        dir = GetSpecialFolder(CSIDL_PERSONAL) + QStringLiteral("/Tavelock/Voxmere");
    ProjectDir()->SetAudioDir(dir);
    // A settings file that was not read is not written either (said at start).
    if (!ini.ReadProblem().isEmpty())
        return;
    // Writes back the slash-terminated form that SetAudioDir stored.
    ini.WriteString(QStringLiteral("Other"), QStringLiteral("AudioDir"), ProjectDir()->AudioDir);
}
