#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>

// A picture scaled to the label, with rounded corners or a frame.
class PixmapLabel : public QLabel {
    Q_OBJECT
public:
    PixmapLabel(const QPixmap& picture, QWidget* parent, int xRadius, int yRadius, bool framed,
                const QColor& frameColor);
    PixmapLabel(const QString& path, QWidget* parent, int xRadius, int yRadius, bool framed, const QColor& frameColor);

    // A picture of our own packs at once; any other when the picture loader
    // has read it (a refused one leaves the label as it was). A picture set
    // meanwhile wins.
    void loadPicture(const QString& path);
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return pixmap; }
    void setFrameColor(const QColor& color) { frameColor = color; }
    void setRoundness(int x, int y)
    {
        xRadius = x;
        yRadius = y;
    }
    void setFramed(bool value) { framed = value; }
    void setAngle(int value) { angle = value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool framed;
    QColor frameColor;
    int xRadius;
    int yRadius;
    QPixmap pixmap;
    int angle = 0;
    unsigned loads = 0;  // counts loadPicture and setPicture: only the last one's picture is taken
};
