#include "about/Aboutformunit.h"

#include "about/AboutFade.h"
#include "base/ProgramIdentity.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>

namespace {

// The picture passes mouse presses to its box.
class PictureLabel : public QLabel {
public:
    PictureLabel(TAboutForm *box) : QLabel(box), m_box(box) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_box->sImage1MouseDown(event->button());
        event->accept();
    }

private:
    TAboutForm *m_box;
};

} // namespace

// The picture lives in a static library: its resources are registered by
// hand (outside any namespace, as the macro needs).
static void initResources()
{
    Q_INIT_RESOURCE(about);
}

QPixmap AboutPicture()
{
    initResources();
    QSvgRenderer svg(QStringLiteral(":/about/about.svg"));
    QPixmap picture(TAboutForm::kWidth, TAboutForm::kHeight);
    picture.fill(Qt::black);
    QPainter p(&picture);
    svg.render(&p);
    return picture;
}

TAboutForm::TAboutForm(QWidget *owner, bool splash) : QDialog(owner), m_splash(splash)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);

    sImage1 = new PictureLabel(this);
    sImage1->setObjectName(QStringLiteral("sImage1"));
    sImage1->setGeometry(0, 0, kWidth, kHeight);
    sImage1->setPixmap(AboutPicture());

    // At the picture's top right, on the plate drawn for it.
    sLabel1 = new QLabel(this);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    sLabel1->setTextFormat(Qt::PlainText);
    sLabel1->setGeometry(300, 10, 90, 20);
    sLabel1->setAlignment(Qt::AlignCenter);
    QFont small = sLabel1->font();
    small.setPixelSize(13);
    sLabel1->setFont(small);
    sLabel1->setStyleSheet(QStringLiteral("color: #e8f1ff; background: transparent;"));
    sLabel1->setAttribute(Qt::WA_TransparentForMouseEvents);
    sLabel1->setText(QString::fromLatin1(kProductVersion));

    const auto makeTimer = [this](int interval) {
        auto *timer = new QTimer(this);
        timer->setInterval(interval);
        return timer;
    };
    TimerStart = makeTimer(about::kFadeInMs);
    TimerHold = makeTimer(about::kHoldMs);
    TimerEnd = makeTimer(about::kFadeOutMs);
    connect(TimerStart, &QTimer::timeout, this, &TAboutForm::TimerStartTimer);
    connect(TimerHold, &QTimer::timeout, this, &TAboutForm::TimerHoldTimer);
    connect(TimerEnd, &QTimer::timeout, this, &TAboutForm::TimerEndTimer);

    // Invisible until the fade-in.
    setAlpha(0);
}

void TAboutForm::setAlpha(int alpha)
{
    m_alpha = alpha;
    setWindowOpacity(alpha / 255.0);
}

void TAboutForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_placed) {
        // Centred on the main window, or on the screen when that is not shown.
        m_placed = true;
        const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
        const QPoint centre = owner && owner->isVisible() && !owner->isMinimized()
                                  ? owner->frameGeometry().center()
                                  : screen()->availableGeometry().center();
        move(centre - rect().center());
    }
    FormShow();
}

void TAboutForm::keyPressEvent(QKeyEvent *event)
{
    // No keys: the box closes only as its mode says.
    event->accept();
}

void TAboutForm::FormShow()
{
    if (!TimerStart->isActive() && m_startLevel < about::kOpaque)
        TimerStart->start();
}

void TAboutForm::TimerStartTimer()
{
    const about::FadeTick tick = about::FadeInTick(m_startLevel);
    m_startLevel = tick.level;
    setAlpha(tick.alpha);
    if (!tick.done)
        return;
    TimerStart->stop();
    if (m_splash)
        TimerHold->start();
}

void TAboutForm::TimerHoldTimer()
{
    if (!about::HoldTick(m_holdCount))
        return;
    TimerHold->stop();
    TimerEnd->start();
}

void TAboutForm::TimerEndTimer()
{
    const about::FadeTick tick = about::FadeOutTick(m_endLevel);
    m_endLevel = tick.level;
    setAlpha(tick.alpha);
    if (!tick.done)
        return;
    TimerEnd->stop();
    TimerStart->stop();
    // Last: a splash goes away with its closing.
    done(QDialog::Accepted);
}

void TAboutForm::sImage1MouseDown(Qt::MouseButton button)
{
    if (m_splash || button != Qt::LeftButton)
        return;
    // A fade-out that runs goes on as it is.
    if (!TimerEnd->isActive() && m_endLevel > 0)
        TimerEnd->start();
}
