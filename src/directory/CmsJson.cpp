/*
 * Parses JSON text under limits on value count and depth, answers questions about a value's kind,
 * and writes values back as styled text. Parse is the base: ParseBody adds a check of the root's
 * kind, ReadBody runs a callback on the root, and ReadEachElement runs one on the elements of an
 * array. Member and Present let callers walk an answer without testing for missing keys at each
 * step. StyledText does the writing behind Styled and keeps its working state in its own fields.
 */
#include "directory/CmsJson.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <climits>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Deep enough for any real answer, shallow enough that a hostile one cannot
// exhaust the stack.
const int kNestingLimit = 200;

}  // namespace

bool CmsJson::Parse(const std::string& text, Json::Value* root, size_t maxValues)
{
    // Counted on the raw text, before the library builds anything, so a text with too many values
    // costs one scan and no tree.
    if (CountValues(text) > maxValues)
        return false;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    builder["allowComments"] = true;
    builder["stackLimit"] = kNestingLimit;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    // The reader throws, rather than returning false, when the nesting passes stackLimit; both end
    // as false here.
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    *root = std::move(parsed);
    return true;
}

// Counts from the separators alone: [1,2] starts at 1 and adds one for the bracket and one for the
// comma, which gives 3 for the array and its two numbers, while [] counts 2 although it holds
// nothing. longestString, if given, gets the longest text between quotes in raw bytes, keys
// included.
size_t CmsJson::CountValues(const std::string& text, size_t* longestString)
{
    // Every value but the first follows a comma or opens an array or object.
    size_t count = 1;
    size_t longest = 0;
    size_t stringStart = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so an escaped quote does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
                longest = std::max(longest, i - stringStart);
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            stringStart = i + 1;
        } else if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
            // Comments are skipped whole, so a quote in one hides nothing.
            const bool line = text[i + 1] == '/';
            const size_t end = text.find(line ? "\n" : "*/", i + 2);
            if (end == std::string::npos)
                break;
            i = end + (line ? 0 : 1);
        } else if (c == ',' || c == '[' || c == '{') {
            ++count;
        }
    }
    // A string that is never closed counts up to the end of the text.
    if (inString)
        longest = std::max(longest, text.size() - stringStart);
    if (longestString)
        *longestString = longest;
    return count;
}

namespace {

// The layout of jsoncpp's StyledWriter (sorted keys, three-space indent,
// " : ", short scalar arrays on one line), except that text bytes from 0x80
// up are written as they are: the protocol carries names as raw bytes, where
// the library would write \u escapes (and garble bytes that are no UTF-8).
class StyledText {
public:
    std::string Write(const Json::Value& root)
    {
        document_.clear();
        WriteValue(root);
        document_ += '\n';
        return document_;
    }

private:
    static const size_t kRightMargin = 74;

    static std::string Quoted(const std::string& text)
    {
        std::string out = "\"";
        // Unsigned, because a byte from 0x80 up would be negative as a signed char and fall into
        // the control-character branch below.
        for (unsigned char c : text) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        return out + "\"";
    }

    // Scalars and empty containers go through Push, so they may land in childValues_; filled
    // objects write straight to document_.
    void WriteValue(const Json::Value& value)
    {
        switch (value.type()) {
        case Json::nullValue:
            Push("null");
            break;
        case Json::intValue:
            Push(Json::valueToString(value.asLargestInt()));
            break;
        case Json::uintValue:
            Push(Json::valueToString(value.asLargestUInt()));
            break;
        case Json::realValue:
            Push(Json::valueToString(value.asDouble()));
            break;
        case Json::stringValue:
            Push(Quoted(value.asString()));
            break;
        case Json::booleanValue:
            Push(value.asBool() ? "true" : "false");
            break;
        case Json::arrayValue:
            WriteArray(value);
            break;
        case Json::objectValue: {
            const Json::Value::Members names = value.getMemberNames();
            if (names.empty()) {
                Push("{}");
                break;
            }
            WriteWithIndent("{");
            Indent();
            for (size_t i = 0; i < names.size(); ++i) {
                WriteWithIndent(Quoted(names[i]));
                // The space at the end keeps an opening bracket on this line, as WriteIndent
                // returns early on it.
                document_ += " : ";
                WriteValue(value[names[i]]);
                if (i + 1 < names.size())
                    document_ += ',';
            }
            Unindent();
            WriteWithIndent("}");
            break;
        }
        }
    }

