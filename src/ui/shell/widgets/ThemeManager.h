#pragma once

#include <QColor>

#include "ui/shell/logic/PixmapRes.h"
#include "ui/shell/logic/WindowDesc.h"

class AppProxyStyle;
class QPainter;
class QRect;

// The one owner of the client's look: the resource files, the style sheet,
// the application style, the shared picture table, the default window
// description and the skin colour. GUI thread only.
class ThemeManager {
public:
    ThemeManager();

    // Registers Resource/Default.rdb and Resource/Res.rdb beside the program,
    // applies the style and style sheet, preloads the pictures and reads the
    // default description. Missing files are not reported.
    bool load();
    WindowDesc& defaultDesc() { return defaultDescription; }
    const QColor& skinColor() const;
    void setSkinColor(QColor color);
    void drawFrame(QPainter* painter, const QRect& rect);
    const PixmapRes& pictureTable() const { return pixmaps; }

private:
    // Made with new: QApplication takes the style over and deletes it.
    AppProxyStyle* proxyStyle = nullptr;
    WindowDesc defaultDescription;
    PixmapRes pixmaps;
};

// The preloaded picture of `id` (1 to 11); the empty picture for any other id.
const QPixmap& getResPixmap(int id);
