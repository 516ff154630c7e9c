// The "Mp3 Options" dialog: section "MP3" of Config.ini in both modes, the
// enable pattern, Defaults, values outside the lists, and a real recording
// with the chosen variable bit rate.
#include "base/AppError.h"
#include "recording/EncoderCommands.h"
#include "recording/RecordingTestKit.h"
#include "options/Mp3unit.h"
#include "support/WindowTestMain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTimer>
#include <QToolButton>

using recordingtest::RecordingWindow;

namespace {

struct Mp3Keys {
    QString cbr, cbrBit, vbrMini, vbrMaxi, quality;
};

Mp3Keys readKeys()
{
    const IniFile ini(ConfigIniPath());
    const auto key = [&](const char *name) { return ini.ReadString("MP3", name, "<none>"); };
    return {key("Cbr"), key("CbrBit"), key("VbrMiniBit"), key("VbrMaxiBit"), key("VbrQuality")};
}

// Lists the enabled widgets among the nine that depend on the mode, in a fixed order that matches
// kConstantGroup and kVariableGroup, so tests can compare whole lists.
QStringList enabledNames(const TMp3Form &d)
{
    QStringList names;
    const std::pair<const char *, QWidget *> all[] = {
        {"Label1", d.Label1},       {"ComboBox1", d.ComboBox1}, {"Label2", d.Label2}, {"Label3", d.Label3},
        {"Label4", d.Label4},       {"Label5", d.Label5},       {"ComboBox2", d.ComboBox2},
        {"ComboBox3", d.ComboBox3}, {"ComboBox4", d.ComboBox4}};
    for (const auto &[name, w] : all)
        if (w->isEnabled())
            names << name;
    return names;
}

// The two groups share no widget and together cover all nine, so each mode is checked by one list
// comparison.
const QStringList kConstantGroup{"Label1", "ComboBox1"};
const QStringList kVariableGroup{"Label2", "Label3", "Label4", "Label5", "ComboBox2", "ComboBox3", "ComboBox4"};

// Kilobits per second of each MPEG-1 Layer III frame of a file, read from
// the frame headers as ffprobe lists the packets (the first frame, a VBR
// file's "Xing" tag, is not a packet).
QList<int> frameBitRates(const QString &path, int *sampleRate)
{
    // ffprobe prints one byte offset per audio packet, and each offset should point at a frame
    // header in the file.
    const auto r = testsupport::run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                "packet=pos", "-of", "csv=p=0", path});
    QFile file(path);
    // Every failure path returns an empty list, so the caller's frame count check fails instead of
    // passing on partial data.
    if (r.exitCode != 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The upper four bits of the third header byte index this table, and the two bits below them
    // index rates.
    static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[] = {44100, 48000, 32000, 0};
    QList<int> result;
    for (const QString &line : QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts)) {
        const qint64 pos = line.trimmed().toLongLong();
        if (pos < 0 || pos + 4 > bytes.size())
            return {};
        const auto b = [&](int i) { return quint8(bytes[pos + i]); };
        // Sync, MPEG-1, Layer III.
        if (b(0) != 0xFF || (b(1) & 0xFE) != 0xFA)
            return {};
        result << kbps[b(2) >> 4];
        *sampleRate = rates[(b(2) >> 2) & 3];
    }
    return result;
}

} // namespace

class TestMp3Options : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutAsDesigned();
    void listsStayInStepWithTheEncoder();
    void withoutSection();
    void roundTrip_data();
    void roundTrip();
    void radioButtonsSwitchTheGroups();
    void defaultsThenCancelWritesNothing();
    void defaultsThenOk();
    void constantModeOfAnyNonZero();
    void storedPositionOutsideItsList_data();
    void storedPositionOutsideItsList();
    void badValueSaysSo();
    void unwritableConfigSaysSoAndStaysOpen();
    void variableBitRateRecording();

private:
    QTemporaryDir *m_data = nullptr;
    QStringList m_errors;
    // Unlike the general options test, this helper does not load anything: the dialog reads
    // Config.ini when it is shown, so tests call show() before checking loaded values.
    std::unique_ptr<TMp3Form> makeForm()
    {
        auto form = std::make_unique<TMp3Form>();
        // Only AppError messages are collected; any other exception leaves the hook.
        form->showError = [this](const std::exception_ptr &e) {
            try {
                std::rethrow_exception(e);
            } catch (const AppError &error) {
                m_errors << error.message();
            }
        };
        return form;
    }
};

