#include "stack/LocalStack.h"

#include <json/json.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "directory/CmsTestServer.h"
#include "fileserver/FileServer.h"
#include "foundation/CSMd5.h"
#include "foundation/Pinyin.h"
#include "prosody/ProsodyServer.h"
#include "weather/WeatherTestServer.h"

namespace lumo::testing {

namespace {

// Signs the directory's tokens; Prosody checks them with the same secret.
const char* const kTokenSecret = "lumo-local-stack";

// The SMS code the directory "sends": four digits, as the code field takes.
const char* const kSmsCode = "2580";

struct DemoPerson {
    int uid;
    const char* mobile;
    const char* name;
    const char* position;
    int group;  // grpid
    int sex;    // the directory's number: 1 female, 2 male
    const char* signature;
};

// About ten people of a small company.
const DemoPerson kPeople[] = {
    {2001, "13800138001", "张伟", "总经理", 10, 2, "客户第一"},
    {2002, "13800138002", "王芳", "研发经理", 11, 1, "专注交付"},
    {2003, "13800138003", "李娜", "前端工程师", 11, 1, "界面要好看"},
    {2004, "13800138004", "刘洋", "后端工程师", 11, 2, "稳定压倒一切"},
    {2005, "13800138005", "陈静", "测试工程师", 11, 1, "没有测不出的缺陷"},
    {2006, "13800138006", "杨磊", "市场经理", 12, 2, "出差中"},
    {2007, "13800138007", "赵敏", "市场专员", 12, 1, "今天也要加油"},
    {2008, "13800138008", "黄晓明", "行政主管", 13, 2, "有事请留言"},
    {2009, "13800138009", "周杰", "出纳", 13, 2, "报销请周五前交"},
    {2010, "13800138010", "吴倩", "前台", 13, 1, "欢迎来访"},
};

// Who has whom as a friend (both ways): the first person has three friends,
// everyone has at least one.
const std::pair<int, int> kFriendships[] = {
    {2001, 2002}, {2001, 2003}, {2001, 2004}, {2002, 2005}, {2006, 2007}, {2008, 2009}, {2008, 2010},
};

const DemoPerson* personOf(int uid)
{
    for (const DemoPerson& p : kPeople) {
        if (p.uid == uid)
            return &p;
    }
    return nullptr;
}

// A text as a quoted Lua string of Prosody's data files.
std::string luaQuoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

Json::Value member(const DemoPerson& p, int mid)
{
    Json::Value m(Json::objectValue);
    m["uid"] = p.uid;
    m["mid"] = mid;
    m["name"] = p.name;
    m["mobile"] = p.mobile;
    m["email"] = "user" + std::to_string(p.uid) + "@example.com";
    m["sex"] = p.sex;
    m["udata_sex"] = p.sex;
    m["udata_realname"] = p.name;
    m["open_mobile"] = 1;
    m["location"] = mid;
    m["position"] = p.position;
    m["telphone"] = "010-8888" + std::to_string(p.uid % 100);
    return m;
}

Json::Value group(int grpid, int pid, const std::string& name, int location)
{
    Json::Value g(Json::objectValue);
    g["grpid"] = grpid;
    g["pid"] = pid;
    g["name"] = name;
    g["location"] = location;
    g["version"] = 1;
    g["member"] = Json::Value(Json::arrayValue);
    g["children"] = Json::Value(Json::arrayValue);
    return g;
}

Json::Value allocation(const char* type, const char* protocol, const std::string& host, int port)
{
    Json::Value a(Json::objectValue);
    a["resource_type"] = type;
    a["protocal"] = protocol;
    a["host"] = host;
    a["port"] = port;
    a["expiration"] = 3600;
    return a;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The kept folder, made when missing, as an absolute path: the settings
// handed to clients name files in it, and a client may run elsewhere.
std::string keptFolderOf(const std::string& folder)
{
    if (folder.empty())
        return folder;
    ::mkdir(folder.c_str(), 0700);
    char* absolute = ::realpath(folder.c_str(), nullptr);
    if (!absolute)
        return folder;
    std::string path = absolute;
    std::free(absolute);
    return path;
}

// `name` in the kept folder, or nothing when there is none.
std::string keptPart(const std::string& kept, const std::string& name)
{
    return kept.empty() ? std::string() : kept + "/" + name;
}

// A person as the chat server names them, from the directory's profile.
ProsodyServer::DirectoryEntry directoryEntry(const std::string& name, const Json::Value& profile)
{
    ProsodyServer::DirectoryEntry entry;
    entry.name = name;
    toPinyin(name, entry.sortKey1, entry.sortKey2);
    if (profile.isObject() && profile["remark"].isString())
        entry.remark = profile["remark"].asString();
    if (profile.isObject() && profile["sex"].isIntegral())
        entry.sex = std::to_string(profile["sex"].asInt());
    return entry;
}

}  // namespace

LocalStack::LocalStack(const std::string& keptFolder)
    : kept(keptFolderOf(keptFolder)),
      chatServer(std::make_unique<ProsodyServer>(keptPart(kept, "chat"))),
      directoryServer(std::make_unique<CmsTestServer>()),
      fileServer(std::make_unique<FileServer>(keptPart(kept, "files"))),
      weatherServer(std::make_unique<WeatherTestServer>())
{
    for (const DemoPerson& p : kPeople)
        demo.push_back({p.mobile, "lumo" + std::string(p.mobile).substr(7), p.name, p.uid});
}

LocalStack::~LocalStack() = default;

std::string LocalStack::smsCode()
{
    return kSmsCode;
}

bool LocalStack::start(std::string* error)
{
    chatServer->useTokenAuth(kTokenSecret);
    if (!chatServer->start()) {
        if (error)
            *error = "Prosody did not start: " + chatServer->lastError();
        return false;
    }
    // A kept folder has the demo friendships and people from its first
    // start, and whatever changed them since.
    const std::string seeded = keptPart(kept, "seeded");
    const bool fresh = seeded.empty() || ::access(seeded.c_str(), F_OK) != 0;
    demoWritten = fresh;
    if (fresh && !writeRosters(error))
        return false;
    // The chat server knows the organisation's people before they first sign
    // in: bulletins reach them, and a message to anybody else is bounced.
    for (const DemoAccount& a : demo) {
        if (fresh && !chatServer->addUser(std::to_string(a.uid), "")) {
            if (error)
                *error = "Prosody did not take " + std::to_string(a.uid) + ": " + chatServer->lastError();
            return false;
        }
    }
    directoryServer->setTokenSecret(kTokenSecret, 24 * 3600);
    fillOrganisation();
    fillWeather();
    if (!kept.empty() && !directoryServer->keepStateIn(keptPart(kept, "directory.json"), error))
        return false;
    if (!giveDirectoryToRosters(error))
        return false;
    if (!giveOrganisationsToBulletins(error))
        return false;
    // Someone who signs up is known to the chat server as the seeded people
    // are, by name, before the client hears of the new account.
    directoryServer->onSignup([this](const CmsTestAccount& account) {
        chatServer->addUser(std::to_string(account.uid), "");
        chatServer->setDirectoryEntry(chatServer->jid(std::to_string(account.uid)),
                                      directoryEntry(account.realname, Json::Value()));
    });
    // A name or profile the user saves reaches the chat server as well, whose
    // roster items carry it to the person's friends.
    directoryServer->onProfileChange([this](const CmsTestAccount& account, const Json::Value& info) {
        chatServer->setDirectoryEntry(chatServer->jid(std::to_string(account.uid)),
                                      directoryEntry(account.realname, info));
    });
    if (fresh && !seeded.empty() && !std::ofstream(seeded, std::ios::trunc)) {
        if (error)
            *error = "cannot write " + seeded;
        return false;
    }

    // One file naming every server's CA; the certificates are made afresh
    // with every start, so the file is written anew.
    caBundle = kept.empty() ? folder.file("ca.pem") : keptPart(kept, "ca.pem");
    std::ofstream bundle(caBundle, std::ios::binary | std::ios::trunc);
    for (const std::string& ca :
         {chatServer->caFile(), directoryServer->caFile(), fileServer->caFile(), weatherServer->caFile()})
        bundle << readAll(ca) << "\n";
    bundle.close();
    if (!bundle) {
        if (error)
            *error = "cannot write " + caBundle;
        return false;
    }
    return true;
}

void LocalStack::fillOrganisation()
{
    CmsTestFixture& f = directoryServer->fixture();
    f.accounts.clear();
    f.userinfo.clear();
    f.validcode = kSmsCode;
    // The id the client's windows take as "code sent".
    f.validid = 1;
    for (const DemoAccount& a : demo) {
        const DemoPerson& person = *personOf(a.uid);
        CmsTestAccount account;
        account.mobile = a.mobile;
        std::string hash = a.password;
        md5HexLowerTriple(hash);
        account.passwd = hash;
        account.uid = a.uid;
        account.realname = a.name;
        account.expires = 24 * 3600;
        f.accounts.push_back(account);

        Json::Value info(Json::objectValue);
        info["uid"] = a.uid;
        info["realname"] = a.name;
        info["email"] = "user" + std::to_string(a.uid) + "@example.com";
        info["sex"] = person.sex;
        info["remark"] = person.signature;
        info["mobile"] = a.mobile;
        f.userinfo[a.uid] = info;
    }

    Json::Value top = group(10, 0, "光明科技", 1);
    Json::Value groups[] = {group(11, 10, "研发部", 1), group(12, 10, "市场部", 2), group(13, 10, "行政部", 3)};
    int mid = 1;
    for (const DemoPerson& p : kPeople) {
        Json::Value row = member(p, mid++);
        if (p.group == 10)
            top["member"].append(row);
        else
            groups[p.group - 11]["member"].append(row);
    }
    for (Json::Value& g : groups)
        top["children"].append(g);

    Json::Value org(Json::objectValue);
    org["orgid"] = 1;
    org["creator_uid"] = kPeople[0].uid;
    org["creator_mid"] = 1;
    org["name"] = "光明科技有限公司";
    org["admins"] = Json::Value(Json::arrayValue);
    org["admins"].append(kPeople[0].uid);
    org["invite_flag"] = 1;
    org["version"] = 1;
    org["groups"] = top;
    f.orgs = Json::Value(Json::arrayValue);
    f.orgs.append(org);
    f.admins.clear();
    f.admins[1] = {kPeople[0].uid};

    f.allocations = Json::Value(Json::arrayValue);
    Json::Value im = allocation("com.lumo.resource.im", "xmpp", chatServer->host(), chatServer->port());
    Json::Value domain(Json::objectValue);
    domain["name"] = "domain";
    domain["value"] = chatServer->domain();
    im["attributes"].append(domain);
    f.allocations.append(im);
    f.allocations.append(allocation("com.lumo.resource.file", "https", fileServer->host(), fileServer->port()));
    f.allocations.append(allocation("com.lumo.resource.offlinefile", "https", fileServer->host(), fileServer->port()));

    // The client is current: no upgrade at start-up.
    f.upgrade = Json::Value(Json::objectValue);
    f.upgrade["critical"] = 0;
    f.upgrade["major"] = 1;
    f.upgrade["minor"] = 6;
    f.upgrade["patch"] = 3;
    f.upgrade["update_url"] = "";
}

void LocalStack::fillWeather()
{
    weatherServer->setDocument(
        "/atad/101010100.html",
        R"({"weatherinfo":{"city":"北京","city_en":"beijing","cityid":"101010100","date_y":"2026年12月13日",)"
        R"("week":"星期日","temp1":"3℃~-6℃","temp2":"4℃~-5℃","temp3":"5℃~-4℃","weather1":"晴",)"
        R"("weather2":"多云","weather3":"晴","img1":"0","img2":"99","img3":"1","img4":"99","img5":"0",)"
        R"("img6":"99","img_single":"0","index_ag":"易发"}})");
    weatherServer->setDocument(
        "/data/sk/101010100.html",
        R"({"weatherinfo":{"city":"北京","cityid":"101010100","temp":"1","WD":"北风","WS":"3级","SD":"30%",)"
        R"("time":"10:00","isRadar":"1"}})");
    weatherServer->setDocument(
        "/data/cityinfo/101010100.html",
        R"({"weatherinfo":{"city":"北京","cityid":"101010100","temp1":"-6℃","temp2":"3℃","weather":"晴",)"
        R"("img1":"d0.gif","img2":"n0.gif","ptime":"08:00"}})");
}

bool LocalStack::writeRosters(std::string* error)
{
    // Prosody's own store, as friendships accepted on both sides leave it.
    const std::string host = chatServer->domain();
    const std::string rosterFolder = chatServer->dataFolder() + "/" + host + "/roster";
    ::mkdir((chatServer->dataFolder() + "/" + host).c_str(), 0700);
    ::mkdir(rosterFolder.c_str(), 0700);
    std::map<int, std::vector<const DemoPerson*>> friends;
    for (const auto& [a, b] : kFriendships) {
        friends[a].push_back(personOf(b));
        friends[b].push_back(personOf(a));
    }
    for (const auto& [owner, contacts] : friends) {
        const std::string path = rosterFolder + "/" + std::to_string(owner) + ".dat";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "return {\n";
        for (const DemoPerson* contact : contacts) {
            out << "\t[\"" << contact->uid << "@" << host << "\"] = {\n"
                << "\t\t[\"subscription\"] = \"both\";\n"
                << "\t\t[\"groups\"] = {};\n"
                << "\t\t[\"name\"] = " << luaQuoted(contact->name) << ";\n"
                << "\t};\n";
        }
        out << "\t[false] = {\n\t\t[\"version\"] = 1;\n\t\t[\"pending\"] = {};\n\t};\n"
            << "};\n";
        if (!out) {
            if (error)
                *error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

bool LocalStack::giveDirectoryToRosters(std::string* error)
{
    // What the directory holds about each person comes with every roster
    // item of that person, as our chat servers add it: the signature, the
    // pinyin keys of the name and the sex, and the name for the items that
    // friend requests make. Everyone the directory knows, the people who
    // signed up in earlier runs too. The demo people have no pictures.
    const CmsTestFixture& f = directoryServer->fixture();
    for (const CmsTestAccount& account : f.accounts) {
        auto info = f.userinfo.find(account.uid);
        const ProsodyServer::DirectoryEntry entry =
            directoryEntry(account.realname, info == f.userinfo.end() ? Json::Value() : info->second);
        if (!chatServer->setDirectoryEntry(chatServer->jid(std::to_string(account.uid)), entry)) {
            if (error)
                *error = "the chat server took no directory entry: " + chatServer->lastError();
            return false;
        }
    }
    return true;
}

bool LocalStack::giveOrganisationsToBulletins(std::string* error)
{
    // An organisation's bulletins go from its members to its members: the
    // people of its group tree, as the directory holds it.
    for (const Json::Value& org : directoryServer->fixture().orgs) {
        std::vector<std::string> members;
        std::vector<const Json::Value*> groups{&org["groups"]};
        while (!groups.empty()) {
            const Json::Value& g = *groups.back();
            groups.pop_back();
            for (const Json::Value& m : g["member"])
                members.push_back(chatServer->jid(std::to_string(m["uid"].asInt())));
            for (const Json::Value& child : g["children"])
                groups.push_back(&child);
        }
        if (!chatServer->setOrganisation(std::to_string(org["orgid"].asInt()), members)) {
            if (error)
                *error = "the chat server took no organisation: " + chatServer->lastError();
            return false;
        }
    }
    return true;
}

std::map<std::string, std::string> LocalStack::settings() const
{
    return {
        {"cms_url", directoryServer->url()},
        {"im_domain", chatServer->domain()},
        {"ca_file", caBundle},
        {"file_scheme", "https"},
        {"bulletin_service", chatServer->bulletinJid()},
        {"pubsub_service", chatServer->pubsubJid()},
        {"room_service_ns", chatServer->roomServiceNs()},
        {"room_service", chatServer->mucDomain()},
        {"weather_location_host", weatherServer->baseUrl()},
        {"weather_forecast_host", weatherServer->baseUrl()},
        {"weather_data_host", weatherServer->baseUrl()},
    };
}

std::string LocalStack::chatCredential(int uid) const
{
    // The document carries the token's lifetime, as the sign-in answer does.
    const long lifetime = 24 * 3600;
    const long expiresAt = static_cast<long>(std::time(nullptr)) + lifetime;
    return "{\n   \"expires\" : " + std::to_string(lifetime) + ",\n   \"token\" : \"" +
           CmsTestServer::signToken(kTokenSecret, uid, expiresAt) + "\",\n   \"uid\" : " + std::to_string(uid) +
           "\n}\n";
}

void LocalStack::exportSettings() const
{
    for (const auto& [key, value] : settings()) {
        std::string name = "LUMO_";
        for (char c : key)
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

}  // namespace lumo::testing
