/*
 * Plays the directory service for tests: it answers posts to /cms and /upload/upload.do out of an
 * in-memory fixture. The constructor reads the request table to learn which type and subtype pair
 * means which name, such as "user/login". handle() records each request, may delay or hold it, and
 * then takes the first answer that applies: a scripted body, scripted rawdata, or the one answer()
 * works out. m_mutex guards the fixture, the scripts and the records, and a held request gives it
 * up while waiting. The listeners are told of new and changed accounts after the lock is released.
 */
#include "directory/CmsTestServer.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/TempDir.h"

namespace lumo::testing {

namespace {

// Builds one person as a group lists them. The uid is the key to accounts and profiles, while the
// mid is separate; apart from the arguments and the email made from the name, the values are the
// same for everybody.
Json::Value member(int uid, int mid, const std::string& name, const std::string& mobile, int location)
{
    Json::Value m(Json::objectValue);
    m["uid"] = uid;
    m["mid"] = mid;
    m["name"] = name;
    m["mobile"] = mobile;
    m["email"] = name + "@example.com";
    m["sex"] = 1;
    m["udata_sex"] = 1;
    m["udata_realname"] = name;
    m["open_mobile"] = 1;
    m["location"] = location;
    m["position"] = "工程师";
    m["telphone"] = "010-1234";
    return m;
}

// The "member", "children" and "invited" lists are absent until something is appended to them.
Json::Value group(int grpid, int pid, const std::string& name, int location)
{
    Json::Value g(Json::objectValue);
    g["grpid"] = grpid;
    g["pid"] = pid;
    g["name"] = name;
    g["location"] = location;
    g["version"] = 7;
    return g;
}

// Returns false on malformed text. The parser's message is dropped, so callers report the failure
// in their own words.
bool parse(const std::string& text, Json::Value* out)
{
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    return Json::parseFromStream(builder, in, out, &errors);
}

// Requests that handle() refuses with code 1004 unless byPassport() finds the account. The names
// must match the "section/name" form that loadTable() builds, as a name not found here is answered
// without a passport.
const char* const kPassportRequests[] = {
    "user/reset_passwd",
    "sys/commit_feedback",
    "group/get_struct_groups",
    "org/create",
    "org/update",
    "org/quit",
    "org/set_admin",
    "group/create",
    "org/get_admin",
    "org/get_orginfo",
    "org/get_memberinfo",
    "org/get_memberinfo_by_grpid",
    "group/update",
    "group/delete",
    "group/quit",
    "group/set_members",
    "group/order_group",
    "group/get_grpinfo",
    "group/order_member",
    "user/get_uid_realname_by_mobile",
    "user/get_userinfo",
    "user/get_userinfo_bat",
    "user/update_userinfo",
    "user/confirm_invite",
    "user/set_name",
    "org/update_member",
};

}  // namespace

// Builds a tree of any size with ten subgroups to a group, and needs at least one group. Group g
// sits at index g - 1 and its parent at index (g - 2) / 10, so groups 2 to 11 go under the first
// and 12 to 21 under the second. A parent's index is always lower than its child's, so attaching
// from the end moves each group with its own subgroups already inside.
Json::Value CmsTestFixture::largeOrganisation(int orgid, int members, int groups)
{
    std::vector<Json::Value> tree;
    tree.reserve(static_cast<size_t>(groups));
    for (int g = 1; g <= groups; ++g)
        tree.push_back(
            group(100000 + g, g == 1 ? 0 : 100000 + 1 + (g - 2) / 10, "研发部 " + std::to_string(g), g % 50));
    // Members are dealt out in turn: with 3 groups, members 0, 3 and 6 land in the root. Member 0
    // has uid 200000 and mid 300000, the ids used below for the creator and the admin.
    for (int m = 0; m < members; ++m) {
        const int uid = 200000 + m;
        tree[static_cast<size_t>(m % groups)]["member"].append(
            member(uid, 300000 + m, "张三" + std::to_string(m), "138" + std::to_string(10000000 + m), m % 100));
    }
    // Each subgroup goes into its parent, the deepest first.
    for (int g = groups; g >= 2; --g)
        tree[static_cast<size_t>((g - 2) / 10)]["children"].append(std::move(tree[static_cast<size_t>(g - 1)]));
    Json::Value org(Json::objectValue);
    org["orgid"] = orgid;
    org["creator_uid"] = 200000;
    org["creator_mid"] = 300000;
    org["name"] = "示例科技有限公司";
    org["admins"].append(200000);
    org["invite_flag"] = 1;
    org["version"] = 3;
    // The first entry now holds the whole tree. The value is a single root group, not an array, as
    // in standard().
    org["groups"] = std::move(tree.front());
    return org;
}

// One account that can sign in, uid 1001, and one organisation with root group 10. Groups 11 and
// 13 hang under the root and group 12 under 11. The other listed members have neither an account
// nor a profile, so a profile look-up for 1002 finds nothing.
CmsTestFixture CmsTestFixture::standard()
{
    CmsTestFixture f;
    CmsTestAccount a;
    a.mobile = "13800000000";
    a.passwd = "0123456789abcdef0123456789abcdef";
    a.uid = 1001;
    a.realname = "张三";
    a.token = "tok-1001";
    a.expires = 86400;
    f.accounts.push_back(a);

    Json::Value top = group(10, 0, "研发中心", 1);
    Json::Value groupA = group(11, 10, "前端组", 2);
    Json::Value groupA1 = group(12, 11, "移动组", 1);
    Json::Value groupB = group(13, 10, "后端组", 1);
    top["member"].append(member(1001, 1, "张三", "13800000000", 1));
    groupA["member"].append(member(1002, 2, "李四", "13800000001", 1));
    groupA1["member"].append(member(1003, 3, "王五", "13800000002", 1));
    groupB["member"].append(member(1004, 4, "赵六", "13800000003", 1));
    Json::Value invite(Json::objectValue);
    invite["fromuid"] = 1001;
    invite["inviteid"] = 77;
    invite["touid"] = 1005;
    invite["mobile"] = "13800000004";
    invite["name"] = "钱七";
    // The context is JSON text inside a string, so a reader has to parse it a second time.
    invite["context"] = "{\"email\":\"qian@example.com\",\"sex\":\"2\",\"open_mobile\":0}";
    groupB["invited"].append(invite);
    // append() with a named value stores a copy, so each group must be complete before it goes
    // into its parent. Anything added to groupA1 after this line would not reach the organisation.
    groupA["children"].append(groupA1);
    top["children"].append(groupA);
    top["children"].append(groupB);

    Json::Value org(Json::objectValue);
    org["orgid"] = 1;
    org["creator_uid"] = 1001;
    org["creator_mid"] = 1;
    org["name"] = "示例公司";
    org["admins"].append(1001);
    org["invite_flag"] = 1;
    org["version"] = 3;
    org["groups"] = top;
    f.orgs.append(org);
    // The admin requests read this map, not the "admins" list inside the organisation, so the two
    // have to agree.
    f.admins[1] = {1001};

    Json::Value chat(Json::objectValue);
    chat["resource_type"] = "com.lumo.resource.im";
    chat["protocal"] = "xmpp";
    chat["host"] = "127.0.0.1";
    chat["port"] = 5222;
    chat["expiration"] = 3600;
    Json::Value attribute(Json::objectValue);
    attribute["name"] = "domain";
    attribute["value"] = "lumo.local";
    chat["attributes"].append(attribute);
    f.allocations.append(chat);
    // Starts as a copy of the chat entry to keep its host and expiration, then loses the
    // attributes, which only the chat entry carries.
    Json::Value file = chat;
    file["resource_type"] = "com.lumo.resource.file";
    file["protocal"] = "http";
    file["port"] = 8080;
    file.removeMember("attributes");
    f.allocations.append(file);
    Json::Value offline = file;
    offline["resource_type"] = "com.lumo.resource.offlinefile";
    offline["port"] = 8081;
    f.allocations.append(offline);

    f.upgrade["critical"] = 0;
    f.upgrade["major"] = 1;
    f.upgrade["minor"] = 6;
    f.upgrade["Patch"] = 4;
    f.upgrade["update_url"] = "https://127.0.0.1/update.zip";

    Json::Value info(Json::objectValue);
    info["uid"] = 1001;
    info["realname"] = "张三";
    info["email"] = "zhang@example.com";
    info["birthday"] = 19900101;
    info["sex"] = 1;
    info["telphone"] = "010-1234";
    info["fav"] = "阅读";
    info["remark"] = "备注";
    f.userinfo[1001] = info;
    return f;
}

// The routes are in place before the server starts, and the front is made last because it is given
// the server's port. The handlers capture this, so the object must stay at its address.
CmsTestServer::CmsTestServer()
    : m_http(m_ca), m_fixture(CmsTestFixture::standard()), m_uploadBody("http://127.0.0.1/files/pic.png")
{
    loadTable();
    for (const char* name : kPassportRequests)
        m_passportNames.insert(name);
    m_http.server().Post("/cms", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    m_http.server().Post("/upload/upload.do",
                         [this](const httplib::Request& req, httplib::Response& res) { handleUpload(req, res); });
    m_http.start();
    m_front = std::make_unique<FaultFront>(m_http.port());
}

// A held request waits in handle() without a time limit, so it is woken before the server is
// stopped. The flag is set under the lock, so a handler about to wait cannot miss it.
CmsTestServer::~CmsTestServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdStopping = true;
    }
    m_holdChanged.notify_all();
    m_front.reset();
    m_http.stop();
}

