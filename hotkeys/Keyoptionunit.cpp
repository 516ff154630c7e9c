/*
 * Runs the Hot Key Options dialog and converts Qt key events to virtual-key codes. The constructor
 * builds one group per action (a read-only field plus Delete and Default buttons) and reads
 * HotKey.ini, filling the fields through ReadHotKeys' callback. Key presses in a field reach
 * eventFilter, which converts them with VirtualKeyFromQtKey and hands them to Edit1KeyDown, and
 * that writes the global tables at once. OK checks that the three field texts differ before
 * WriteHotKeys; Cancel reads the file again so the tables return to what it holds.
 */
#include "hotkeys/Keyoptionunit.h"

#include "hotkeys/HotKeys.h"
#include "hotkeys/VirtualKeys.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

namespace hotkeys {

int VirtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers & Qt::KeypadModifier;
    // The keypad flag is checked first because Qt reports keypad digits and operators with the
    // same key numbers as the main keyboard: keypad 7 gives Numpad0 + 7 = 0x67.
    if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return vk::Numpad0 + (qtKey - Qt::Key_0);
    if (keypad) {
        switch (qtKey) {
        case Qt::Key_Asterisk: return vk::Multiply;
        case Qt::Key_Plus: return vk::Add;
        case Qt::Key_Minus: return vk::Subtract;
        case Qt::Key_Period:
        case Qt::Key_Comma: return vk::Decimal;
        case Qt::Key_Slash: return vk::Divide;
        case Qt::Key_Enter: return vk::Return;
        default: break;
        }
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey;  // the same numbers
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return qtKey;
    // Qt's F-keys are consecutive, as are the virtual codes: Qt::Key_F9 gives 0x70 + 8 = 0x78.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return vk::F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Control: return vk::Control;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    // AltGr and Meta share the one Alt code vk::Menu, so Edit1KeyDown treats them as a lone
    // modifier.
    case Qt::Key_Meta: return vk::Menu;
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Pause: return vk::Pause;
    case Qt::Key_CapsLock: return vk::Capital;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return vk::Prior;
    case Qt::Key_PageDown: return vk::Next;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Print:
    case Qt::Key_SysReq: return vk::Snapshot;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_Super_L: return vk::LWin;
    case Qt::Key_Super_R: return vk::RWin;
    case Qt::Key_Menu: return vk::Apps;
    case Qt::Key_Sleep: return vk::Sleep;
    case Qt::Key_NumLock: return vk::NumLock;
    case Qt::Key_ScrollLock: return vk::Scroll;
    case Qt::Key_Back: return vk::BrowserBack;
    case Qt::Key_Forward: return vk::BrowserForward;
    case Qt::Key_Refresh: return vk::BrowserRefresh;
    case Qt::Key_Stop: return vk::BrowserStop;
    case Qt::Key_Search: return vk::BrowserSearch;
    case Qt::Key_Favorites: return vk::BrowserFavorites;
    case Qt::Key_HomePage: return vk::BrowserHome;
    case Qt::Key_VolumeMute: return vk::VolumeMute;
    case Qt::Key_VolumeDown: return vk::VolumeDown;
    case Qt::Key_VolumeUp: return vk::VolumeUp;
    case Qt::Key_MediaNext: return vk::MediaNext;
    case Qt::Key_MediaPrevious: return vk::MediaPrev;
    case Qt::Key_MediaStop: return vk::MediaStop;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    case Qt::Key_MediaTogglePlayPause: return vk::MediaPlayPause;
    case Qt::Key_LaunchMail: return vk::LaunchMail;
    default: break;
    }
    // Punctuation and shifted digits: the keysyms of Latin-1 symbols are
    // their character codes, as are Qt's key numbers for them.
    if (qtKey >= 0x20 && qtKey <= 0x7E)
        return vk::fromKeysym(std::uint32_t(qtKey));
    // Keys matched by no case, and symbols without a row in VirtualKeys' table, give 0.
    return 0;
}

} // namespace hotkeys

