#include "app/Unit1Look.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRadialGradient>
#include <QStyleFactory>
#include <QtMath>
#include <functional>

namespace look {

namespace {

using Drawing = std::function<void(QPainter &, const QRectF &)>;

// Draws a picture at its size and, when a screen is dense (or the picture
// goes where the size is not ours to choose: the tray), at twice its size.
// Drawing the large ones for nothing was most of the pictures' start-up time.
QIcon makeIcon(int width, int height, const Drawing &draw, bool alwaysLarge = false)
{
    const bool dense = qGuiApp && qGuiApp->devicePixelRatio() > 1.0;
    QIcon icon;
    for (int scale : {1, 2}) {
        if (scale == 2 && !dense && !alwaysLarge)
            continue;
        QPixmap pixmap(width * scale, height * scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        draw(p, QRectF(0, 0, width, height));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon makeSquareIcon(int size, const Drawing &draw, bool alwaysLarge = false)
{
    return makeIcon(size, size, draw, alwaysLarge);
}

// A soft round "button face" behind a toolbar symbol.
void drawDisc(QPainter &p, const QRectF &r, const QColor &light, const QColor &dark)
{
    QRadialGradient g(r.center() - QPointF(r.width() * 0.15, r.height() * 0.2), r.width() * 0.7);
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(135), 1.2));
    p.setBrush(g);
    p.drawEllipse(r);
    // Gloss on the upper half.
    QRectF gloss(r.left() + r.width() * 0.18, r.top() + r.height() * 0.06, r.width() * 0.64,
                 r.height() * 0.42);
    QLinearGradient gg(gloss.topLeft(), gloss.bottomLeft());
    gg.setColorAt(0, QColor(255, 255, 255, 150));
    gg.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gg);
    p.drawEllipse(gloss);
}

void drawRecord(QPainter &p, const QRectF &r)
{
    const QRectF disc = r.adjusted(4, 4, -4, -4);
    drawDisc(p, disc, QColor(255, 120, 110), QColor(196, 22, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    const qreal d = disc.width() * 0.34;
    p.drawEllipse(QRectF(disc.center().x() - d / 2, disc.center().y() - d / 2, d, d));
}

void drawPause(QPainter &p, const QRectF &r, bool lit)
{
    const QRectF disc = r.adjusted(4, 4, -4, -4);
    if (lit)
        drawDisc(p, disc, QColor(255, 214, 120), QColor(214, 128, 0));
    else
        drawDisc(p, disc, QColor(130, 190, 255), QColor(24, 96, 196));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 240));
    const qreal w = disc.width() * 0.13, h = disc.height() * 0.42;
    const QPointF c = disc.center();
    p.drawRoundedRect(QRectF(c.x() - w * 1.6, c.y() - h / 2, w, h), 1.5, 1.5);
    p.drawRoundedRect(QRectF(c.x() + w * 0.6, c.y() - h / 2, w, h), 1.5, 1.5);
}

void drawStop(QPainter &p, const QRectF &r)
{
    const QRectF disc = r.adjusted(4, 4, -4, -4);
    drawDisc(p, disc, QColor(150, 160, 175), QColor(52, 60, 74));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 240));
    const qreal s = disc.width() * 0.36;
    p.drawRoundedRect(QRectF(disc.center().x() - s / 2, disc.center().y() - s / 2, s, s), 2, 2);
}