void TestMp3Options::init()
{
    m_data = new QTemporaryDir;
    ProjectDir()->SetDataDir(m_data->path());
    m_errors.clear();
}

void TestMp3Options::cleanup()
{
    delete m_data;
    m_data = nullptr;
}

void TestMp3Options::layoutAsDesigned()
{
    const auto d = makeForm();
    QCOMPARE(d->windowTitle(), QString("Mp3 Options"));
    QCOMPARE(d->GroupBox1->title(), QString("Encoder Bitrate"));
    QCOMPARE(d->RadioButton1->text(), QString("Constant Bitrate (CBR)"));
    QCOMPARE(d->RadioButton2->text(), QString("Variable Bitrate (VBR)"));
    QCOMPARE(d->Label1->text(), QString("Bitrate (kbps)"));
    QCOMPARE(d->Label2->text(), QString("Minimum Bitrate (kbps)"));
    QCOMPARE(d->Label3->text(), QString("Maximum Bitrate (kbps)"));
    QCOMPARE(d->Label4->text(), QString("Quality"));
    QCOMPARE(d->Label5->text(), QString("Higher Quality  = Larger file"));
    QCOMPARE(d->Button3->text(), QString("Defaults"));
    QCOMPARE(d->Button1->text(), QString("OK"));
    QCOMPARE(d->Button2->text(), QString("Cancel"));
    // The form's initial state, before any showing.
    QVERIFY(d->RadioButton1->isChecked());
    QCOMPARE(d->ComboBox1->currentText(), QString("128"));
    QCOMPARE(d->ComboBox2->currentText(), QString("32"));
    QCOMPARE(d->ComboBox3->currentText(), QString("128"));
    QCOMPARE(d->ComboBox4->currentText(), QString("4"));
    // Neither Enter nor a default button saves.
    for (QPushButton *b : {d->Button1, d->Button2, d->Button3})
        QVERIFY(!b->isDefault() && !b->autoDefault());
    for (QWidget *w : d->findChildren<QWidget *>()) {
        // A label may fill its width exactly, while a button caption needs at least one pixel
        // spare.
        if (auto *label = qobject_cast<QLabel *>(w))
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                     qPrintable(button->text()));
    }
}

void TestMp3Options::listsStayInStepWithTheEncoder()
{
    const QStringList rates = Mp3BitRateItems();
    QCOMPARE(rates.size(), recording::kMp3BitRateCount);
    // Position i of the dialog list must name the same rate as position i of the encoder table,
    // because the file stores positions, not rates.
    for (int i = 0; i < rates.size(); ++i)
        QCOMPARE(rates[i].toInt(), recording::kMp3BitRates[i]);
    const QStringList quality = Mp3QualityItems();
    QCOMPARE(quality, QStringList({"9 (Lowest)", "8", "7", "6", "5", "4", "3", "2", "1", "0 (Highest)"}));
    // The quality list runs from 9 down to 0, so position i shows Mp3QualityAt(i). For example,
    // position 7 shows "2".
    for (int i = 0; i < quality.size(); ++i)
        QCOMPARE(quality[i].section(' ', 0, 0).toInt(), recording::Mp3QualityAt(i));
}

void TestMp3Options::withoutSection()
{
    const auto d = makeForm();
    d->show();
    // A missing MP3 section loads variable mode, with the first entry of every list.
    QVERIFY(d->RadioButton2->isChecked());
    QVERIFY(!d->RadioButton1->isChecked());
    for (QComboBox *list : {d->ComboBox1, d->ComboBox2, d->ComboBox3})
        QCOMPARE(list->currentText(), QString("32"));
    QCOMPARE(d->ComboBox4->currentText(), QString("9 (Lowest)"));
    QCOMPARE(enabledNames(*d), kVariableGroup);
    QVERIFY(m_errors.isEmpty());
}

