/*
 * Runs the screenshot selection as a small state machine in shotState: 0 nothing selected, 1
 * dragging out, 2 drawn, 4 moving, 5 moved, 6 resizing, 7 resized. Left presses enter 1, 4 or 6,
 * and the release settles them into 2, 5 or 7. During a move or resize startPoint and endPoint
 * keep the old corners while moveCurrent follows the mouse; selection is the rectangle derived
 * from them, which painting, toolbar placement and cutting use. Undo returns to 0; the other ways
 * out close the window, which then deletes itself.
 */
#include "ui/chat/widgets/ScreenShotWnd.h"

#include <QBuffer>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/ScreenShotGeometry.h"
#include "ui/shell/widgets/ShellDialogs.h"

namespace {
const QColor selectionBlue(0, 174, 255);

// Handle numbers four apart share a cursor; 4 and 8 get the horizontal one by default.
Qt::CursorShape handleCursor(int handle)
{
    switch (handle) {
    case 1:
    case 5:
        return Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return Qt::SizeVerCursor;
    case 3:
    case 7:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::SizeHorCursor;
    }
}
}  // namespace

ScreenShotWnd::ScreenShotWnd(const QPixmap& desktop)
{
    // Without tracking, Qt sends moves only while a button is held, and the cursor could not
    // change over the handles of a resting selection.
    setMouseTracking(true);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
    setAttribute(Qt::WA_DeleteOnClose);
    toolbar = loadUi(":/ui/scrnshottoolbar.ui");
    if (toolbar) {
        toolbar->setParent(this);
        // The form gives no size: a parentless widget starts at 640 x 480,
        // which would put the bar far to the left of the selection.
        toolbar->adjustSize();
        toolbar->hide();
    }
    // Connects the on_..._clicked slots by object name, searching only this window's children, so
    // the toolbar has to be parented first.
    QMetaObject::connectSlotsByName(this);
    QScreen* primary = QGuiApplication::primaryScreen();
    desktopShot = !desktop.isNull() ? desktop : (primary ? primary->grabWindow(0) : QPixmap());
    // The window takes the picture's size when there is one; the screen's size is used only when
    // the picture is empty.
    screen = desktopShot.isNull() && primary ? primary->size() : desktopShot.size();
    resize(screen);
    const QPixmap arrow(":/Res/ScreenShot/arrow.png");
    arrowCursor = arrow.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(arrow, arrow.width() / 2, arrow.height() / 2);
    setCursor(arrowCursor);
}

// Moves and resizes are worked out afresh from the corners fixed before the press and the latest
// mouse point, so nothing adds up from one mouse event to the next.
QRect ScreenShotWnd::currentSelection() const
{
    if (shotState == 4)
        return movedSelection(startPoint, endPoint, moveStart, moveCurrent, screen);
    if (shotState == 6)
        return resizedSelection(startPoint, endPoint, moveCurrent, handle);
    return rectFromPoints(startPoint, endPoint);
}

QPixmap ScreenShotWnd::cutPicture() const
{
    return desktopShot.copy(selection);
}

void ScreenShotWnd::placeToolbar()
{
    // QRect::right() is the last column inside, hence the + 1: with right at 499 and a bar 200
    // wide, x is 300 and both end at column 499.
    if (toolbar)
        toolbar->move(selection.right() - toolbar->width() + 1, selection.bottom() + 5);
}

void ScreenShotWnd::updateCursor(const QPoint& point)
{
    switch (shotState) {
    case 1:
    case 4:
        setCursor(Qt::SizeAllCursor);
        break;
    case 6:
        setCursor(handleCursor(handle));
        break;
    case 2:
    case 5:
    case 7: {
        const QRect s = currentSelection();
        // Handles are tested before the interior, in the same order as in mousePressEvent, so the
        // cursor shows what a press would do.
        if (const int h = handleAt(s, point))
            setCursor(handleCursor(h));
        else if (s.contains(point))
            setCursor(Qt::SizeAllCursor);
        else
            setCursor(arrowCursor);
        break;
    }
    default:
        setCursor(arrowCursor);
    }
}

void ScreenShotWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->pos();
    if (shotState == 0) {
        shotState = 1;
        startPoint = p;
        endPoint = p;
        return;
    }
    if (shotState == 1)
        return;
    const QRect s = currentSelection();
    if (const int h = handleAt(s, p)) {
        shotState = 6;
        handle = h;
        moveStart = p;
        moveCurrent = p;
        // A resize hides the bar until the release; a move leaves it visible, and mouseMoveEvent
        // takes it along.
        if (toolbar)
            toolbar->hide();
    } else if (s.contains(p)) {
        shotState = 4;
        moveStart = p;
        moveCurrent = p;
    }
}

