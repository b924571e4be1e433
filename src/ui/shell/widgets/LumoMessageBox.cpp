#include "ui/shell/widgets/LumoMessageBox.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/shell/widgets/LumoButton.h"

LumoMessageBox::LumoMessageBox(QWidget*, const QString& message) : BaseWindow(nullptr), text(message)
{
    setFixedSize(200, 120);
    // Fifteen characters of text must fit one 170-pixel line.
    QFont small = font();
    small.setFamily(QStringLiteral("微软雅黑"));
    small.setPixelSize(12);
    setFont(small);
    okButton = new LumoButton(this, ":/images/Button.png", ":/images/Button_Hover.png", ":/images/Button_Click.png");
    okButton->setGeometry(62, 88, 75, 27);
    okButton->setText(QStringLiteral("确定"));
    closeButton = new LumoButton(this, ":/images/GuanBi.png", ":/images/GuanBi_Hover.png", ":/images/GuanBi_Click.png");
    closeButton->setGeometry(169, 2, 29, 18);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);

    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, 200, 120), 2, 2, Qt::RelativeSize);
    setMask(QRegion(outline.toFillPolygon().toPolygon(), Qt::OddEvenFill));
}

LumoMessageBox::~LumoMessageBox() = default;

void LumoMessageBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, 200, 120), QPixmap(":/images/TuiChu_BG.png"));
    painter.setFont(font());
    if (text.size() < 16) {
        painter.drawText(15, 50, text);
    } else {
        painter.drawText(15, 50, text.left(15));
        painter.drawText(15, 70, text.mid(15));
    }
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(30, 15, QStringLiteral("Lumo提示"));
}
