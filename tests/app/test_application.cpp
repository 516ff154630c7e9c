// Errors raised inside event handlers reach the user as a message box and
// end only the operation that raised them.
#include "base/AppError.h"
#include "app/Application.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace {
// Answers the next modal message box and remembers its text.
struct ModalWatcher {
    QString text;
    QString title;
    int shown = 0;
    QTimer timer;
    ModalWatcher()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                title = box->windowTitle();
                ++shown;
                box->accept();
            }
        });
        timer.start();
    }
};
} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void handlerErrorsAreShownAndProgramGoesOn_data();
    void handlerErrorsAreShownAndProgramGoesOn();
};

void TestApplication::handlerErrorsAreShownAndProgramGoesOn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not a number") << 0 << "'abc' is not a valid integer value";
    QTest::newRow("settings not writable") << 1 << "Unable to write to /x/Config.ini";
    QTest::newRow("standard exception") << 2 << "bad things";
    QTest::newRow("anything else") << 3 << "";
}

void TestApplication::handlerErrorsAreShownAndProgramGoesOn()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    ModalWatcher watcher;
    bool laterEventRan = false;
    bool restOfHandlerRan = false;
    QTimer::singleShot(0, [&] {
        switch (kind) {
        case 0: throw ConvertError("'abc' is not a valid integer value");
        case 1: throw IniWriteError("Unable to write to /x/Config.ini");
        case 2: throw std::runtime_error("bad things");
        default: throw 42;
        }
        restOfHandlerRan = true;
    });
    QTimer::singleShot(10, [&] { laterEventRan = true; });
    QTRY_VERIFY(laterEventRan);
    QTRY_COMPARE(watcher.shown, 1);
    QCOMPARE(watcher.text, expected);
    QCOMPARE(watcher.title, QString("Tavelock Voxmere"));
    QVERIFY(!restOfHandlerRan);
}

int main(int argc, char **argv)
{
    VoxApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_application.moc"