void TestMp3Options::roundTrip_data()
{
    QTest::addColumn<bool>("constant");
    QTest::addColumn<int>("cbrBit");
    QTest::addColumn<int>("vbrMini");
    QTest::addColumn<int>("vbrMaxi");
    QTest::addColumn<int>("quality");
    // The columns are list positions, not kbit/s values; position 13 is the last rate, 320.
    QTest::newRow("constant 320") << true << 13 << 1 << 2 << 3;
    QTest::newRow("variable 48-128 quality 2") << false << 4 << 2 << 8 << 7;
    // No ordering is enforced: a minimum at position 13 is saved alongside a maximum at position
    // 0.
    QTest::newRow("variable, minimum above maximum") << false << 0 << 13 << 0 << 9;
    QTest::newRow("constant 32, first entries") << true << 0 << 0 << 0 << 0;
}

void TestMp3Options::roundTrip()
{
    QFETCH(bool, constant);
    QFETCH(int, cbrBit);
    QFETCH(int, vbrMini);
    QFETCH(int, vbrMaxi);
    QFETCH(int, quality);
    {
        const auto d = makeForm();
        d->show();
        QTest::mouseClick(constant ? d->RadioButton1 : d->RadioButton2, Qt::LeftButton, {}, QPoint(6, 10));
        QCOMPARE(d->RadioButton1->isChecked(), constant);
        QCOMPARE(enabledNames(*d), constant ? kConstantGroup : kVariableGroup);
        // The lists of the other mode are set while disabled: written all the same.
        d->ComboBox1->setCurrentIndex(cbrBit);
        d->ComboBox2->setCurrentIndex(vbrMini);
        d->ComboBox3->setCurrentIndex(vbrMaxi);
        d->ComboBox4->setCurrentIndex(quality);
        QTest::mouseClick(d->Button1, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Accepted));
    }
    const Mp3Keys keys = readKeys();
    // The mode is written as "1" for constant and "0" for variable.
    QCOMPARE(keys.cbr, QString(constant ? "1" : "0"));
    QCOMPARE(keys.cbrBit, QString::number(cbrBit));
    QCOMPARE(keys.vbrMini, QString::number(vbrMini));
    QCOMPARE(keys.vbrMaxi, QString::number(vbrMaxi));
    QCOMPARE(keys.quality, QString::number(quality));
    // The encoder reads the same choices.
    const recording::Mp3Settings encoder = recording::ReadMp3Settings(IniFile(ConfigIniPath()));
    QCOMPARE(encoder.cbr, constant);
    QCOMPARE(encoder.cbrKbps, recording::kMp3BitRates[cbrBit]);
    QCOMPARE(encoder.vbrMinKbps, recording::kMp3BitRates[vbrMini]);
    QCOMPARE(encoder.vbrMaxKbps, recording::kMp3BitRates[vbrMaxi]);
    // The encoder inverts the quality position: position 7 gives quality 9 - 7 = 2.
    QCOMPARE(encoder.quality, 9 - quality);

    const auto again = makeForm();
    again->show();
    QCOMPARE(again->RadioButton1->isChecked(), constant);
    QCOMPARE(again->RadioButton2->isChecked(), !constant);
    QCOMPARE(again->ComboBox1->currentIndex(), cbrBit);
    QCOMPARE(again->ComboBox2->currentIndex(), vbrMini);
    QCOMPARE(again->ComboBox3->currentIndex(), vbrMaxi);
    QCOMPARE(again->ComboBox4->currentIndex(), quality);
    // The reopened dialog restores the mode, all four positions and the matching enabled group.
    QCOMPARE(enabledNames(*again), constant ? kConstantGroup : kVariableGroup);
}

void TestMp3Options::radioButtonsSwitchTheGroups()
{
    const auto d = makeForm();
    d->show();
    // Checking a radio button through code switches the groups, so the switch follows the checked
    // state and not only a click.
    d->RadioButton1->setChecked(true);
    QCOMPARE(enabledNames(*d), kConstantGroup);
    // The click handler of a button that is not checked does nothing.
    d->RadioButton2Click();
    QCOMPARE(enabledNames(*d), kConstantGroup);
    d->RadioButton2->setChecked(true);
    QCOMPARE(enabledNames(*d), kVariableGroup);
}

