#pragma once
// A private X server (Xvfb) for tests and benchmarks that need real X key
// events. It takes the display number VOXMERE_TEST_X_DISPLAY (plus offset)
// when that is set, else the first free one, and ends with the object.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

namespace testsupport {

// A helper program that ends when the process that started it ends, also
// by a crash: no X server is left behind.
inline void endWithThisProcess(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

class XvfbServer {
public:
    // extraArgs go to Xvfb (e.g. {"-extension", "RECORD"}).
    explicit XvfbServer(const QStringList &extraArgs = {}, int offset = 0)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return;
        QStringList args;
        bool numbered = false;
        const int base = qEnvironmentVariableIntValue("VOXMERE_TEST_X_DISPLAY", &numbered);
        if (numbered)
            args << QStringLiteral(":%1").arg(base + offset);
        // Xvfb writes its display number here once it accepts clients.
        args << QStringLiteral("-displayfd") << QStringLiteral("1") << QStringLiteral("-nolisten")
             << QStringLiteral("tcp") << QStringLiteral("-screen") << QStringLiteral("0")
             << QStringLiteral("640x480x24") << extraArgs;
        m_process.setProgram(program);
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        endWithThisProcess(m_process);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return;
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(10000))
            out += m_process.readAllStandardOutput();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok)
            m_display = QStringLiteral(":%1").arg(number);
    }

    ~XvfbServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // ":N", empty when the server did not start.
    const QString &display() const { return m_display; }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QString m_display;
};

} // namespace testsupport
