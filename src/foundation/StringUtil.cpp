/*
 * Converts text between code pages, and edits, splits, formats and URL-codes strings. A charset
 * label becomes a code page number through one table, the number becomes an iconv name through a
 * second, and the text then goes through wide characters on its way from the source page to the
 * target page. The conversions between wide and ANSI text use one half of that path each. The
 * trims for narrow and wide text share templates, and the number formatters share another. No
 * state is kept between calls: the tables are constant and each conversion opens its own
 * descriptor.
 */
#include "foundation/StringUtil.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace {

// One label and the page it stands for; several labels may share a page, as SHIFT_JIS and X-SJIS
// both give 932. Names must be in upper case, because the lookup raises its query to upper case
// and then compares exactly.
struct CharsetAlias {
    const char* name;
    int codePage;
};

// Ordered as the lookup expects: the first equal alias wins.
const CharsetAlias kCharsetAliases[] = {
    {"IBM037", 37},
    {"IBM437", 437},
    {"IBM500", 500},
    {"ASMO-708", 708},
    {"709", 709},
    {"710", 710},
    {"DOS-720", 720},
    {"IBM737", 737},
    {"IBM775", 775},
    {"IBM850", 850},
    {"IBM852", 852},
    {"CP852", 852},
    {"IBM855", 855},
    {"IBM857", 857},
    {"IBM00858", 858},
    {"IBM860", 860},
    {"IBM861", 861},
    {"DOS-862", 862},
    {"IBM863", 863},
    {"IBM864", 864},
    {"IBM865", 865},
    {"CP866", 866},
    {"IBM866", 866},
    {"IBM869", 869},
    {"IBM870", 870},
    {"WINDOWS-874", 874},
    {"ISO-8859-11", 874},
    {"CP875", 875},
    {"SHIFT_JIS", 932},
    {"SHIFT-JIS", 932},
    {"CSSHIFTJIS", 932},
    {"CSWINDOWS31J", 932},
    {"MS_KANJI", 932},
    {"X-MS-CP932", 932},
    {"X-SJIS", 932},
    {"GB2312", 936},
    {"CN-GB", 936},
    {"GBK", 936},
    {"ISO-IR-58", 936},
    {"GB_2312-80", 936},
    {"CSGB2312", 936},
    {"CHINESE", 936},
    {"CSISO58GB231280", 936},
    {"KS_C_5601-1987", 949},
    {"ISO-IR-149", 949},
    {"CSEUCKR", 949},
    {"CSKSC56011987", 949},
    {"KOREAN", 949},
    {"KSC5601", 949},
    {"KSC_5601", 949},
    {"KS_C_5601", 949},
    {"KS_C_5601-1989", 949},
    {"BIG5", 950},
    {"MS950", 950},
    {"CSBIG5", 950},
    {"X-X-BIG5", 950},
    {"IBM1026", 1026},
    {"IBM01047", 1047},
    {"IBM01140", 1140},
    {"IBM01141", 1141},
    {"IBM01142", 1142},
    {"IBM01143", 1143},
    {"IBM01144", 1144},
    {"IBM01145", 1145},
    {"IBM01146", 1146},
    {"IBM01147", 1147},
    {"IBM01148", 1148},
    {"IBM01149", 1149},
    {"UTF-16", 1200},
    {"UNICODEFFFE", 1201},
    {"WINDOWS-1250", 1250},
    {"CP1250", 1250},
    {"X-CP1250", 1250},
    {"WINDOWS-1251", 1251},
    {"CP1251", 1251},
    {"X-CP1251", 1251},
    {"WINDOWS-1252", 1252},
    {"CP1252", 1252},
    {"CSISOLATIN1", 1252},
    {"L1", 1252},
    {"X-ANSI", 1252},
    {"WINDOWS-1253", 1253},
    {"CP1253", 1253},
    {"WINDOWS-1254", 1254},
    {"CP1254", 1254},
    {"WINDOWS-1255", 1255},
    {"CP1255", 1255},
    {"LOGICAL", 1255},
    {"WINDOWS-1256", 1256},
    {"CP1256", 1256},
    {"WINDOWS-1257", 1257},
    {"CP1257", 1257},
    {"WINDOWS-1258", 1258},
    {"CP1258", 1258},
    {"JOHAB", 1361},
    {"MACINTOSH", 10000},
    {"X-MAC-JAPANESE", 10001},
    {"X-MAC-CHINESETRAD", 10002},
    {"X-MAC-KOREAN", 10003},
    {"X-MAC-ARABIC", 10004},
    {"X-MAC-HEBREW", 10005},
    {"X-MAC-GREEK", 10006},
    {"X-MAC-CYRILLIC", 10007},
    {"X-MAC-CHINESESIMP", 10008},
    {"X-MAC-ROMANIAN", 10010},
    {"MACROMAN", 10010},
    {"X-MAC-UKRAINIAN", 10017},
    {"X-MAC-THAI", 10021},
    {"X-MAC-CE", 10029},
    {"X-MAC-ICELANDIC", 10079},
    {"X-MAC-TURKISH", 10081},
    {"X-MAC-CROATIAN", 10082},
    {"UTF-32", 12000},
    {"UTF-32BE", 12001},
    {"X-CHINESE_CNS", 20000},
    {"X-CP20001", 20001},
    {"X-CHINESE_ETEN", 20002},
    {"X-CP20003", 20003},
    {"X-CP20004", 20004},
    {"X-CP20005", 20005},
    {"X-IA5", 20105},
    {"X-IA5-GERMAN", 20106},
    {"X-IA5-SWEDISH", 20107},
    {"X-IA5-NORWEGIAN", 20108},
    {"US-ASCII", 20127},
    {"X-CP20261", 20261},
    {"X-CP20269", 20269},
    {"IBM273", 20273},
    {"IBM277", 20277},
    {"IBM278", 20278},
    {"IBM280", 20280},
    {"IBM284", 20284},
    {"IBM285", 20285},
    {"IBM290", 20290},
    {"IBM297", 20297},
    {"IBM420", 20420},
    {"IBM423", 20423},
    {"IBM424", 20424},
    {"X-EBCDIC-KOREANEXTENDED", 20833},
    {"IBM-THAI", 20838},
    {"KOI8-R", 20866},
    {"CSKOI8R", 20866},
    {"KOI", 20866},
    {"IBM871", 20871},
    {"IBM880", 20880},
    {"IBM905", 20905},
    {"IBM00924", 20924},
    {"X-EUC", 20932},
    {"X-EUC-JP", 20932},
    {"CSEUCPKDFMTJAPANESE", 20932},
    {"X-CP20936", 20936},
    {"X-CP20949", 20949},
    {"CP1025", 21025},
    {"21027", 21027},
    {"KOI8-U", 21866},
    {"ISO-8859-1", 28591},
    {"ISO8859-1", 28591},
    {"ISO_8859-1", 28591},
    {"ISO_8859-1:1987", 28591},
    {"ISO_646.IRV:1991", 28591},
    {"ANSI_X3.4-1968", 28591},
    {"ISO646-US", 28591},
    {"ISO-IR-6", 28591},
    {"ISO-IR-100", 28591},
    {"ASCII", 28591},
    {"CP367", 28591},
    {"CP819", 28591},
    {"CSASCII", 28591},
    {"IBM367", 28591},
    {"IBM819", 28591},
    {"LATIN1", 28591},
    {"US_ASCII", 28591},
    {"US", 28591},
    {"ISO-8859-2", 28592},
    {"ISO8859-2", 28592},
    {"ISO_8859-2", 28592},
    {"ISO_8859-2:1987", 28592},
    {"CSISOLATIN2", 28592},
    {"ISO-IR-101", 28592},
    {"L2", 28592},
    {"LATIN2", 28592},
    {"ISO-8859-3", 28593},
    {"ISO8859-3", 28593},
    {"ISO_8859-3", 28593},
    {"ISO-8859-4", 28594},
    {"ISO8859-4", 28594},
    {"ISO_8859-4", 28594},
    {"ISO_8859-4:1988", 28594},
    {"CSISOLATIN4", 28594},
    {"ISO-IR-110", 28594},
    {"ISO-IR-111", 28594},
    {"L4", 28594},
    {"LATIN4", 28594},
    {"ISO-8859-5", 28595},
    {"ISO8859-5", 28595},
    {"ISO_8859-5", 28595},
    {"CSISOLATINCYRILLIC", 28595},
    {"CYRILLIC", 28595},
    {"ISO-8859-6", 28596},
    {"ISO8859-6", 28596},
    {"ISO_8859-6", 28596},
    {"ISO_8859-6:1987", 28596},
    {"ARABIC", 28596},
    {"ISO-IR-127", 28596},
    {"CSISOLATINARABIC", 28596},
    {"ECMA-114", 28596},
    {"ISO-8859-7", 28597},
    {"ISO8859-7", 28597},
    {"ISO_8859-7", 28597},
    {"CSISOLATINGREEK", 28597},
    {"ISO-IR-126", 28597},
    {"ECMA-118", 28597},
    {"ELOT_928", 28597},
    {"GREEK", 28597},
    {"GREEK8", 28597},
    {"ISO-8859-8", 28598},
    {"ISO8859-8", 28598},
    {"ISO_8859-8", 28598},
    {"ISO_8859-8:1988", 28598},
    {"CSISOLATINHEBREW", 28598},
    {"ISO-IR-138", 28598},
    {"HEBREW", 28598},
    {"ISO-8859-8 VISUAL", 28598},
    {"VISUAL", 28598},
    {"ISO-8859-9", 28599},
    {"ISO8859-9", 28599},
    {"ISO_8859-9", 28599},
    {"ISO_8859-9:1989", 28599},
    {"CSISOLATIN5", 28599},
    {"ISO-IR-148", 28599},
    {"L5", 28599},
    {"LATIN5", 28599},
    {"ISO-8859-13", 28603},
    {"ISO-8859-15", 28605},
    {"X-EUROPA", 29001},
    {"ISO-8859-8-I", 38598},
    {"ISO-2022-JP", 50220},
    {"CSISO2022JP", 50221},
    {"ISO-2022-KR", 50225},
    {"CSISO2022KR", 50225},
    {"X-CP50227", 50227},
    {"50229", 50229},
    {"50930", 50930},
    {"50931", 50931},
    {"50933", 50933},
    {"50935", 50935},
    {"50936", 50936},
    {"50937", 50937},
    {"50939", 50939},
    {"EUC-JP", 51932},
    {"EXTENDED_UNIX_CODE_PACKED_FORMAT_FOR_JAPANESE", 51932},
    {"EUC-CN", 51936},
    {"EUC-KR", 51949},
    {"51950", 51950},
    {"HZ-GB-2312", 52936},
    {"HZ-GB2312", 52936},
    {"GB18030", 54936},
    {"X-ISCII-DE", 57002},
    {"X-ISCII-BE", 57003},
    {"X-ISCII-TA", 57004},
    {"X-ISCII-TE", 57005},
    {"X-ISCII-AS", 57006},
    {"X-ISCII-OR", 57007},
    {"X-ISCII-KA", 57008},
    {"X-ISCII-MA", 57009},
    {"X-ISCII-GU", 57010},
    {"X-ISCII-PA", 57011},
    {"UTF-7", 65000},
    {"CSUNICODE11UTF7", 65000},
    {"UNICODE-1-1-UTF-7", 65000},
    {"UTF-8", 65001},
    {"UTF8", 65001},
    {"UNICODE-1-1-UTF-8", 65001},
    {"UNICODE-2-0-UTF-8", 65001},
};

