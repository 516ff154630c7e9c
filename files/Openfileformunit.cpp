/*
 * Builds the "Save Completed" notice and decides where it sits and when it closes. A process-wide
 * vector of slot flags is shared by all notices: the constructor takes the lowest free slot and
 * the destructor frees it, so open notices stack instead of overlapping. Showing starts a
 * one-second timer whose ticks count up in CloseTimer1Tag. Entering the notice with the mouse
 * stops the timer, and leaving restarts it from zero. The two buttons check that the file exists,
 * then call Opener, and report failures through ShowMessage.
 */
#include "files/Openfileformunit.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QVector>

namespace files {

// Example: available (0,0,1920,1040) and size 337x113 give step 119 and perColumn (1040-6)/119 =
// 8. Slot 9 wraps to 1, which puts the notice at x 1920-337-6 = 1577, y 1040-113-6-119 = 802. A
// negative slot counts as 0.
QRect NoticeGeometry(const QRect &available, QSize size, int slot)
{
    const int step = size.height() + kNoticeMargin;
    const int perColumn = std::max(1, (available.height() - kNoticeMargin) / step);
    slot = std::max(0, slot) % perColumn;
    // QRect::right()/bottom() are the last pixel; the area ends one further.
    const int right = available.x() + available.width();
    const int bottom = available.y() + available.height();
    return QRect(right - size.width() - kNoticeMargin, bottom - size.height() - kNoticeMargin - slot * step,
                 size.width(), size.height());
}

// Example: 1920x1080 gives 1920*72/1080 = 128, so 128x72. The qint64 product keeps large pictures
// from overflowing int. A zero or negative side gives an empty size.
QSize NoticePictureSize(QSize picture)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return {};
    if (picture.width() < picture.height())
        return {72, int(qint64(picture.height()) * 72 / picture.width())};
    return {int(qint64(picture.width()) * 72 / picture.height()), 72};
}

} // namespace files

// The picture lives in a static library: its resources are registered by
// hand (outside any namespace, as the macro needs).
static void initFileResources()
{
    Q_INIT_RESOURCE(files);
}

namespace {

// Slots of the notices on screen: a new one takes the lowest free slot.
QVector<bool> &usedSlots()
{
    // The index is the slot number, and true marks a slot in use.
    static QVector<bool> taken;
    return taken;
}

int takeSlot()
{
    QVector<bool> &taken = usedSlots();
    // indexOf gives -1 when every slot is taken, and then the vector grows by one. For example,
    // [true, false, true] hands out slot 1.
    const int free = int(taken.indexOf(false));
    if (free >= 0) {
        taken[free] = true;
        return free;
    }
    taken.append(true);
    return int(taken.size()) - 1;
}

// The program's own picture of a sound file (resources/files/file.svg).
QPixmap ownFileIcon()
{
    initFileResources();
    // The SVG is rendered to fill a transparent 32x32 pixmap.
    QSvgRenderer svg(QStringLiteral(":/files/file.svg"));
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    svg.render(&p);
    return pixmap;
}

// The file's icon from the icon theme, by its MIME type; the program's own
// when the theme has none.
QPixmap fileIcon(const QString &path)
{
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    // Falls back to the generic icon of the type, then to the program's own picture.
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    return icon.isNull() ? ownFileIcon() : icon.pixmap(32, 32);
}

} // namespace