// Fills m_names with the reverse of the table. If section "user" had type 1 and its "login"
// subtype 2, the pair {1, 2} would map to "user/login". A missing file leaves an empty text, which
// does not parse and so throws as well.
void CmsTestServer::loadTable()
{
    std::ifstream in(sourceDir() + "/config/cms.rpc.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    // Cuts off a UTF-8 byte order mark, so that parsing starts at the JSON itself.
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0)
        body.erase(0, 3);
    Json::Value table;
    if (!parse(body, &table) || !table.isObject())
        throw std::runtime_error("CmsTestServer: config/cms.rpc.json does not parse");
    for (const std::string& section : table.getMemberNames()) {
        const Json::Value& node = table[section];
        // Entries without an object of subtypes describe no requests and are passed over.
        if (!node.isObject() || !node["subtype"].isObject())
            continue;
        for (const std::string& name : node["subtype"].getMemberNames())
            m_names[{node["type"].asInt(), node["subtype"][name].asInt()}] = section + "/" + name;
    }
}

// Uses the front's port, not the server's own, so requests to this address go in through m_front.
std::string CmsTestServer::url() const
{
    return "https://127.0.0.1:" + std::to_string(m_front->port()) + "/cms";
}

std::string CmsTestServer::refusedUrl()
{
    return "https://127.0.0.1:" + std::to_string(FaultFront::refusedPort()) + "/cms";
}

