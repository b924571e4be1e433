/*
 * Shows a text box with a prompt in it, checks the text on OK and sends it through CSLMWork,
 * closing once that succeeded.
 */
#include "ui/prefs/widgets/FeedbackWnd.h"

#include <QTextEdit>

#include "engine/CSLMWork.h"
#include "ui/shell/logic/Singleton.h"

FeedbackWnd::FeedbackWnd() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/FeedbackWidget.xml", true);
    textBox = findChild<QTextEdit*>("textfeedback");
    if (textBox) {
        textBox->setPlainText("请留下您的宝贵意见和建议...");
        textBox->selectAll();
        textBox->setFocus();
        textBox->setFocusPolicy(Qt::ClickFocus);
        setWindowTitle("反馈意见");
    }
    setFocusPolicy(Qt::ClickFocus);
    // Connected after the prompt is set, so that the prompt itself does not count as an edit.
    if (textBox)
        connect(textBox, &QTextEdit::textChanged, this, &FeedbackWnd::GetTextData);
}

FeedbackWnd::~FeedbackWnd()
{
    if (Singleton<FeedbackWnd>::getInstance(false) == this)
        Singleton<FeedbackWnd>::releaseInstance();
}

void FeedbackWnd::GetTextData()
{
    edited = true;
}

void FeedbackWnd::on_btnCancel_clicked()
{
    close();
}

void FeedbackWnd::on_btnOK_clicked()
{
    const QString text = textBox ? textBox->toPlainText() : QString();
    // Without an edit the box still holds the prompt, which must not be sent as feedback.
    if (text.isEmpty() || !edited) {
        messageBox("请注意", "您没有留下任何反馈意见，谢谢。", 0);
        if (textBox)
            textBox->setFocus();
        return;
    }
    // QString::size counts UTF-16 units: 500 pass, 501 are refused with the window and text kept.
    if (text.size() > 500) {
        messageBox("请注意", "请将您填写的反馈意见字数控制在500字以内，谢谢。", 0);
        return;
    }
    // Thanks only for feedback the server took; a failure keeps the text
    // for another try.
    if (!CSLMWork::GetInstance()->CommitFeedback(text.toStdString())) {
        messageBox("提示", "反馈意见发送失败，请稍后再试。", 0);
        return;
    }
    messageBox("提示", "您的宝贵意见我们已经收到，谢谢。", 0);
    close();
}
