// The real program's first start: with no Config.ini it writes the shipped
// settings before anything reads them; a Config.ini that exists, even an
// empty one, keeps what it holds (the start adds only the output folder).
#include "base/IniFile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestFirstStart : public QObject {
    Q_OBJECT
private slots:
    void settingsAtStart_data();
    void settingsAtStart();
};

void TestFirstStart::settingsAtStart_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("outputName"); // "absent": the key is not there
    QTest::addColumn<QString>("cbrBit");
    QTest::newRow("no file: shipped settings") << false << QByteArray() << "Audio" << "8";
    QTest::newRow("empty file: only the output folder added") << true << QByteArray() << "absent" << "absent";
    QTest::newRow("user's file: kept") << true << QByteArray("[Other]\nOutputName=Take\n") << "Take" << "absent";
}

void TestFirstStart::settingsAtStart()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QString, outputName);
    QFETCH(QString, cbrBit);
    QTemporaryDir home, runtime;
    const QString data = home.path() + "/data/Tavelock/Voxmere";
    const QString config = data + "/Config.ini";
    if (exists) {
        QVERIFY(QDir().mkpath(data));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("PULSE_SERVER", "unix:/nonexistent");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(qEnvironmentVariable("VOXMERE_BUILD_DIR") + "/tavelock-voxmere", {});
    QVERIFY2(program.waitForStarted(), "program not built");
    // The window listens once the start-up has read and written the file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime.path() + "/Tavelock Voxmere"), 20000);
    program.kill();
    program.waitForFinished();

    const IniFile ini(config);
    QCOMPARE(ini.ReadString("Other", "OutputName", "absent"), outputName);
    QCOMPARE(ini.ReadString("MP3", "CbrBit", "absent"), cbrBit);
    // The output folder is written at every start.
    QCOMPARE(ini.ReadString("Other", "AudioDir", "absent"), home.path() + "/Documents/Tavelock/Voxmere/");
    // Never the level: the input keeps its own.
    QVERIFY(!ini.ValueExists("Audio", "Volume"));
}

QTEST_GUILESS_MAIN(TestFirstStart)
#include "test_first_start.moc"
