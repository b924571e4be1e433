#pragma once

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "directory/FaultFront.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"

namespace lumo::testing {

// One account the double knows.
struct CmsTestAccount {
    std::string mobile;
    std::string passwd;  // the hash the client sends
    int uid = 0;
    std::string realname;
    std::string token;
    int expires = 0;
};

// What the double answers from. Tests change it before they send.
struct CmsTestFixture {
    std::vector<CmsTestAccount> accounts;
    Json::Value orgs{Json::arrayValue};         // "orgs" of the structure answer
    std::map<int, Json::Value> accountOrgs;     // uid -> that account's "orgs", in place of orgs
    Json::Value allocations{Json::arrayValue};  // "provisioninfo"."allocations" of a sign-in
    Json::Value upgrade{Json::objectValue};     // the upgrade notice
    std::map<int, Json::Value> userinfo;        // uid -> "userinfo" object of a profile
    std::map<int, std::vector<int>> admins;     // orgid -> administrator uids
    int validid = 57;                           // id of the SMS code sent
    std::string validcode = "123456";           // the code the user must type
    int smsExpires = 300;
    int nextUid = 5000;

    // One account (13800000000, uid 1001, token "tok-1001") and a small
    // organisation: top group 10 with children 11 (which has child 12) and 13,
    // members in each and one open invitation.
    static CmsTestFixture standard();

    // Organisation `orgid` of `members` members spread over `groups` groups,
    // ten subgroups to a group, as one item of the structure answer's "orgs".
    static Json::Value largeOrganisation(int orgid, int members, int groups);
};

// A small HTTPS directory server on 127.0.0.1 for the client's tests. It
// names each request by the type and subtype numbers of the shipped request
// table, answers from a fixture, records every body it receives, and sits
// behind a FaultFront so a test can refuse, stall or garble connections.
//
//     CmsTestServer server;
//     CSHttpClient::SetCaFile(server.caFile());
//     client.SetUrl(server.url());
class CmsTestServer {
public:
    CmsTestServer();
    ~CmsTestServer();
    CmsTestServer(const CmsTestServer&) = delete;
    CmsTestServer& operator=(const CmsTestServer&) = delete;

    const std::string& caFile() const { return m_ca.caFile(); }
    // The directory endpoint, through the front.
    std::string url() const;
    // A URL where nothing listens.
    static std::string refusedUrl();
    // The picture upload prefix; the client adds the uid.
    std::string uploadBase() const;

    FaultFront& front() { return *m_front; }
    // Connections made so far: one per attempt of the client.
    int attempts() const { return m_front->connections(); }

    // From now on a sign-in hands out a token signed with `secret` that
    // expires `lifetimeSeconds` from now (negative: already expired), as the
    // chat server's token check (ProsodyServer::useTokenAuth) expects:
    // "<expiresAt>.<hex HMAC-SHA256 of uid.expiresAt>".
    void setTokenSecret(const std::string& secret, long lifetimeSeconds = 3600);
    static std::string signToken(const std::string& secret, int uid, long expiresAt);

    // Direct access to the fixture; change it before sending.
    CmsTestFixture& fixture() { return m_fixture; }

    // Called with each account a sign-up made, before the sign-up is
    // answered, so whoever must know the new person (the chat server) does
    // by the time the client hears of its account. Set before sending.
    void onSignup(std::function<void(const CmsTestAccount&)> listener) { m_signupListener = std::move(listener); }
    // Called with the account and its whole profile after each profile
    // change the user saved, before the change is answered. Set before sending.
    void onProfileChange(std::function<void(const CmsTestAccount&, const Json::Value&)> listener)
    {
        m_profileListener = std::move(listener);
    }

    // Keeps the accounts, their profiles and the next uid in `file` across
    // runs: takes them from the file when it exists (else writes the
    // fixture's), and writes them again after each request that changed
    // them (a sign-up, a new password). False, with the reason in `error`,
    // when the file cannot be read or written.
    bool keepStateIn(const std::string& file, std::string* error);

