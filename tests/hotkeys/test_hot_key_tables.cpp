// The hot key bindings without a window: key names and modifier prefixes,
// HotKey.ini read and written (strict numbers, Count limits, key codes that a
// text line does not carry as they are), the first start's file, and the
// key numbers of the X keyboard and of Qt.
#include "base/AppError.h"
#include "base/Projectdir.h"
#include "hotkeys/HotKeys.h"
#include "hotkeys/Keyoptionunit.h"
#include "hotkeys/VirtualKeys.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace {
// A file that cannot be opened is not reported: readAll then returns an empty array, so a missing
// HotKey.ini compares equal to QByteArray().
QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// QVERIFY in a void helper records the failure and returns from this helper only, so the calling
// test keeps running with whatever file is left.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The binding tables and the count are globals shared with the code under test, so every row
// starts from all-zero codes, masks and count.
void clearTables()
{
    std::fill(std::begin(HotKeyCodes), std::end(HotKeyCodes), 0);
    std::fill(std::begin(HotKeyCAS), std::end(HotKeyCAS), 0);
    HotKeyCount = 0;
}
} // namespace

// Each test reads and writes one HotKey.ini inside a temporary directory that lives as long as
// this object.
class TestHotKeyTables : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath("HotKey.ini"); }

private slots:
    // Runs before every data row, so each row starts with no file and empty tables; the "no file"
    // row of reads relies on the removal.
    void init()
    {
        QFile::remove(ini());
        clearTables();
    }

    void keyNames_data();
    void keyNames();
    void prefixes_data();
    void prefixes();
    void roundTrip_data();
    void roundTrip();
    void defaultsFile();
    void firstStartLeavesAnExistingFile();
    void reads_data();
    void reads();
    void badNumbersStopTheRead_data();
    void badNumbersStopTheRead();
    void countAboveTheTables();
    void keysyms_data();
    void keysyms();
    void everyCodeWithAKeysymComesBack();
    void qtKeys_data();
    void qtKeys();
};

void TestHotKeyTables::keyNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    // F1 to F24 are the consecutive codes 0x70 to 0x87, so F9 is 0x70 + 8 = 120.
    QTest::newRow("F9") << 120 << "F9";
    QTest::newRow("F1") << 0x70 << "F1";
    QTest::newRow("F24") << 0x87 << "F24";
    QTest::newRow("letter") << int('R') << "R";
    QTest::newRow("digit") << int('0') << "0";
    QTest::newRow("space") << 0x20 << "Space";
    QTest::newRow("enter") << 0x0D << "Enter";
    // Navigation codes are named after the keypad key that shares them, so 0x24 (Home) reads "Num
    // 7" rather than "Home".
    QTest::newRow("home as its keypad key") << 0x24 << "Num 7";
    QTest::newRow("up as its keypad key") << 0x26 << "Num 8";
    QTest::newRow("delete as its keypad key") << 0x2E << "Num Del";
    QTest::newRow("keypad 5") << 0x65 << "Num 5";
    QTest::newRow("keypad minus") << 0x6D << "Num -";
    QTest::newRow("semicolon (above 127)") << 0xBA << ";";
    QTest::newRow("apostrophe") << 0xDE << "'";
    QTest::newRow("volume mute") << 0xAD << "Volume Mute";
    // The three modifier codes, 255, 0 and unassigned codes all name as empty, so a prefix alone
    // is what such a binding shows.
    QTest::newRow("shift") << 16 << "";
    QTest::newRow("ctrl") << 17 << "";
    QTest::newRow("alt") << 18 << "";
    QTest::newRow("no key") << 255 << "";
    QTest::newRow("code 0") << 0 << "";
    QTest::newRow("unassigned") << 0xE8 << "";
    // The int -1 names the same as 255, so the key is taken as its low eight bits.
    QTest::newRow("signed -1 is 255") << -1 << "";
}

void TestHotKeyTables::keyNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(KeyName(code), name);
}

