// Draws the about box's picture (resources/about/about.png, 400 x 280):
//   cmake --build build --target draw_about_art
//   QT_QPA_PLATFORM=offscreen build/resources/draw_about_art resources/about/about.png
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

// The picture's size; every coordinate below is in these pixels.
constexpr int kWidth = 400;
constexpr int kHeight = 280;

void drawBackground(QPainter &p)
{
    // A vertical gradient from a blue at the top to almost black at the bottom.
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0, QColor(18, 52, 96));
    sky.setColorAt(0.55, QColor(10, 30, 58));
    sky.setColorAt(1, QColor(4, 12, 26));
    p.fillRect(QRect(0, 0, kWidth, kHeight), sky);
    // A soft light behind the title.
    QRadialGradient glow(QPointF(130, 70), 190);
    // The alpha falls from 70 to 0, so filling the whole rectangle only lightens a disc of radius
    // 190 around (130, 70).
    glow.setColorAt(0, QColor(70, 150, 255, 70));
    glow.setColorAt(1, QColor(70, 150, 255, 0));
    p.fillRect(QRect(0, 0, kWidth, kHeight), glow);
    // Thin frame.
    p.setPen(QPen(QColor(90, 140, 210, 150), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel offset and the size reduced by one put the 1 px antialiased line on pixel
    // centres inside the image, so it stays sharp.
    p.drawRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1));
}

// The round sign with a microphone and sound waves.
void drawSign(QPainter &p, QRectF r)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(72, 172, 255));
    g.setColorAt(1, QColor(16, 84, 180));
    p.setPen(QPen(QColor(200, 230, 255, 180), 1.5));
    p.setBrush(g);
    p.drawEllipse(r);

    const QPointF c = r.center();
    // u is a sixteenth of the sign's width, and every part of the microphone scales with it; with
    // the 66 px sign in main, u = 4.125.
    const qreal u = r.width() / 16.0;
    // Microphone head and stand.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The head is 3.2u wide and 6u tall, from 4.6u above the centre to 1.4u below it. Its corner
    // radius of 1.6u is half its width, so both ends are fully round.
    p.drawRoundedRect(QRectF(c.x() - 1.6 * u, c.y() - 4.6 * u, 3.2 * u, 6.0 * u), 1.6 * u, 1.6 * u);
    QPen stand(Qt::white, 0.9 * u, Qt::SolidLine, Qt::RoundCap);
    p.setPen(stand);
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree, counted counter-clockwise from three o'clock,
    // so 200° to 340° is the lower part: a cradle under the head.
    p.drawArc(QRectF(c.x() - 2.8 * u, c.y() - 2.6 * u, 5.6 * u, 5.6 * u), 200 * 16, 140 * 16);
    // The stem starts at 3.0u, the lowest point of the cradle (its circle's centre 0.2u plus its
    // radius 2.8u), and ends on the foot line at 4.6u.
    p.drawLine(QPointF(c.x(), c.y() + 3.0 * u), QPointF(c.x(), c.y() + 4.6 * u));
    p.drawLine(QPointF(c.x() - 1.8 * u, c.y() + 4.6 * u), QPointF(c.x() + 1.8 * u, c.y() + 4.6 * u));
    // Waves on both sides.
    p.setPen(QPen(QColor(255, 255, 255, 200), 0.7 * u, Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i <= 2; ++i) {
        // This gives radii of 4.9u and 6.4u, centred 1.6u above the centre, which is the middle of
        // the head.
        const qreal rad = 3.4 * u + i * 1.5 * u;
        const QRectF arc(c.x() - rad, c.y() - 1.6 * u - rad, 2 * rad, 2 * rad);
        // From -35° to +35° is the right side; from 145° to 215° mirrors it on the left.
        p.drawArc(arc, -35 * 16, 70 * 16);
        p.drawArc(arc, 145 * 16, 70 * 16);
    }
}

