/*
 * Turns mouse positions over a text view into hover and press marks on the buttons of embedded
 * objects. Moves and presses go through hitTest, which also records the object it found, and a
 * release over the pressed button emits its id with that object. The kept pointers own nothing, so
 * forget has to drop them when the objects are deleted.
 */
#include "ui/chat/widgets/TextEditTracker.h"

#include <QScrollBar>
#include <QTextEdit>

#include "ui/chat/widgets/TxBlockData.h"

TxObjectButton* TextEditTracker::hitTest(const QPoint& point)
{
    if (!view)
        return nullptr;
    const QTextCursor cursor = view->cursorForPosition(point);
    // The cursor stands before or after the object character; look at both.
    for (int pos : {cursor.position(), cursor.position() + 1}) {
        // charFormat describes the character before the cursor, so position p tests the object
        // ending at p and p + 1 the one starting there. The clamp keeps the second probe inside
        // the document.
        QTextCursor probe(view->document());
        probe.setPosition(std::min(pos, view->document()->characterCount() - 1));
        const QTextCharFormat format = probe.charFormat();
        if (format.objectType() == TxBlockData::objectType) {
            current = format.property(1).value<TxBlockData*>();
            if (current) {
                // Button rectangles are in document coordinates, hence the scroll offsets: y 40 in
                // a view scrolled by 300 tests y 340.
                const QPoint doc(point.x() + view->horizontalScrollBar()->value(),
                                 point.y() + view->verticalScrollBar()->value());
                return current->buttonAt(doc);
            }
        }
    }
    return nullptr;
}

void TextEditTracker::repaint()
{
    if (view)
        view->viewport()->update();
}

void TextEditTracker::mouseMove(const QPoint& point)
{
    TxObjectButton* b = hitTest(point);
    if (b == hovered)
        return;
    if (hovered) {
        // Zero clears Pressed too, so dragging off a button removes its press mark, while the
        // pressed pointer stays for a return before release.
        hovered->flags = 0;
        if (view)
            view->viewport()->setCursor(Qt::ArrowCursor);
    }
    if (b) {
        b->flags |= TxObjectButton::Hovered;
        if (view)
            view->viewport()->setCursor(Qt::PointingHandCursor);
    }
    hovered = b;
    repaint();
}

void TextEditTracker::mousePress(const QPoint& point)
{
    pressed = hitTest(point);
    if (pressed) {
        pressed->flags |= TxObjectButton::Pressed;
        repaint();
    }
}

void TextEditTracker::mouseRelease(const QPoint&)
{
    if (!hovered)
        return;
    if (pressed == hovered) {
        pressed->flags &= ~TxObjectButton::Pressed;
        repaint();
        emit txButtonClicked(pressed->id, current);
    }
    pressed = nullptr;
}

void TextEditTracker::mouseLeave()
{
    if (hovered) {
        hovered->flags = 0;
        repaint();
        hovered = nullptr;
    }
}
