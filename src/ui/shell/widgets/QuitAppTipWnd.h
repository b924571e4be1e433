#pragma once

#include "ui/shell/widgets/BaseWindow.h"

class QCheckBox;
class QRadioButton;

// Asks, when the main window is closed after sign-in, whether to minimise to
// the tray or to quit, and can remember the answer.
class QuitAppTipWnd : public BaseWindow {
    Q_OBJECT
public:
    QuitAppTipWnd();
    ~QuitAppTipWnd() override;

    // True only when quitting is the checked choice.
    bool quitChosen() const;
    void rememberChoice();

signals:
    void signalSetCloseSetting(bool b_quitflag);
    void quitApp(bool b_quitflag);

private slots:
    void on_btn_OK_clicked();
    void on_btn_Cancel_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QCheckBox* box_tip = nullptr;
    QRadioButton* btn_minimum = nullptr;
    QRadioButton* btn_quit = nullptr;
};