void TestHotKeyTables::prefixes_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("prefix");
    // Bits are 1 Ctrl, 2 Alt, 4 Shift, always listed in that order; for example mask 6 = 2 + 4
    // gives "Alt + Shift + ".
    const char *texts[] = {"", "Ctrl + ", "Alt + ", "Ctrl + Alt + ", "Shift + ", "Ctrl + Shift + ",
                           "Alt + Shift + ", "Ctrl + Alt + Shift + "};
    for (int mask = 0; mask < 8; ++mask)
        QTest::addRow("%d", mask) << mask << QString::fromLatin1(texts[mask]);
    // Masks outside 0..7, including the -1 a deleted binding stores, give no prefix.
    QTest::newRow("deleted") << -1 << "";
    QTest::newRow("8") << 8 << "";
}

void TestHotKeyTables::prefixes()
{
    QFETCH(int, mask);
    QFETCH(QString, prefix);
    QCOMPARE(hotkeys::CASPrefix(mask), prefix);
}

void TestHotKeyTables::roundTrip_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("mask");
    QTest::newRow("F9") << 120 << 0;
    QTest::newRow("Ctrl+Alt+F5") << 116 << 3;
    QTest::newRow("deleted") << 255 << -1;
    // Each row is a code that a text line would not carry as it is: trimmed blanks, control
    // characters, a bracket, a quote, or a value above 127; the write and read must still return
    // it unchanged.
    QTest::newRow("space, which readers trim") << 0x20 << 4;
    QTest::newRow("tab") << 0x09 << 1;
    QTest::newRow("enter, a line end") << 0x0D << 2;
    QTest::newRow("backspace") << 0x08 << 0;
    QTest::newRow("double quote (page down)") << 0x22 << 0;
    QTest::newRow("left bracket (windows key)") << 0x5B << 7;
    QTest::newRow("semicolon, above 127") << 0xBA << 5;
    QTest::newRow("128") << 128 << 0;
    QTest::newRow("254") << 254 << 6;
}

void TestHotKeyTables::roundTrip()
{
    QFETCH(int, code);
    QFETCH(int, mask);
    // The entry under test sits between two others, which must survive too.
    HotKeyCount = 3;
    HotKeyCodes[0] = 120;
    // The tables hold eight-bit values: codes unsigned and masks signed, so a mask of -1 survives
    // as -1.
    HotKeyCodes[1] = static_cast<unsigned char>(code);
    HotKeyCAS[1] = static_cast<signed char>(mask);
    HotKeyCodes[2] = 121;
    HotKeyCAS[2] = 1;
    hotkeys::WriteHotKeyFile(ini());
    clearTables();
    hotkeys::ReadHotKeyFile(ini());
    QCOMPARE(HotKeyCount, 3);
    QCOMPARE(int(HotKeyCodes[0]), 120);
    QCOMPARE(int(HotKeyCAS[0]), 0);
    QCOMPARE(int(HotKeyCodes[1]), code);
    QCOMPARE(int(HotKeyCAS[1]), mask);
    QCOMPARE(int(HotKeyCodes[2]), 121);
    QCOMPARE(int(HotKeyCAS[2]), 1);
}

void TestHotKeyTables::defaultsFile()
{
    hotkeys::CreateDefaultHotKeyFile(ini());
    // The exact bytes are compared, so key order, line ends and the CASKey lines are all part of
    // the format; each key is stored as the character whose code is the key number: x = 120 (F9),
    // z = 122 (F11), y = 121 (F10).
    QCOMPARE(readFile(ini()), QByteArray("[HotKey]\nCount=3\nHotKey0=x\nCASKey0=0\nHotKey1=z\nCASKey1=0\n"
                                         "HotKey2=y\nCASKey2=0\n"));
    hotkeys::ReadHotKeyFile(ini());
    QCOMPARE(HotKeyCount, 3);
    // Entry 0 is Record, 1 Stop and 2 Pause, as the window tests' hints show.
    QCOMPARE(QList<int>({HotKeyCodes[0], HotKeyCodes[1], HotKeyCodes[2]}), QList<int>({120, 122, 121}));
    QCOMPARE(QList<int>({HotKeyCAS[0], HotKeyCAS[1], HotKeyCAS[2]}), QList<int>({0, 0, 0}));
}