void TestMp3Options::defaultsThenCancelWritesNothing()
{
    IniFile(ConfigIniPath()).WriteString("MP3", "VbrMiniBit", "3");
    // A snapshot of the file bytes before the dialog opens, used to prove that Defaults followed
    // by Cancel leaves the file byte for byte unchanged.
    const QByteArray before = [] {
        QFile f(ConfigIniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        const auto d = makeForm();
        d->show();
        QTest::mouseClick(d->Button3, Qt::LeftButton);
        QCOMPARE(d->ComboBox2->currentIndex(), 0);
        QTest::mouseClick(d->Button2, Qt::LeftButton);
        QCOMPARE(d->result(), int(QDialog::Rejected));
    }
    QFile f(ConfigIniPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    const auto again = makeForm();
    again->show();
    // The stored position 3 is still loaded, so Defaults changed only the controls.
    QCOMPARE(again->ComboBox2->currentIndex(), 3);
    // Escape leaves it as well.
    again->ComboBox2->setCurrentIndex(5);
    QTest::keyClick(again.get(), Qt::Key_Escape);
    QVERIFY(!again->isVisible());
    QCOMPARE(readKeys().vbrMini, QString("3"));
}

void TestMp3Options::defaultsThenOk()
{
    const auto d = makeForm();
    d->show();
    QVERIFY(d->RadioButton2->isChecked());
    // Defaults switches a dialog in variable mode to constant mode and restores the designed
    // entries.
    d->Button3Click();
    QVERIFY(d->RadioButton1->isChecked());
    QCOMPARE(enabledNames(*d), kConstantGroup);
    QCOMPARE(d->ComboBox1->currentText(), QString("128"));
    QCOMPARE(d->ComboBox2->currentText(), QString("32"));
    QCOMPARE(d->ComboBox3->currentText(), QString("128"));
    QCOMPARE(d->ComboBox4->currentText(), QString("4"));
    d->Button1Click();
    const Mp3Keys keys = readKeys();
    // Designed entries saved as positions: 128 sits at position 8 of the rate list, and quality
    // "4" at position 5 of the quality list.
    QCOMPARE(QStringList({keys.cbr, keys.cbrBit, keys.vbrMini, keys.vbrMaxi, keys.quality}),
             QStringList({"1", "8", "0", "8", "5"}));
}

void TestMp3Options::constantModeOfAnyNonZero()
{
    // Any nonzero Cbr counts as constant mode, and saving writes it back as "1".
    IniFile(ConfigIniPath()).WriteString("MP3", "Cbr", "2");
    const auto d = makeForm();
    d->show();
    QVERIFY(d->RadioButton1->isChecked());
    QCOMPARE(enabledNames(*d), kConstantGroup);
    d->Button1Click();
    QCOMPARE(readKeys().cbr, QString("1"));
}

void TestMp3Options::storedPositionOutsideItsList_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("kept"); // the list's default position, stored by OK
    // A position outside its list is replaced by that list's designed position when OK is pressed,
    // without an error. The rate lists end at position 13 and the quality list at position 9.
    QTest::newRow("CbrBit 20") << "CbrBit" << "20" << "8";
    QTest::newRow("CbrBit -1") << "CbrBit" << "-1" << "8";
    QTest::newRow("VbrMiniBit 14") << "VbrMiniBit" << "14" << "0";
    QTest::newRow("VbrMaxiBit 99") << "VbrMaxiBit" << "99" << "8";
    QTest::newRow("VbrQuality 10") << "VbrQuality" << "10" << "5";
}

void TestMp3Options::storedPositionOutsideItsList()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, kept);
    IniFile(ConfigIniPath()).WriteString("MP3", key, stored);
    const auto d = makeForm();
    d->show();
    d->Button1Click();
    QCOMPARE(IniFile(ConfigIniPath()).ReadString("MP3", key, "<none>"), kept);
    QVERIFY(m_errors.isEmpty());
}

void TestMp3Options::badValueSaysSo()
{
    IniFile ini(ConfigIniPath());
    ini.WriteString("MP3", "CbrBit", "3");
    ini.WriteString("MP3", "VbrMiniBit", "abc");
    ini.WriteString("MP3", "VbrMaxiBit", "2");
    const auto d = makeForm();
    d->show();
    // A value that is not an integer is reported once, through the hook, and the dialog still
    // opens.
    QCOMPARE(m_errors, QStringList{"'abc' is not a valid integer value"});
    // The keys before the bad one are loaded, the ones after it not.
    QCOMPARE(d->ComboBox1->currentIndex(), 3);
    // VbrMaxiBit comes after the bad key, so ComboBox3 keeps its designed position 8 instead of
    // the stored 2.
    QCOMPARE(d->ComboBox3->currentIndex(), 8);
    QVERIFY(d->isVisible());
}

