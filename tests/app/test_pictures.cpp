// The window's pictures come from the SVG files of the program's resources:
// every one is there, at its size, and shows something.
#include "app/Unit1Look.h"

#include <QApplication>
#include <QImage>
#include <QtTest>

namespace {
// Share of pixels that are not fully transparent.
double coverage(const QImage &image)
{
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0;
    return image.isNull() ? 0 : double(opaque) / (image.width() * image.height());
}
} // namespace

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    void lists_data();
    void lists();
    void logo();
    void programIcon();
};

void TestPictures::lists_data()
{
    QTest::addColumn<QList<QIcon>>("icons");
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("toolbar") << look::MainBarIcons() << QList<int>{40, 40, 40, 40, 40, 40, 40};
    QTest::newRow("tray") << look::TrayIcons() << QList<int>{32, 32, 32, 32, 32};
    QTest::newRow("tray menu") << look::TrayMenuIcons() << QList<int>{16, 16, 16, 16, 16, 16, 16};
    QTest::newRow("sound") << look::SoundIcons() << QList<int>{20, 20, 16, 16};
    QTest::newRow("player bar") << look::PlayerBarIcons() << QList<int>{18, 22, 22, 18};
    QTest::newRow("formats") << look::FormatIcons() << QList<int>{64, 64, 64, 64};
    QTest::newRow("band toggles") << look::BandToggleIcons() << QList<int>{10, 10};
    QTest::newRow("folders") << look::FolderIcons() << QList<int>{18, 18};
    QTest::newRow("gear") << QList<QIcon>{look::SmallGearIcon()} << QList<int>{16};
}

void TestPictures::lists()
{
    QFETCH(QList<QIcon>, icons);
    QFETCH(QList<int>, sizes);
    QCOMPARE(icons.size(), sizes.size());
    QSet<qint64> looks;
    for (int i = 0; i < icons.size(); ++i) {
        const QIcon &icon = icons[i];
        QVERIFY2(!icon.isNull(), qPrintable(QString::number(i)));
        const QSize size(sizes[i], sizes[i]);
        // At its size; at twice it only for dense screens (and the tray,
        // whose size is the panel's to choose).
        QVERIFY(icon.availableSizes().contains(size));
        const bool large = qApp->devicePixelRatio() > 1.0 || QTest::currentDataTag() == QByteArray("tray");
        QCOMPARE(icon.availableSizes().contains(size * 2), large);
        const QImage image = icon.pixmap(size).toImage();
        QCOMPARE(image.size(), size);
        const double covered = coverage(image);
        QVERIFY2(covered > 0.05, qPrintable(QStringLiteral("picture %1 is empty").arg(i)));
        looks.insert(qHashBits(image.constBits(), image.sizeInBytes()));
    }
    // No two pictures of a list look alike.
    QCOMPARE(looks.size(), icons.size());
}

void TestPictures::logo()
{
    const QPixmap logo = look::LogoPixmap(18);
    QCOMPARE(logo.devicePixelRatio(), 2.0);
    QCOMPARE(logo.height(), 36);
    // The sign and the maker's name: much wider than high.
    QVERIFY2(logo.width() > 4 * logo.height(), qPrintable(QString::number(logo.width())));
    QVERIFY(coverage(logo.toImage()) > 0.1);
}

void TestPictures::programIcon()
{
    const QIcon icon = look::ProgramIcon();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = icon.pixmap(size).toImage();
        // A round sign: the corners are clear, the middle is not.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QVERIFY(qAlpha(image.pixel(size / 2, size / 2)) > 200);
    }
    // The tray starts with the program's icon.
    QCOMPARE(look::TrayIcons().value(4).pixmap(32).toImage(), icon.pixmap(32).toImage());
}

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