void TestHotKeyTables::firstStartLeavesAnExistingFile()
{
    const QByteArray own("[HotKey]\nCount=1\nHotKey0=R\nCASKey0=5\n");
    // CreateDefaultHotKeyFile writes only when no file exists; the user's Ctrl + Shift + R binding
    // must be left byte for byte.
    writeFile(ini(), own);
    hotkeys::CreateDefaultHotKeyFile(ini());
    QCOMPARE(readFile(ini()), own);
    // Even an empty file is the user's.
    writeFile(ini(), QByteArray());
    hotkeys::CreateDefaultHotKeyFile(ini());
    QCOMPARE(readFile(ini()), QByteArray());
}

void TestHotKeyTables::reads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QList<int>>("masks");
    // Only the first codes.size() entries are checked; the rest of the tables are not looked at.
    QTest::newRow("no file") << QByteArray() << 0 << QList<int>{0} << QList<int>{0};
    QTest::newRow("no Count") << QByteArray("[HotKey]\nHotKey0=x\n") << 0 << QList<int>{0} << QList<int>{0};
    // A negative Count is kept as read but no entry is read, so entry 0 stays 0.
    QTest::newRow("negative Count") << QByteArray("[HotKey]\nCount=-2\nHotKey0=x\n") << -2 << QList<int>{0}
                                    << QList<int>{0};
    // An absent HotKey value reads as the text "0", whose first character gives 48; an absent
    // CASKey gives mask 0.
    QTest::newRow("missing key reads as the digit 0")
        << QByteArray("[HotKey]\nCount=2\nHotKey1=x\n") << 2 << QList<int>{48, 120} << QList<int>{0, 0};
    QTest::newRow("empty key is code 0")
        << QByteArray("[HotKey]\nCount=1\nHotKey0=\nCASKey0=2\n") << 1 << QList<int>{0} << QList<int>{2};
    QTest::newRow("first character only")
        << QByteArray("[HotKey]\nCount=1\nHotKey0=xyz\nCASKey0=0\n") << 1 << QList<int>{120} << QList<int>{0};
    // 257 is stored in eight bits: 257 - 256 = 1.
    QTest::newRow("mask kept in 8 bits")
        << QByteArray("[HotKey]\nCount=1\nHotKey0=x\nCASKey0=257\n") << 1 << QList<int>{120} << QList<int>{1};
    QTest::newRow("code 255 and mask -1")
        << QByteArray("[HotKey]\nCount=1\nHotKey0=\xc3\xbf\nCASKey0=-1\n") << 1 << QList<int>{255}
        << QList<int>{-1};
    QTest::newRow("entries past Count are not read")
        << QByteArray("[HotKey]\nCount=1\nHotKey0=x\nHotKey1=y\nCASKey1=3\n") << 1 << QList<int>{120, 0}
        << QList<int>{0, 0};
}

void TestHotKeyTables::reads()
{
    QFETCH(QByteArray, file);
    QFETCH(int, count);
    QFETCH(QList<int>, codes);
    QFETCH(QList<int>, masks);
    // The "no file" row writes nothing, so the read finds no file at all, because init removed it.
    if (!file.isEmpty())
        writeFile(ini(), file);
    hotkeys::ReadHotKeyFile(ini());
    QCOMPARE(HotKeyCount, count);
    for (int n = 0; n < codes.size(); ++n) {
        QCOMPARE(int(HotKeyCodes[n]), codes[n]);
        QCOMPARE(int(HotKeyCAS[n]), masks[n]);
    }
}

void TestHotKeyTables::badNumbersStopTheRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("entriesRead");
    // entriesRead is the number of entries the callback reported before the error was thrown.
    QTest::newRow("Count") << QByteArray("[HotKey]\nCount=three\nHotKey0=x\n")
                           << "'three' is not a valid integer value" << 0;
    // Numbers are parsed strictly: "1 2" is rejected rather than read as 1.
    QTest::newRow("Count with a blank inside") << QByteArray("[HotKey]\nCount=1 2\n")
                                               << "'1 2' is not a valid integer value" << 0;
    // Entry 0 is read completely (x, mask 1) and reported; entry 1 fails on its mask, so exactly
    // one index reaches the callback.
    QTest::newRow("second mask") << QByteArray("[HotKey]\nCount=3\nHotKey0=x\nCASKey0=1\nHotKey1=z\nCASKey1=ctrl\n")
                                 << "'ctrl' is not a valid integer value" << 1;
}

