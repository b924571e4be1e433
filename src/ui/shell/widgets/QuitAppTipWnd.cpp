/*
 * Turns the two radio buttons into one boolean, true for quitting, and sends it out by signal.
 * quitApp carries it for OK alone, while signalSetCloseSetting goes out on OK, Cancel or a plain
 * close, provided the box is ticked.
 */
#include "ui/shell/widgets/QuitAppTipWnd.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QRadioButton>

#include "ui/shell/logic/Singleton.h"

QuitAppTipWnd::QuitAppTipWnd() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/QuitAppTipWnd.xml", true);
    box_tip = findChild<QCheckBox*>("box_tip");
    btn_minimum = findChild<QRadioButton*>("btn_minimum");
    btn_quit = findChild<QRadioButton*>("btn_quit");
    setWindowTitle(QStringLiteral("关闭提示"));
    setFixedSize(342, 184);
}

QuitAppTipWnd::~QuitAppTipWnd()
{
    // Only the registered instance clears the singleton.
    if (Singleton<QuitAppTipWnd>::getInstance(false) == this)
        Singleton<QuitAppTipWnd>::releaseInstance();
}

bool QuitAppTipWnd::quitChosen() const
{
    // A button that was not found gives false, the same answer as minimising.
    return btn_minimum && btn_quit && !btn_minimum->isChecked() && btn_quit->isChecked();
}

void QuitAppTipWnd::rememberChoice()
{
    if (box_tip && box_tip->checkState() == Qt::Checked)
        emit signalSetCloseSetting(quitChosen());
}

void QuitAppTipWnd::on_btn_OK_clicked()
{
    rememberChoice();
    const bool quit = quitChosen();
    // A quit may still ask about a file under way: that question comes alone.
    hide();
    emit quitApp(quit);
    close();
}

void QuitAppTipWnd::on_btn_Cancel_clicked()
{
    rememberChoice();
    close();
}

void QuitAppTipWnd::closeEvent(QCloseEvent* event)
{
    rememberChoice();
    event->accept();
}
