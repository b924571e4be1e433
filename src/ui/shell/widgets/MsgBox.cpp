#include "ui/shell/widgets/MsgBox.h"

#include <QLabel>

MsgBox::MsgBox(QWidget* parent, const QString& title, const QString& text, int boxType)
    : BaseWindow(parent), type(boxType)
{
    setWindowTitle(title);
    loadWnd(":/wnd/messagebox.xml", true);
    if (QLabel* icon = findChild<QLabel*>("icon")) {
        iconPicture.load(":/images/MessageBox/warning.png");
        icon->setPixmap(iconPicture);
    }
    if (QLabel* label = findChild<QLabel*>("text"))
        label->setText(text);
}

MsgBox::~MsgBox() = default;

void MsgBox::on_btnOK_clicked()
{
    done(1);
}

void MsgBox::on_btnCancel_clicked()
{
    done(2);
}

void MsgBox::closeEvent(QCloseEvent* event)
{
    done(2);
    BaseWindow::closeEvent(event);
}
