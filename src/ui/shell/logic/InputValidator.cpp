/*
 * Checks text the user types by handing a pattern to one helper, which converts the text from
 * UTF-8 and accepts only a whole match, so a valid number inside longer text fails.
 */
#include "ui/shell/logic/InputValidator.h"

#include <QRegExp>
#include <QString>

namespace {
bool matches(const char* pattern, const std::string& text)
{
    QRegExp expression(QString::fromLatin1(pattern), Qt::CaseSensitive, QRegExp::RegExp);
    return expression.exactMatch(QString::fromStdString(text));
}
}  // namespace

bool InputValidator::isNotBlank(const std::string& text) const
{
    // Empty text matches \s* as well, so it counts as blank.
    return !matches("\\s*", text);
}

bool InputValidator::isTelephone(const std::string& text) const
{
    return matches("(\\d+-)?(\\d{4}-?\\d{7}|\\d{4}-?\\d{8}|\\d{3}-?\\d{7}|\\d{3}-?\\d{8}|^\\d{7,8})(-\\d+)?", text);
}

bool InputValidator::isEmail(const std::string& text) const
{
    return matches("^(\\w+@(\\w*)\\.)+((\\w*)|((\\w*)\\.(\\w*))+)$", text);
}

bool InputValidator::isMobile(const std::string& text) const
{
    // size() counts bytes: eleven bytes that match eleven digits can only be ASCII, though \d
    // alone also takes digits of other scripts.
    if (text.size() != 11)
        return false;
    return matches("^(13[\\d]{9}|15[\\d]{9}|18[\\d]{9}|14[\\d]{9})$", text);
}

bool InputValidator::isIpAddress(const std::string& text) const
{
    return text.empty() || matches("^((25[0-5]|2[0-4]\\d|[01]?\\d\\d?)\\.){3}(25[0-5]|2[0-4]\\d|[01]?\\d\\d?)$", text);
}

bool InputValidator::isPassword(const std::string& text) const
{
    return matches("^[a-zA-Z0-9]{6,16}$", text);
}
