/*
 * Fills the proxy form from its XML, maps the chosen combo row to a proxy kind and enables the
 * server fields to match. OK keeps the trimmed address and shows a tip at the field when it is no
 * IP address.
 */
#include "ui/prefs/widgets/ProxySettingWidget.h"

#include <QComboBox>
#include <QLineEdit>

#include "ui/shell/logic/InputValidator.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/InputTipWnd.h"

ProxySettingWidget::ProxySettingWidget() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/proxysetting.xml", true);
    setWindowTitle(tr("代理服务器设置"));
    comboProxyType = findChild<QComboBox*>("comboProxyType");
    editIP = findChild<QLineEdit*>("editIP");
    editPort = findChild<QLineEdit*>("editPort");
    editUserName = findChild<QLineEdit*>("editUserName");
    editPwd = findChild<QLineEdit*>("editPwd");
    editDomain = findChild<QLineEdit*>("editDomain");
    if (comboProxyType)
        connect(comboProxyType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &ProxySettingWidget::slotCurIndexChanged);
    // Called by hand to bring kind and the fields in line with row 0, since the combo box was
    // connected only just now.
    slotCurIndexChanged(0);
}

ProxySettingWidget::~ProxySettingWidget()
{
    if (Singleton<ProxySettingWidget>::getInstance(false) == this)
        Singleton<ProxySettingWidget>::releaseInstance();
}

void ProxySettingWidget::slotCurIndexChanged(int index)
{
    // The combo box lists: none, browser settings, HTTP, SOCKS5.
    static const int kinds[] = {0, 3, 2, 1};
    // A combo box reports -1 when nothing is selected; the last kind then stays.
    if (index < 0 || index > 3)
        return;
    // Row and kind differ: row 1 gives 3, row 3 gives 1.
    kind = kinds[index];
    const bool editable = index >= 2;
    for (QLineEdit* edit : {editIP, editPort, editUserName, editPwd}) {
        if (edit)
            edit->setEnabled(editable);
    }
}

void ProxySettingWidget::on_btnOK_clicked()
{
    address = editIP ? editIP->text().trimmed() : QString();
    InputValidator check;
    // An empty address passes unchecked. A non-empty one can only come from editIP, so the pointer
    // is not null below.
    if (!address.isEmpty() && !check.isIpAddress(address.toStdString()))
        InputTipWnd::showTip("输入IP地址有误，请核对后重新输入", editIP, editIP->mapToGlobal(QPoint(0, 0)), 10000,
                             true);
}

void ProxySettingWidget::on_btnCancel_clicked()
{
    close();
}