void TestHotKeyTables::badNumbersStopTheRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QFETCH(int, entriesRead);
    writeFile(ini(), file);
    QList<int> seen;
    try {
        // The callback is given an entry's index once that entry is read; it collects them so the
        // test can count how far the read got before the throw.
        hotkeys::ReadHotKeyFile(ini(), [&seen](int n) { seen << n; });
        QFAIL("no error");
    } catch (const ConvertError &e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(seen.size(), entriesRead);
    // Entries read before the error stay in the tables, so a half-read file leaves entry 0 set.
    if (entriesRead > 0) {
        QCOMPARE(int(HotKeyCodes[0]), 120);
        QCOMPARE(int(HotKeyCAS[0]), 1);
    }
}

void TestHotKeyTables::countAboveTheTables()
{
    // Count 150 is above the table size; the read fills only kHotKeyEntries entries, while
    // HotKeyCount keeps 150.
    QByteArray file("[HotKey]\nCount=150\n");
    for (int n = 0; n < 150; ++n)
        file += QByteArray("HotKey") + QByteArray::number(n) + "=a\nCASKey" + QByteArray::number(n) + "=1\n";
    writeFile(ini(), file);
    int last = -1;
    hotkeys::ReadHotKeyFile(ini(), [&last](int n) { last = n; });
    QCOMPARE(HotKeyCount, 150);
    // The last index the callback reports is the last table slot, so no entry past the tables is
    // read.
    QCOMPARE(last, kHotKeyEntries - 1);
    QCOMPARE(int(HotKeyCodes[kHotKeyEntries - 1]), int('a'));
    // Writing back stores the tables' entries and the count as read.
    QFile::remove(ini());
    hotkeys::WriteHotKeyFile(ini());
    const QByteArray written = readFile(ini());
    // The write stores the count as read but only the table's entries: the checks on HotKey98 and
    // HotKey99 hold when kHotKeyEntries is 99.
    QVERIFY(written.contains("Count=150\n"));
    QVERIFY(written.contains("HotKey98=a\n"));
    QVERIFY(!written.contains("HotKey99="));
}

void TestHotKeyTables::keysyms_data()
{
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<int>("code");
    QTest::newRow("F9") << uint(XK_F9) << 120;
    QTest::newRow("F24") << uint(XK_F24) << 0x87;
    // Upper and lower case letters give the same code, the capital letter's character.
    QTest::newRow("small r") << uint(XK_r) << int('R');
    QTest::newRow("capital R") << uint(XK_R) << int('R');
    QTest::newRow("digit 7") << uint(XK_7) << int('7');
    // A shifted symbol maps to the key it is typed on: ampersand gives '7' and colon gives 0xBA
    // like semicolon.
    QTest::newRow("ampersand is the 7 key") << uint(XK_ampersand) << int('7');
    // Keypad digits get codes of their own (keypad 7 is 0x67), while keypad Home shares 0x24 with
    // Home.
    QTest::newRow("keypad 7") << uint(XK_KP_7) << 0x67;
    QTest::newRow("keypad home") << uint(XK_KP_Home) << 0x24;
    QTest::newRow("keypad enter") << uint(XK_KP_Enter) << 0x0D;
    QTest::newRow("home") << uint(XK_Home) << 0x24;
    QTest::newRow("left") << uint(XK_Left) << 0x25;
    QTest::newRow("page down") << uint(XK_Next) << 0x22;
    QTest::newRow("escape") << uint(XK_Escape) << 0x1B;
    QTest::newRow("left shift") << uint(XK_Shift_L) << 0x10;
    QTest::newRow("right control") << uint(XK_Control_R) << 0x11;
    // Both sides of a modifier, and AltGr, map to the one code for Shift, Ctrl or Alt.
    QTest::newRow("alt gr") << uint(XK_ISO_Level3_Shift) << 0x12;
    QTest::newRow("semicolon") << uint(XK_semicolon) << 0xBA;
    QTest::newRow("colon") << uint(XK_colon) << 0xBA;
    QTest::newRow("grave") << uint(XK_grave) << 0xC0;
    QTest::newRow("pause") << uint(XK_Pause) << 0x13;
    QTest::newRow("print") << uint(XK_Print) << 0x2C;
    QTest::newRow("mute") << uint(XF86XK_AudioMute) << 0xAD;
    QTest::newRow("play") << uint(XF86XK_AudioPlay) << 0xB3;
    // A keysym with no key number, and keysym 0, give 0.
    QTest::newRow("no code: euro") << uint(XK_EuroSign) << 0;
    QTest::newRow("no code: 0") << 0u << 0;
}