// One page and the name iconv_open is given for it. Pages may share a converter: 0 and 65001 both
// give UTF-8. The UTF-16 and UTF-32 names spell out the byte order, so that iconv writes no byte
// order mark in front of the text.
struct PageName {
    int codePage;
    const char* iconvName;
};

// Code pages the system's iconv can convert. Pages missing here (the IA5 and
// ISCII families, some Mac and EBCDIC pages) have no converter on this
// platform, so converting from or to them fails.
const PageName kIconvNames[] = {
    {0, "UTF-8"},
    {37, "IBM037"},
    {437, "IBM437"},
    {500, "IBM500"},
    {708, "ASMO-708"},
    {737, "CP737"},
    {775, "CP775"},
    {850, "IBM850"},
    {852, "IBM852"},
    {855, "IBM855"},
    {857, "IBM857"},
    {858, "IBM858"},
    {860, "IBM860"},
    {861, "IBM861"},
    {862, "IBM862"},
    {863, "IBM863"},
    {864, "IBM864"},
    {865, "IBM865"},
    {866, "IBM866"},
    {869, "IBM869"},
    {870, "IBM870"},
    {874, "CP874"},
    {875, "IBM875"},
    {932, "CP932"},
    {936, "CP936"},
    {949, "CP949"},
    {950, "CP950"},
    {1026, "IBM1026"},
    {1047, "IBM1047"},
    {1140, "IBM1140"},
    {1141, "IBM1141"},
    {1142, "IBM1142"},
    {1143, "IBM1143"},
    {1144, "IBM1144"},
    {1145, "IBM1145"},
    {1146, "IBM1146"},
    {1147, "IBM1147"},
    {1148, "IBM1148"},
    {1149, "IBM1149"},
    {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},
    {1250, "CP1250"},
    {1251, "CP1251"},
    {1252, "CP1252"},
    {1253, "CP1253"},
    {1254, "CP1254"},
    {1255, "CP1255"},
    {1256, "CP1256"},
    {1257, "CP1257"},
    {1258, "CP1258"},
    {1361, "JOHAB"},
    {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"},
    {10017, "MACUKRAINIAN"},
    {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},
    {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},
    {20127, "ASCII"},
    {20273, "IBM273"},
    {20277, "IBM277"},
    {20278, "IBM278"},
    {20280, "IBM280"},
    {20284, "IBM284"},
    {20285, "IBM285"},
    {20290, "IBM290"},
    {20297, "IBM297"},
    {20420, "IBM420"},
    {20423, "IBM423"},
    {20424, "IBM424"},
    {20866, "KOI8-R"},
    {20871, "IBM871"},
    {20880, "IBM880"},
    {20905, "IBM905"},
    {20932, "EUC-JP"},
    {20936, "GB2312"},
    {21025, "IBM1025"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},
    {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"},
    {50930, "IBM930"},
    {50933, "IBM933"},
    {50935, "IBM935"},
    {50937, "IBM937"},
    {50939, "IBM939"},
    {51932, "EUC-JP"},
    {51936, "EUC-CN"},
    {51949, "EUC-KR"},
    {51950, "EUC-TW"},
    {54936, "GB18030"},
    {65000, "UTF-7"},
    {65001, "UTF-8"},
};

// One iconv descriptor, closed on every path.
class IconvHandle {
public:
    // Opening fails when iconv knows no conversion between the two names, so valid() must be asked
    // before get() is used.
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (valid())
            iconv_close(m_cd);
    }
    // A copy would close the same descriptor a second time.
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    // iconv_open reports failure as -1 cast to iconv_t, not as null.
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Units of a code page's text: 2 and 4 for the UTF-16/32 pages, else 1.
size_t unitWidth(int codePage)
{
    // These widths must agree with the UTF-16 and UTF-32 entries of kIconvNames, since untilZero
    // steps through the raw bytes by them.
    if (codePage == 1200 || codePage == 1201)
        return 2;
    if (codePage == 12000 || codePage == 12001)
        return 4;
    return 1;
}

// The text up to its first zero unit.
std::string untilZero(const std::string& text, size_t width)
{
    // The steps are whole units, so the zero high byte of a UTF-16 letter does not end the text.
    // With width 2, the bytes 41 00 00 00 42 00 stop at i = 2 and give 41 00.
    for (size_t i = 0; i + width <= text.size(); i += width) {
        bool zero = true;
        for (size_t k = 0; k < width; ++k)
            zero = zero && text[i + k] == '\0';
        if (zero)
            return text.substr(0, i);
    }
    // Without a zero unit the whole text is kept, less a last unit that is incomplete: 5 bytes of
    // width 2 give 4.
    return text.substr(0, text.size() - text.size() % width);
}

// Decodes bytes of `from` into wide characters. False when a byte sequence is
// invalid or cut off: such text is refused rather than guessed at.
bool decodeToWide(const char* from, const std::string& in, std::wstring* out)
{
    IconvHandle cd("WCHAR_T", from);
    if (!cd.valid())
        return false;
    // Room for one wide character per input byte, and four more for what the flush below may add.
    // Should a page need more, iconv fails for lack of room and the text is refused, not cut.
    std::vector<wchar_t> buffer(in.size() + 4);
    // iconv takes a pointer to non-const input but only moves it along; the bytes themselves are
    // not written.
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = reinterpret_cast<char*>(buffer.data());
    size_t dstLeft = buffer.size() * sizeof(wchar_t);
    if (iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
        return false;
    // Stateful pages may still hold a pending shift.
    if (iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1))
        return false;
    // What was written is the room at the start less the room left. For "abc" with a wchar_t of 4
    // bytes the buffer holds 7 characters, 28 bytes; 16 are left, so (28 - 16) / 4 = 3.
    size_t units = (buffer.size() * sizeof(wchar_t) - dstLeft) / sizeof(wchar_t);
    // `out` is touched only here, after both calls succeeded, so a failure leaves the caller's
    // string as it was.
    out->assign(buffer.data(), units);
    return true;
}

// Encodes wide characters into `to`. A character the page lacks becomes the
// page's "?", as the system's default character did.
bool encodeFromWide(const char* to, const std::wstring& in, std::string* out)
{
    IconvHandle cd(to, "WCHAR_T");
    if (!cd.valid())
        return false;
    std::string result;
    // The size is a guess that makes one pass usual, not a limit: when it is too small the loop
    // below empties the buffer and goes on.
    std::vector<char> buffer(64 + in.size() * 8);
    char* src = reinterpret_cast<char*>(const_cast<wchar_t*>(in.data()));
    size_t srcLeft = in.size() * sizeof(wchar_t);
    // iconv moves src and srcLeft past what it has converted, so each round takes up where the
    // last one stopped, with the output buffer empty again.
    while (srcLeft > 0) {
        char* dst = buffer.data();
        size_t dstLeft = buffer.size();
        size_t rc = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
        // This comes before the result is judged, because a call that fails has still written the
        // characters ahead of the one it stopped at.
        result.append(buffer.data(), buffer.size() - dstLeft);
        if (rc != static_cast<size_t>(-1))
            continue;
        // The buffer is full; its bytes are already in the result, so the rest is converted in the
        // next round.
        if (errno == E2BIG)
            continue;
        // Only a character that cannot be converted is replaced. Other errors, such as input that
        // ends inside a character, give up the whole text.
        if (errno != EILSEQ)
            return false;
        // Unmappable character: emit the default character and step over it.
        wchar_t question[] = L"?";
        // The "?" goes through the same descriptor, so it comes out in the page's own bytes (3F 00
        // in UTF-16LE) and in the shift state the output is in at that point.
        char* qsrc = reinterpret_cast<char*>(question);
        size_t qLeft = sizeof(wchar_t);
        dst = buffer.data();
        dstLeft = buffer.size();
        if (iconv(cd.get(), &qsrc, &qLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
            return false;
        result.append(buffer.data(), buffer.size() - dstLeft);
        // iconv leaves src at the character it refused. Without this step the next round would
        // meet it again and never end.
        src += sizeof(wchar_t);
        srcLeft -= sizeof(wchar_t);
    }
    // Null input makes iconv write what returns the output to its initial state. A page with
    // shifts such as ISO-2022-JP needs this, or text ending in Japanese would leave the reader in
    // the shifted state.
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    if (iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1))
        return false;
    result.append(buffer.data(), buffer.size() - dstLeft);
    out->swap(result);
    return true;
}

// Shared by the narrow and wide trims.
template <typename Text>
void trimLeftOf(const Text& chars, Text& text)
{
    // `chars` is a set, not a prefix: with " \t" any mix of blanks and tabs goes. When nothing
    // outside the set is found, the text is empty or made of the set alone, and is cleared.
    size_t pos = text.find_first_not_of(chars);
    if (pos == Text::npos)
        text.clear();
    else
        text.erase(0, pos);
}

// The mirror of trimLeftOf. The last character to keep is at `pos`, so the erase starts one after
// it; when that is the end of the text, nothing is erased.
template <typename Text>
void trimRightOf(const Text& chars, Text& text)
{
    size_t pos = text.find_last_not_of(chars);
    if (pos == Text::npos)
        text.clear();
    else
        text.erase(pos + 1);
}

// The format must hold exactly one conversion, and it must match the type of `value`. The compiler
// cannot check this here, as the format is not a literal at the snprintf call.
template <typename Fn>
std::string formatNumber(const char* format, Fn value)
{
    // Far more than the callers need: the longest number, a 64-bit one, has 20 digits. Longer
    // output would be cut at 255 characters.
    char buffer[256] = {};
    snprintf(buffer, sizeof(buffer), format, value);
    return buffer;
}

// The value of one hex digit in either case, or -1 for any other character, which urlDecode tests
// for before it uses the value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// The answer is in *codePage; the return value is 0 in every case. An unknown label leaves page 0,
// which codePageIconvName gives as UTF-8, so such text is converted as UTF-8. The label is
// compared whole, so blanks around it keep it from matching.
int charsetToCodePage(std::string charset, int* codePage)
{
    if (!codePage)
        return 0;
    *codePage = 0;
    // `charset` is the function's own copy, so the caller's label keeps its case.
    toUpperAscii(charset);
    for (const CharsetAlias& alias : kCharsetAliases) {
        if (charset == alias.name) {
            *codePage = alias.codePage;
            break;
        }
    }
    return 0;
}

// Empty means that the page has no converter, and convertCodePage then fails. A label may be known
// and still end here: DOS-720 gives 720, which kIconvNames lacks.
std::string codePageIconvName(int codePage)
{
    for (const PageName& page : kIconvNames) {
        if (page.codePage == codePage)
            return page.iconvName;
    }
    return std::string();
}

// Returns 0 when done and -1 when either page has no converter or the text is not valid in
// `fromPage`; on -1 the text is unchanged. Characters that `toPage` lacks are no failure, as
// encodeFromWide puts "?" for them.
int convertCodePage(int toPage, int fromPage, std::string& text)
{
    std::string from = codePageIconvName(fromPage);
    std::string to = codePageIconvName(toPage);
    if (from.empty() || to.empty())
        return -1;
    // The text is taken as zero-terminated even though it is a std::string: whatever follows the
    // first zero unit of the source page is dropped.
    std::string input = untilZero(text, unitWidth(fromPage));
    // Nothing before the first zero counts as converted, and the text becomes empty.
    if (input.empty()) {
        text.clear();
        return 0;
    }
    std::wstring wide;
    if (!decodeToWide(from.c_str(), input, &wide))
        return -1;
    std::string output;
    if (!encodeFromWide(to.c_str(), wide, &output))
        return -1;
    text.swap(output);
    return 0;
}

// With restart, matches that only arise where a replacement joins its neighbours are replaced too:
// taking "ab" out of "aabb" leaves "ab", and then nothing. An empty needle is turned away because
// it would be found at every position.
std::string replaceAll(std::string text, std::string needle, std::string replacement)
{
    if (needle == replacement || needle.empty())
        return text;
    // The search restarts at the front after each replacement. A replacement
    // that holds its needle would never end, so those are done in one pass.
    bool restart = replacement.find(needle) == std::string::npos;
    // Used only for the single pass. Replacing "a" by "aa" in "aba" gives "aaba" and from = 2, so
    // the next match is the one at 3 and the result is "aabaa".
    size_t from = 0;
    while (true) {
        size_t pos = text.find(needle, restart ? 0 : from);
        if (pos == std::string::npos)
            return text;
        text.replace(pos, needle.size(), replacement);
        from = pos + replacement.size();
    }
}

// Pieces are added behind what the list already holds. Empty ones are kept: "a,,b" gives "a", ""
// and "b", "a," gives "a" and "", and an empty text gives one empty piece. The separator is
// matched as a whole, not as a set of characters.
void splitString(std::string text, std::string separator, std::list<std::string>* pieces)
{
    if (!pieces)
        return;
    if (separator.empty()) {
        pieces->push_back(text);
        return;
    }
    size_t start = 0;
    size_t pos;
    while ((pos = text.find(separator, start)) != std::string::npos) {
        pieces->push_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
    // The rest after the last separator, or the whole text when there was none. `start` is at most
    // the text's size, which substr accepts.
    pieces->push_back(text.substr(start));
}

// Changes only a to z, whatever the locale. Bytes above 7F stay as they are, so the multi-byte
// characters of UTF-8 text are not damaged.
void toUpperAscii(std::string& text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}

void toLowerAscii(std::string& text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

// Letters outside a to z, such as an accented one, keep their case here as well.
void toUpperWide(std::wstring& text)
{
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
}

void toLowerWide(std::wstring& text)
{
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
}

void trimLeft(std::string chars, std::string& text)
{
    trimLeftOf(chars, text);
}

void trimRight(std::string chars, std::string& text)
{
    trimRightOf(chars, text);
}

// Removes any of `chars` from both ends and leaves those inside the text. The right end goes
// first, so that the erase at the left has fewer characters to move.
void trim(std::string chars, std::string& text)
{
    trimRightOf(chars, text);
    trimLeftOf(chars, text);
}

void trimLeftWide(std::wstring chars, std::wstring& text)
{
    trimLeftOf(chars, text);
}

void trimRightWide(std::wstring chars, std::wstring& text)
{
    trimRightOf(chars, text);
}

void trimWide(std::wstring chars, std::wstring& text)
{
    trimRightOf(chars, text);
    trimLeftOf(chars, text);
}

// Empty for null and also when the conversion fails, so a caller cannot tell these from an empty
// text.
std::string wideToAnsi(const wchar_t* text)
{
    if (!text)
        return std::string();
    std::string out;
    if (!encodeFromWide(codePageIconvName(CP_ANSI).c_str(), std::wstring(text), &out))
        return std::string();
    return out;
}

// Bytes that are not valid in the ANSI page make the whole result empty, since decodeToWide gives
// no partial text.
std::wstring ansiToWide(const char* text)
{
    if (!text)
        return std::wstring();
    std::wstring out;
    if (!decodeToWide(codePageIconvName(CP_ANSI).c_str(), std::string(text), &out))
        return std::wstring();
    return out;
}

// `buffer` must have room for kFormatBufferSize characters, as that is the limit passed on
// whatever its real size. Returns the number of characters written, without the closing zero.
int formatString(char* buffer, const char* format, ...)
{
    if (!buffer || !format)
        return 0;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, kFormatBufferSize, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the full text would have had. If the limit were 100, a text of
    // 150 would be cut to 99 characters and a zero, and 99 is returned.
    return n < kFormatBufferSize ? n : kFormatBufferSize - 1;
}

// The form encoding: ASCII letters and digits stay, a space becomes "+", and every other byte,
// "-", "." and "/" among them, becomes "%" and two hex digits. "a b/c" gives "a+b%2Fc".
std::string urlEncode(std::string text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // The byte must be unsigned: a negative char shifted right would give a negative index into
    // kHex. Byte C3 gives the indexes 12 and 3, hence "%C3".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Undoes urlEncode in a single pass, so what an escape yields is not read again: "%2B" gives 2 *
// 16 + 11 = 43, a "+" that stays a plus and does not become a space.
std::string urlDecode(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text. In "%4" the sign is dropped and the "4" is
            // kept as an ordinary character.
            if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
                out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
                // Skips the two digits; the loop's own step passes the "%".
                i += 2;
            }
            // A '%' without two hex digits is dropped; scanning goes on after it.
        } else {
            out += c;
        }
    }
    return out;
}

std::string intToString(int32_t value)
{
    return formatNumber("%d", value);
}

std::string uintToString(uint32_t value)
{
    return formatNumber("%u", value);
}

std::string longToString(int32_t value)
{
    // Widened to long because "%ld" reads a long, which may be larger than the 32-bit value.
    return formatNumber("%ld", static_cast<long>(value));
}

std::string uint64ToString(uint64_t value)
{
    return formatNumber("%llu", static_cast<unsigned long long>(value));
}

// Splits an http or https address into its host, in lower case, and its port, by default 80 or
// 443. `host` and `port` may have been changed even when the answer is false, so they are to be
// read only after true.
bool webHostAndPort(const std::string& url, std::string& host, int& port)
{
    const size_t colonSlashes = url.find("://");
    if (colonSlashes == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colonSlashes);
    toLowerAscii(scheme);
    if (scheme != "http" && scheme != "https")
        return false;
    const size_t from = colonSlashes + 3;
    // The authority ends at the first of these, or at the end of the address when there is none.
    const size_t to = url.find_first_of("/?#", from);
    const std::string authority = url.substr(from, to == std::string::npos ? std::string::npos : to - from);
    // User information in front of the host is refused, not skipped.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return false;
    size_t portAt = std::string::npos;
    // Brackets allow colons within the host, as an IPv6 address has them. For "[ab]:80" close is
    // 3, the host is "ab" and portAt is 5; after the bracket only a colon may follow.
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            portAt = close + 2;
        }
    } else {
        // Without brackets the first colon ends the host. Any further colon falls into the port's
        // digits and is refused there.
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos)
            portAt = colon + 1;
    }
    port = scheme == "https" ? 443 : 80;
    if (portAt != std::string::npos) {
        const std::string digits = authority.substr(portAt);
        // A colon with nothing after it is refused. The limit of five digits keeps the number
        // within an int, so stoi cannot throw.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        port = std::stoi(digits);
    }
    toLowerAscii(host);
    // Catches an authority that has a port or brackets but no host, such as ":80" or "[]".
    return !host.empty();
}
