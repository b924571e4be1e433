/*
 * Loads the client's look and passes colour and frame calls on to the shared ThemeFrame. load
 * registers the resource bundles before it opens its resource paths, because files in a bundle can
 * be found only after its registration.
 */
#include "ui/shell/widgets/ThemeManager.h"

#include <QApplication>
#include <QFile>
#include <QResource>

#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/AppProxyStyle.h"

ThemeManager::ThemeManager() = default;

bool ThemeManager::load()
{
    QString folder = QCoreApplication::applicationDirPath() + "/Resource/";
    QResource::registerResource(folder + "Default.rdb");
    QResource::registerResource(folder + "Res.rdb");

    QFile sheet(":/qss/common");
    sheet.open(QIODevice::ReadOnly);
    // A second load keeps the style already set and only applies the sheet again.
    if (!proxyStyle) {
        proxyStyle = new AppProxyStyle;
        QApplication::setStyle(proxyStyle);
    }
    // A sheet that did not open gives an empty one, which clears any sheet set earlier.
    qApp->setStyleSheet(QString::fromUtf8(sheet.isOpen() ? sheet.readAll() : QByteArray()));

    pixmaps.load();
    defaultDescription.load(":/wnd/window.xml");
    return true;
}

const QColor& ThemeManager::skinColor() const
{
    return Singleton<ThemeFrame>::getInstance(true)->skinColor();
}

void ThemeManager::setSkinColor(QColor color)
{
    Singleton<ThemeFrame>::getInstance(true)->setSkinColor(color);
}

void ThemeManager::drawFrame(QPainter* painter, const QRect& rect)
{
    Singleton<ThemeFrame>::getInstance(true)->drawFrame(painter, rect);
}

const QPixmap& getResPixmap(int id)
{
    if (const QPixmap* picture = Singleton<ThemeManager>::getInstance(true)->pictureTable().find(id))
        return *picture;
    // This comes from the PixmapRes singleton, not the theme's own table, and needs an entry for 0
    // there.
    return *Singleton<PixmapRes>::getInstance(true)->find(0);
}
