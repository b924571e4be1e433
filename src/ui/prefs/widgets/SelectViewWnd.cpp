/*
 * Fits and turns a picture inside the view and lets the mouse move or resize a selection over it.
 * The data runs one way: source is scaled and turned into displayed, which is centred as
 * pictureRect, in which the selection is placed. Mouse events change the selection through the
 * cropgeometry helpers, and reportSelection cuts the result out of displayed and emits it.
 * Selection and handles are in view coordinates, selectionInPicture in those of displayed, so it
 * must be recomputed after every change of the selection.
 */
#include "ui/prefs/widgets/SelectViewWnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/prefs/logic/CropGeometry.h"

namespace {
const QColor kFrameBlue(0, 174, 255);
}

SelectViewWnd::SelectViewWnd(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events come only while a button is held, and the cursor could not
    // change on hovering.
    setMouseTracking(true);
}

void SelectViewWnd::setImage(const QString& file)
{
    if (file.isEmpty())
        return;
    // Set before the branch, so that a picture from the packs also outdates a file still being
    // read.
    asked = file;
    if (file.startsWith(':')) {
        path = file;
        source = QPixmap(file);
        sourceSize = source.size();
        // Only the source is replaced here; resetView or a rotation then fits it and places the
        // selection.
        update();
        return;
    }
    // The user's own choice, a photo as often as not: bounded like a chat
    // picture, read no larger than the view draws it whichever way it turns,
    // and fitted from the size its header announces, not the size it is read
    // at, so the view and the square come out as from the picture itself.
    const int side = std::max(std::max(width(), height()), 1);
    // The bound is a square of the longer side: a 300 by 200 view asks for at most 300 by 300,
    // enough for a quarter turn too. The lower limit of 1 keeps the bound from being empty.
    PictureLoader::shared()->loadAfterSize(file, kChatPictureBound, QSize(side, side), Qt::KeepAspectRatio, this,
                                           nullptr, [this, file](const QImage& picture, const QSize& announced) {
                                               // Picking A and then B leaves asked at B, so A's
                                               // late answer is dropped without a signal.
                                               if (file != asked)
                                                   return;
                                               if (!picture.isNull()) {
                                                   path = file;
                                                   source = QPixmap::fromImage(picture);
                                                   sourceSize = announced;
                                                   angle = 0;
                                                   fitPicture(angle);
                                                   resetSelection();
                                                   update();
                                               }
                                               // Sent last, so that a slot which calls
                                               // reportSelection gets the square of the new
                                               // picture. A refusal is sent as well, with the old
                                               // picture still in place.
                                               emit pictureSettled(file, !picture.isNull());
                                           });
}

void SelectViewWnd::resetView()
{
    angle = 0;
    rotated();
}

void SelectViewWnd::rotateLeft()
{
    angle = cropgeometry::rotatedLeft(angle);
    rotated();
}

void SelectViewWnd::rotateRight()
{
    angle = cropgeometry::rotatedRight(angle);
    rotated();
}

// The order matters: fitPicture sets the pictureRect that resetSelection works from, and
// reportSelection cuts from both results. A turn therefore discards the selection the user had
// made.
void SelectViewWnd::rotated()
{
    fitPicture(angle);
    resetSelection();
    update();
    reportSelection();
}

