/*
 * Builds the program's look: the Fusion style, a fixed palette, a few named colours and every
 * picture of the main window. Each picture is drawn at run time from an SVG in the compiled-in
 * resources, and each call renders it afresh. Small helpers render one named SVG at a given size
 * into a QIcon, and the public functions return lists of these icons whose order matches the
 * indices given in the header. Every path that reads a picture first registers the resources
 * through initPictures.
 */
#include "app/Unit1Look.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QSvgRenderer>

// The pictures live in resources/pictures/ (compiled in through
// voxmere.qrc): a designer changes them there.
static void initPictures()
{
    // Q_INIT_RESOURCE may not be used inside a namespace, so it sits in this free function outside
    // namespace look, and each picture path calls it before it opens a resource.
    Q_INIT_RESOURCE(voxmere);
}

namespace look {

namespace {

// A picture of the program's resources, rendered at its size and, when a
// screen is dense (or the picture goes where the size is not ours to choose:
// the tray), at twice its size. Rendering the large ones for nothing was most
// of the pictures' start-up time.
QIcon picture(const char *name, int width, int height, bool alwaysLarge = false)
{
    // The resources must be registered before the path below can be read.
    initPictures();
    QSvgRenderer svg(QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(name)));
    QIcon icon;
    // A missing or broken SVG gives an empty icon rather than a blank pixmap.
    if (!svg.isValid())
        return icon;
    // qGuiApp is null before the application object exists; then the screen is taken as not dense.
    const bool dense = qGuiApp && qGuiApp->devicePixelRatio() > 1.0;
    // For example, picture("toolbar-record", 40) on a screen of ratio 1 adds one 40 x 40 pixmap;
    // on a ratio-2 screen, or with alwaysLarge, it also adds an 80 x 80 one. QIcon picks between
    // them by size.
    for (int scale : {1, 2}) {
        if (scale == 2 && !dense && !alwaysLarge)
            continue;
        QPixmap pixmap(width * scale, height * scale);
        // The fill gives a transparent background where the SVG draws nothing.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        svg.render(&p, QRectF(0, 0, width * scale, height * scale));
        // The painter must finish before the pixmap is copied into the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Square form: the same size is used as width and height.
QIcon picture(const char *name, int size, bool alwaysLarge = false)
{
    return picture(name, size, size, alwaysLarge);
}

} // namespace

QColor BandColor() { return QColor(236, 239, 244); }
QColor BandLineColor() { return QColor(196, 202, 212); }
QColor AccentColor() { return QColor(13, 146, 246); }
QColor LimeColor() { return QColor(0, 255, 0); }
QColor GreenColor() { return QColor(0, 128, 0); }

// Labels draw their text in the WindowText role, so only that role of the widget's own palette
// changes; the other roles stay as they were.
void SetTextColor(QWidget *widget, const QColor &color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}

// Clears each style flag on the label's current font but keeps its family and size.
void SetPlainStatus(QLabel *label, const QString &text)
{
    QFont font = label->font();
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    label->setFont(font);
    label->setText(text);
}

QPalette ProgramPalette()
{
    // Built from a default palette, so any role not set here keeps Qt's value; the Disabled lines
    // override only the disabled group.
    QPalette pal;
    const QColor window = BandColor();
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::WindowText, QColor(32, 38, 48));
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, QColor(245, 247, 250));
    pal.setColor(QPalette::Text, QColor(24, 28, 36));
    pal.setColor(QPalette::Button, QColor(244, 246, 249));
    pal.setColor(QPalette::ButtonText, QColor(32, 38, 48));
    pal.setColor(QPalette::Highlight, QColor(36, 116, 214));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, QColor(255, 255, 236));
    pal.setColor(QPalette::ToolTipText, QColor(24, 28, 36));
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Midlight, QColor(226, 230, 236));
    pal.setColor(QPalette::Mid, QColor(190, 196, 206));
    pal.setColor(QPalette::Dark, QColor(150, 158, 170));
    pal.setColor(QPalette::Shadow, QColor(90, 96, 108));
    pal.setColor(QPalette::Link, QColor(36, 104, 188));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(140, 146, 156));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 126, 136));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 156, 166));
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(246, 247, 249));
    return pal;
}

void ApplyProgramLook()
{
    // If the Fusion style cannot be created, the current style stays, but the palette and icon
    // below are still applied.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(ProgramPalette());
    QApplication::setWindowIcon(ProgramIcon());
}

QList<QIcon> MainBarIcons()
{
    return {picture("toolbar-record", 40),  picture("toolbar-pause", 40),   picture("toolbar-pause-lit", 40),
            picture("toolbar-stop", 40),    picture("toolbar-options", 40), picture("toolbar-hotkey", 40),
            picture("toolbar-schedule", 40)};
}

QList<QIcon> TrayIcons()
{
    // alwaysLarge: the tray chooses its own size, so 32 and 64 pixel versions are always made.
    return {picture("tray-recording", 32, true), picture("tray-stopped", 32, true), picture("tray-paused", 32, true),
            picture("tray-paused-lit", 32, true), ProgramIcon()};
}

QList<QIcon> TrayMenuIcons()
{
    return {picture("menu-record", 16), picture("menu-stop", 16),   picture("menu-pause", 16),
            picture("menu-resume", 16), picture("menu-window", 16), picture("folder-open", 16),
            picture("menu-exit", 16)};
}

QList<QIcon> SoundIcons()
{
    return {picture("sound-on", 20), picture("sound-muted", 20), picture("sound-on", 16), picture("sound-muted", 16)};
}

QList<QIcon> PlayerBarIcons()
{
    return {picture("player-play", 18), picture("player-pause", 22), picture("player-stop", 22),
            picture("player-delete", 18)};
}

QList<QIcon> FormatIcons()
{
    return {picture("format-mp3", 64), picture("format-wma", 64), picture("format-ogg", 64),
            picture("format-wav", 64)};
}

QList<QIcon> BandToggleIcons()
{
    return {picture("band-collapsed", 10), picture("band-expanded", 10)};
}

QList<QIcon> FolderIcons()
{
    return {picture("folder-choose", 18), picture("folder-open", 18)};
}

QIcon SmallGearIcon()
{
    return picture("gear", 16);
}

QPixmap LogoPixmap(int height)
{
    initPictures();
    QSvgRenderer svg(QStringLiteral(":/pictures/logo.svg"));
    const QSize size = svg.defaultSize();
    // Width follows the SVG's aspect ratio, rounded to the nearest pixel. For example, a 200 x 50
    // default size at height 30 gives (6000 + 25) / 50 = 120. A zero default height gives width 0.
    const int width = size.height() > 0 ? (size.width() * height + size.height() / 2) / size.height() : 0;
    // Drawn at twice the logical size with a device pixel ratio of 2, so the example gives a 240 x
    // 60 pixmap that lays out as 120 x 30.
    QPixmap pixmap(width * 2, height * 2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // render with no target rectangle fills the whole pixmap.
    svg.render(&p);
    p.end();
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

QIcon ProgramIcon()
{
    initPictures();
    QSvgRenderer svg(QStringLiteral(":/pictures/program.svg"));
    QIcon icon;
    // Seven square sizes, each rendered to fill its pixmap; the icon picks the nearest size where
    // it is shown.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        svg.render(&p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace look
