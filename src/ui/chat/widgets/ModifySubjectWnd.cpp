/*
 * Takes a new name from a line edit: setSubject offers the present one selected, so typing
 * replaces it, and OK stores the result before accepting.
 */
#include "ui/chat/widgets/ModifySubjectWnd.h"

#include <QLineEdit>

ModifySubjectWnd::ModifySubjectWnd(QWidget* parent) : BaseWindow(parent)
{
    loadWnd(":/wnd/modifysubject.xml", true);
    setWindowTitle("修改会话名称");
    edit = findChild<QLineEdit*>("edit");
}

void ModifySubjectWnd::setSubject(const QString& text)
{
    if (!edit)
        return;
    edit->setText(text);
    edit->selectAll();
    edit->setFocus();
}

void ModifySubjectWnd::on_btnOK_clicked()
{
    // "  a   b " becomes "a b"; blank input is accepted as an empty name.
    newSubject = edit ? edit->text().simplified() : QString();
    accept();
}

void ModifySubjectWnd::on_btnCancel_clicked()
{
    close();
}