namespace {

const char kRecordIsPause[] = "Record Key = Pause/Resume Key!\n\nPlease use different key";
const char kRecordIsStop[] = "Record Key = Stop Key!\n\nPlease use different key";
const char kPauseIsStop[] = "Pause/Resume Key = Stop Key!\n\nPlease use different key";

// NoFocus keeps keyboard focus in the fields, where key presses are captured, when a button is
// clicked.
QToolButton *makeButton(QWidget *parent, const QString &caption, int x)
{
    auto *button = new QToolButton(parent);
    button->setText(caption);
    button->setGeometry(x, 24, 75, 25);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TKeyOptionForm::TKeyOptionForm(QWidget *owner, const QList<QIcon> &icons) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Hot Key Options"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(504, 321);
    setModal(true);

    // Builds one group with its icon, field and two buttons and hands the widgets back through the
    // reference parameters; icons.value gives an empty icon when the list has fewer than three.
    auto group = [this, &icons](const QString &caption, int top, int icon, QLineEdit *&edit,
                                QToolButton *&del, QToolButton *&def) {
        auto *box = new QGroupBox(caption, this);
        box->setGeometry(12, top, 480, 80);
        auto *picture = new QLabel(box);
        picture->setGeometry(14, 22, 40, 40);
        picture->setPixmap(icons.value(icon).pixmap(32, 32));
        edit = new QLineEdit(box);
        edit->setGeometry(70, 24, 201, 25);
        edit->setReadOnly(true);
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: white; }"));
        // The dialog filters this field's events, which is how its key presses reach eventFilter
        // instead of the line edit.
        edit->installEventFilter(this);
        del = makeButton(box, QStringLiteral("Delete"), 290);
        def = makeButton(box, QStringLiteral("Default"), 380);
        return box;
    };
    // Groups run Record, Pause/Resume, Stop from top to bottom, while the field names follow the
    // entry numbers: Edit2 is Stop (entry 1), Edit3 Pause/Resume (entry 2).
    GroupBox1 = group(QStringLiteral("Record Key"), 10, 0, Edit1, SpeedButton18, SpeedButton19);
    GroupBox3 = group(QStringLiteral("Pause/Resume Key"), 100, 1, Edit3, SpeedButton3, SpeedButton4);
    GroupBox2 = group(QStringLiteral("Stop Key"), 190, 2, Edit2, SpeedButton1, SpeedButton2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit3->setObjectName(QStringLiteral("Edit3"));

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(326, 284, 75, 27);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setGeometry(414, 284, 75, 27);
    // Neither button is default or auto-default, so QDialog's Enter handling clicks neither.
    for (QPushButton *b : {Button1, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(SpeedButton18, &QToolButton::clicked, this, [this] { SpeedButton18Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton19, &QToolButton::clicked, this, [this] { SpeedButton19Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });

    if (owner)
        move(owner->geometry().center() - rect().center());
    // Reading here makes the fields show the file's bindings before the first show; a ConvertError
    // from the read leaves the constructor.
    FormCreate();
}

// Only entries 0 to 2 have a field; any other gives null, which ReadHotKeys' callback skips.
QLineEdit *TKeyOptionForm::fieldOf(int entry) const
{
    switch (entry) {
    case hotkeys::kRecord: return Edit1;
    case hotkeys::kStop: return Edit2;
    case hotkeys::kPauseResume: return Edit3;
    default: return nullptr;
    }
}

// Any pointer other than Edit1 or Edit2 gives 2; eventFilter passes only the three fields.
int TKeyOptionForm::tagOf(const QLineEdit *edit) const
{
    return edit == Edit1 ? 0 : edit == Edit2 ? 1 : 2;
}

void TKeyOptionForm::ReadHotKeys()
{
    // Entries past 2 still fill the tables but have no field to show.
    hotkeys::ReadHotKeyFile(hotkeys::HotKeyIniPath(), [this](int n) {
        if (QLineEdit *field = fieldOf(n))
            field->setText(hotkeys::CASPrefix(HotKeyCAS[n]) + KeyName(HotKeyCodes[n]));
    });
}

void TKeyOptionForm::WriteHotKeys()
{
    hotkeys::WriteHotKeyFile(hotkeys::HotKeyIniPath());
}

void TKeyOptionForm::FormCreate()
{
    ReadHotKeys();
}

void TKeyOptionForm::FormShow()
{
    // Focus starts in the Record field, so the first key pressed is captured for Record.
    Edit1->setFocus();
}

void TKeyOptionForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Escape is the only key that closes the dialog; since eventFilter asks here first, Escape can
// never be bound.
bool TKeyOptionForm::FormKeyDown(int key)
{
    if (key != vk::Escape)
        return false;
    reject();
    return true;
}

void TKeyOptionForm::keyPressEvent(QKeyEvent *event)
{
    if (FormKeyDown(hotkeys::VirtualKeyFromQtKey(event->key(), event->modifiers())))
        return;
    QDialog::keyPressEvent(event);
}

// Example: Ctrl+Shift+F9 arrives with shift 5 and gives the text "Ctrl + Shift + F9", mask 5 and
// code 0x78 in entry tagOf(sender).
void TKeyOptionForm::Edit1KeyDown(QLineEdit *sender, int key, int shift)
{
    const int tag = tagOf(sender);
    HotKeyCAS[tag] = 0;
    QString prefix;
    int mask = 0;
    if (shift & hotkeys::kCtrl) {
        prefix += QLatin1String("Ctrl + ");
        mask += hotkeys::kCtrl;
    }
    if (shift & hotkeys::kAlt) {
        prefix += QLatin1String("Alt + ");
        mask += hotkeys::kAlt;
    }
    if (shift & hotkeys::kShift) {
        prefix += QLatin1String("Shift + ");
        mask += hotkeys::kShift;
    }
    HotKeyCAS[tag] = static_cast<signed char>(mask);
    // A lone modifier is stored in the mask but leaves the field showing only its prefix, such as
    // "Ctrl + ", and the key code as it was.
    if (key == vk::Control || key == vk::Menu || key == vk::Shift) {
        sender->setText(prefix);
        return;
    }
    sender->setText(prefix + KeyName(key));
    // An unmapped key arrives as 0, stores 0 and shows an empty name after the prefix.
    HotKeyCodes[tag] = static_cast<unsigned char>(key & 0xFF);
}

void TKeyOptionForm::Edit1KeyUp(QLineEdit *sender)
{
    // Only a bare prefix ends in a blank, since no key name does, so a complete combination stays
    // on release.
    if (sender->text().endsWith(' '))
        sender->clear();
}

bool TKeyOptionForm::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (!edit || (edit != Edit1 && edit != Edit2 && edit != Edit3))
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Every key belongs to the field, none to a shortcut.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyRelease) {
        // Auto-repeated releases are skipped so a held modifier's prefix is not cleared while
        // still held.
        if (!key->isAutoRepeat())
            Edit1KeyUp(edit);
        return true;
    }
    const int code = hotkeys::VirtualKeyFromQtKey(key->key(), key->modifiers());
    // The form sees the key first.
    if (FormKeyDown(code))
        return true;
    // Qt's modifier flags become the file's 1 Ctrl + 2 Alt + 4 Shift mask; Meta is not counted.
    int shift = 0;
    if (key->modifiers() & Qt::ControlModifier)
        shift |= hotkeys::kCtrl;
    if (key->modifiers() & Qt::AltModifier)
        shift |= hotkeys::kAlt;
    if (key->modifiers() & Qt::ShiftModifier)
        shift |= hotkeys::kShift;
    Edit1KeyDown(edit, code, shift);
    return true;
}

void TKeyOptionForm::Button1Click()
{
    const char *refusal = nullptr;
    // Fields are compared by displayed text in the order Record/Pause, Record/Stop, Pause/Stop,
    // and only the first clash is reported.
    if (Edit1->text() == Edit3->text())
        refusal = kRecordIsPause;
    else if (Edit1->text() == Edit2->text())
        refusal = kRecordIsStop;
    else if (Edit2->text() == Edit3->text())
        refusal = kPauseIsStop;
    if (refusal) {
        const QString text = QString::fromLatin1(refusal);
        if (ShowMessage)
            ShowMessage(text);
        else
            QMessageBox::information(this, QString(), text);
        return;
    }
    // The file is written only after the check passes; the tables were already changed by the
    // edits.
    WriteHotKeys();
    accept();
}

void TKeyOptionForm::Button2Click()
{
    // Reading the file again returns the tables to its contents, dropping the in-place edits
    // before the dialog closes.
    ReadHotKeys();
    reject();
}

void TKeyOptionForm::deleteEntry(int entry)
{
    // 255 as a signed char is -1, the deleted mask, whose key SetList in the hook leaves out; the
    // code becomes kNoKey.
    HotKeyCAS[entry] = static_cast<signed char>(255);
    HotKeyCodes[entry] = hotkeys::kNoKey;
    fieldOf(entry)->clear();
}

void TKeyOptionForm::defaultEntry(int entry)
{
    HotKeyCAS[entry] = 0;
    // Entry n takes kDefaultCodes[n]: Stop (1) gets 122, shown as "F11" with no prefix for the
    // zero mask.
    HotKeyCodes[entry] = hotkeys::kDefaultCodes[entry];
    fieldOf(entry)->setText(hotkeys::CASPrefix(0) + KeyName(HotKeyCodes[entry]));
}

// SpeedButton18, 1 and 3 are the Delete buttons of Record, Stop and Pause/Resume; 19, 2 and 4 are
// their Default buttons.
void TKeyOptionForm::SpeedButton18Click() { deleteEntry(hotkeys::kRecord); }
void TKeyOptionForm::SpeedButton1Click() { deleteEntry(hotkeys::kStop); }
void TKeyOptionForm::SpeedButton3Click() { deleteEntry(hotkeys::kPauseResume); }
void TKeyOptionForm::SpeedButton19Click() { defaultEntry(hotkeys::kRecord); }
void TKeyOptionForm::SpeedButton2Click() { defaultEntry(hotkeys::kStop); }
void TKeyOptionForm::SpeedButton4Click() { defaultEntry(hotkeys::kPauseResume); }
