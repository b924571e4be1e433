#include "directory/CmsClientFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>

#include "directory/CmsJson.h"
#include "directory/CmsRequest.h"
#include "support/ForkedChild.h"

using lumo::testing::CmsClientFixture;
using lumo::testing::CmsTestFixture;
using lumo::testing::CmsTestServer;
using lumo::testing::ForkedChild;

namespace {

// Peak resident memory above the size at the start of a request, for every
// request kind and every answer its bounds let through; ordinary answers stay
// far below it. AddressSanitizer's allocator (red zones around every block,
// freed blocks held back) makes the same tree take two to three times as much.
#if defined(__SANITIZE_ADDRESS__)
const long kPeakBoundKb = 3 * 256 * 1024;
#else
const long kPeakBoundKb = 256 * 1024;
#endif

long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// Starts the peak over at the present size (the kernel's reset of VmHWM).
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

CmsPassport Pass()
{
    CmsPassport p;
    p.uid = 1001;
    p.expires = 86400;
    p.token = "tok-1001";
    return p;
}

using Call = std::function<bool(CSCmsClient&, std::string*)>;

struct Kind {
    const char* label;
    const char* caseName;  // in the names of the cases
    const char* name;      // as the double names it
    size_t maxBytes;
    size_t maxValues;
    Call call;
};

std::vector<Kind> Kinds()
{
    return {
        {"sign-in", "SignIn", "user/login", CmsExchange::kAnswerBytes, CmsExchange::kAnswerValues,
         [](CSCmsClient& c, std::string* e) {
             static int code;
             CmsPswdLoginParams p;
             p.mobile = "13800000000";
             return c.LoginV2(&p, e, &code);
         }},
        {"ordinary", "Ordinary", "org/get_admin", CmsExchange::kAnswerBytes, CmsExchange::kAnswerValues,
         [](CSCmsClient& c, std::string* e) {
             std::list<CmsMemberInfo> admins;
             return c.GetAdminV2(Pass(), 1, &admins, e);
         }},
        {"structure", "Structure", "group/get_struct_groups", CmsExchange::kStructAnswerBytes,
         CmsExchange::kStructAnswerValues,
         [](CSCmsClient& c, std::string* e) {
             std::list<CmsStructOrg> structOrgs;
             std::list<CmsOrgInfo> orgs;
             std::list<CmsGroupInfo> groups;
             std::list<CmsMemberInfoEx> members;
             return c.GetStructGroupsV2(Pass(), CmsGroupVersions(), &structOrgs, &orgs, &groups, &members, e);
         }},
    };
}

// `piece` `count` times, by doubling: a few copies of memory however large.
std::string Repeated(const std::string& piece, size_t count)
{
    if (count == 0 || piece.empty())
        return std::string();
    std::string out;
    out.reserve(piece.size() * count);
    out = piece;
    while (out.size() * 2 <= piece.size() * count)
        out += out;
    out.append(out, 0, piece.size() * count - out.size());
    return out;
}

// A valid answer of about `bytes` bytes that is nearly all zeros in one array:
// two bytes a value, the densest tree JSON can ask for.
std::string ZerosAnswer(size_t bytes)
{
    const std::string body = R"({"pv": "1.0", "type": 0, "subtype": 0, "rawdata": {"result": {"code": 0}, "x": [0)";
    const std::string tail = "]}}";
    const size_t zeros = bytes > body.size() + tail.size() ? (bytes - body.size() - tail.size()) / 2 : 0;
    return body + Repeated(",0", zeros) + tail;
}

// The fewest bytes of zeros that pass the value bound.
std::string JustTooManyValues(size_t values)
{
    return ZerosAnswer(2 * values + 4096);
}

// The costliest answer the bounds let through: as many values as allowed,
// each a text of an even share of the bytes.
std::string WorstAnswer(size_t bytes, size_t values)
{
    const std::string body = R"({"pv": "1.0", "type": 0, "subtype": 0, "rawdata": {"result": {"code": 0}, "x": ["")";
    const size_t count = values - 100;
    const size_t share = (bytes - 4096) / count;
    const std::string item = ",\"" + std::string(share > 3 ? share - 3 : 0, 's') + "\"";
    return body + Repeated(item, count) + "]}}";
}

class CmsAnswerBounds : public CmsClientFixture {
protected:
    // The answers here are megabytes over TLS under the sanitizers: on a
    // loaded machine they may outlast a request's own limit (3 s for most),
    // which would end the request with a transport error before any bound
    // is reached. Each request gets as long as the longest case here may
    // take (the limit of a SLOW case in tests/directory/CMakeLists.txt).
    void SetUp() override
    {
        CmsClientFixture::SetUp();
        CSHttpClient::SetLeastPostTimeout(900 * 1000);
    }

