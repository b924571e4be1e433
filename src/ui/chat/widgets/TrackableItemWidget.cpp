/*
 * Keeps a child widget hidden and outside the layout until the mouse enters, then lays it out and
 * shows it until the mouse leaves.
 */
#include "ui/chat/widgets/TrackableItemWidget.h"

#include <QVBoxLayout>

TrackableItemWidget::TrackableItemWidget(QWidget* parent, QWidget* shown) : QWidget(parent), child(shown)
{
    setLayout(new QVBoxLayout);
    setMouseTracking(true);
    if (child) {
        // Reparenting gives this widget ownership; removeWidget later only takes the child out of
        // the layout, without deleting it.
        child->setParent(this);
        child->hide();
    }
}

void TrackableItemWidget::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    if (child) {
        layout()->addWidget(child);
        child->show();
    }
}

void TrackableItemWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (child) {
        layout()->removeWidget(child);
        child->hide();
    }
}
