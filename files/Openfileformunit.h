#pragma once
// The "Save Completed" notice: a small borderless window in the bottom right
// corner of the screen after a recording, with buttons to open the file or
// its folder. It never takes the keyboard focus and closes by itself six
// seconds after it was shown or the mouse last left it.
#include "files/FileActions.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace files {

inline constexpr int kNoticeWidth = 337;
inline constexpr int kNoticeHeight = 113;
inline constexpr int kNoticeMargin = 6;

// Where notice number slot (0 for the first open one) stands in the available
// area: the bottom right corner, margin from both edges, each further notice
// one height plus margin above the one before; a column that would leave the
// area starts again at the bottom.
QRect NoticeGeometry(const QRect &available, QSize size, int slot);

// The size a picture is shown at: its shorter side 72 pixels, the other in
// proportion.
QSize NoticePictureSize(QSize picture);

} // namespace files

class TOpenFileForm : public QWidget {
    Q_OBJECT
public:
    TOpenFileForm(QWidget *owner, const QString &path);
    ~TOpenFileForm() override;

    // Ways of opening, replaceable by tests.
    files::DesktopOpener Opener;
    // How the notice tells the user that something could not be opened.
    std::function<void(const QString &text)> ShowMessage;
    // Places the notice in the available area of the screen it is on.
    void PlaceIn(const QRect &available);
    int Slot() const { return m_slot; }

    QString FilePath;
    QLabel *sLabel1 = nullptr;
    QLabel *sLabel2 = nullptr;
    QLabel *sLabel3 = nullptr;
    QLabel *Image2 = nullptr;
    QToolButton *sSpeedButton2 = nullptr;
    QPushButton *sButton1 = nullptr;
    QPushButton *sButton2 = nullptr;
    QTimer *CloseTimer1 = nullptr;
    int CloseTimer1Tag = 0;

    void CloseTimer1Timer();
    void sButton1Click();   // Open File
    void sButton2Click();   // Open Folder
    void sSpeedButton2Click();

protected:
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void Tell(const QString &text);
    int m_slot = 0;
};