// Ends at "uid=", so the caller only has to append the number.
std::string CmsTestServer::uploadBase() const
{
    return "https://127.0.0.1:" + std::to_string(m_front->port()) + "/upload/upload.do?uid=";
}

// Sends this body and status as they are, with no envelope, no passport check and no change to the
// fixture. An empty name serves all requests that have no entry of their own, including
// unrecognised ones.
void CmsTestServer::setRawAnswer(const std::string& name, const std::string& body, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_raw[name] = {body, status};
}

// Replaces only the content: the answer still gets the usual envelope, which writes its own result
// code and message into it. Neither the passport check nor answer() runs for this name.
void CmsTestServer::setRawdata(const std::string& name, const Json::Value& rawdata)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rawdata[name] = rawdata;
}

// Replaces the whole profile, unlike user/update_userinfo, which merges key by key.
void CmsTestServer::setUserinfo(int uid, const Json::Value& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fixture.userinfo[uid] = info;
}

void CmsTestServer::setUploadAnswer(int status, const std::string& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uploadStatus = status;
    m_uploadBody = body;
}

// Applies to requests that arrive from now on. A wait already under way keeps its length unless
// releaseAll() ends it.
void CmsTestServer::setAnswerDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerDelay = delay;
}

// Arms the hold for one request of this name; handle() disarms it when that request comes. A
// second call before then replaces the name.
void CmsTestServer::holdNext(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdName = name;
}

// Returns at once if a request is already held, and false if none has come within a minute.
bool CmsTestServer::waitHeld()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_holdChanged.wait_for(lock, std::chrono::minutes(1), [this] { return m_held; });
}

// Lets a held request go on. It does not end answer delays and leaves an armed hold in place.
void CmsTestServer::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_holdChanged.notify_all();
}

// Ends the running delays, drops an armed hold and frees a held request.
void CmsTestServer::releaseAll()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answerDelay = std::chrono::milliseconds(0);
        m_holdName.clear();
        m_held = false;
        // A counter works here where a flag would need resetting: each delayed request compares it
        // with the value it saw on arrival, so requests that come later can be delayed again.
        ++m_releases;
    }
    m_holdChanged.notify_all();
}

