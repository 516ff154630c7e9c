#pragma once
// Benchmarks that open the main window run with their own home, data, config
// and runtime folders while this object lives: the window's socket for a
// second start then never replaces the one of a running program or test, and
// no settings of the user's are touched. The sound server stays the one of
// the runtime folder left behind unless PULSE_SERVER names another.
#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

class PrivateUserFolders {
public:
    PrivateUserFolders()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") && !runtime.isEmpty())
            qputenv("PULSE_SERVER", "unix:" + runtime + "/pulse/native");
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/.local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/.config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
};
