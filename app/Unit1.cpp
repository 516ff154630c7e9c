#include "app/Unit1.h"

#include "app/Projectdir.h"
#include "app/WindowMessages.h"

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QString::fromLatin1(kProductTitle));
    m_instanceChannel = new InstanceChannel(this);
    connect(m_instanceChannel, &InstanceChannel::messageReceived, this,
            &TForm1::WindowMessageReceived);
    m_instanceChannel->listen(QString::fromLatin1(kProductTitle));
}

TForm1::~TForm1()
{
    DeleteProjectDir();
}

void TForm1::FormCreate()
{
}

void TForm1::WindowMessageReceived(const WindowMessage &msg)
{
    if (msg.message == WM_RESTOREAPP) {
        if (isMinimized() || isHidden())
            showNormal();
        raise();
        activateWindow();
    }
}