    // Runs the request in a forked child, so the peak is this request's own;
    // true when it failed with `expectedError` (any result for null; success
    // for "") within the memory bound.
    bool FailsWithinBound(const Kind& kind, const char* expectedError)
    {
        ForkedChild child([&](const ForkedChild::Report& report) {
            ResetPeak();
            const long idle = StatusKb("VmRSS");
            std::string error;
            const bool ok = kind.call(client, &error);
            const long peak = StatusKb("VmHWM") - idle;
            std::fprintf(stderr, "%s: peak %ld KiB above idle, \"%s\"\n", kind.label, peak, error.c_str());
            const bool asExpected =
                !expectedError || (*expectedError ? !ok && error == expectedError : ok && error.empty());
            report(asExpected && idle > 0 && peak < kPeakBoundKb ? 'y' : 'n');
        });
        return child.report() == 'y';
    }
};

// The structure answer of a 50,000-member organisation (the largest the
// bounds are made for) keeps well within them and is read whole. The tree is
// built, written and read once: the double answers with its text as it is,
// and the one request, in the child, both keeps within the memory bound and
// counts what it read.
TEST_F(CmsAnswerBounds, StructureOfFiftyThousandMembersIsTaken)
{
    Json::Value rawdata(Json::objectValue);
    rawdata["orgs"].append(CmsTestFixture::largeOrganisation(7, 50000, 2000));
    const std::string answer = CmsTestServer::styled(CmsTestServer::envelope(std::move(rawdata)));
    const size_t values = CmsJson::CountValues(answer);
    std::fprintf(stderr, "50,000 members: %zu bytes, %zu values\n", answer.size(), values);
    EXPECT_LT(answer.size() * 4 / 3, CmsExchange::kStructAnswerBytes);
    EXPECT_LT(values * 3 / 2, CmsExchange::kStructAnswerValues);

    Kind structure = Kinds()[2];
    server.setRawAnswer(structure.name, answer);
    structure.call = [](CSCmsClient& c, std::string* e) {
        std::list<CmsStructOrg> structOrgs;
        std::list<CmsOrgInfo> orgs;
        std::list<CmsGroupInfo> groups;
        std::list<CmsMemberInfoEx> members;
        if (!c.GetStructGroupsV2(Pass(), CmsGroupVersions(), &structOrgs, &orgs, &groups, &members, e))
            return false;
        if (orgs.size() == 1 && groups.size() == 2000 && members.size() == 50000)
            return true;
        *e = "read " + std::to_string(orgs.size()) + " organisations, " + std::to_string(groups.size()) + " groups, " +
             std::to_string(members.size()) + " members";
        return false;
    };
    EXPECT_TRUE(FailsWithinBound(structure, ""));
}

// One hostile answer for a request kind, and the bad answer the request
// fails as (null: any result will do).
struct Hostile {
    const char* name;
    std::string (*answer)(const Kind&);
    const char* problem;
};

// Past the byte bound the transfer is cut off as the body arrives; within it,
// an answer of more values than the kind takes is refused before any tree is
// built. Either way the request fails as a bad answer, in bounded memory.
// Each answer is the least that passes its bound (a few megabytes for the
// value bound, not the byte bound's 64), but for the costliest answer the
// bounds let through, which the memory bound is for.
const Hostile kHostileAnswers[] = {
    {"TooLarge", [](const Kind& kind) { return ZerosAnswer(kind.maxBytes + 64 * 1024); }, "too large"},
    {"TooManyValues", [](const Kind& kind) { return JustTooManyValues(kind.maxValues); }, "too many values"},
    {"TextTooLong",
     [](const Kind&) {
         return R"({"pv": "1.0", "type": 0, "subtype": 0, "rawdata": {"result": {"code": 0}, "s": ")" +
                std::string(CmsExchange::kAnswerTextBytes + 1, 's') + "\"}}";
     },
     "text too long"},
    {"CostliestWithinTheBounds", [](const Kind& kind) { return WorstAnswer(kind.maxBytes, kind.maxValues); }, nullptr},
};

// A case a request kind and a hostile answer: each takes seconds, where all
// of them in one case took minutes on a busy machine.
class CmsHostileAnswer : public CmsAnswerBounds, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(CmsHostileAnswer, FailsCleanlyInBoundedMemory)
{
    const Kind kind = Kinds()[std::get<0>(GetParam())];
    const Hostile& hostile = kHostileAnswers[std::get<1>(GetParam())];
    server.setRawAnswer(kind.name, hostile.answer(kind));
    const std::string problem = hostile.problem ? CmsRequest::BadAnswerText(hostile.problem) : std::string();
    EXPECT_TRUE(FailsWithinBound(kind, hostile.problem ? problem.c_str() : nullptr));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CmsHostileAnswer,
                         ::testing::Combine(::testing::Range<size_t>(0, Kinds().size()),
                                            ::testing::Range<size_t>(0, std::size(kHostileAnswers))),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
                             return std::string(Kinds()[std::get<0>(info.param)].caseName) + "_" +
                                    kHostileAnswers[std::get<1>(info.param)].name;
                         });

// Values are counted outside strings and comments only.
TEST(CmsJsonCount, ValuesAreCountedFromPunctuationOutsideStringsAndComments)
{
    struct Case {
        const char* text;
        size_t values;
    } cases[] = {
        {"0", 1},
        {"[0,0,0]", 4},
        {R"({"a": 1, "b": [true, null]})", 5},
        {R"(["a,b[{", "\",["])", 3},
        {"[0, /* , [ { \" */ 0] // , , \"\n", 3},
        {"[0, // \" , ,\n 0]", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CmsJson::CountValues(c.text), c.values) << c.text;
    size_t longest = 0;
    CmsJson::CountValues(R"(["ab", "a\"bcd", {"abc": 1}])", &longest);
    EXPECT_EQ(longest, 6u);
}

}  // namespace
