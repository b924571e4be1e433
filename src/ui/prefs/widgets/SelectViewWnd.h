#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <array>

// The avatar editor's crop view: the fitted, rotated picture under a dimming
// veil, with a square frame the user moves and resizes.
class SelectViewWnd : public QWidget {
    Q_OBJECT
public:
    explicit SelectViewWnd(QWidget* parent = nullptr);

    // A picture of our own packs (":/…") is shown at once; any other is read
    // by the picture loader at the size the view draws it, and shown, with
    // the view reset but not reported, when it comes: pictureSettled tells
    // either way, and a refused one leaves the picture shown as it was.
    void setImage(const QString& path);
    void resetView();
    void rotateLeft();
    void rotateRight();
    void reportSelection();

    int angleNow() const { return angle; }
    QRect pictureRectNow() const { return pictureRect; }
    QRect selectionNow() const { return selection; }
    const QPixmap& displayedPicture() const { return displayed; }

signals:
    void shotPixmapUpdate(const QPixmap& square);
    void rotateChange(int angle);
    void pictureSettled(const QString& path, bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fitPicture(int angle);
    void resetSelection();
    void rotated();
    void moveSelection();
    void resizeSelection();
    void updateCursor(const QPoint& pos);

    QString path;
    QString asked;  // the last file setImage was given
    QPixmap source;
    QSize sourceSize;  // the picture's own size; `source` may be read smaller
    QPixmap selected;
    QPixmap displayed;
    QRect pictureRect;
    QRect selection;
    QRect selectionInPicture;
    std::array<QRect, 8> handleRects;
    QPoint lastPos;
    QPoint currentPos;
    int mode = 0;  // 0 untouched, 1 moving, 2 after a move, 3 resizing, 4 after a resize
    int handle = 0;
    int angle = 0;
};
