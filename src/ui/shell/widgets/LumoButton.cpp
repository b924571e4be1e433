/*
 * Swaps the button's picture through its style sheet as the pointer enters, leaves and releases.
 * The press is left to QPushButton, which sets the down state that the release handler reads.
 */
#include "ui/shell/widgets/LumoButton.h"

#include <QMouseEvent>

LumoButton::LumoButton(QWidget* parent, QString normal, QString hover, QString pressed)
    : QPushButton(parent),
      normalImage(std::move(normal)),
      hoverImage(std::move(hover)),
      pressedImage(std::move(pressed))
{
    setMouseTracking(true);
    showPicture(normalImage);
}

LumoButton::~LumoButton() = default;

void LumoButton::setDisabled(bool disabled)
{
    disabledLook = disabled;
    QWidget::setDisabled(disabled);
}

void LumoButton::showPicture(const QString& path)
{
    setStyleSheet("QPushButton{border-image:url(" + path + ")}" + " QPushButton::menu-indicator{image:None;}");
}

void LumoButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (disabledLook)
        return;
    emit hideExpression();
    if (event->button() != Qt::LeftButton)
        return;
    // Dragging off the button before releasing clears the down state, so no click follows.
    if (!isDown()) {
        event->ignore();
        return;
    }
    // The base release handler is not called, so the down state is cleared here and clicked is
    // emitted by hand.
    setDown(false);
    showPicture(pressedImage);
    emit clicked(false);
}

void LumoButton::enterEvent(QEvent*)
{
    if (!disabledLook)
        showPicture(hoverImage);
}

void LumoButton::leaveEvent(QEvent*)
{
    if (disabledLook)
        return;
    showPicture(normalImage);
    emit leaveButton();
}
