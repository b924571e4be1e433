/*
 * Declares the proxy form, whose widgets are looked up by object name and stay null when not
 * found.
 */
#pragma once

#include <QString>

#include "ui/shell/widgets/BaseWindow.h"

class QComboBox;
class QLineEdit;

// The proxy server form: checks the address it is given and stores nothing.
class ProxySettingWidget : public BaseWindow {
    Q_OBJECT
public:
    ProxySettingWidget();
    ~ProxySettingWidget() override;

    int proxyKind() const { return kind; }

public slots:
    void slotCurIndexChanged(int index);

private slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();

private:
    QComboBox* comboProxyType = nullptr;
    QLineEdit* editIP = nullptr;
    QLineEdit* editPort = nullptr;
    QLineEdit* editUserName = nullptr;
    QLineEdit* editPwd = nullptr;
    QLineEdit* editDomain = nullptr;
    // 0 none, 1 SOCKS5, 2 HTTP, 3 browser settings; not the combo box row.
    int kind = 0;
    // The trimmed text at the last OK, kept even when the check refused it.
    QString address;
};