void TestMp3Options::unwritableConfigSaysSoAndStaysOpen()
{
    QVERIFY(QDir().mkdir(ConfigIniPath()));
    const auto d = makeForm();
    d->show();
    // Errors raised while loading from a folder in place of the file are cleared, so only the
    // error from saving is compared.
    m_errors.clear();
    QTest::mouseClick(d->Button1, Qt::LeftButton);
    QCOMPARE(m_errors, QStringList{"Unable to write to " + ConfigIniPath()});
    QVERIFY(d->isVisible());
}

void TestMp3Options::variableBitRateRecording()
{
    // The user chooses VBR 48-128 at quality 2 in the dialog the main window
    // opens, then records: lame writes a VBR file whose frames all lie
    // within those bounds.
    if (recording::FindEncoderProgram(QString(), recording::kLameProgram).isEmpty())
        QSKIP("lame is not installed (scripts/deps.sh installs it)");
    RecordingWindow w;
    TForm1 &f = *w.form;
    w.chooseFormat(0, QStringLiteral("44.100 kHz - CD Quality (Recommend)"));
    QVERIFY(f.SpeedButton22->isVisibleTo(&f));
    bool chosen = false;
    // Queued before SpeedButton22Click, so it runs from inside the modal dialog that the click
    // opens. It fills in the choices and presses OK, which ends the dialog.
    QTimer::singleShot(0, &f, [&] {
        auto *d = qobject_cast<TMp3Form *>(QApplication::activeModalWidget());
        QVERIFY(d);
        QTest::mouseClick(d->RadioButton2, Qt::LeftButton, {}, QPoint(6, 10));
        // Entries are picked by caption, so the file should hold positions 2, 8 and 7, as checked
        // below.
        d->ComboBox2->setCurrentIndex(d->ComboBox2->findText("48"));
        d->ComboBox3->setCurrentIndex(d->ComboBox3->findText("128"));
        d->ComboBox4->setCurrentIndex(d->ComboBox4->findText("2"));
        chosen = true;
        QTest::mouseClick(d->Button1, Qt::LeftButton);
    });
    f.SpeedButton22Click();
    // Proves that the timer ran, and so that the dialog was opened.
    QVERIFY(chosen);
    const Mp3Keys keys = readKeys();
    QCOMPARE(QStringList({keys.cbr, keys.vbrMini, keys.vbrMaxi, keys.quality}),
             QStringList({"0", "2", "8", "7"}));

    QVERIFY(w.record(3000));
    QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join('\n')));
    const QString path = w.audioDir() + "Audio1.mp3";
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // lame marks a variable-bit-rate file with a "Xing" tag ("Info" for CBR).
    QVERIFY(file.read(4096).contains("Xing"));
    int rate = 0;
    const QList<int> kbps = frameBitRates(path, &rate);
    // More than 50 frames keeps the variation and range checks below from resting on a few frames.
    QVERIFY(kbps.size() > 50);
    QCOMPARE(rate, 44100);
    const QSet<int> used(kbps.begin(), kbps.end());
    // More than one distinct rate shows that the encoder varied the bit rate.
    QVERIFY(used.size() > 1); // the rate varies from frame to frame
    for (int k : used)
        QVERIFY2(k >= 48 && k <= 128, qPrintable(QString("%1 kbit/s").arg(k)));
    const auto probe = testsupport::run("ffprobe", {"-v", "error", "-show_entries", "format=bit_rate",
                                                    "-of", "default=nw=1:nk=1", path});
    // ffprobe reports bits per second, so dividing by 1000 gives kbit/s. For example, "96000"
    // gives 96.
    const int average = QString::fromLatin1(probe.out).trimmed().toInt() / 1000;
    QVERIFY2(average >= 48 && average <= 128, probe.out.constData());
    // Logs the distinct rates used. QSet gives no fixed order, so the order of the listed rates
    // can vary from run to run.
    qInfo("frame bit rates used: %s", qPrintable([&] {
              QStringList s;
              for (int k : used)
                  s << QString::number(k);
              return s.join(' ');
          }()));
}

VOX_WINDOW_TEST_MAIN(TestMp3Options)
#include "test_mp3_options.moc"
