/*
 * Keeps one unscaled picture and, at each paint, scales it to the label, turns it about the centre
 * and draws it framed or masked to rounded corners. Pictures from files arrive later through the
 * shared PictureLoader, and a counter decides whether an answer still counts.
 */
#include "ui/prefs/widgets/PixmapLabel.h"

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/PictureLoader.h"

#include <QBitmap>
#include <QPainter>

PixmapLabel::PixmapLabel(const QPixmap& picture, QWidget* parent, int x, int y, bool isFramed, const QColor& colour)
    : QLabel(parent), framed(isFramed), frameColor(colour), xRadius(x), yRadius(y), pixmap(picture)
{}

PixmapLabel::PixmapLabel(const QString& path, QWidget* parent, int x, int y, bool isFramed, const QColor& colour)
    : QLabel(parent), framed(isFramed), frameColor(colour), xRadius(x), yRadius(y)
{
    loadPicture(path);
}

void PixmapLabel::loadPicture(const QString& path)
{
    if (path.isEmpty())
        return;
    const unsigned ticket = ++loads;
    if (path.startsWith(':')) {
        pixmap = QPixmap(path);
        return;
    }
    // Drawn no larger than this in any window that shows a face.
    const QSize drawn(256, 256);
    PictureLoader::shared()->load(path, kFacePictureBound, drawn, Qt::KeepAspectRatio, this,
                                  [this, ticket](const QImage& picture) {
                                      // If file A got ticket 1 and setPicture then raised loads to
                                      // 2, A's late answer stops here.
                                      if (ticket != loads || picture.isNull())
                                          return;
                                      pixmap = QPixmap::fromImage(picture);
                                      update();
                                  });
}

void PixmapLabel::setPicture(const QPixmap& picture)
{
    ++loads;
    pixmap = picture;
}

void PixmapLabel::paintEvent(QPaintEvent*)
{
    if (pixmap.isNull())
        return;
    const QPixmap scaled = pixmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the centre for the turn and back again, as rotate turns about the
    // origin.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle);
    painter.translate(-width() / 2.0, -height() / 2.0);
    if (framed) {
        painter.setPen(frameColor);
        painter.setBrush(QBrush(scaled));
        painter.drawRect(0, 0, width() - 1, height() - 1);
        return;
    }
    QBitmap mask(size());
    // A new QBitmap has undefined content, so the part outside the corners must be cleared first.
    mask.fill(Qt::color0);
    QPainter maskPainter(&mask);
    maskPainter.setBrush(Qt::color1);
    // Relative radii are percentages of half the side: 50 on a label 80 wide rounds 20 pixels, 100
    // on both axes gives an ellipse.
    maskPainter.drawRoundedRect(QRect(0, 0, width(), height()), xRadius, yRadius, Qt::RelativeSize);
    maskPainter.end();
    setMask(mask);
    painter.drawPixmap(0, 0, scaled);
}