void SelectViewWnd::fitPicture(int turn)
{
    if (source.isNull()) {
        displayed = QPixmap();
        pictureRect = QRect();
        return;
    }
    // The size before turning, since the scaling below comes first. Each call starts again from
    // source, so repeated turns do not add up scaling losses.
    const QSize before = cropgeometry::scaledSize(sourceSize, size(), turn);
    QPixmap picture = source;
    if (before != source.size())
        picture = source.scaled(before, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (turn != 0)
        picture = picture.transformed(QTransform().rotate(turn), Qt::FastTransformation);
    displayed = picture;
    // Centred by the size after turning: 200 by 100 turned by 90 degrees is 100 by 200.
    pictureRect = cropgeometry::centred(displayed.size(), size());
}

void SelectViewWnd::resetSelection()
{
    selection = cropgeometry::firstSelection(pictureRect);
    // With the picture at (20, 0), a selection at (70, 50) lies at (50, 50) in the picture.
    selectionInPicture = selection.translated(-pictureRect.topLeft());
    handleRects = cropgeometry::handles(selection);
}

void SelectViewWnd::reportSelection()
{
    // The square has the resolution shown in the view, not that of the file; without a picture a
    // null pixmap is sent.
    selected = displayed.isNull() ? QPixmap() : displayed.copy(selectionInPicture);
    emit shotPixmapUpdate(selected);
}

void SelectViewWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!displayed.isNull())
        painter.drawPixmap(pictureRect.topLeft(), displayed);
    // The veil covers the whole view, so the selected part has to be drawn again on top of it to
    // look undimmed.
    painter.fillRect(rect(), QColor(0, 0, 0, 100));
    painter.setPen(QPen(kFrameBlue, 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.drawRect(selection);
    if (!displayed.isNull())
        painter.drawPixmap(selection.topLeft(), displayed.copy(selectionInPicture));
    // Keeps the handles in step with the selection after a drag; mouse presses are tested against
    // these rectangles.
    handleRects = cropgeometry::handles(selection);
    for (const QRect& h : handleRects)
        painter.fillRect(h, kFrameBlue);
}

void SelectViewWnd::updateCursor(const QPoint& pos)
{
    // Indexed by handle number, 0 being no handle; opposite handles such as 1 and 5 share a shape.
    static const Qt::CursorShape shapes[9] = {Qt::ArrowCursor,     Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeHorCursor,   Qt::SizeFDiagCursor,
                                              Qt::SizeVerCursor,   Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    if (mode == 0 || mode == 1) {
        setCursor(Qt::SizeAllCursor);
    } else if (mode == 3) {
        setCursor(shapes[handle]);
    } else if (mode == 2 || mode == 4) {
        const int under = cropgeometry::handleAt(handleRects, pos);
        if (under)
            setCursor(shapes[under]);
        else if (selection.contains(pos))
            setCursor(Qt::OpenHandCursor);
        else
            setCursor(Qt::ArrowCursor);
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

void SelectViewWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Handles are tested before the inside, so a press where both overlap resizes instead of
    // moving.
    const int hit = cropgeometry::handleAt(handleRects, event->pos());
    if (hit) {
        mode = 3;
        handle = hit;
    } else if (selection.contains(event->pos())) {
        mode = 1;
    } else {
        // A press elsewhere leaves mode alone, so the moves and the release that follow change
        // nothing.
        return;
    }
    lastPos = event->pos();
}

void SelectViewWnd::moveSelection()
{
    // The limited position replaces currentPos, and the callers go on from it, so the next step is
    // measured from where the selection stopped, not from the mouse.
    currentPos = cropgeometry::limitMove(selection, pictureRect, lastPos, currentPos);
    selection.translate(currentPos - lastPos);
}

void SelectViewWnd::resizeSelection()
{
    selection = cropgeometry::resized(selection, pictureRect, handle, currentPos);
}

void SelectViewWnd::mouseMoveEvent(QMouseEvent* event)
{
    updateCursor(event->pos());
    if (mode == 1 || mode == 3) {
        currentPos = event->pos();
        if (mode == 1)
            moveSelection();
        else
            resizeSelection();
        selectionInPicture = selection.translated(-pictureRect.topLeft());
        // Each event applies only the distance since the last one; keeping the old lastPos would
        // add earlier steps again.
        lastPos = currentPos;
    }
    update();
}

void SelectViewWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (mode != 1 && mode != 3) {
        update();
        return;
    }
    // The release can lie beyond the last move event, so one final step is applied before the drag
    // ends.
    currentPos = event->pos();
    if (mode == 1) {
        moveSelection();
        mode = 2;
    } else {
        resizeSelection();
        mode = 4;
    }
    selectionInPicture = selection.translated(-pictureRect.topLeft());
    lastPos = QPoint();
    currentPos = QPoint();
    update();
    // Reported once at the end of a drag, not at each mouse move.
    reportSelection();
}
