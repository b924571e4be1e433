/*
 * Shared helpers that let the wizard's steps colour label messages, pop up input tips and switch
 * pages. Missing labels, inputs or page stacks are skipped silently, so steps can pass on
 * findChild() results unchecked.
 */
#include "ui/signin/widgets/WizardPageTools.h"

#include <QLabel>
#include <QStackedWidget>

#include "ui/shell/widgets/InputTipWnd.h"

namespace wizardpage {

void showError(QLabel* label, const QString& text)
{
    if (!label)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    // The theme's style sheet colours labels; its rule outranks a palette.
    label->setStyleSheet("color: red;");
    label->setText(text);
}

void showHint(QLabel* label, const QString& text)
{
    if (!label)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::gray);
    label->setPalette(palette);
    // Also replaces the red rule that showError() may have left on the same label, which the
    // palette alone could not override.
    label->setStyleSheet("color: gray;");
    label->setText(text);
}

void tipAt(QWidget* input, const QString& text, bool centre)
{
    if (!input)
        return;
    // Tips are anchored at the input's top-left corner unless centring is requested, then
    // converted to screen coordinates.
    const QPoint local = centre ? input->rect().center() : QPoint(0, 0);
    InputTipWnd::showTip(text, input, input->mapToGlobal(local), 10000, true);
}

void showPage(QWidget* wnd, int page)
{
    if (auto* stack = wnd->findChild<QStackedWidget*>("stackedWidget"))
        stack->setCurrentIndex(page);
}

}  // namespace wizardpage
