#pragma once

#include <QCursor>
#include <QPixmap>
#include <QPoint>
#include <QRect>

#include "ui/shell/widgets/BaseWindow.h"

// Cuts a rectangle out of the screen: the desktop grabbed once and shown
// dimmed, a selection dragged out, moved or resized by eight handles, then
// finished (stored in the screenshot folder and handed to the chat window),
// saved to a chosen file, started over or cancelled.
class ScreenShotWnd : public BaseWindow {
    Q_OBJECT
public:
    // `desktop`: the grabbed screen; by default the whole X11 screen.
    explicit ScreenShotWnd(const QPixmap& desktop = QPixmap());

    int state() const { return shotState; }
    QRect selectionRect() const { return selection; }
    QWidget* toolbarWidget() const { return toolbar; }
    // The selection's pixels, as finishing stores them.
    QPixmap cutPicture() const;

signals:
    void scrnShotFinished(const QString& path);

public slots:
    void on_btnUndo_clicked();
    void on_btnSave_clicked();
    void on_btnCancel_clicked();
    void on_btnOK_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect currentSelection() const;
    void placeToolbar();
    void updateCursor(const QPoint& point);

    QWidget* toolbar = nullptr;
    QCursor arrowCursor;
    QPoint startPoint;
    QPoint endPoint;
    QPoint moveStart;
    QPoint moveCurrent;
    QRect selection;
    QPixmap desktopShot;
    int shotState = 0;
    int handle = 0;
    QSize screen;
};
