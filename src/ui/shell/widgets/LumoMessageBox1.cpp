#include "ui/shell/widgets/LumoMessageBox1.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/shell/widgets/LumoButton.h"

LumoMessageBox1::LumoMessageBox1(QWidget*, QString message) : BaseWindow(nullptr), text(std::move(message))
{
    setFixedSize(200, 120);
    QFont small = font();
    small.setFamily(QStringLiteral("微软雅黑"));
    small.setPixelSize(12);
    setFont(small);
    auto picture = [this](const QString& label) {
        auto* b = new LumoButton(this, ":/images/Button.png", ":/images/Button_Hover.png", ":/images/Button_Click.png");
        b->setText(label);
        return b;
    };
    LumoButton* ok = picture(QStringLiteral("确定"));
    ok->setGeometry(15, 88, 75, 27);
    LumoButton* cancel = picture(QStringLiteral("取消"));
    cancel->setGeometry(110, 88, 75, 27);
    auto* close = new LumoButton(this, ":/images/GuanBi.png", ":/images/GuanBi_Hover.png", ":/images/GuanBi_Click.png");
    close->setGeometry(169, 2, 29, 18);
    connect(ok, &QPushButton::clicked, this, &LumoMessageBox1::deleteFriend);
    connect(cancel, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, 200, 120), 2, 2, Qt::RelativeSize);
    setMask(QRegion(outline.toFillPolygon().toPolygon(), Qt::OddEvenFill));
}

LumoMessageBox1::~LumoMessageBox1() = default;

void LumoMessageBox1::deleteFriend()
{
    answer = 1;
    accept();
}

void LumoMessageBox1::paintEvent(QPaintEvent*)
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