void TestHotKeyTables::keysyms()
{
    QFETCH(uint, keysym);
    QFETCH(int, code);
    QCOMPARE(vk::fromKeysym(keysym), code);
}

void TestHotKeyTables::everyCodeWithAKeysymComesBack()
{
    int mapped = 0;
    // Codes 0 and 255 are left out; every code from 1 to 254 with a keysym must map back to
    // itself.
    for (int code = 1; code < 255; ++code) {
        const std::uint32_t keysym = vk::toKeysym(code);
        if (!keysym)
            continue;
        ++mapped;
        QVERIFY2(vk::fromKeysym(keysym) == code, qPrintable(QString::number(code)));
    }
    // Letters, digits, F1-F24 and the named keys.
    QVERIFY(mapped > 26 + 10 + 24 + 50);
}

void TestHotKeyTables::qtKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("code");
    QTest::newRow("F9") << int(Qt::Key_F9) << 0 << 120;
    // Modifiers held with a plain key do not change its code: Ctrl+F5 still gives 116.
    QTest::newRow("F5 with Ctrl") << int(Qt::Key_F5) << int(Qt::ControlModifier) << 116;
    QTest::newRow("R") << int(Qt::Key_R) << 0 << int('R');
    // Shifted symbols give the key they are typed on: "!" is the 1 key and "?" the slash key
    // (0xBF).
    QTest::newRow("exclamation is the 1 key") << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << int('1');
    // KeypadModifier selects the keypad code, so Key_7 with it gives 0x67 instead of '7'.
    QTest::newRow("keypad 7") << int(Qt::Key_7) << int(Qt::KeypadModifier) << 0x67;
    QTest::newRow("keypad star") << int(Qt::Key_Asterisk) << int(Qt::KeypadModifier) << 0x6A;
    QTest::newRow("home") << int(Qt::Key_Home) << 0 << 0x24;
    // Shift+Tab reaches Qt as Backtab and is mapped back to Tab, 9.
    QTest::newRow("backtab is tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << 0x09;
    QTest::newRow("semicolon") << int(Qt::Key_Semicolon) << 0 << 0xBA;
    QTest::newRow("question mark is the slash key") << int(Qt::Key_Question) << int(Qt::ShiftModifier) << 0xBF;
    QTest::newRow("control") << int(Qt::Key_Control) << int(Qt::ControlModifier) << 17;
    QTest::newRow("alt") << int(Qt::Key_Alt) << 0 << 18;
    QTest::newRow("shift") << int(Qt::Key_Shift) << 0 << 16;
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << 27;
    QTest::newRow("volume up") << int(Qt::Key_VolumeUp) << 0 << 0xAF;
    // A Qt key without a key number gives 0.
    QTest::newRow("unknown") << int(Qt::Key_Launch0) << 0 << 0;
}

void TestHotKeyTables::qtKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, code);
    QCOMPARE(hotkeys::VirtualKeyFromQtKey(key, Qt::KeyboardModifiers(modifiers)), code);
}

QTEST_MAIN(TestHotKeyTables)
#include "test_hot_key_tables.moc"
