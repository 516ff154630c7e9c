#pragma once
// The display box of the spectrum: a plain black area whose picture the
// main window paints (PaintFramePaint).
#include <QWidget>
#include <functional>

class TPaintFrame : public QWidget {
    Q_OBJECT
public:
    explicit TPaintFrame(QWidget *parent = nullptr);

    // Called from every paint event with a painter on the box.
    std::function<void(QPainter &)> OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
};
