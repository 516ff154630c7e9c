#pragma once
// The about box: the program's picture and version, fading in and out. In
// about mode it stays until the picture is clicked; as the start-up splash
// it holds for two seconds, fades out by itself and takes no clicks.
#include <QDialog>

class QLabel;
class QTimer;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 280;

    TAboutForm(QWidget *owner, bool splash);

    bool Splash() const { return m_splash; }
    // The alpha last given to the window, 0 to 255.
    int Alpha() const { return m_alpha; }

    void FormShow();
    void TimerStartTimer();
    void TimerHoldTimer();
    void TimerEndTimer();
    void sImage1MouseDown(Qt::MouseButton button);

    QLabel *sImage1 = nullptr;  // the picture; takes the clicks
    QLabel *sLabel1 = nullptr;  // the version
    QTimer *TimerStart = nullptr;
    QTimer *TimerHold = nullptr;
    QTimer *TimerEnd = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setAlpha(int alpha);

    bool m_splash;
    int m_alpha = 0;
    int m_startLevel = 0;
    int m_holdCount = 0;
    int m_endLevel = 255;
    bool m_placed = false;
};

// The about box's picture, 400 x 280.
QPixmap AboutPicture();