QPainterPath gearPath(const QPointF &c, qreal outer, qreal inner, int teeth)
{
    QPainterPath path;
    const int steps = teeth * 4;
    for (int i = 0; i < steps; ++i) {
        const qreal a = 2 * M_PI * i / steps;
        const qreal radius = (i % 4 < 2) ? outer : inner;
        const QPointF pt(c.x() + radius * qCos(a), c.y() + radius * qSin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

void drawGear(QPainter &p, const QRectF &r, const QColor &light, const QColor &dark)
{
    const QPointF c = r.center();
    const qreal outer = r.width() * 0.46, inner = r.width() * 0.36;
    QPainterPath gear = gearPath(c, outer, inner, 8);
    QPainterPath hole;
    hole.addEllipse(c, r.width() * 0.15, r.width() * 0.15);
    gear = gear.subtracted(hole);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(140), 1));
    p.setBrush(g);
    p.drawPath(gear);
}

void drawOptions(QPainter &p, const QRectF &r)
{
    drawGear(p, r.adjusted(3, 3, -3, -3), QColor(200, 208, 220), QColor(86, 98, 120));
}

void drawKeyboard(QPainter &p, const QRectF &r)
{
    const QRectF body(r.left() + 2, r.top() + 9, r.width() - 4, r.height() - 18);
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0, QColor(92, 100, 116));
    g.setColorAt(1, QColor(40, 46, 58));
    p.setPen(QPen(QColor(30, 34, 42), 1));
    p.setBrush(g);
    p.drawRoundedRect(body, 4, 4);
    // Three rows of keys and a space bar.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 240, 246));
    const qreal key = (body.width() - 6) / 9.0;
    for (int row = 0; row < 3; ++row) {
        const int count = row == 2 ? 8 : 9;
        const qreal offset = row == 2 ? key / 2 : 0;
        for (int i = 0; i < count; ++i)
            p.drawRoundedRect(QRectF(body.left() + 3 + offset + i * key + 0.6,
                                     body.top() + 3 + row * key * 0.82, key - 1.6, key * 0.82 - 1.6),
                              1, 1);
    }
    p.drawRoundedRect(QRectF(body.left() + 3 + key * 2, body.top() + 3 + 3 * key * 0.82,
                             key * 5 - 1.2, key * 0.7),
                      1, 1);
}