// The slot is taken in the initializer list, before placement, which needs m_slot.
TOpenFileForm::TOpenFileForm(QWidget *owner, const QString &path)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                         | Qt::WindowDoesNotAcceptFocus),
      FilePath(path), m_slot(takeSlot())
{
    // Shown while the user types elsewhere: it must not take the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing deletes the widget, which runs the destructor and frees the slot.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Save Completed"));
    // The fixed size is the size() that PlaceIn passes to NoticeGeometry.
    setFixedSize(files::kNoticeWidth, files::kNoticeHeight);
    setAutoFillBackground(true);

    sLabel2 = new QLabel(QStringLiteral("Save Completed"), this);
    sLabel2->move(15, 5);
    sSpeedButton2 = new QToolButton(this);
    sSpeedButton2->setGeometry(311, 3, 23, 22);
    sSpeedButton2->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    sSpeedButton2->setAutoRaise(true);
    sSpeedButton2->setToolTip(QStringLiteral("Close"));
    Image2 = new QLabel(this);
    Image2->setGeometry(19, 26, 110, 72);
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setToolTip(path);
    sLabel1 = new QLabel(QFileInfo(path).fileName(), this);
    sLabel1->setGeometry(146, 29, 185, 40);
    sLabel1->setWordWrap(true);
    sLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sLabel3 = new QLabel(this);
    sLabel3->setGeometry(146, 49, 134, 16);
    sLabel3->setAlignment(Qt::AlignRight);
    sLabel3->hide();
    sButton1 = new QPushButton(QStringLiteral("Open File"), this);
    sButton1->setGeometry(146, 75, 86, 25);
    sButton2 = new QPushButton(QStringLiteral("Open Folder"), this);
    sButton2->setGeometry(242, 75, 86, 25);
    // The buttons also refuse focus, so clicking them leaves the keyboard focus where it was.
    for (QWidget *w : std::initializer_list<QWidget *>{sSpeedButton2, sButton1, sButton2})
        w->setFocusPolicy(Qt::NoFocus);

    // A picture shows itself; anything else (a recording) its type's icon.
    QImageReader reader(path);
    // An unreadable or non-image file gives a null image and so the type icon.
    const QImage picture = reader.canRead() ? reader.read() : QImage();
    if (!picture.isNull()) {
        sLabel3->setText(QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height()));
        // Ignoring the aspect ratio keeps the proportions, because NoticePictureSize already
        // scaled both sides alike.
        Image2->setPixmap(QPixmap::fromImage(picture.scaled(files::NoticePictureSize(picture.size()),
                                                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    } else {
        Image2->setPixmap(fileIcon(path));
    }

    CloseTimer1 = new QTimer(this);
    CloseTimer1->setInterval(1000);
    connect(CloseTimer1, &QTimer::timeout, this, &TOpenFileForm::CloseTimer1Timer);
    connect(sButton1, &QPushButton::clicked, this, &TOpenFileForm::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TOpenFileForm::sButton2Click);
    connect(sSpeedButton2, &QToolButton::clicked, this, &TOpenFileForm::sSpeedButton2Click);

    // Uses the owner's screen, else the primary one. With no screen at all the notice is not
    // placed.
    QScreen *screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen)
        PlaceIn(screen->availableGeometry());
}

TOpenFileForm::~TOpenFileForm()
{
    QVector<bool> &taken = usedSlots();
    // The bounds check keeps a slot outside the vector from being written.
    if (m_slot >= 0 && m_slot < taken.size())
        taken[m_slot] = false;
}

void TOpenFileForm::PlaceIn(const QRect &available)
{
    setGeometry(files::NoticeGeometry(available, size(), m_slot));
}

void TOpenFileForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The count starts from zero on every show, so a notice shown again gets its full six ticks.
    CloseTimer1Tag = 0;
    CloseTimer1->start();
}

void TOpenFileForm::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // The count is not reset here; leaveEvent resets it when the timer restarts.
    CloseTimer1->stop();
}

void TOpenFileForm::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    CloseTimer1Tag = 0;
    CloseTimer1->start();
}

void TOpenFileForm::CloseTimer1Timer()
{
    // Ticks 1 to 5 keep the notice, and tick 6 closes it, six seconds after the timer started.
    if (++CloseTimer1Tag > 5) {
        CloseTimer1->stop();
        close();
    }
}

void TOpenFileForm::sButton1Click()
{
    // Checking first gives a missing file its own message rather than a failed open.
    if (!QFileInfo::exists(FilePath)) {
        Tell(files::FileMissingText(FilePath));
        return;
    }
    if (!Opener.open(FilePath))
        Tell(files::CannotOpenText(FilePath));
}

void TOpenFileForm::sButton2Click()
{
    if (!QFileInfo::exists(FilePath)) {
        Tell(files::FileMissingText(FilePath));
        return;
    }
    if (!Opener.showInFolder(FilePath))
        Tell(files::CannotOpenText(QFileInfo(FilePath).absolutePath()));
}

void TOpenFileForm::Tell(const QString &text)
{
    // Without a ShowMessage handler, failures are not shown.
    if (ShowMessage)
        ShowMessage(text);
}

void TOpenFileForm::sSpeedButton2Click()
{
    // Because of WA_DeleteOnClose, this also deletes the notice.
    close();
}