std::vector<CmsTestServer::Received> CmsTestServer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

// Gives an empty record when nothing has been received yet.
CmsTestServer::Received CmsTestServer::last() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received.empty() ? Received() : m_received.back();
}

std::size_t CmsTestServer::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received.size();
}

std::vector<CmsTestServer::Upload> CmsTestServer::uploads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads;
}

// Wraps content in the outer form of every regular answer. The result lives inside rawdata, so
// anything but an object is replaced by an empty one first. The type and subtype are 0 whatever
// the request was.
Json::Value CmsTestServer::envelope(Json::Value rawdata, int code, const std::string& msg)
{
    Json::Value root(Json::objectValue);
    root["pv"] = "1.0";
    root["type"] = 0;
    root["subtype"] = 0;
    root["rawdata"] = rawdata.isObject() ? std::move(rawdata) : Json::Value(Json::objectValue);
    root["rawdata"]["result"]["code"] = code;
    root["rawdata"]["result"]["msg"] = msg;
    return root;
}

// Objects are written with their keys sorted, so equal values give equal text. The check for a
// changed state relies on that.
std::string CmsTestServer::styled(const Json::Value& value)
{
    Json::StyledWriter writer;
    return writer.write(value);
}

// Runs on the HTTP server's threads, possibly several at once. Everything from recording the
// request to working out the answer happens under m_mutex, apart from the hold, so requests change
// the fixture one at a time.
void CmsTestServer::handle(const httplib::Request& req, httplib::Response& res)
{
    {
        // Under the lock that releaseAll() takes, so that no delay begins
        // unseen by it.
        std::unique_lock<std::mutex> lock(m_mutex);
        const unsigned releases = m_releases;
        // With a delay of 0 this passes straight through. The wait frees the lock, so other
        // requests and the setters go on meanwhile.
        m_holdChanged.wait_for(lock, m_answerDelay, [&] { return m_holdStopping || m_releases != releases; });
    }
    Received r;
    r.body = req.body;
    // A body that does not parse is still recorded, with its raw text kept, a null json and an
    // empty name.
    if (!parse(req.body, &r.json))
        r.json = Json::Value();
    if (r.json.isObject() && r.json["type"].isInt() && r.json["subtype"].isInt()) {
        auto it = m_names.find({r.json["type"].asInt(), r.json["subtype"].asInt()});
        if (it != m_names.end())
            r.name = it->second;
    }
    const Json::Value raw = r.json.isObject() ? r.json["rawdata"] : Json::Value();
    std::string name = r.name;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Recorded before the hold and before any answer, so a test can inspect a request that is
    // still waiting.
    m_received.push_back(r);
    // The first test matters because an unrecognised request has an empty name, which would
    // otherwise equal the unarmed m_holdName.
    if (!m_holdName.empty() && m_holdName == name) {
        // Answered as the fixture stood when it came, once released.
        m_holdName.clear();
        m_held = true;
        m_holdChanged.notify_all();
        // No time limit: only release(), releaseAll() or the destructor ends this wait.
        m_holdChanged.wait(lock, [this] { return !m_held || m_holdStopping; });
    }
    // Looked up after the hold, so a scripted answer set while the request waited applies to it. A
    // request's own entry wins over the one under the empty name.
    auto rawIt = m_raw.find(name);
    if (rawIt == m_raw.end())
        rawIt = m_raw.find("");
    if (rawIt != m_raw.end()) {
        res.status = rawIt->second.second;
        res.set_content(rawIt->second.first, "application/json");
        return;
    }
    // The cases run in order: scripted rawdata, then 9999 for a type and subtype pair not in the
    // table, then 1004 for a missing or wrong passport, and only then the fixture.
    auto dataIt = m_rawdata.find(name);
    Json::Value body;
    if (dataIt != m_rawdata.end())
        body = envelope(dataIt->second);
    else if (name.empty())
        body = envelope(Json::Value(), 9999, "unknown request");
    else if (m_passportNames.count(name) && !byPassport(raw))
        body = envelope(Json::Value(), 1004, "passport无效");
    else {
        try {
            body = answer(name, raw);
        } catch (const std::exception& e) {
            // A value of a kind the fixture does not expect.
            body = envelope(Json::Value(), 9998, e.what());
        }
        // The file is written only when the state text has changed. If writing fails, the client
        // gets 9997 in place of the success, and the next request that gets this far tries again,
        // because m_stateSaved still holds the old text.
        if (!m_stateFile.empty()) {
            const std::string state = stateText();
            std::string error;
            if (state != m_stateSaved && !writeState(state, &error))
                body = envelope(Json::Value(), 9997, error);
        }
    }
    // Taken out while the lock is still held, so each request reports just the accounts it touched
    // itself.
    std::vector<CmsTestAccount> made;
    made.swap(m_signedUp);
    std::vector<std::pair<CmsTestAccount, Json::Value>> changed;
    changed.swap(m_changed);
    // Unlocked before the listeners run, so that they can call methods of this server that take
    // the lock. The response is filled in after them, so they have finished before the client sees
    // the answer.
    lock.unlock();
    if (m_signupListener) {
        for (const CmsTestAccount& account : made)
            m_signupListener(account);
    }
    if (m_profileListener) {
        for (const auto& [account, info] : changed)
            m_profileListener(account, info);
    }
    res.set_content(styled(body), "application/json");
}

