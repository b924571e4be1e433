#pragma once

#include <QDate>

#include "records/UserInfoMask.h"
#include "ui/shell/widgets/BaseInfoWnd.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QStackedWidget;
class QTextEdit;

// The signed-in user's own card: a view page, and an edit page whose
// checked changes go to the engine as a profile update.
class PersonalInfoWidget : public BaseInfoWnd {
    Q_OBJECT
public:
    PersonalInfoWidget();
    ~PersonalInfoWidget() override;

    // The own card, brought forward or opened (QDialog::open has the plain name).
    static BaseInfoWnd* openCard();

    const UserInfoMask& changeMask() const { return mask; }
    bool isModified() const { return modified; }

private slots:
    void on_stackedWidget_currentChanged(int page);
    void on_btnEdit_clicked();
    void on_btnSave_clicked();
    void on_btnBack_clicked();
    void on_editName_textEdited(const QString& text);
    void on_cbxSex_currentIndexChanged(int index);
    void on_editBirthday_dateChanged(const QDate& date);
    void on_editTel_textEdited(const QString& text);
    void on_editEmail_textEdited(const QString& text);
    void on_editSign_textChanged();
    void on_btnAvatar_clicked();
    void slotAvatarChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillView();
    void fillEdit();
    // False, with a message or a tip, when the edits cannot be saved.
    bool check();
    void save();
    void askToSave();
    void setView(const char* name, const QString& text);

    QStackedWidget* stack = nullptr;
    QLineEdit* editName = nullptr;
    QLineEdit* editTel = nullptr;
    QLineEdit* editEmail = nullptr;
    QComboBox* cbxSex = nullptr;
    QDateEdit* editBirthday = nullptr;
    QTextEdit* editSign = nullptr;
    UserInfoMask mask;
    bool modified = false;
    std::string key;
};
