#pragma once

#include <QApplication>
#include <QFont>

// The application's font family at a point size: what painting code means by
// "the default family". An empty family name would leave the choice to
// fontconfig, which picks a serif face on many desktops.
inline QFont textFont(int pointSize)
{
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    return font;
}
