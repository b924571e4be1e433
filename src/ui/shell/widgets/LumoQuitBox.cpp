#include "ui/shell/widgets/LumoQuitBox.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>

#include "ui/shell/widgets/LumoButton.h"

namespace {
// The rounded outline shared by the painted 200 x 120 boxes.
QRegion roundedMask()
{
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, 200, 120), 2, 2, Qt::RelativeSize);
    return QRegion(outline.toFillPolygon().toPolygon(), Qt::OddEvenFill);
}
}  // namespace

LumoQuitBox::LumoQuitBox(QWidget*) : BaseWindow(nullptr)
{
    setFixedSize(200, 120);
    QFont small = font();
    small.setFamily(QStringLiteral("微软雅黑"));
    small.setPixelSize(12);
    setFont(small);
    signOut = new QRadioButton(QStringLiteral("注销账号"), this);
    signOut->setGeometry(60, 40, 80, 15);
    quit = new QRadioButton(QStringLiteral("退出Lumo"), this);
    quit->setGeometry(60, 65, 80, 15);
    quit->setChecked(true);
    auto* close = new LumoButton(this, ":/images/GuanBi.png", ":/images/GuanBi_Hover.png", ":/images/GuanBi_Click.png");
    close->setGeometry(169, 2, 29, 18);
    auto picture = [this](const QString& text) {
        auto* b = new LumoButton(this, ":/images/Button.png", ":/images/Button_Hover.png", ":/images/Button_Click.png");
        b->setText(text);
        return b;
    };
    LumoButton* ok = picture(QStringLiteral("确定"));
    ok->setGeometry(12, 90, 75, 27);
    LumoButton* cancel = picture(QStringLiteral("取消"));
    cancel->setGeometry(113, 90, 75, 27);
    connect(ok, &QPushButton::clicked, this, &LumoQuitBox::quitLumo);
    connect(cancel, &QPushButton::clicked, this, &LumoQuitBox::cancelQuit);
    connect(close, &QPushButton::clicked, this, &LumoQuitBox::cancelQuit);
    connect(signOut, &QRadioButton::toggled, this, &LumoQuitBox::toggled1);
    connect(quit, &QRadioButton::toggled, this, &LumoQuitBox::toggled2);
    setMask(roundedMask());
}

LumoQuitBox::~LumoQuitBox() = default;

int LumoQuitBox::choice() const
{
    if (!signOut)
        return 0;
    return signOut->isChecked() ? 1 : 2;
}

void LumoQuitBox::toggled1(bool checked)
{
    if (signOut && quit) {
        signOut->setChecked(checked);
        quit->setChecked(!checked);
    }
}

void LumoQuitBox::toggled2(bool checked)
{
    if (signOut && quit) {
        quit->setChecked(checked);
        signOut->setChecked(!checked);
    }
}

void LumoQuitBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, 200, 120), QPixmap(":/images/TuiChu_BG.png"));
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(30, 15, QStringLiteral("Lumo-退出"));
}
