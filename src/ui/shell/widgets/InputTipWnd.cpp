/*
 * Builds a balloon around a text and a small picture, cuts the window to its outline and shows it
 * as a popup. showTip creates the window, records it in currentTip and calls place, which gets the
 * position and outline from layoutInputTip and draws that outline twice, as the window's mask and
 * into the balloon pixmap. paintEvent then only copies the pixmap. Tips never call loadWnd, so the
 * window description keeps its defaults.
 */
#include "ui/shell/widgets/InputTipWnd.h"

#include <QApplication>
#include <QBitmap>
#include <QScreen>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include "ui/shell/logic/ShellGeometry.h"

namespace {
InputTipWnd* currentTip = nullptr;
}

InputTipWnd::InputTipWnd(const QString& text, QWidget* anchorWidget, QWidget* parent)
    : BaseWindow(parent), anchor(anchorWidget)
{
    setWindowFlags(windowFlags() | Qt::Popup);

    auto* textLabelWidget = new QLabel(this);
    textLabelWidget->setTextFormat(Qt::PlainText);
    textLabelWidget->setText(text);
    textLabelWidget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textLabelWidget->adjustSize();
    QScreen* screen = textLabelWidget->screen() ? textLabelWidget->screen() : QGuiApplication::primaryScreen();
    int third = screen->availableGeometry().width() / 3;
    // A text wider than a third of the available screen width is wrapped: at 1920 pixels the label
    // is fixed to 640 wide, and as high as its wrapped lines need.
    if (textLabelWidget->sizeHint().width() > third) {
        textLabelWidget->setWordWrap(true);
        textLabelWidget->setFixedSize(third, textLabelWidget->heightForWidth(third));
    }
    label = textLabelWidget;

    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(":/Res/ToolTip/tip.png"));
    picture->setAlignment(Qt::AlignTop);
    picture->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* grid = new QGridLayout(this);
    grid->setMargin(9);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(picture, 0, 0);
    grid->addWidget(textLabelWidget, 0, 1, Qt::AlignLeft | Qt::AlignTop);

    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(255, 255, 225, 255));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
}

InputTipWnd::~InputTipWnd()
{
    // An older tip can be destroyed after showTip has recorded a newer one; it must not clear the
    // newer one's pointer.
    if (currentTip == this)
        currentTip = nullptr;
}

bool InputTipWnd::showTip(const QString& text, QWidget* anchor, const QPoint& point, int timeoutMs, bool arrow)
{
    if (text.isEmpty())
        return true;
    (void)timeoutMs;  // the tip stays until the user clicks somewhere
    auto* tip = new InputTipWnd(text, anchor, nullptr);
    currentTip = tip;
    tip->place(point, arrow);
    return false;
}

void InputTipWnd::hideTip()
{
    if (!currentTip)
        return;
    // Kept in a local because the destructor resets currentTip during the delete.
    InputTipWnd* tip = currentTip;
    if (tip->isVisible())
        tip->hide();
    delete tip;
    currentTip = nullptr;
}

InputTipWnd* InputTipWnd::current()
{
    return currentTip;
}

void InputTipWnd::place(const QPoint& point, bool arrow)
{
    // The anchor's size, not a screen position: right() and bottom() stay
    // the anchor's width and height minus one.
    QRect own(anchor->mapToGlobal(QPoint(0, 0)), QPoint(anchor->width() - 1, anchor->height() - 1));
    QSize first = sizeHint();
    updateGeometry();
    QSize hint = sizeHint();
    InputTipLayout layout = layoutInputTip(own, point, first, hint, arrow);

    move(layout.position);
    QBitmap shape(hint);
    // Sets every pixel to color0, which the mask leaves out of the window; the path drawn next
    // turns the balloon's pixels to color1.
    shape.clear();
    {
        // The block ends this painter before the bitmap is used as the mask.
        QPainter painter(&shape);
        painter.setPen(QPen(Qt::color1, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::color1);
        painter.drawPath(layout.outline);
    }
    setMask(shape);

    balloon = QPixmap(hint);
    balloon.fill(Qt::transparent);
    {
        QPainter painter(&balloon);
        QColor fill = palette().color(QPalette::Window);
        painter.setPen(QPen(fill.darker(160), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(fill);
        painter.drawPath(layout.outline);
    }
    showAsPopup();
}

void InputTipWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), balloon);
}

void InputTipWnd::resizeEvent(QResizeEvent* event)
{
    // Goes past BaseWindow's handler, which would place the system buttons; a tip has none.
    QWidget::resizeEvent(event);
}
