/*
 * Holds stateless text and input rules for the contacts views: previews, masked numbers, shortened
 * names and checks of typed fields. profileInputError and profileInputTip belong together, the
 * first returning the field number that the second turns into a message.
 */
#include "ui/contacts/logic/ContactRules.h"

#include <QFontMetrics>
#include <QRegularExpression>

#include "records/MsgKinds.h"
#include "ui/shell/logic/InputValidator.h"

QString sessionPreviewText(const MsgInfo& msg)
{
    // A null label means the type has no summary, and the message's own text is shown.
    if (const char* label = MsgSummaryLabel(msg.msgtype))
        return QString::fromUtf8(label);
    return QString::fromStdString(msg.msgdata);
}

QString maskedMobile(const std::string& mobile, int openMobile)
{
    QString shown = QString::fromStdString(mobile);
    if (!shown.isEmpty() && openMobile == 0) {
        // Counted from 0, so 13800001234 becomes 138****1234; the size test lets shorter numbers
        // through without writing past their end.
        for (int i = 3; i <= 6 && i < shown.size(); ++i)
            shown[i] = QLatin1Char('*');
    }
    return shown;
}

QString searchRowNumber(const std::string& mobile)
{
    if (mobile.empty())
        return QString();
    return QStringLiteral("(") + QString::fromStdString(mobile) + QStringLiteral(")");
}

bool isAddFriendMobile(const QString& text)
{
    // The whole text: "$" alone would let a trailing line break through.
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(QStringLiteral("[1][358][0-9]{9}")));
    return rule.match(text).hasMatch();
}

QString addFriendRefusalTip(int result, const std::string& answer)
{
    if (result == 0)
        return QString();
    // An engine that gives no text is taken as a network failure.
    if (answer.empty())
        return QStringLiteral("当前网络不可用，请检查你的网络设置!");
    return QString::fromStdString(answer);
}

QString shortenToWidth(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    QString cut = text;
    while (!cut.isEmpty() && metrics.horizontalAdvance(cut) > width)
        cut.chop(1);
    // Three more characters make way for the dots: if 8 of 10 fit, 5 remain before them. With
    // three or fewer left, only the dots are returned.
    cut.chop(3);
    return cut + QStringLiteral("...");
}

int profileInputError(const QString& name, const QString& tel, const QString& email)
{
    InputValidator check;
    if (!check.isNotBlank(name.toStdString()))
        return 1;
    if (!tel.isEmpty() && !check.isTelephone(tel.toStdString()))
        return 2;
    // Trimmed first, so an e-mail of spaces counts as empty and passes; the telephone is checked
    // as typed.
    const QString mail = email.trimmed();
    if (!mail.isEmpty() && !check.isEmail(mail.toStdString()))
        return 3;
    return 0;
}

QString profileInputTip(int field)
{
    switch (field) {
    case 1:
        return QStringLiteral("输入的姓名有误，请重新输入");
    case 2:
        return QStringLiteral("输入的电话号码有误，请核对后重新输入");
    case 3:
        return QStringLiteral("输入的邮箱地址有误，请核对后重新输入");
    default:
        return QString();
    }
}
