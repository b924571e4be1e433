#pragma once

#include <QObject>
#include <QPoint>

class QTextEdit;
class TxBlockData;
class TxObjectButton;

// Follows the mouse over the buttons of the chat view's embedded objects:
// hover and press marks, the pointing-hand cursor, and a click reported when
// press and release hit the same button.
class TextEditTracker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void setView(QTextEdit* textView) { view = textView; }

    // The button under a viewport point, or null.
    TxObjectButton* hitTest(const QPoint& point);
    void mouseMove(const QPoint& point);
    void mousePress(const QPoint& point);
    void mouseRelease(const QPoint& point);
    void mouseLeave();
    // Drops every pointer into the objects (the view is being cleared).
    void forget()
    {
        current = nullptr;
        hovered = nullptr;
        pressed = nullptr;
    }

    TxBlockData* currentObject() const { return current; }
    TxObjectButton* hoveredButton() const { return hovered; }

signals:
    void txButtonClicked(int cmd, TxBlockData* data);

private:
    void repaint();

    QTextEdit* view = nullptr;
    TxBlockData* current = nullptr;
    TxObjectButton* hovered = nullptr;
    TxObjectButton* pressed = nullptr;
};
