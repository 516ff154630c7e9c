#pragma once
// Stub programs for the tests: a folder of scripts, each noting its
// arguments, one per line, in <name>.log. While it lives, PATH is that folder
// only, so nothing else on the machine is started.
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace testsupport {

class StubPrograms {
public:
    StubPrograms() : m_oldPath(qgetenv("PATH")) { qputenv("PATH", m_dir.path().toLocal8Bit()); }
    ~StubPrograms() { qputenv("PATH", m_oldPath); }

    void add(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile stub(path);
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log(name).toLocal8Bit()
                   + "'\n");
        stub.close();
        QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QString log(const QString &name) const { return m_dir.filePath(name + ".log"); }
    QStringList arguments(const QString &name) const
    {
        QFile f(log(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

} // namespace testsupport
