// The first start writes the settings an installation ships; a settings file
// that exists, even an empty one, is never rewritten.
#include "base/DefaultSettings.h"
#include "base/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The cases check that WriteDefaultSettings returns true when it creates the file. It returns
// false when a file is already there or cannot be created, and then leaves the disk unchanged.
class TestDefaultSettings : public QObject {
    Q_OBJECT
private slots:
    void absentFileGetsTheShippedValues_data();
    void absentFileGetsTheShippedValues();
    void existingFileIsLeftAlone_data();
    void existingFileIsLeftAlone();
    void unwritableFolderIsNoError();
};

void TestDefaultSettings::absentFileGetsTheShippedValues_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // empty: the key is absent
    QTest::newRow("format MP3") << "Audio" << "OutputFormat" << "0";
    QTest::newRow("44.1 kHz") << "Audio" << "SampleRate" << "1";
    QTest::newRow("first channel entry") << "Audio" << "Channels" << "0";
    // Rows with an empty value assert that the key is not written at all, so ValueExists must be
    // false for them.
    QTest::newRow("no volume") << "Audio" << "Volume" << "";
    QTest::newRow("no device") << "Audio" << "RecordDevice" << "";
    QTest::newRow("constant bit rate") << "MP3" << "Cbr" << "1";
    QTest::newRow("128 kbit/s") << "MP3" << "CbrBit" << "8";
    QTest::newRow("VBR from 32") << "MP3" << "VbrMiniBit" << "0";
    QTest::newRow("VBR to 128") << "MP3" << "VbrMaxiBit" << "8";
    QTest::newRow("quality 4") << "MP3" << "VbrQuality" << "5";
    QTest::newRow("prefix") << "Other" << "OutputName" << "Audio";
    QTest::newRow("save notice") << "Other" << "ShowSaveMessage" << "1";
    QTest::newRow("no update check") << "Other" << "CheckUpdateOnStart" << "0";
    QTest::newRow("close question") << "Other" << "NotCloseAsk" << "0";
    QTest::newRow("to the tray") << "Other" << "MinitoTray" << "1";
    QTest::newRow("output folder left to the start") << "Other" << "AudioDir" << "";
}

void TestDefaultSettings::absentFileGetsTheShippedValues()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath("Config.ini");
    QVERIFY(WriteDefaultSettings(path));
    const IniFile ini(path);
    // Presence is checked separately from the value. A key that exists with an empty value would
    // then still fail a row that expects the key to be absent.
    QCOMPARE(ini.ValueExists(section, key), !value.isEmpty());
    if (!value.isEmpty())
        QCOMPARE(ini.ReadString(section, key, "absent"), value);
    // Written once: a second call finds the file.
    QVERIFY(!WriteDefaultSettings(path));
}

void TestDefaultSettings::existingFileIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("user's settings") << QByteArray("[Other]\nOutputName=Take\n");
    // Bytes that do not even form a settings file still count as an existing file and are kept as
    // they are.
    QTest::newRow("not even a settings file") << QByteArray("\x01\x02 garbage");
}

void TestDefaultSettings::existingFileIsLeftAlone()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    const QString path = dir.filePath("Config.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    // The modification time is taken before the call. An equal time afterwards shows the file was
    // not rewritten, not even with the same bytes.
    const QDateTime before = QFileInfo(path).lastModified();
    QVERIFY(!WriteDefaultSettings(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    QCOMPARE(QFileInfo(path).lastModified(), before);
}

void TestDefaultSettings::unwritableFolderIsNoError()
{
    // A path inside a folder that does not exist gives false rather than an exception, and nothing
    // is created there.
    QVERIFY(!WriteDefaultSettings("/nonexistent/folder/Config.ini"));
    QVERIFY(!QFileInfo::exists("/nonexistent/folder/Config.ini"));
}

QTEST_GUILESS_MAIN(TestDefaultSettings)
#include "test_default_settings.moc"
