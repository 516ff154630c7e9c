// Showing a recording in the file manager over a private session bus: a
// dbus-daemon started by the test and a small file manager service that
// notes the ShowItems calls. Without a file manager on the bus the folder is
// opened instead.
#include "app/Application.h"
#include "app/Unit1.h"
#include "base/Projectdir.h"
#include "files/FileActions.h"
#include "support/FakeAudioBackend.h"
#include "support/WindowTestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The file manager's interface as a desktop offers it.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Each getter copies its field under the mutex, because ShowItems runs on the service thread
    // while the test reads on the main thread.
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    QString startupId() const
    {
        QMutexLocker lock(&m_mutex);
        return m_startupId;
    }
public slots:
    // Exported as a D-Bus method by ExportAllSlots. It appends every URI of a call and never
    // clears, so the list grows over the whole run and callers compare against a count taken
    // before.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        QMutexLocker lock(&m_mutex);
        m_items << uris;
        m_startupId = startupId;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable QMutex m_mutex;
    QStringList m_items;
    QString m_startupId;
};

} // namespace

class TestFileManagerBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void showItemsReachesTheFileManager_data();
    void showItemsReachesTheFileManager();
    void noFileManagerOpensTheFolder();

private:
    // A bus address takes no blanks, which the private folders may have.
    QTemporaryDir m_busDir{"/tmp/voxbus-XXXXXX"};
    // Runs for the whole test case and is stopped in cleanupTestCase; its standard output carries
    // the bus address.
    QProcess m_daemon;
    QString m_address;
    QThread m_serviceThread;
    // Owned by the test and deleted only after its thread has stopped.
    FakeFileManager *m_manager = nullptr;
    // The audio folder shared by every test; each test points ProjectDir at it again.
    QTemporaryDir m_audioDir;
};

