#pragma once

#include <QPixmap>
#include <QWidget>

#include "ui/chat/logic/ChatGeometry.h"

struct FaceItem;

// One page of the emoticon picker: the group's pictures in a grid, the
// hovered cell highlighted, a click reported by the emoticon's id.
class FaceGridView : public QWidget {
    Q_OBJECT
public:
    explicit FaceGridView(QWidget* parent = nullptr);

    // Draws the page picture once; later calls only store the data.
    void setFaces(const FaceItem* items, int count, const QSize& cell);
    int hoveredIndex() const { return hovered; }
    const FaceGrid& grid() const { return layout; }

signals:
    void clicked(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const FaceItem* faces = nullptr;
    int count = 0;
    FaceGrid layout;
    QPixmap page;
    int hovered = -1;
    QRect hoveredRect;
    QPixmap hoveredPicture;
};
