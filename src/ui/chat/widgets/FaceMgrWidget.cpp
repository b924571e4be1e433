/*
 * Builds the picker from its XML description and gives each list it finds one row holding a whole
 * FaceGridView. A click in a grid is passed on as emoSelected. The tab buttons switch the stacked
 * page.
 */
#include "ui/chat/widgets/FaceMgrWidget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QListWidget>
#include <QStackedWidget>

#include "ui/chat/logic/FaceTable.h"
#include "ui/chat/widgets/FaceGridView.h"
#include "ui/chat/widgets/FaceListDelegate.h"
#include "ui/shell/logic/Singleton.h"

FaceMgrWidget::FaceMgrWidget(QWidget* parent) : BaseWindow(parent)
{
    loadWnd(":/wnd/facemgr.xml", true);
    setObjectName("facePanel");
    faceStacked = findChild<QStackedWidget*>("faceStacked");
    table = Singleton<FaceTable>::getInstance();
    listClassic = findChild<QListWidget*>("listClassic");
    if (listClassic)
        fillList(listClassic, true, QSize(31, 31));
    listOther = findChild<QListWidget*>("listOther");
    if (listOther)
        fillList(listOther, false, QSize(48, 48));
}

void FaceMgrWidget::fillList(QListWidget* list, bool classic, const QSize& cell)
{
    list->setItemDelegate(new FaceListDelegate(list));
    auto* grid = new FaceGridView();
    // The grid's size is fixed before setFaces, which lays out and paints from it.
    grid->setFixedSize(list->width() > 0 && list->minimumWidth() > 0 ? list->minimumWidth() : 249, 249);
    const std::vector<FaceItem>& items = classic ? table->classic() : table->other();
    // The grid keeps this pointer, so the table's vectors must stay in place while the picker
    // lives.
    grid->setFaces(items.data(), classic ? table->classicCount() : table->otherCount(), cell);
    auto* item = new QListWidgetItem(list);
    item->setSizeHint(QSize(0, 250));
    list->setItemWidget(item, grid);
    connect(grid, &FaceGridView::clicked, this, &FaceMgrWidget::emoSelected);
}

void FaceMgrWidget::on_tabGroup_buttonPressed(int id)
{
    auto* group = findChild<QButtonGroup*>("tabGroup");
    if (group && group->button(id))
        group->button(id)->setChecked(true);
    // QButtonGroup hands out automatic ids from -2 downwards: -2 gives page 0 and -3 gives page 1.
    if (faceStacked)
        faceStacked->setCurrentIndex(std::abs(id + 2));
}
