/*
 * Empty overrides leave both the row and its focus frame undrawn.
 */
#include "ui/chat/widgets/FaceListDelegate.h"

void FaceListDelegate::paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const
{}

void FaceListDelegate::drawFocus(QPainter*, const QStyleOptionViewItem&, const QRect&) const
{}
