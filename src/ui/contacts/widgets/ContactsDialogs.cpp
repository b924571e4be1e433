/*
 * Routes questions and modal dialogs through one place, where a installed function can answer
 * instead of a real modal loop. The two hooks are shared by the whole process and stay set until
 * replaced.
 */
#include "ui/contacts/widgets/ContactsDialogs.h"

#include <QPointer>

#include "ui/shell/widgets/BaseWindow.h"
#include "ui/shell/widgets/MsgBox.h"

namespace {
std::function<int(const QString&, const QString&)> answerer;
std::function<int(BaseWindow*)> runner;
}  // namespace

int askQuestion(QWidget* parent, const QString& title, const QString& text, int type)
{
    if (answerer)
        return answerer(title, text);
    // The parent may be destroyed during the modal loop and take the box with it. The QPointer is
    // then null, and deleting null does nothing.
    QPointer<MsgBox> box = new MsgBox(parent, title, text, type);
    box->centreOver(parent);
    const int result = box->execModal();
    delete box.data();
    return result;
}

int runModal(BaseWindow* dialog)
{
    if (runner) {
        // As execModal does: closing must not delete a dialog its caller owns.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        return runner(dialog);
    }
    return dialog->execModal();
}

void setQuestionAnswerer(std::function<int(const QString&, const QString&)> answer)
{
    answerer = std::move(answer);
}

void setModalRunner(std::function<int(BaseWindow*)> run)
{
    runner = std::move(run);
}