    void WriteArray(const Json::Value& value)
    {
        const Json::ArrayIndex size = value.size();
        if (size == 0) {
            Push("[]");
            return;
        }
        if (IsMultiline(value)) {
            WriteWithIndent("[");
            Indent();
            // Noted before the loop, since writing a nested array clears and refills childValues_.
            // It is false when IsMultiline decided by element count or by a filled child, before
            // any child was rendered.
            const bool haveChildValues = !childValues_.empty();
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (haveChildValues) {
                    WriteWithIndent(childValues_[i]);
                } else {
                    WriteIndent();
                    WriteValue(value[i]);
                }
                if (i + 1 < size)
                    document_ += ',';
            }
            Unindent();
            WriteWithIndent("]");
        } else {
            document_ += "[ ";
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0)
                    document_ += ", ";
                document_ += childValues_[i];
            }
            document_ += " ]";
        }
    }

    bool IsMultiline(const Json::Value& value)
    {
        const Json::ArrayIndex size = value.size();
        // An element takes at least three characters with its comma and space, so 25 elements (75)
        // go over without measuring, while 24 (72) are still measured.
        bool multiline = size * 3 >= kRightMargin;
        childValues_.clear();
        for (Json::ArrayIndex i = 0; i < size && !multiline; ++i) {
            const Json::Value& child = value[i];
            multiline = (child.isArray() || child.isObject()) && child.size() > 0;
        }
        if (!multiline) {
            childValues_.reserve(size);
            // Redirects Push into childValues_. The children here are scalars or empty containers,
            // so each adds exactly one text and index i below is in range.
            addChildValues_ = true;
            // Counts 4 for the brackets with their spaces and 2 for each separator: [ 1, 2, 3 ]
            // gives 4 + 4 + 3 = 11.
            size_t lineLength = 4 + (size - 1) * 2;
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                WriteValue(value[i]);
                lineLength += childValues_[i].length();
            }
            addChildValues_ = false;
            multiline = lineLength >= kRightMargin;
        }
        return multiline;
    }

    void Push(const std::string& text)
    {
        if (addChildValues_)
            childValues_.push_back(text);
        else
            document_ += text;
    }

    void WriteIndent()
    {
        if (!document_.empty()) {
            const char last = document_.back();
            // A trailing space means the line is already indented or follows a key's colon, so a
            // second call adds nothing.
            if (last == ' ')
                return;
            if (last != '\n')
                document_ += '\n';
        }
        document_ += indent_;
    }

    void WriteWithIndent(const std::string& text)
    {
        WriteIndent();
        document_ += text;
    }

    void Indent() { indent_ += "   "; }
    void Unindent() { indent_.resize(indent_.size() - 3); }

    std::string document_;
    std::string indent_;
    std::vector<std::string> childValues_;
    bool addChildValues_ = false;
};

}  // namespace

std::string CmsJson::Styled(const Json::Value& value)
{
    return StyledText().Write(value);
}

// Null, {} and [] are reported as empty and accepted whatever kind was asked for, so [] passes
// where an object is wanted; other roots must match. *empty is set only when the text parsed.
bool CmsJson::ParseBody(const std::string& text, Json::ValueType kind, Json::Value* root, bool* empty)
{
    if (text.empty() || !Parse(text, root))
        return false;
    *empty = !Present(*root);
    return *empty || root->type() == kind;
}

bool CmsJson::ReadBody(const std::string& text, Json::ValueType kind,
                       const std::function<bool(const Json::Value&)>& read)
{
    Json::Value root;
    bool empty = false;
    if (!ParseBody(text, kind, &root, &empty))
        return false;
    // An empty body is a success with nothing to read, so the callback does not run.
    return empty || read(root);
}

bool CmsJson::ReadEachElement(const std::string& text, const std::function<bool(const Json::Value&)>& read)
{
    return ReadBody(text, Json::arrayValue, [&read](const Json::Value& root) {
        for (const Json::Value& element : root) {
            // The first refusal ends the walk after earlier elements have been passed on, which is
            // why callers such as CSIntArrayJson collect into a local.
            if (!read(element))
                return false;
        }
        return true;
    });
}

// The result refers into value or to one shared null, so it must not outlive value, and calls can
// be chained without testing each step.
const Json::Value& CmsJson::Member(const Json::Value& value, const char* key)
{
    static const Json::Value null;
    if (!value.isObject())
        return null;
    const Json::Value* found = value.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : null;
}

// Zero, false and the empty string are present; only null, [] and {} are not.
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
    // The stored kind decides: 5.0 is a real and is refused, though its value is whole.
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

// Reads like atoi but clamps: " -42abc" gives -42, a text without leading digits gives 0, and
// 99999999999 gives 2147483647.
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
        // Capping in each round keeps value * 10 far from overflow however many digits follow. The
        // cap is INT_MAX + 1, not INT_MAX, so that -2147483648 still comes out exactly.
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