    // Answers every request of `name` ("login", "get_admin"...) with a body of
    // the test's own, as given. An empty name answers every request so.
    void setRawAnswer(const std::string& name, const std::string& body, int status = 200);
    // Answers `name` with the usual envelope around this "rawdata".
    void setRawdata(const std::string& name, const Json::Value& rawdata);
    // The profile ("userinfo") of `uid` from now on, while clients may be
    // asking: a person the directory learns during a test.
    void setUserinfo(int uid, const Json::Value& info);
    // The file server's status and body for uploads (default 200, an address).
    void setUploadAnswer(int status, const std::string& body);
    // Every later directory answer waits this long before it goes out (a
    // slow server); stopping the double cuts the wait short.
    void setAnswerDelay(std::chrono::milliseconds delay);
    // The next request of `name` is recorded and then left unanswered until
    // release() (or the double stops), so a test decides what happens while
    // it is out. waitHeld() waits (a minute at most) until it has come.
    void holdNext(const std::string& name);
    bool waitHeld();
    void release();
    // A test's end: every answer held or delayed goes out now, and none is
    // held or delayed any more, so a client the test leaves waiting on one
    // ends without waiting out its own time limits.
    void releaseAll();

    struct Received {
        std::string name;  // request name, "" when the numbers are unknown
        std::string body;  // exactly as it came
        Json::Value json;  // the body parsed (null when it does not parse)
    };
    std::vector<Received> received() const;
    Received last() const;
    std::size_t count() const;
    // The uploads the file server took: query and file content.
    struct Upload {
        std::string target;
        std::string content;
    };
    std::vector<Upload> uploads() const;

    // The usual envelope: pv, type, subtype and rawdata with result code 0.
    static Json::Value envelope(Json::Value rawdata, int code = 0, const std::string& msg = "ok");
    static std::string styled(const Json::Value& value);

private:
    void loadTable();
    void handle(const httplib::Request& req, httplib::Response& res);
    void handleUpload(const httplib::Request& req, httplib::Response& res);
    Json::Value answer(const std::string& name, const Json::Value& raw);
    const CmsTestAccount* byPassport(const Json::Value& raw) const;
    const CmsTestAccount* byMobile(const std::string& mobile) const;
    std::string stateText() const;
    bool writeState(const std::string& text, std::string* error);
    // The organisations of the account: its own when it has some.
    const Json::Value& orgsOf(int uid) const;

    TestCa m_ca;
    TestHttpServer m_http;
    std::unique_ptr<FaultFront> m_front;
    CmsTestFixture m_fixture;
    std::map<std::pair<int, int>, std::string> m_names;  // (type, subtype) -> name
    std::set<std::string> m_passportNames;               // requests that need a passport

    mutable std::mutex m_mutex;
    std::vector<Received> m_received;
    std::vector<Upload> m_uploads;
    std::map<std::string, std::pair<std::string, int>> m_raw;
    std::map<std::string, Json::Value> m_rawdata;
    std::chrono::milliseconds m_answerDelay{0};
    std::condition_variable m_holdChanged;
    std::string m_holdName;
    bool m_held = false;
    bool m_holdStopping = false;
    unsigned m_releases = 0;  // releaseAll() calls so far
    std::string m_tokenSecret;
    long m_tokenLifetime = 3600;
    int m_uploadStatus = 200;
    std::string m_uploadBody;
    std::function<void(const CmsTestAccount&)> m_signupListener;
    std::vector<CmsTestAccount> m_signedUp;  // made by the request being answered
    std::function<void(const CmsTestAccount&, const Json::Value&)> m_profileListener;
    std::vector<std::pair<CmsTestAccount, Json::Value>> m_changed;  // profiles the request changed
    std::string m_stateFile;                                        // empty: nothing kept
    std::string m_stateSaved;                                       // the text last written there
};

}  // namespace lumo::testing
