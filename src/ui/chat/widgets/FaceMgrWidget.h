#pragma once

#include "ui/shell/widgets/BaseWindow.h"

class FaceTable;
class QListWidget;
class QStackedWidget;

// The emoticon picker popup: the classic and the other group on two pages.
class FaceMgrWidget : public BaseWindow {
    Q_OBJECT
public:
    explicit FaceMgrWidget(QWidget* parent = nullptr);

signals:
    void emoSelected(const QString& id);

public slots:
    void on_tabGroup_buttonPressed(int id);

private:
    void fillList(QListWidget* list, bool classic, const QSize& cell);

    QStackedWidget* faceStacked = nullptr;
    QListWidget* listClassic = nullptr;
    QListWidget* listOther = nullptr;
    FaceTable* table = nullptr;
};