// Keeps the target with its query, so a test can check the uid. An upload without a "file" part is
// recorded with empty content. Delays, holds and the list of received requests concern /cms only.
void CmsTestServer::handleUpload(const httplib::Request& req, httplib::Response& res)
{
    Upload u;
    u.target = req.target;
    if (req.has_file("file"))
        u.content = req.get_file_value("file").content;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uploads.push_back(u);
    res.status = m_uploadStatus;
    res.set_content(m_uploadBody, "text/plain");
}

// With an empty secret a sign-in hands out the account's stored token. Otherwise each sign-in
// signs a new one that runs out after this many seconds.
void CmsTestServer::setTokenSecret(const std::string& secret, long lifetimeSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokenSecret = secret;
    m_tokenLifetime = lifetimeSeconds;
}

// The signature covers "uid.expiry", but the token carries only the expiry, so whoever checks it
// must know the uid. For uid 1001 and expiry 1700000000 the message is "1001.1700000000" and the
// token is "1700000000." followed by 64 hex digits. Returns an empty string if the MAC cannot be
// computed.
std::string CmsTestServer::signToken(const std::string& secret, int uid, long expiresAt)
{
    const std::string message = std::to_string(uid) + "." + std::to_string(expiresAt);
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, secret.data(), secret.size(),
                   reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, sizeof mac, &length))
        return std::string();
    static const char* const digits = "0123456789abcdef";
    std::string token = std::to_string(expiresAt) + ".";
    for (size_t i = 0; i < length; ++i) {
        // High half first, so the byte 0xa7 becomes "a7".
        token += digits[mac[i] >> 4];
        token += digits[mac[i] & 0x0f];
    }
    return token;
}

// Covers the accounts, the profiles and the next uid; organisations, admins and allocations are
// not saved. Reads the fixture without locking, so the caller must hold m_mutex.
std::string CmsTestServer::stateText() const
{
    Json::Value state(Json::objectValue);
    state["accounts"] = Json::Value(Json::arrayValue);
    for (const CmsTestAccount& a : m_fixture.accounts) {
        Json::Value account(Json::objectValue);
        account["mobile"] = a.mobile;
        account["passwd"] = a.passwd;
        account["uid"] = a.uid;
        account["realname"] = a.realname;
        account["token"] = a.token;
        account["expires"] = a.expires;
        state["accounts"].append(account);
    }
    state["userinfo"] = Json::Value(Json::objectValue);
    for (const auto& [uid, info] : m_fixture.userinfo)
        state["userinfo"][std::to_string(uid)] = info;
    state["next_uid"] = m_fixture.nextUid;
    return styled(state);
}

// m_stateSaved moves on only after a successful write, so it always matches what was last stored.
// The caller holds m_mutex, and error may be null.
bool CmsTestServer::writeState(const std::string& text, std::string* error)
{
    if (!writeWholeFile(m_stateFile, text)) {
        if (error)
            *error = "cannot write " + m_stateFile;
        return false;
    }
    m_stateSaved = text;
    return true;
}

