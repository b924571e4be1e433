/*
 * Swaps pictures through the style sheet on hover and press, until setChoosed takes over the
 * picture. The press never reaches QPushButton, so the button does not go down and the release
 * adds no second click.
 */
#include "ui/shell/widgets/LumoButton1.h"

#include <QMouseEvent>

LumoButton1::LumoButton1(QWidget* parent, QString normal, QString hover, QString pressed)
    : QPushButton(parent),
      normalImage(std::move(normal)),
      hoverImage(std::move(hover)),
      pressedImage(std::move(pressed))
{
    setMouseTracking(true);
    showPicture(normalImage);
}

LumoButton1::~LumoButton1() = default;

void LumoButton1::showPicture(const QString& path)
{
    setStyleSheet("border-image:url(" + path + ")");
}

void LumoButton1::setChoosed(bool chosen)
{
    // Set for false as well: after setChoosed(false) the normal picture stays under the pointer,
    // and leaveButton is no longer emitted.
    state = 1;
    chosenLook = chosen;
    showPicture(chosen ? pressedImage : normalImage);
}

void LumoButton1::mousePressEvent(QMouseEvent* event)
{
    emit hideExpression();
    if (event->button() == Qt::LeftButton) {
        showPicture(pressedImage);
        emit clicked(false);
    }
}

void LumoButton1::enterEvent(QEvent*)
{
    if (state != 1)
        showPicture(hoverImage);
}

void LumoButton1::leaveEvent(QEvent*)
{
    if (state == 1)
        return;
    showPicture(normalImage);
    emit leaveButton();
}
