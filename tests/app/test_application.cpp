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

// What a handler raises: 0 the program's own "not a number", 1 its settings
// file error, 2 a standard exception, 3 anything else; -1 nothing.
void raiseError(int kind)
{
    switch (kind) {
    case 0: throw ConvertError("'abc' is not a valid integer value");
    case 1: throw IniWriteError("Unable to write to /x/Config.ini");
    case 2: throw std::runtime_error("bad things");
    case 3: throw 42;
    default: break;
    }
}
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
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("restRuns");
    QTest::newRow("not a number") << 0 << 1 << "'abc' is not a valid integer value" << false;
    QTest::newRow("settings not writable") << 1 << 1 << "Unable to write to /x/Config.ini" << false;
    QTest::newRow("standard exception") << 2 << 1 << "bad things" << false;
    QTest::newRow("anything else") << 3 << 1 << "" << false;
    QTest::newRow("nothing raised") << -1 << 0 << "" << true;
}

void TestApplication::handlerErrorsAreShownAndProgramGoesOn()
{
    QFETCH(int, kind);
    QFETCH(int, boxes);
    QFETCH(QString, expected);
    QFETCH(bool, restRuns);
    ModalWatcher watcher;
    bool laterEventRan = false;
    bool restOfHandlerRan = false;
    QTimer::singleShot(0, [&] {
        raiseError(kind);
        restOfHandlerRan = true;
    });
    QTimer::singleShot(10, [&] { laterEventRan = true; });
    QTRY_VERIFY(laterEventRan);
    // The box is modal and shown from inside the failing handler: by the time
    // the wait above ends, it has been shown and answered.
    QCOMPARE(watcher.shown, boxes);
    QCOMPARE(restOfHandlerRan, restRuns);
    if (boxes > 0) {
        QCOMPARE(watcher.text, expected);
        QCOMPARE(watcher.title, QString("Tavelock Voxmere"));
    }
}

int main(int argc, char **argv)
{
    VoxApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_application.moc"
