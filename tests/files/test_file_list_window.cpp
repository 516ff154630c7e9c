// The recorded-file list of the main window: sorting by a column header
// click (text order, descending first, each column with its own direction,
// the State column ignored), the red row of a running recording, the totals
// line, the row's file and its measured duration. On the fake audio layer.
#include "app/Application.h"
#include "base/Projectdir.h"
#include "app/Unit1.h"
#include "files/FileListLogic.h"
#include "support/FakeAudioBackend.h"
#include "support/WindowTestMain.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtEndian>
#include <QtTest>

namespace {

struct Row {
    QString name, date, duration, size, state;
};

// A 16-bit mono PCM WAV file of silence lasting the given number of frames.
QByteArray silentWave(int rate, int frames)
{
    QByteArray header;
    const auto u32 = [&header](quint32 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&header](quint16 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char *>(&v), 2); };
    const quint32 dataBytes = quint32(frames) * 2;
    header.append("RIFF");
    u32(36 + dataBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(rate));
    u32(quint32(rate) * 2);
    u16(2);
    u16(16);
    header.append("data");
    u32(dataBytes);
    return header + QByteArray(int(dataBytes), '\0');
}

} // namespace

class TestFileListWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void headerClickSorts_data();
    void headerClickSorts();
    void stateColumnIsNotSorted();
    void eachColumnKeepsItsDirection();
    void sortingKeepsTheCurrentRow();
    void recordRowIsRed_data();
    void recordRowIsRed();
    void totalsLine();
    void rowFileAndDuration();

private:
    void addRows(const QList<Row> &rows);
    QStringList names() const;

    QScopedPointer<QTemporaryDir> m_data;
    // Outlives the window.
    QScopedPointer<testing::FakeAudioBackend> m_audio;
    QScopedPointer<TForm1> m_form;
};

void TestFileListWindow::init()
{
    m_data.reset(new QTemporaryDir);
    m_audio.reset(new testing::FakeAudioBackend);
    m_form.reset(new TForm1(*m_audio));
    ProjectDir()->SetDataDir(m_data->path());
    ProjectDir()->SetAudioDir(m_data->path() + "/audio");
}

void TestFileListWindow::cleanup()
{
    m_form.reset();
    m_audio.reset();
}

void TestFileListWindow::addRows(const QList<Row> &rows)
{
    for (const Row &r : rows) {
        auto *item = new QTreeWidgetItem(QStringList{r.name, r.date, r.duration, r.size, r.state});
        m_form->ListView1->addTopLevelItem(item);
    }
}

QStringList TestFileListWindow::names() const
{
    QStringList list;
    for (int i = 0; i < m_form->ListView1->topLevelItemCount(); ++i)
        list << m_form->ListView1->topLevelItem(i)->text(0);
    return list;
}

void TestFileListWindow::headerClickSorts_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("descending");

    // Names are chosen so that each column gives another order.
    // a: Date 2014-10-1, 00:00:09, 10.50 MB
    // B: Date 2014-9-30, 00:01:00, 9.00 MB
    // c: Date 2014-10-12, 00:00:10, 0.75 MB
    QTest::newRow("FileName, letters without case") << 0 << QStringList{"c.mp3", "B.wav", "a.mp3"};
    // By text: "2014-9-30" > "2014-10-12" > "2014-10-1 ..." ("2" > " ").
    QTest::newRow("Date as text") << 1 << QStringList{"B.wav", "c.mp3", "a.mp3"};
    QTest::newRow("Duration") << 2 << QStringList{"B.wav", "c.mp3", "a.mp3"};
    // By text: "9.00" > "10.50" > "0.75".
    QTest::newRow("Size as text") << 3 << QStringList{"B.wav", "a.mp3", "c.mp3"};
}

void TestFileListWindow::headerClickSorts()
{
    QFETCH(int, column);
    QFETCH(QStringList, descending);
    addRows({{"a.mp3", "2014-10-1 10:00:00", "00:00:09", "10.50 MB", "Saved"},
             {"B.wav", "2014-9-30 09:00:00", "00:01:00", "9.00 MB", ""},
             {"c.mp3", "2014-10-12 08:00:00", "00:00:10", "0.75 MB", "Stop"}});
    // The click on the header reaches the handler: the first sort is descending.
    m_form->ListView1->header()->sectionClicked(column);
    QCOMPARE(names(), descending);
    // The next click on the same column sorts ascending.
    m_form->ListView1ColumnClick(column);
    QStringList ascending = descending;
    std::reverse(ascending.begin(), ascending.end());
    QCOMPARE(names(), ascending);
    // Rows keep all their texts.
    const QTreeWidgetItem *b = m_form->ListView1->findItems("B.wav", Qt::MatchExactly).value(0);
    QVERIFY(b);
    QCOMPARE(b->text(1), QString("2014-9-30 09:00:00"));
    QCOMPARE(b->text(3), QString("9.00 MB"));
}

