#include "ui/contacts/widgets/SearchBarWidget.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOption>

SearchBarWidget::SearchBarWidget(QWidget* parent) : QAbstractButton(parent)
{
    qRegisterMetaType<std::string>("std::string");
    setFixedHeight(31);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mainSrchEdit = new QLineEdit(this);
    mainSrchEdit->setObjectName(QStringLiteral("mainSrchEdit"));
    stack = new QStackedWidget(this);
    stack->setFixedSize(28, 28);
    btnSrchIcon = new QPushButton(stack);
    btnSrchIcon->setObjectName(QStringLiteral("btnSrchIcon"));
    btnSrchIcon->setFixedSize(28, 28);
    btnClr = new QPushButton(stack);
    btnClr->setObjectName(QStringLiteral("btnClr"));
    stack->addWidget(btnSrchIcon);
    stack->addWidget(btnClr);
    layout->addWidget(mainSrchEdit);
    layout->addWidget(stack);
    connect(mainSrchEdit, &QLineEdit::textChanged, this, &SearchBarWidget::slotTextChanged);
    connect(btnClr, &QPushButton::clicked, this, &SearchBarWidget::slotResetKeyword);
}

void SearchBarWidget::slotTextChanged(const QString& text)
{
    if (text.isEmpty()) {
        if (!placeholder) {
            placeholder = true;
            stack->setCurrentIndex(0);
        }
    } else if (placeholder) {
        placeholder = false;
        stack->setCurrentIndex(1);
    }
    update();
    emit searchChanged(text.toStdString());
}

void SearchBarWidget::slotResetKeyword()
{
    mainSrchEdit->setText(QString());
}

void SearchBarWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (placeholder) {
        painter.setPen(QColor("#d2e8fd"));
        painter.drawText(rect().adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("搜索：联系人、组织"));
    }
}
