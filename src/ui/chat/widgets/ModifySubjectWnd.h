#pragma once

#include <QString>

#include "ui/shell/widgets/BaseWindow.h"

class QLineEdit;

// The small dialog that gives a conversation a new name; run modally.
class ModifySubjectWnd : public BaseWindow {
    Q_OBJECT
public:
    explicit ModifySubjectWnd(QWidget* parent = nullptr);

    void setSubject(const QString& text);
    // The name typed, simplified, after OK.
    const QString& subject() const { return newSubject; }

public slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();

private:
    QString newSubject;
    QLineEdit* edit = nullptr;
};