void TestFileListWindow::stateColumnIsNotSorted()
{
    addRows({{"b.wav", "", "", "", "Saved"}, {"c.wav", "", "", "", "Play"}, {"a.wav", "", "", "", "Stop"}});
    m_form->ListView1ColumnClick(4);
    m_form->ListView1ColumnClick(4);
    QCOMPARE(names(), (QStringList{"b.wav", "c.wav", "a.wav"}));
    // No direction was used up: FileName still sorts descending first.
    m_form->ListView1ColumnClick(0);
    QCOMPARE(names(), (QStringList{"c.wav", "b.wav", "a.wav"}));
}

void TestFileListWindow::eachColumnKeepsItsDirection()
{
    addRows({{"a.wav", "2014-1-2", "", "", ""}, {"b.wav", "2014-1-1", "", "", ""}, {"c.wav", "2014-1-3", "", "", ""}});
    m_form->ListView1ColumnClick(0);
    QCOMPARE(names(), (QStringList{"c.wav", "b.wav", "a.wav"}));
    // Date has its own direction: descending on its first click.
    m_form->ListView1ColumnClick(1);
    QCOMPARE(names(), (QStringList{"c.wav", "a.wav", "b.wav"}));
    // FileName goes on with its own: ascending now.
    m_form->ListView1ColumnClick(0);
    QCOMPARE(names(), (QStringList{"a.wav", "b.wav", "c.wav"}));
    m_form->ListView1ColumnClick(1);
    QCOMPARE(names(), (QStringList{"b.wav", "a.wav", "c.wav"}));
}

void TestFileListWindow::sortingKeepsTheCurrentRow()
{
    addRows({{"a.wav", "", "", "", ""}, {"b.wav", "", "", "", ""}, {"c.wav", "", "", "", ""}});
    QTreeWidgetItem *b = m_form->ListView1->topLevelItem(1);
    m_form->ListView1->setCurrentItem(b);
    b->setSelected(true);
    m_form->ListView1ColumnClick(0);
    QCOMPARE(names(), (QStringList{"c.wav", "b.wav", "a.wav"}));
    QCOMPARE(m_form->ListView1->currentItem(), b);
    QVERIFY(b->isSelected());
    QCOMPARE(m_form->ListView1->selectedItems().size(), 1);
}

void TestFileListWindow::recordRowIsRed_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("color");
    QTest::newRow("Record") << "Record" << QColor(255, 0, 0);
    QTest::newRow("other case") << "record" << QColor(0, 0, 0);
    QTest::newRow("Saved") << "Saved" << QColor(0, 0, 0);
    QTest::newRow("empty") << "" << QColor(0, 0, 0);
}

void TestFileListWindow::recordRowIsRed()
{
    QFETCH(QString, state);
    QFETCH(QColor, color);
    addRows({{"a.wav", "", "", "", "Record"}});
    QTreeWidgetItem *row = m_form->ListView1->topLevelItem(0);
    m_form->ListView1CustomDrawItem(row);
    row->setText(4, state);
    m_form->ListView1CustomDrawItem(row);
    for (int column = 0; column < 5; ++column)
        QCOMPARE(row->foreground(column).color(), color);
}

void TestFileListWindow::totalsLine()
{
    QCOMPARE(m_form->Label11->text(), QString());
    addRows({{"Audio1.MP3", "", "", "", ""}, {"Audio2.wav", "", "", "", ""}, {"notes", "", "", "", ""},
             {"Audio3.ogg.wma", "", "", "", ""}, {"Audio4.Wma", "", "", "", ""}, {"Audio5.mp3", "", "", "", ""}});
    m_form->UpdateTotals();
    const QString totals = QStringLiteral("Total 6 files (2 mp3, 2 wma, 0 ogg, 1 wav)");
    QCOMPARE(m_form->Label11->text(), totals);
    QCOMPARE(m_form->StatusBar1->currentMessage(), totals);
    delete m_form->ListView1->takeTopLevelItem(0);
    m_form->UpdateTotals();
    QCOMPARE(m_form->Label11->text(), QString("Total 5 files (1 mp3, 2 wma, 0 ogg, 1 wav)"));
}

void TestFileListWindow::rowFileAndDuration()
{
    addRows({{"Take 1.wav", "", "", "", ""}});
    const QTreeWidgetItem *row = m_form->ListView1->topLevelItem(0);
    const QString path = m_form->RowPath(row);
    QCOMPARE(path, ProjectDir()->AudioDir + "Take 1.wav");
    // Missing file: no time.
    QCOMPARE(m_form->MeasureDuration(path), QString("00:00:00"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 3.5 seconds round to the even 4.
    file.write(silentWave(8000, 28000));
    file.close();
    QCOMPARE(m_form->MeasureDuration(path), QString("00:00:04"));
}

VOX_WINDOW_TEST_MAIN(TestFileListWindow)
#include "test_file_list_window.moc"
