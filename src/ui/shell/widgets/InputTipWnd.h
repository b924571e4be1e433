#pragma once

#include <QPixmap>

#include "ui/shell/widgets/BaseWindow.h"

// The light-yellow balloon that points at an input field to say what is
// wrong with it. Shown as a popup; a click anywhere closes and deletes it.
class InputTipWnd : public BaseWindow {
    Q_OBJECT
public:
    InputTipWnd(const QString& text, QWidget* anchor, QWidget* parent = nullptr);
    ~InputTipWnd() override;

    // True, showing nothing, for an empty text; otherwise shows a new tip for
    // `point` (the anchor's global top-left) and returns false.
    static bool showTip(const QString& text, QWidget* anchor, const QPoint& point, int timeoutMs, bool arrow);
    static void hideTip();
    // The tip shown last, or null once it is gone.
    static InputTipWnd* current();

    QWidget* textLabel() const { return label; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(const QPoint& point, bool arrow);

    QWidget* anchor;
    QWidget* label = nullptr;
    QPixmap balloon;
};
