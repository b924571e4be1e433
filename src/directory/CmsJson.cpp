#include "directory/CmsJson.h"

#include <cctype>
#include <climits>
#include <exception>
#include <memory>

namespace {

// Deep enough for any real answer, shallow enough that a hostile one cannot
// exhaust the stack.
const int kNestingLimit = 200;

}  // namespace

bool CmsJson::Parse(const std::string& text, Json::Value* root)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    builder["allowComments"] = true;
    builder["stackLimit"] = kNestingLimit;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    *root = std::move(parsed);
    return true;
}

std::string CmsJson::Styled(const Json::Value& value)
{
    Json::StyledWriter writer;
    return writer.write(value);
}

const Json::Value& CmsJson::Member(const Json::Value& value, const char* key)
{
    static const Json::Value null;
    if (!value.isObject())
        return null;
    const Json::Value* found = value.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : null;
}

bool CmsJson::Present(const Json::Value& value)
{
    if (value.isNull())
        return false;
    if ((value.isArray() || value.isObject()) && value.empty())
        return false;
    return true;
}

bool CmsJson::IsInt32(const Json::Value& value)
{
    if (value.type() != Json::intValue)
        return false;
    const Json::Int64 v = value.asInt64();
    return v >= INT_MIN && v <= INT_MAX;
}

bool CmsJson::IsUInt64(const Json::Value& value)
{
    if (value.type() == Json::intValue)
        return value.asInt64() >= 0;
    return value.type() == Json::uintValue;
}

int CmsJson::LeadingInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return static_cast<int>(value);
}
