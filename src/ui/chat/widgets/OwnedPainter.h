#pragma once

#include <QAbstractItemDelegate>
#include <QWidget>

// A row painter handed to its view, which does not own it: the view becomes
// its parent, so it goes with the view.
template <typename T>
T* ownedPainter(T* painter, QWidget* view)
{
    painter->setParent(view);
    return painter;
}
