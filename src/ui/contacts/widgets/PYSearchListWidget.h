#pragma once

#include <QWidget>

#include <string>

#include "ui/contacts/logic/ContactRecords.h"

class PinyinIndex;
class QScrollArea;

// The local search's result page: matching friends, then matching
// organisation members, 30 pixels a row, painted only where the scroll area
// shows them. A double click opens a one-to-one chat with the hovered person.
class PYSearchListWidget : public QWidget {
    Q_OBJECT
public:
    explicit PYSearchListWidget(QScrollArea* container);

    void search(const std::string& keyword);
    PYItem* hoveredEntry() const { return hovered; }

signals:
    void srchItemDoubleClicked(PYItem* item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    PinyinIndex& index() const;
    void paintEntry(QPainter& painter, const PYItem* entry);

    QScrollArea* container;
    PYItem* hovered = nullptr;
};
