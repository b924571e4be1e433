/*
 * Shows text in blue while the link is active and in grey while it is inactive.
 */
#include "ui/shell/widgets/LinkLabel.h"

namespace {
QPalette textColour(Qt::GlobalColor colour)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, colour);
    return palette;
}
}  // namespace

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent)
{
    setPalette(textColour(Qt::blue));
}

LinkLabel::~LinkLabel() = default;

void LinkLabel::setInactive(bool value)
{
    inactive = value;
    setPalette(textColour(value ? Qt::gray : Qt::blue));
}

void LinkLabel::mousePressEvent(QMouseEvent*)
{
    // An inactive label stays enabled and still receives the press, but emits nothing.
    if (!inactive)
        emit labelClicked();
}

void LinkLabel::mouseMoveEvent(QMouseEvent* event)
{
    QLabel::mouseMoveEvent(event);
}
