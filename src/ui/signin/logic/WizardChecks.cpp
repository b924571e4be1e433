/*
 * Checks the wizard's inputs, mostly by matching the whole text against a pattern, without keeping
 * any state.
 */
#include "ui/signin/logic/WizardChecks.h"

#include <QRegularExpression>

namespace {

bool wholeMatch(const QString& pattern, const QString& text)
{
    // Anchored, so a valid part inside a longer text does not count as a match.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return re.match(text).hasMatch();
}

}  // namespace

bool WizardChecks::isMobileNumber(const QString& number)
{
    if (!wholeMatch(QStringLiteral("[0-9]*"), number) || number.size() != 11)
        return false;
    return number[0] == '1' && QStringLiteral("3458").contains(number[1]);
}

bool WizardChecks::matchesMobilePattern(const QString& number)
{
    // Narrower than isMobileNumber: a number starting with 145 passes there but fails here, where
    // 147 is the only 14x prefix.
    return wholeMatch(QStringLiteral("((13[0-9])|(147)|(15[^4,\\D])|(18[0,1-3,5-9]))\\d{8}"), number);
}

WizardChecks::NameFault WizardChecks::checkName(const QString& name)
{
    // Surrounding blanks count neither as characters nor towards the limit of 16. A longer name
    // with a forbidden character reports BadCharacters, as that test runs first.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return NameFault::Blank;
    if (!wholeMatch(QStringLiteral("[\u4e00-\u9fa5a-zA-Z0-9\\@\\#\\$\\^\\&\\*\\(\\)\\-\\+\\.\\ \\_]*"), trimmed))
        return NameFault::BadCharacters;
    if (trimmed.size() > 16)
        return NameFault::TooLong;
    return NameFault::None;
}

bool WizardChecks::isRegistrationPassword(const QString& password)
{
    return wholeMatch(QStringLiteral("[a-zA-Z0-9]{6,16}"), password);
}

bool WizardChecks::isResetPasswordLength(const QString& password)
{
    return password.size() >= 6 && password.size() <= 16;
}