void ScreenShotWnd::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    updateCursor(p);
    if (shotState == 1)
        endPoint = p;
    else if (shotState == 4 || shotState == 6)
        moveCurrent = p;
    switch (shotState) {
    case 0:
        break;
    case 1:
        selection = rectFromPoints(startPoint, endPoint);
        break;
    case 4:
    case 6:
        selection = currentSelection();
        break;
    default:
        return;
    }
    update();
    if (toolbar && toolbar->isVisible())
        placeToolbar();
}

void ScreenShotWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->pos();
    if (shotState == 1) {
        shotState = 2;
        endPoint = p;
        selection = rectFromPoints(startPoint, endPoint);
        placeToolbar();
        if (toolbar)
            toolbar->show();
    } else if (shotState == 4 || shotState == 6) {
        moveCurrent = p;
        // Has to come before the state changes, since currentSelection() picks its formula by
        // shotState. The result then becomes the new pair of corners from which the next drag
        // starts.
        selection = currentSelection();
        const bool resized = shotState == 6;
        shotState = resized ? 7 : 5;
        startPoint = selection.topLeft();
        endPoint = selection.bottomRight();
        moveStart = moveCurrent = QPoint(0, 0);
        if (resized) {
            placeToolbar();
            if (toolbar)
                toolbar->show();
        }
    }
    update();
}

// The first click of the pair is handled before this runs: one inside the selection has already
// gone through 4 to 5.
void ScreenShotWnd::mouseDoubleClickEvent(QMouseEvent*)
{
    if (shotState == 2 || shotState == 5 || shotState == 7)
        on_btnOK_clicked();
}

void ScreenShotWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
}

void ScreenShotWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(QBrush(selectionBlue), 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    const QRect screenRect(QPoint(0, 0), screen);
    p.drawPixmap(0, 0, desktopShot);
    p.fillRect(screenRect, QColor(0, 0, 0, 100));
    p.drawRect(selection);
    // copy() takes an empty rectangle as the whole pixmap, so without this test the dimming would
    // be painted over while nothing is selected.
    if (selection.width() > 0 && selection.height() != 0)
        p.drawPixmap(selection.topLeft(), desktopShot.copy(selection));
    QRect handles[8];
    handleRects(selection, handles);
    for (const QRect& h : handles)
        p.fillRect(h, selectionBlue);
    if (shotState == 0 || shotState == 3)
        return;
    QRect box = infoBoxRect(selection);
    p.fillRect(box, QColor(0, 0, 0, 128));
    box.adjust(2, 2, -2, -2);
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    // Magnifies the 32 x 32 pixels around the mouse about twice; with the mouse at (100, 50) they
    // start at (84, 34).
    const QPixmap zoom = desktopShot.copy(QRect(mouse - QPoint(16, 16), QSize(32, 32)))
                             .scaled(66, 66, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    p.drawPixmap(box.topLeft(), zoom);
    const QRect text = box.adjusted(77, 0, 0, 0);
    p.setPen(Qt::white);
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop,
               QString("区域大小：%1×%2").arg(selection.width()).arg(selection.height()));
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, "双击可以快速完成截图");
}

void ScreenShotWnd::on_btnOK_clicked()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    cutPicture().save(&buffer, "PNG");
    // The length is passed explicitly because PNG data contains zero bytes.
    const std::string path = chatEngine()->GetNewCutPictPath(std::string(bytes.constData(), std::size_t(bytes.size())));
    // A picture that could not be stored is not handed on.
    if (!path.empty())
        emit scrnShotFinished(QString::fromStdString(path));
    close();
}

void ScreenShotWnd::on_btnSave_clicked()
{
    char file[1024] = {0};
    const QByteArray proposed = QDateTime::currentDateTime().toString("截图yyyyMMddhhmmss").toUtf8();
    qstrncpy(file, proposed.constData(), sizeof file);
    if (!saveFileDialog(this, file, "png", "PNG (*.png);;BMP (*.bmp);;JPEG (*.jpg *.jpeg);;GIF (*.gif)"))
        return;
    // Qt picks the picture format from the suffix of the chosen name.
    cutPicture().save(QString::fromUtf8(file));
    close();
}

void ScreenShotWnd::on_btnUndo_clicked()
{
    if (toolbar)
        toolbar->hide();
    shotState = 0;
    handle = 0;
    selection = QRect(0, 0, 0, 0);
    startPoint = endPoint = moveStart = moveCurrent = QPoint(0, 0);
    update();
}

void ScreenShotWnd::on_btnCancel_clicked()
{
    close();
}