void drawClock(QPainter &p, const QRectF &r)
{
    const QRectF face = r.adjusted(4, 4, -4, -4);
    QRadialGradient g(face.center(), face.width() / 2);
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(0.85, QColor(232, 238, 246));
    g.setColorAt(1, QColor(180, 192, 210));
    p.setPen(QPen(QColor(36, 104, 188), 3));
    p.setBrush(g);
    p.drawEllipse(face);
    const QPointF c = face.center();
    p.setPen(QPen(QColor(60, 70, 86), 1.2));
    for (int i = 0; i < 12; ++i) {
        const qreal a = 2 * M_PI * i / 12;
        const qreal r1 = face.width() * 0.40, r2 = face.width() * (i % 3 == 0 ? 0.32 : 0.36);
        p.drawLine(QPointF(c.x() + r1 * qCos(a), c.y() + r1 * qSin(a)),
                   QPointF(c.x() + r2 * qCos(a), c.y() + r2 * qSin(a)));
    }
    p.setPen(QPen(QColor(40, 46, 58), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, QPointF(c.x(), c.y() - face.height() * 0.30));
    p.drawLine(c, QPointF(c.x() + face.width() * 0.22, c.y() + face.height() * 0.08));
    p.setPen(QPen(QColor(210, 30, 30), 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, QPointF(c.x() - face.width() * 0.18, c.y() + face.height() * 0.26));
    p.setBrush(QColor(40, 46, 58));
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, 1.8, 1.8);
}

// A microphone, the program's own sign.
void drawMicrophone(QPainter &p, const QRectF &r, const QColor &body, const QColor &ring)
{
    const qreal w = r.width(), h = r.height();
    const QRectF capsule(r.left() + w * 0.34, r.top() + h * 0.08, w * 0.32, h * 0.52);
    QLinearGradient g(capsule.topLeft(), capsule.topRight());
    g.setColorAt(0, body.lighter(150));
    g.setColorAt(1, body.darker(130));
    p.setPen(QPen(body.darker(170), qMax(1.0, w / 24)));
    p.setBrush(g);
    p.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
    QPen stand(ring, qMax(1.4, w / 12), Qt::SolidLine, Qt::RoundCap);
    p.setPen(stand);
    p.setBrush(Qt::NoBrush);
    const QRectF arc(r.left() + w * 0.24, r.top() + h * 0.24, w * 0.52, h * 0.48);
    p.drawArc(arc, 200 * 16, 140 * 16);
    p.drawLine(QPointF(r.center().x(), r.top() + h * 0.72), QPointF(r.center().x(), r.top() + h * 0.86));
    p.drawLine(QPointF(r.left() + w * 0.34, r.top() + h * 0.88), QPointF(r.left() + w * 0.66, r.top() + h * 0.88));
}

// Tray pictures: the microphone with a state badge.
enum class TrayBadge { None, Recording, Stopped, PausedDim, PausedLit };

// The program's sign: a blue disc with a white microphone.
void drawProgramSign(QPainter &p, const QRectF &r)
{
    const qreal size = r.width();
    QRadialGradient g(r.center() - QPointF(size * 0.1, size * 0.15), size * 0.6);
    g.setColorAt(0, QColor(70, 170, 255));
    g.setColorAt(1, QColor(14, 76, 170));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    drawMicrophone(p, r.adjusted(size * 0.14, size * 0.12, -size * 0.14, -size * 0.12), QColor(236, 240, 246),
                   QColor(255, 255, 255));
}

void drawTray(QPainter &p, const QRectF &r, TrayBadge badge)
{
    drawProgramSign(p, r);
    if (badge == TrayBadge::None)
        return;
    const qreal s = r.width() * 0.5;
    const QRectF b(r.right() - s, r.bottom() - s, s, s);
    QColor fill;
    switch (badge) {
    case TrayBadge::Recording: fill = QColor(222, 30, 36); break;
    case TrayBadge::Stopped: fill = QColor(90, 98, 112); break;
    case TrayBadge::PausedDim: fill = QColor(150, 110, 30); break;
    case TrayBadge::PausedLit: fill = QColor(255, 170, 0); break;
    case TrayBadge::None: break;
    }
    p.setPen(QPen(Qt::white, r.width() / 20));
    p.setBrush(fill);
    p.drawEllipse(b);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QPointF c = b.center();
    const qreal k = s * 0.22;
    if (badge == TrayBadge::Stopped) {
        p.drawRect(QRectF(c.x() - k, c.y() - k, 2 * k, 2 * k));
    } else if (badge == TrayBadge::PausedDim || badge == TrayBadge::PausedLit) {
        p.drawRect(QRectF(c.x() - k, c.y() - k, k * 0.7, 2 * k));
        p.drawRect(QRectF(c.x() + k * 0.3, c.y() - k, k * 0.7, 2 * k));
    } else {
        p.drawEllipse(c, k, k);
    }
}

void drawSpeaker(QPainter &p, const QRectF &r, bool muted)
{
    const qreal w = r.width(), h = r.height();
    QPainterPath cone;
    cone.moveTo(r.left() + w * 0.10, r.top() + h * 0.36);
    cone.lineTo(r.left() + w * 0.30, r.top() + h * 0.36);
    cone.lineTo(r.left() + w * 0.54, r.top() + h * 0.14);
    cone.lineTo(r.left() + w * 0.54, r.top() + h * 0.86);
    cone.lineTo(r.left() + w * 0.30, r.top() + h * 0.64);
    cone.lineTo(r.left() + w * 0.10, r.top() + h * 0.64);
    cone.closeSubpath();
    p.setPen(QPen(QColor(40, 50, 66), 1));
    p.setBrush(QColor(70, 84, 106));
    p.drawPath(cone);
    p.setBrush(Qt::NoBrush);
    if (muted) {
        p.setPen(QPen(QColor(210, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.left() + w * 0.64, r.top() + h * 0.34), QPointF(r.left() + w * 0.90, r.top() + h * 0.66));
        p.drawLine(QPointF(r.left() + w * 0.90, r.top() + h * 0.34), QPointF(r.left() + w * 0.64, r.top() + h * 0.66));
    } else {
        p.setPen(QPen(QColor(36, 120, 210), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(r.left() + w * 0.38, r.top() + h * 0.30, w * 0.34, h * 0.40), -50 * 16, 100 * 16);
        p.drawArc(QRectF(r.left() + w * 0.30, r.top() + h * 0.16, w * 0.58, h * 0.68), -50 * 16, 100 * 16);
    }
}

void drawFormat(QPainter &p, const QRectF &r, const QString &name, const QColor &top, const QColor &bottom)
{
    // A document with a folded corner, the format's name and a wave line.
    const QRectF page = r.adjusted(8, 3, -8, -3);
    const qreal fold = page.width() * 0.28;
    QPainterPath sheet;
    sheet.moveTo(page.topLeft());
    sheet.lineTo(page.right() - fold, page.top());
    sheet.lineTo(page.right(), page.top() + fold);
    sheet.lineTo(page.bottomRight());
    sheet.lineTo(page.bottomLeft());
    sheet.closeSubpath();
    QLinearGradient g(page.topLeft(), page.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(226, 232, 240));
    p.setPen(QPen(QColor(120, 130, 146), 1));
    p.setBrush(g);
    p.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(200, 208, 220));
    p.drawPath(corner);

    // Coloured name plate.
    const QRectF plate(page.left() - 4, page.top() + page.height() * 0.46, page.width() + 8, page.height() * 0.30);
    QLinearGradient pg(plate.topLeft(), plate.bottomLeft());
    pg.setColorAt(0, top);
    pg.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(130), 1));
    p.setBrush(pg);
    p.drawRoundedRect(plate, 3, 3);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(int(plate.height() * 0.72));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(plate, Qt::AlignCenter, name);

    // Wave above the plate.
    QPainterPath wave;
    const qreal y = page.top() + page.height() * 0.27;
    const qreal x0 = page.left() + 5, x1 = page.right() - fold * 0.6;
    wave.moveTo(x0, y);
    for (qreal x = x0; x <= x1; x += 0.5)
        wave.lineTo(x, y - qSin((x - x0) / (x1 - x0) * 4 * M_PI) * page.height() * 0.12 *
                               qSin((x - x0) / (x1 - x0) * M_PI));
    p.setPen(QPen(bottom, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
}

void drawFolder(QPainter &p, const QRectF &r, bool open)
{
    const qreal w = r.width(), h = r.height();
    QPainterPath back;
    back.moveTo(r.left() + w * 0.06, r.top() + h * 0.22);
    back.lineTo(r.left() + w * 0.38, r.top() + h * 0.22);
    back.lineTo(r.left() + w * 0.46, r.top() + h * 0.32);
    back.lineTo(r.left() + w * 0.94, r.top() + h * 0.32);
    back.lineTo(r.left() + w * 0.94, r.top() + h * 0.84);
    back.lineTo(r.left() + w * 0.06, r.top() + h * 0.84);
    back.closeSubpath();
    p.setPen(QPen(QColor(170, 120, 20), 1));
    p.setBrush(QColor(238, 186, 64));
    p.drawPath(back);
    QPainterPath front;
    if (open) {
        front.moveTo(r.left() + w * 0.18, r.top() + h * 0.44);
        front.lineTo(r.left() + w * 1.00, r.top() + h * 0.44);
        front.lineTo(r.left() + w * 0.88, r.top() + h * 0.84);
        front.lineTo(r.left() + w * 0.06, r.top() + h * 0.84);
    } else {
        front.moveTo(r.left() + w * 0.06, r.top() + h * 0.40);
        front.lineTo(r.left() + w * 0.94, r.top() + h * 0.40);
        front.lineTo(r.left() + w * 0.94, r.top() + h * 0.84);
        front.lineTo(r.left() + w * 0.06, r.top() + h * 0.84);
    }
    front.closeSubpath();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(255, 220, 120));
    g.setColorAt(1, QColor(240, 180, 50));
    p.setBrush(g);
    p.drawPath(front);
    if (!open) {
        // A small magnifier-free arrow: choose a folder.
        p.setPen(QPen(QColor(36, 104, 188), 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c(r.left() + w * 0.5, r.top() + h * 0.62);
        p.drawLine(c - QPointF(w * 0.16, 0), c + QPointF(w * 0.16, 0));
        p.drawLine(c + QPointF(w * 0.16, 0), c + QPointF(w * 0.06, -h * 0.08));
        p.drawLine(c + QPointF(w * 0.16, 0), c + QPointF(w * 0.06, h * 0.08));
    }
}

void drawTriangle(QPainter &p, const QRectF &r, bool expanded)
{
    QPainterPath t;
    if (expanded) {
        t.moveTo(r.left() + 1, r.top() + 3);
        t.lineTo(r.right() - 1, r.top() + 3);
        t.lineTo(r.center().x(), r.bottom() - 2);
    } else {
        t.moveTo(r.left() + 3, r.top() + 1);
        t.lineTo(r.right() - 2, r.center().y());
        t.lineTo(r.left() + 3, r.bottom() - 1);
    }
    t.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 72, 92));
    p.drawPath(t);
}

void drawWindowSymbol(QPainter &p, const QRectF &r)
{
    const QRectF w = r.adjusted(1.5, 2.5, -1.5, -2.5);
    p.setPen(QPen(QColor(50, 60, 76), 1));
    p.setBrush(Qt::white);
    p.drawRect(w);
    p.setBrush(QColor(36, 104, 188));
    p.drawRect(QRectF(w.left(), w.top(), w.width(), 3));
}

void drawExitSymbol(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(QColor(200, 40, 40), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r.adjusted(2.5, 3, -2.5, -2), 120 * 16, 300 * 16);
    p.drawLine(QPointF(r.center().x(), r.top() + 1.5), QPointF(r.center().x(), r.center().y()));
}

void drawResume(QPainter &p, const QRectF &r)
{
    QPainterPath t;
    t.moveTo(r.left() + 4, r.top() + 2.5);
    t.lineTo(r.right() - 2.5, r.center().y());
    t.lineTo(r.left() + 4, r.bottom() - 2.5);
    t.closeSubpath();
    p.setPen(QPen(QColor(20, 110, 40), 1));
    p.setBrush(QColor(40, 170, 70));
    p.drawPath(t);
}

// A waste bin: the player bar's delete button.
void drawBin(QPainter &p, const QRectF &r)
{
    const qreal w = r.width(), h = r.height();
    const QRectF body(r.left() + w * 0.24, r.top() + h * 0.30, w * 0.52, h * 0.60);
    p.setPen(QPen(QColor(60, 70, 86), 1));
    p.setBrush(QColor(196, 204, 216));
    p.drawRoundedRect(body, 1.5, 1.5);
    p.drawRect(QRectF(r.left() + w * 0.16, r.top() + h * 0.18, w * 0.68, h * 0.10));
    p.drawRect(QRectF(r.left() + w * 0.40, r.top() + h * 0.10, w * 0.20, h * 0.08));
    for (qreal x : {0.38, 0.50, 0.62})
        p.drawLine(QPointF(r.left() + w * x, body.top() + 2.5), QPointF(r.left() + w * x, body.bottom() - 2.5));
}

} // namespace

