/*
 * Draws a contact card: a title strip, a 42 x 42 picture, the elided name and one button. The
 * constructor creates the button, setIcon may supply the picture at any time, and each draw places
 * the button anew before the base class paints it, which also keeps its click area current.
 */
#include "ui/chat/widgets/TxBlockCardData.h"

#include <QPainter>

#include "foundation/PictureBounds.h"
#include "records/RoomUserOf.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ThemeManager.h"

TxBlockCardData::TxBlockCardData(const std::string& msgId, const CardInfo& info)
    : TxBlockData(msgId, KindCard), card(info)
{
    setButtons(1);
    buttons[0]->text = "查看";
    buttons[0]->id = 1;
}

void TxBlockCardData::setIcon(const QImage& icon)
{
    if (icon.isNull())
        return;
    // Scaled once here so that painting can draw the pixmap as it is; the aspect ratio is not
    // kept.
    picture = QPixmap::fromImage(
        icon.size() == kIconSize ? icon : icon.scaled(kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QString TxBlockCardData::shownName() const
{
    return QString::fromStdString(CardShownName(card));
}

void TxBlockCardData::draw(QPainter* painter, const QRect& r)
{
    painter->drawPixmap(r, getResPixmap(7));
    QFont f;
    f.setPointSize(9);
    painter->setFont(f);
    painter->setPen(Qt::black);
    painter->drawText(QRect(QPoint(r.left() + 8, r.top()), QPoint(r.right(), r.top() + 28)),
                      Qt::AlignLeft | Qt::AlignVCenter, "名片");
    // The body starts below the 28-pixel title strip; picture, name and button are placed from it.
    QRect a = r.adjusted(0, 28, 0, 0);
    if (!picture.isNull()) {
        painter->drawPixmap(a.left() + 10, a.top() + 12, picture);
    } else {
        const QImage& person = Singleton<AvatarCache>::getInstance()->defaultAvatar();
        painter->drawImage(QPoint(a.left() + 10, a.top() + 12),
                           person.scaled(42, 42, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // Measured with the 9-point font set above. The name starts 60 pixels in and 10 stay free at
    // the right, so a width of 238 leaves 168 for it.
    const QString name = painter->fontMetrics().elidedText(shownName(), Qt::ElideRight, a.width() - 70);
    painter->drawText(a.left() + 60, a.top() + 25, name);
    layoutButtons(a);
    TxBlockData::draw(painter, r);
}