void TestFileManagerBus::initTestCase()
{
    // A bus of its own that starts no services: no real file manager on
    // this machine can answer in the fake one's place.
    QVERIFY(m_busDir.isValid());
    QFile config(m_busDir.filePath("session.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The bus listens on a socket inside m_busDir. It authenticates with EXTERNAL only, and the
    // default policy allows any send, receive and name ownership, so the fake may own the file
    // manager's well-known name.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:dir=" + m_busDir.path().toUtf8() + "</listen>"
                 "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                 "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    m_daemon.setProgram("dbus-daemon");
    // --nofork keeps the daemon as the child of m_daemon so terminate reaches it; --print-address
    // writes the address as the first line of standard output.
    m_daemon.setArguments({"--config-file=" + config.fileName(), "--nofork", "--print-address"});
    m_daemon.start();
    // Without the program the whole case is skipped rather than failed.
    if (!m_daemon.waitForStarted(5000))
        QSKIP("dbus-daemon is not installed");
    // If the daemon prints nothing within 5 s, its standard error becomes the failure message.
    QVERIFY2(m_daemon.waitForReadyRead(5000), m_daemon.readAllStandardError().constData());
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    // The program's own bus is this one (read at its first use).
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    // This is the first use of the session bus, so it already sees the variable set just above.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), qPrintable(QDBusConnection::sessionBus().lastError().message() + " " + m_address));

    // The service answers on a thread of its own: the program's call blocks
    // the main thread until the answer comes.
    m_manager = new FakeFileManager;
    // Moved before registration, so D-Bus calls for it are handled in the service thread's event
    // loop.
    m_manager->moveToThread(&m_serviceThread);
    m_serviceThread.start();
    // A second, named connection, distinct from the program's session bus connection, so the
    // program's calls travel through the daemon. Only the object path is registered here; each
    // test row claims the service name itself.
    QDBusConnection service = QDBusConnection::connectToBus(m_address, "filemanager");
    QVERIFY(service.isConnected());
    QVERIFY(service.registerObject(files::kFileManagerPath, m_manager, QDBusConnection::ExportAllSlots));
    QVERIFY(m_audioDir.isValid());
}

void TestFileManagerBus::cleanupTestCase()
{
    // Disconnect first so no call arrives, then stop the thread, and delete only after wait(),
    // since the object lives in that thread.
    QDBusConnection::disconnectFromBus("filemanager");
    m_serviceThread.quit();
    m_serviceThread.wait();
    delete m_manager;
    // The daemon is not running when it failed to start and the case was skipped.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

// "encoded" is the file name as it must appear in the URI. For "take #2 final.wav" each blank
// becomes %20 and "#" becomes %23, while the quote, "$" and the parentheses of "it's $(x).ogg"
// stay as they are.
void TestFileManagerBus::showItemsReachesTheFileManager_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("plain") << "Record1.mp3" << "Record1.mp3";
    QTest::newRow("blank and hash") << "take #2 final.wav" << "take%20%232%20final.wav";
    QTest::newRow("quote and dollar") << "it's $(x).ogg" << "it's%20$(x).ogg";
}

void TestFileManagerBus::showItemsReachesTheFileManager()
{
    QFETCH(QString, name);
    QFETCH(QString, encoded);
    // Same name as in initTestCase, so this returns the existing service connection.
    QDBusConnection service = QDBusConnection::connectToBus(m_address, "filemanager");
    // The name is owned only for this row and released at the end, which leaves
    // noFileManagerOpensTheFolder with no file manager on the bus.
    QVERIFY(service.registerService(files::kFileManagerService));
    // Items from earlier rows stay in the fake, so only those after this count belong to this row.
    const int before = int(m_manager->items().size());

    testing::FakeAudioBackend audio;
    TForm1 form(audio);
    ProjectDir()->SetAudioDir(m_audioDir.path());
    QStringList opened;
    // The folder fallback is recorded instead of run; it must stay unused when the file manager
    // answers.
    form.FileOpener.desktopOpen = [&opened](const QUrl &url) { opened << url.toString(); return true; };
    QStringList messages;
    // Message boxes are collected instead of shown, and the hooks are reset right after the click
    // so later tests get the default ones.
    messageBoxHooks().showMessage = [&messages](const QString &text) { messages << text; };
    QFile file(ProjectDir()->AudioDir + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The row's text is a bare file name, resolved against AudioDir.
    form.ListView1->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
    form.ListView1->topLevelItem(0)->setSelected(true);

    form.SpeedButton7Click();
    messageBoxHooks() = MessageBoxHooks();

    // Read straight after the click with no waiting, because the call has already been answered.
    const QStringList items = m_manager->items().mid(before);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0], "file://" + QUrl::toPercentEncoding(m_audioDir.path(), "/") + "/" + encoded);
    // Decoding the URI must give back exactly the created file's path.
    QCOMPARE(QUrl(items[0]).toLocalFile(), file.fileName());
    QVERIFY(opened.isEmpty());
    QVERIFY(messages.isEmpty());
    QVERIFY(service.unregisterService(files::kFileManagerService));
}

void TestFileManagerBus::noFileManagerOpensTheFolder()
{
    testing::FakeAudioBackend audio;
    TForm1 form(audio);
    ProjectDir()->SetAudioDir(m_audioDir.path());
    QStringList opened;
    // Records the local path, so the expected value is the folder itself, not the file.
    form.FileOpener.desktopOpen = [&opened](const QUrl &url) { opened << url.toLocalFile(); return true; };
    QFile file(ProjectDir()->AudioDir + "a.wav");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    form.ListView1->addTopLevelItem(new QTreeWidgetItem(QStringList{"a.wav"}));
    form.ListView1->topLevelItem(0)->setSelected(true);
    // Nobody owns the file manager name now, so OpenFolder1Click has to fall back to opening the
    // folder and must add nothing to the fake.
    const int before = int(m_manager->items().size());
    form.OpenFolder1Click();
    QCOMPARE(opened, QStringList{m_audioDir.path()});
    QCOMPARE(m_manager->items().size(), before);
}

VOX_WINDOW_TEST_MAIN(TestFileManagerBus)
#include "test_file_manager_bus.moc"