QColor BandColor() { return QColor(236, 239, 244); }
QColor BandLineColor() { return QColor(196, 202, 212); }
QColor AccentColor() { return QColor(13, 146, 246); }
QColor LimeColor() { return QColor(0, 255, 0); }
QColor GreenColor() { return QColor(0, 128, 0); }

void SetTextColor(QWidget *widget, const QColor &color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}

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
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(ProgramPalette());
    QApplication::setWindowIcon(ProgramIcon());
}

QList<QIcon> MainBarIcons()
{
    return {
        makeSquareIcon(40, drawRecord),
        makeSquareIcon(40, [](QPainter &p, const QRectF &r) { drawPause(p, r, false); }),
        makeSquareIcon(40, [](QPainter &p, const QRectF &r) { drawPause(p, r, true); }),
        makeSquareIcon(40, drawStop),
        makeSquareIcon(40, drawOptions),
        makeSquareIcon(40, drawKeyboard),
        makeSquareIcon(40, drawClock),
    };
}

QList<QIcon> TrayIcons()
{
    const auto tray = [](TrayBadge badge) {
        return makeSquareIcon(32, [badge](QPainter &p, const QRectF &r) { drawTray(p, r, badge); }, true);
    };
    return {tray(TrayBadge::Recording), tray(TrayBadge::Stopped), tray(TrayBadge::PausedDim),
            tray(TrayBadge::PausedLit), tray(TrayBadge::None)};
}

