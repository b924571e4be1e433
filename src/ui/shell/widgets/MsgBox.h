#pragma once

#include <QPixmap>

#include "ui/shell/widgets/BaseWindow.h"

// The described message box: warning icon, text, OK and Cancel. Its result
// is 1 for OK, 2 for Cancel or closing, 0 for Escape.
class MsgBox : public BaseWindow {
    Q_OBJECT
public:
    MsgBox(QWidget* parent, const QString& title, const QString& text, int type);
    ~MsgBox() override;

protected slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPixmap iconPicture;
    int type;  // kept as given; it changes nothing
};