// A file that cannot be opened is created from the present fixture; an existing one replaces the
// accounts, profiles and next uid. The file is read into local copies first, so a rejected file
// leaves the fixture as it was.
bool CmsTestServer::keepStateIn(const std::string& file, std::string* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stateFile = file;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return writeState(stateText(), error);
    std::stringstream text;
    text << in.rdbuf();
    Json::Value state;
    if (!parse(text.str(), &state) || !state.isObject() || !state["accounts"].isArray() ||
        !state["userinfo"].isObject() || !state["next_uid"].isIntegral()) {
        if (error)
            *error = file + " is not a directory state";
        return false;
    }
    std::vector<CmsTestAccount> accounts;
    for (const Json::Value& account : state["accounts"]) {
        CmsTestAccount a;
        a.mobile = account["mobile"].asString();
        a.passwd = account["passwd"].asString();
        a.uid = account["uid"].asInt();
        a.realname = account["realname"].asString();
        a.token = account["token"].asString();
        a.expires = account["expires"].asInt();
        accounts.push_back(a);
    }
    std::map<int, Json::Value> userinfo;
    for (const std::string& uid : state["userinfo"].getMemberNames()) {
        // atoi() gives 0 for text that does not start with a number, so such keys are refused
        // together with zero and negative ones.
        const int id = std::atoi(uid.c_str());
        if (id <= 0) {
            if (error)
                *error = file + " names a profile of no uid";
            return false;
        }
        userinfo[id] = state["userinfo"][uid];
    }
    m_fixture.accounts = std::move(accounts);
    m_fixture.userinfo = std::move(userinfo);
    m_fixture.nextUid = state["next_uid"].asInt();
    // Built from the fixture, not taken from the file, so a mere difference in layout does not
    // cause a rewrite on the next request.
    m_stateSaved = stateText();
    return true;
}

// Token and uid must both match the same account. The kinds are tested first, so a value of the
// wrong kind is a mismatch and not an exception. The pointer leads into the accounts vector: use
// it under m_mutex, and not after an account has been added.
const CmsTestAccount* CmsTestServer::byPassport(const Json::Value& raw) const
{
    const Json::Value& passport = raw["passport"];
    if (!passport.isObject())
        return nullptr;
    for (const CmsTestAccount& a : m_fixture.accounts) {
        if (passport["token"].isString() && passport["token"].asString() == a.token && passport["uid"].isIntegral() &&
            passport["uid"].asInt64() == a.uid)
            return &a;
    }
    return nullptr;
}

// An account with an entry of its own gets that list, even an empty one; the others share the
// common list.
const Json::Value& CmsTestServer::orgsOf(int uid) const
{
    auto own = m_fixture.accountOrgs.find(uid);
    return own != m_fixture.accountOrgs.end() ? own->second : m_fixture.orgs;
}

const CmsTestAccount* CmsTestServer::byMobile(const std::string& mobile) const
{
    for (const CmsTestAccount& a : m_fixture.accounts) {
        if (a.mobile == mobile)
            return &a;
    }
    return nullptr;
}