QList<QIcon> TrayMenuIcons()
{
    return {
        makeSquareIcon(16, drawRecord),
        makeSquareIcon(16, drawStop),
        makeSquareIcon(16, [](QPainter &p, const QRectF &r) { drawPause(p, r, false); }),
        makeSquareIcon(16, drawResume),
        makeSquareIcon(16, drawWindowSymbol),
        makeSquareIcon(16, [](QPainter &p, const QRectF &r) { drawFolder(p, r, true); }),
        makeSquareIcon(16, drawExitSymbol),
    };
}

QList<QIcon> SoundIcons()
{
    return {makeSquareIcon(20, [](QPainter &p, const QRectF &r) { drawSpeaker(p, r, false); }),
            makeSquareIcon(20, [](QPainter &p, const QRectF &r) { drawSpeaker(p, r, true); }),
            makeSquareIcon(16, [](QPainter &p, const QRectF &r) { drawSpeaker(p, r, false); }),
            makeSquareIcon(16, [](QPainter &p, const QRectF &r) { drawSpeaker(p, r, true); })};
}

QList<QIcon> PlayerBarIcons()
{
    return {makeSquareIcon(18, drawResume),
            makeSquareIcon(22, [](QPainter &p, const QRectF &r) { drawPause(p, r.adjusted(-3, -3, 3, 3), false); }),
            makeSquareIcon(22, [](QPainter &p, const QRectF &r) { drawStop(p, r.adjusted(-3, -3, 3, 3)); }),
            makeSquareIcon(18, drawBin)};
}

