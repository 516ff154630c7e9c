#pragma once
// A PulseAudio server of the test's own, for tests that kill or restart it
// (the shared server of scripts/test.sh must stay up for the others). While
// it exists, this process and the helpers of TestSupport (pactl, pacat) talk
// to it; the previous server is put back when it goes.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace testsupport {

class OwnPulseServer {
public:
    OwnPulseServer()
        : m_dir(QDir::tempPath() + "/vox-pulse-XXXXXX"), // no spaces: it goes into PULSE_SERVER
          m_oldServer(qgetenv("PULSE_SERVER")), m_oldRuntime(qgetenv("VOXMERE_TEST_RUNTIME_DIR"))
    {
        m_dir.setAutoRemove(true);
    }
    ~OwnPulseServer()
    {
        kill();
        qputenv("PULSE_SERVER", m_oldServer);
        qputenv("VOXMERE_TEST_RUNTIME_DIR", m_oldRuntime);
    }
    OwnPulseServer(const OwnPulseServer &) = delete;
    OwnPulseServer &operator=(const OwnPulseServer &) = delete;

    // Starts (or starts again, on the same socket) a server with a null sink
    // and the modules given (e.g. "module-sine-source source_name=x").
    bool start(const QStringList &modules = {})
    {
        if (!m_dir.isValid())
            return false;
        m_modules = modules;
        qputenv("VOXMERE_TEST_RUNTIME_DIR", m_dir.path().toUtf8());
        qputenv("PULSE_SERVER", ("unix:" + m_dir.path() + "/pulse/native").toUtf8());
        QStringList args{"--daemonize=yes", "--exit-idle-time=-1", "-n", "--disallow-exit",
                         "--log-target=file:" + m_dir.path() + "/server.log", "--log-level=notice",
                         "--load=module-null-sink sink_name=fsink",
                         // No cookie in a test's fresh home folder.
                         "--load=module-native-protocol-unix auth-anonymous=1"};
        for (const QString &module : modules)
            args << "--load=" + module;
        const ProcessResult started = run("pulseaudio", args, 20000);
        if (!started.started)
            return false;
        ProcessResult info;
        for (int i = 0; i < 100; ++i) {
            info = run("pactl", {"info"}, 5000);
            if (info.exitCode == 0)
                return true;
            QTest::qWait(100);
        }
        QFile log(m_dir.path() + "/server.log");
        log.open(QIODevice::ReadOnly);
        qWarning("pulseaudio: %s %s\n%s\npactl: %s", started.out.constData(),
                 started.err.constData(), log.readAll().right(2000).constData(),
                 info.err.constData());
        return false;
    }
    bool startAgain() { return start(m_modules); }

    // Ends the server at once, as a crash does.
    void kill()
    {
        const pid_t p = pid();
        if (p <= 0)
            return;
        ::kill(p, SIGKILL);
        for (int i = 0; i < 100 && ::kill(p, 0) == 0; ++i)
            QTest::qWait(50);
        // Its socket and pid file stay behind, as after a crash; a new
        // server removes them.
    }

    pid_t pid() const
    {
        QFile file(m_dir.path() + "/pulse/pid");
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        return pid_t(file.readAll().trimmed().toLongLong());
    }

    // The index of the loaded module whose arguments contain text; -1 when none.
    static int moduleIndex(const QString &text)
    {
        const ProcessResult r = run("pactl", {"list", "short", "modules"}, 10000);
        for (const QString &line : QString::fromUtf8(r.out).split('\n'))
            if (line.contains(text))
                return line.section('\t', 0, 0).toInt();
        return -1;
    }

    QString runtimeDir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QStringList m_modules;
    QByteArray m_oldServer;
    QByteArray m_oldRuntime;
};

} // namespace testsupport