// The fixture's answer to one request; called with m_mutex held.
Json::Value CmsTestServer::answer(const std::string& name, const Json::Value& raw)
{
    Json::Value out(Json::objectValue);
    // Stays empty when the number is absent or not a string, and byMobile() then normally finds
    // nobody.
    const std::string mobile = raw["mobile"].isString() ? raw["mobile"].asString() : std::string();

    if (name == "user/check_mobile") {
        out["exists"] = byMobile(mobile) ? 1 : 0;
    } else if (name == "user/apply_dynamic_access" || name == "user/apply_find_passwd") {
        // These two requests send no message; a test takes the code to enter from the fixture.
        out["validid"] = m_fixture.validid;
        out["expires"] = m_fixture.smsExpires;
    } else if (name == "user/signup") {
        // A number already in use is refused with 1002 before the code is looked at.
        if (byMobile(mobile))
            return envelope(Json::Value(), 1002, "手机号已注册");
        // The code must be the one sent, under the id it was sent with.
        if (raw["validcode"].asString() != m_fixture.validcode || raw["validid"].asInt() != m_fixture.validid)
            return envelope(Json::Value(), 1003, "验证码错误");
        CmsTestAccount a;
        a.mobile = mobile;
        // The uid also goes into the password and the token, so these differ between new accounts.
        // The counter is part of the saved state, so uids are not given out twice after a restart.
        a.uid = m_fixture.nextUid++;
        a.passwd = "generated-" + std::to_string(a.uid);
        a.realname = raw["realname"].asString();
        a.token = "tok-" + std::to_string(a.uid);
        a.expires = 86400;
        m_fixture.accounts.push_back(a);
        // Queued here and passed to the sign-up listener by handle() once the lock is free.
        m_signedUp.push_back(a);
        // The profile the sign-in and the look-ups answer with, as for the
        // people the fixture starts with.
        Json::Value info(Json::objectValue);
        info["uid"] = a.uid;
        info["realname"] = a.realname;
        info["mobile"] = a.mobile;
        m_fixture.userinfo[a.uid] = info;
        out["uid"] = a.uid;
        out["passwd"] = a.passwd;
    } else if (name == "user/login") {
        const CmsTestAccount* a = byMobile(mobile);
        // Either the password or the code with its id is enough to sign in.
        const bool byCode =
            raw["validcode"].asString() == m_fixture.validcode && raw["validid"].asInt() == m_fixture.validid;
        if (!a || (raw["passwd"].asString() != a->passwd && !byCode))
            return envelope(Json::Value(), 1001, "用户名或密码错误");
        if (!m_tokenSecret.empty()) {
            const long expiresAt = static_cast<long>(std::time(nullptr)) + m_tokenLifetime;
            // Stored in the account as well as returned, because byPassport() compares with the
            // stored token. A new sign-in thus makes the previous token of this account stop
            // matching. The cast is needed as byMobile() returns a const pointer.
            const_cast<CmsTestAccount*>(a)->token = signToken(m_tokenSecret, a->uid, expiresAt);
        }
        out["passport"]["uid"] = a->uid;
        out["passport"]["token"] = a->token;
        out["passport"]["expires"] = a->expires;
        out["passwd_chg_count"] = 0;
        out["provisioninfo"]["allocations"] = m_fixture.allocations;
        out["provisioninfo"]["upgrade"] = m_fixture.upgrade;
        auto info = m_fixture.userinfo.find(a->uid);
        if (info != m_fixture.userinfo.end())
            out["userinfo"] = info->second;
        Json::Value orgs(Json::arrayValue);
        for (const Json::Value& org : orgsOf(a->uid)) {
            Json::Value brief(Json::objectValue);
            // The sign-in lists each organisation by its root group, as the
            // organisation synchronisation reads it.
            brief["grpid"] = org["groups"]["grpid"];
            // The organisation's version, not the root group's: the standard fixture gives grpid
            // 10 with version 3, although that group says 7.
            brief["version"] = org["version"];
            orgs.append(brief);
        }
        out["orgs"] = orgs;
    } else if (name == "user/update_userinfo") {
        // The profile keeps what the user changed: the sign-in and the look-ups
        // answer with it from now on.
        const CmsTestAccount* a = byPassport(raw);
        const Json::Value& changed = raw["userinfo"];
        // A userinfo that is not an object changes nothing, and the request still succeeds.
        if (a && changed.isObject()) {
            // Creates an empty entry if the account had no profile; the block below then gives it
            // the uid and mobile.
            Json::Value& info = m_fixture.userinfo[a->uid];
            if (!info.isObject()) {
                info = Json::Value(Json::objectValue);
                info["uid"] = a->uid;
                info["mobile"] = a->mobile;
            }
            // Merges key by key: what the request leaves out keeps its old value.
            for (const std::string& key : changed.getMemberNames())
                info[key] = changed[key];
            // The name is held in the account too, and the look-up by mobile answers from there.
            if (changed["realname"].isString())
                const_cast<CmsTestAccount*>(a)->realname = changed["realname"].asString();
            m_changed.emplace_back(*a, info);
        }
    } else if (name == "user/reset_passwd") {
        // The new password holds from the next sign-in on.
        const CmsTestAccount* a = byPassport(raw);
        // A missing or empty password is ignored, and the answer is still a success.
        if (a && raw["passwd"].isString() && !raw["passwd"].asString().empty())
            const_cast<CmsTestAccount*>(a)->passwd = raw["passwd"].asString();
    } else if (name == "user/confirm_find_passwd") {
        // Needs the code but not its id, and returns the account's present password without making
        // a new one.
        const CmsTestAccount* a = byMobile(mobile);
        if (!a || raw["validcode"].asString() != m_fixture.validcode)
            return envelope(Json::Value(), 1003, "验证码错误");
        out["passwd"] = a->passwd;
        out["uid"] = a->uid;
    } else if (name == "sys/check_app_version") {
        out["upgrade"] = m_fixture.upgrade;
    } else if (name == "group/get_struct_groups") {
        const CmsTestAccount* a = byPassport(raw);
        out["orgs"] = a ? orgsOf(a->uid) : m_fixture.orgs;
    } else if (name == "org/create") {
        // Fixed ids; nothing is added to the fixture, so a later request for organisation 2 does
        // not find it.
        out["orgid"] = 2;
        out["grpid"] = 20;
    } else if (name == "group/create") {
        out["grpid"] = 21;
        out["version"] = 1;
    } else if (name == "org/get_admin" || name == "org/get_orginfo") {
        const int orgid = raw["orgid"].asInt();
        Json::Value admins(Json::arrayValue);
        // An unknown organisation has no admins, which is an empty list and not an error. Only
        // org/get_orginfo goes on to refuse it, with 2001.
        for (int uid : m_fixture.admins[orgid]) {
            Json::Value admin(Json::objectValue);
            admin["uid"] = uid;
            admin["name"] = "管理员";
            admins.append(admin);
        }
        out["admins"] = admins;
        if (name == "org/get_orginfo") {
            // Searches the common list only, not the lists that belong to single accounts.
            for (const Json::Value& org : m_fixture.orgs) {
                if (org["orgid"].asInt() == orgid) {
                    out["orginfo"]["orgid"] = orgid;
                    out["orginfo"]["name"] = org["name"];
                    out["orginfo"]["creator_uid"] = org["creator_uid"];
                    out["orginfo"]["invite_flag"] = org["invite_flag"];
                    out["orginfo"]["open_mobile"] = true;
                }
            }
            if (!out.isMember("orginfo"))
                return envelope(Json::Value(), 2001, "组织不存在");
        }
    } else if (name == "org/get_members") {
        // The same one member for whatever organisation is asked about, with the request's orgid
        // echoed back.
        out["orgid"] = raw["orgid"];
        out["total"] = 1;
        Json::Value m(Json::objectValue);
        m["uid"] = 1001;
        m["orgid"] = raw["orgid"];
        m["name"] = "张三";
        out["members"].append(m);
    } else if (name == "org/get_memberinfo" || name == "org/get_memberinfo_by_grpid") {
        out["memberinfo"]["uid"] = raw["uid"];
        out["memberinfo"]["name"] = "张三";
        out["memberinfo"]["open_mobile"] = true;
        Json::Value g(Json::objectValue);
        g["orgid"] = 1;
        g["grpid"] = raw["grpid"];
        g["name"] = "研发中心";
        out["groups"].append(g);
    } else if (name == "group/get_grpinfo") {
        out["grpinfo"]["grpid"] = raw["grpid"];
        out["grpinfo"]["orgid"] = 1;
        out["grpinfo"]["name"] = "研发中心";
        out["grpinfo"]["version"] = 7;
    } else if (name == "group/order_group" || name == "group/order_member") {
        out["location"] = 3;
    } else if (name == "user/get_uid_realname_by_mobile") {
        const CmsTestAccount* a = byMobile(mobile);
        if (!a)
            return envelope(Json::Value(), 1005, "手机号未注册");
        out["realname"] = a->realname;
        out["uid"] = a->uid;
    } else if (name == "user/get_userinfo") {
        const int uid = raw["uid"].asInt();
        // An unknown uid still gives a success, only without a userinfo, mobile or name.
        auto info = m_fixture.userinfo.find(uid);
        if (info != m_fixture.userinfo.end()) {
            out["userinfo"] = info->second;
            // The number comes from the account, so a profile without an account is answered
            // without a mobile.
            for (const CmsTestAccount& a : m_fixture.accounts) {
                if (a.uid == uid)
                    out["mobile"].append(a.mobile);
            }
            out["name"].append(info->second["realname"]);
        }
    } else if (name == "user/get_userinfo_bat") {
        Json::Value bat(Json::arrayValue);
        // Uids that are not whole numbers or have no profile are skipped, so the list can be
        // shorter than the request. Asking the standard fixture for 1001 and 1002 gives one entry.
        for (const Json::Value& uid : raw["uids"]) {
            if (!uid.isIntegral())
                continue;
            auto info = m_fixture.userinfo.find(static_cast<int>(uid.asInt64()));
            if (info == m_fixture.userinfo.end())
                continue;
            Json::Value entry(Json::objectValue);
            entry["userinfo"] = info->second;
            bat.append(entry);
        }
        out["bat_udata"] = bat;
    }
    // Everything else (changes, notifications, feedback) just succeeds.
    return envelope(out);
}

}  // namespace lumo::testing