// Spectrum bars with falling peaks, as the recorder's display draws them.
void drawSpectrum(QPainter &p)
{
    const int base = 236;
    const int left = 22;
    const int barWidth = 4;
    const int step = 6;
    // (400 - 44) / 6 gives 59 bars; the last one starts at x = 370 and ends at 374.
    const int count = (kWidth - 2 * left) / step;
    for (int i = 0; i < count; ++i) {
        // x runs from 0 at the first bar to 1 at the last, which is why the division is by count -
        // 1 = 58.
        const double x = double(i) / (count - 1);
        // Three Gaussian bumps, centred at 0.18, 0.52 and 0.80, sit on a floor of 0.06.
        const double shape = 0.55 * std::exp(-std::pow((x - 0.18) / 0.16, 2))
                             + 0.40 * std::exp(-std::pow((x - 0.52) / 0.12, 2))
                             + 0.25 * std::exp(-std::pow((x - 0.80) / 0.10, 2)) + 0.06;
        // The ripple stays within 0 to 1 and depends only on i, so every run draws the same
        // picture.
        const double ripple = 0.5 + 0.5 * std::sin(i * 1.7) * std::cos(i * 0.63);
        // For bar 0: shape is about 0.215 and ripple is 0.5, so h = int(70 × 0.215 × 0.85) + 3 =
        // 15.
        const int h = int(70 * shape * (0.7 + 0.3 * ripple)) + 3;
        const QRect bar(left + i * step, base - h, barWidth, h);
        // The gradient spans a fixed 80 px above the base, so short bars show only the green end
        // and only tall bars reach yellow.
        QLinearGradient g(0, base - 80, 0, base);
        g.setColorAt(0, QColor(255, 236, 64));
        g.setColorAt(0.5, QColor(140, 236, 60));
        g.setColorAt(1, QColor(24, 150, 60));
        p.fillRect(bar, g);
        // The peak mark floats 4 to 10 px above the top of the bar.
        const int peak = base - h - 4 - int(6 * ripple);
        p.fillRect(QRect(left + i * step, peak, barWidth, 2), QColor(255, 255, 255, 210));
    }
    // Their reflection on the floor line.
    p.fillRect(QRect(left, base + 1, count * step - 2, 1), QColor(120, 170, 230, 120));
    for (int i = 0; i < count; ++i)
        p.fillRect(QRect(left + i * step, base + 3, barWidth, 6), QColor(80, 200, 90, 40));
}

void drawTexts(QPainter &p)
{
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(26);
    title.setBold(true);
    p.setFont(title);
    // The translucent black copy, offset 2 px right and down, becomes a shadow once the white text
    // is drawn over it.
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(QPointF(101, 82), QStringLiteral("Tavelock Voxmere"));
    p.setPen(Qt::white);
    p.drawText(QPointF(99, 80), QStringLiteral("Tavelock Voxmere"));

    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(14);
    p.setFont(sub);
    p.setPen(QColor(150, 200, 255));
    p.drawText(QPointF(101, 104), QStringLiteral("Voice and audio recorder"));

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(QColor(150, 170, 200));
    // The line is centred across the whole width, in the band from y = 254 to 274.
    p.drawText(QRectF(0, 254, kWidth, 20), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Copyright \u00A9 Tavelock. All rights reserved."));
}

// The plate at the top right on which the box writes its version.
void drawVersionPlate(QPainter &p)
{
    p.setPen(QPen(QColor(140, 190, 255, 140), 1));
    p.setBrush(QColor(255, 255, 255, 28));
    // The half-pixel offsets keep the 1 px pen sharp, and a radius of half the height makes both
    // ends round. The right edge at 389.5 leaves a 10 px margin.
    p.drawRoundedRect(QRectF(300.5, 10.5, 89, 19), 9.5, 9.5);
}

} // namespace

int main(int argc, char **argv)
{
    // Drawing text with QPainter needs a QGuiApplication to exist.
    QGuiApplication app(argc, argv);
    // Exit code 2 means wrong usage, 1 means the save failed and 0 means success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    // RGB32 has no alpha channel. drawBackground fills every pixel first, so the image's
    // uninitialised content never shows.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Painting order decides what covers what; the spectrum is drawn last, on top of everything
    // else.
    drawBackground(p);
    drawSign(p, QRectF(22, 30, 66, 66));
    drawTexts(p);
    drawVersionPlate(p);
    drawSpectrum(p);
    // Painting ends before the image is saved.
    p.end();
    // Arguments arrive in the local 8-bit encoding, so the path is converted from it.
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