QList<QIcon> FormatIcons()
{
    const auto format = [](const char *name, QColor top, QColor bottom) {
        return makeSquareIcon(64, [=](QPainter &p, const QRectF &r) {
            drawFormat(p, r, QString::fromLatin1(name), top, bottom);
        });
    };
    return {format("MP3", QColor(90, 170, 255), QColor(20, 96, 200)),
            format("WMA", QColor(255, 170, 70), QColor(214, 96, 10)),
            format("OGG", QColor(120, 210, 110), QColor(30, 140, 50)),
            format("WAV", QColor(190, 130, 240), QColor(110, 50, 180))};
}

QList<QIcon> BandToggleIcons()
{
    return {makeSquareIcon(10, [](QPainter &p, const QRectF &r) { drawTriangle(p, r, false); }),
            makeSquareIcon(10, [](QPainter &p, const QRectF &r) { drawTriangle(p, r, true); })};
}

QList<QIcon> FolderIcons()
{
    return {makeSquareIcon(18, [](QPainter &p, const QRectF &r) { drawFolder(p, r, false); }),
            makeSquareIcon(18, [](QPainter &p, const QRectF &r) { drawFolder(p, r, true); })};
}

QIcon SmallGearIcon()
{
    return makeSquareIcon(16, [](QPainter &p, const QRectF &r) {
        drawGear(p, r.adjusted(0.5, 0.5, -0.5, -0.5), QColor(200, 208, 220), QColor(86, 98, 120));
    });
}

QPixmap LogoPixmap(int height)
{
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(int(height * 0.62));
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    const QString text = QStringLiteral("TAVELOCK");
    const QFontMetrics fm(f);
    const int mark = height;
    const int width = mark + 4 + fm.horizontalAdvance(text) + 2;
    QPixmap pixmap(width * 2, height * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Round sign with a sound wave.
    const QRectF sign(1, 1, mark - 2, mark - 2);
    QLinearGradient g(sign.topLeft(), sign.bottomRight());
    g.setColorAt(0, QColor(60, 160, 250));
    g.setColorAt(1, QColor(16, 84, 180));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(sign);
    p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
    const qreal cx = sign.center().x(), cy = sign.center().y();
    const qreal bars[] = {0.18, 0.32, 0.22, 0.30, 0.14};
    for (int i = 0; i < 5; ++i) {
        const qreal x = cx + (i - 2) * sign.width() * 0.14;
        const qreal half = sign.height() * bars[i];
        p.drawLine(QPointF(x, cy - half), QPointF(x, cy + half));
    }
    p.setFont(f);
    p.setPen(QColor(36, 58, 92));
    p.drawText(QRectF(mark + 4, 0, width - mark - 4, height), Qt::AlignVCenter | Qt::AlignLeft, text);
    p.end();
    return pixmap;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        drawProgramSign(p, QRectF(0, 0, size, size));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace look
