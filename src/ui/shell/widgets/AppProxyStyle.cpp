/*
 * Drops the focus-rectangle primitive and hands every other primitive, unchanged, to the style
 * that QProxyStyle wraps.
 */
#include "ui/shell/widgets/AppProxyStyle.h"

void AppProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    if (element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
