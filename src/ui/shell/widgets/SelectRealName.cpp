/*
 * Offers two names as a pair of radio buttons and reports the pick as a number. Nothing is stored
 * while the user clicks; the OK button writes chosen first and then emits closeSelectWindow, so a
 * receiver can read choice() at that moment. The slot itself does not close the window.
 */
#include "ui/shell/widgets/SelectRealName.h"

#include <QPainter>
#include <QRadioButton>

#include "ui/shell/widgets/LumoButton.h"

SelectRealName::SelectRealName(QWidget*, QString first, QString second) : BaseWindow(nullptr)
{
    setFixedSize(270, 156);
    QFont small = font();
    small.setFamily(QStringLiteral("微软雅黑"));
    small.setPixelSize(12);
    setFont(small);
    firstName = new QRadioButton(first, this);
    firstName->setGeometry(76, 60, 210, 15);
    firstName->setChecked(true);
    secondName = new QRadioButton(second, this);
    secondName->setGeometry(76, 85, 210, 15);
    auto* ok = new LumoButton(this, ":/images/Button.png", ":/images/Button_Hover.png", ":/images/Button_Click.png");
    ok->setText(QStringLiteral("确定"));
    ok->setGeometry(80, 110, 75, 27);
    connect(ok, &QPushButton::clicked, this, &SelectRealName::closeSelectWindowFun);
    // Connected after the setChecked(true) above, so the initial selection does not run the slots.
    connect(firstName, &QRadioButton::toggled, this, &SelectRealName::toggled1);
    connect(secondName, &QRadioButton::toggled, this, &SelectRealName::toggled2);
}

SelectRealName::~SelectRealName() = default;

// Sets both buttons from one toggle. This slot and toggled2 can trigger each other, yet the
// exchange ends because setChecked emits toggled only on a real change.
void SelectRealName::toggled1(bool checked)
{
    firstName->setChecked(checked);
    secondName->setChecked(!checked);
}

void SelectRealName::toggled2(bool checked)
{
    secondName->setChecked(checked);
    firstName->setChecked(!checked);
}

void SelectRealName::closeSelectWindowFun()
{
    chosen = firstName->isChecked() ? 1 : 2;
    emit closeSelectWindow();
}

void SelectRealName::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, 270, 156), QPixmap(":/images/SheZhiXingMing_BG.png"));
    painter.setFont(font());
    // The y of 50 is the text's baseline, 10 pixels above the first button's top at 60.
    painter.drawText(76, 50, QStringLiteral("请设置您的真实姓名"));
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(40, 15, QStringLiteral("设置真实姓名"));
}
