/*
 * Draws a list row in three layers: the standard item painting, a stripe or selection colour over
 * it, then the picture and name from the record stored under the user role. A row without a record
 * or member keeps just its colour.
 */
#include "ui/contacts/widgets/OrgBulletinItemDelegate.h"

#include <QPainter>

#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/ContactRules.h"

void OrgBulletinItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QRect row = option.rect;
    const char* fill = (option.state & QStyle::State_Selected) ? "#ffe2a2" : (index.row() % 2) ? "#eaeef2" : "#f3f5f8";
    painter->fillRect(row, QColor(fill));
    // Returning here needs no restore, as the painter is saved further down.
    auto* record = index.data(Qt::UserRole).value<BULLETINMEMBERSTRUCT*>();
    if (!record || !record->member)
        return;
    painter->save();
    const int left = row.left() + 3;
    painter->setPen(Qt::black);
    if (!record->picture.isNull())
        painter->drawPixmap(left + 3, row.top() + 4,
                            record->picture.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    // The width is held at zero or more, so a very narrow row gets an empty rectangle, not a
    // negative one. With a row from 0 to 199, left is 3 and the name gets 168 pixels from x 31.
    painter->drawText(QRect(left + 28, row.top(), std::max(row.right() - left - 28, 0), row.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(MemberShownName(*record->member)));
    painter->restore();
}
