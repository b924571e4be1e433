#pragma once

#include <QProxyStyle>

// The application style: the platform style without focus rectangles.
class AppProxyStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
