#pragma once
// The main window.
#include "app/InstanceChannel.h"

#include <QMainWindow>

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The start-up sequence of the window (devices, settings, display,
    // monitoring, tray icon).
    void FormCreate();

    // A message from a second start of the program or from the key hook.
    void WindowMessageReceived(const WindowMessage &msg);

private:
    InstanceChannel *m_instanceChannel = nullptr;
};

extern TForm1 *Form1;
