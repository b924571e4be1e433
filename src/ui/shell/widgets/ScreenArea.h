#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>

// The area without panels of the screen at `point`, else of `otherwise`, else
// of the primary screen; empty when there is no screen at all.
inline QRect availableAreaAt(const QPoint& point, QScreen* otherwise = nullptr)
{
    QScreen* shown = QGuiApplication::screenAt(point);
    if (!shown)
        shown = otherwise ? otherwise : QGuiApplication::primaryScreen();
    return shown ? shown->availableGeometry() : QRect();
}
