#include "stack/LocalStack.h"

#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "directory/CmsTestServer.h"
#include "fileserver/FileServer.h"
#include "foundation/CSMd5.h"
#include "prosody/ProsodyServer.h"
#include "weather/WeatherTestServer.h"

namespace lumo::testing {

namespace {

// Signs the directory's tokens; Prosody checks them with the same secret.
const char* const kTokenSecret = "lumo-local-stack";

struct DemoPerson {
    int uid;
    const char* mobile;
    const char* name;
    const char* position;
    int group;  // grpid
};

// About ten people of a small company; the first two are friends.
const DemoPerson kPeople[] = {
    {2001, "13800138001", "张伟", "总经理", 10},     {2002, "13800138002", "王芳", "研发经理", 11},
    {2003, "13800138003", "李娜", "前端工程师", 11}, {2004, "13800138004", "刘洋", "后端工程师", 11},
    {2005, "13800138005", "陈静", "测试工程师", 11}, {2006, "13800138006", "杨磊", "市场经理", 12},
    {2007, "13800138007", "赵敏", "市场专员", 12},   {2008, "13800138008", "黄晓明", "行政主管", 13},
    {2009, "13800138009", "周杰", "出纳", 13},       {2010, "13800138010", "吴倩", "前台", 13},
};

Json::Value member(const DemoPerson& p, int mid)
{
    Json::Value m(Json::objectValue);
    m["uid"] = p.uid;
    m["mid"] = mid;
    m["name"] = p.name;
    m["mobile"] = p.mobile;
    m["email"] = "user" + std::to_string(p.uid) + "@example.com";
    m["sex"] = p.uid % 2 ? 1 : 2;
    m["udata_sex"] = p.uid % 2 ? 1 : 2;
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

}  // namespace

LocalStack::LocalStack()
    : chatServer(std::make_unique<ProsodyServer>()),
      directoryServer(std::make_unique<CmsTestServer>()),
      fileServer(std::make_unique<FileServer>()),
      weatherServer(std::make_unique<WeatherTestServer>())
{
    for (const DemoPerson& p : kPeople)
        demo.push_back({p.mobile, "lumo" + std::string(p.mobile).substr(7), p.name, p.uid});
}

LocalStack::~LocalStack() = default;

bool LocalStack::start(std::string* error)
{
    chatServer->useTokenAuth(kTokenSecret);
    if (!chatServer->start()) {
        if (error)
            *error = "Prosody did not start: " + chatServer->lastError();
        return false;
    }
    if (!writeRosters(error))
        return false;
    // The chat server knows the organisation's people before they first sign
    // in: bulletins reach them, and a message to anybody else is bounced.
    for (const DemoAccount& a : demo) {
        if (!chatServer->addUser(std::to_string(a.uid), "")) {
            if (error)
                *error = "Prosody did not take " + std::to_string(a.uid) + ": " + chatServer->lastError();
            return false;
        }
    }
    directoryServer->setTokenSecret(kTokenSecret, 24 * 3600);
    fillOrganisation();
    fillWeather();

    // One file naming every server's CA.
    caBundle = folder.file("ca.pem");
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
    for (const DemoAccount& a : demo) {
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
        info["sex"] = a.uid % 2 ? 1 : 2;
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
    // Prosody's own store: the first two people have each other as friends.
    const std::string host = chatServer->domain();
    const std::string rosterFolder = chatServer->dataFolder() + "/" + host + "/roster";
    ::mkdir((chatServer->dataFolder() + "/" + host).c_str(), 0700);
    ::mkdir(rosterFolder.c_str(), 0700);
    const DemoPerson& a = kPeople[0];
    const DemoPerson& b = kPeople[1];
    for (const auto& pair : {std::make_pair(a, b), std::make_pair(b, a)}) {
        const std::string path = rosterFolder + "/" + std::to_string(pair.first.uid) + ".dat";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "return {\n"
            << "\t[\"" << pair.second.uid << "@" << host << "\"] = {\n"
            << "\t\t[\"subscription\"] = \"both\";\n"
            << "\t\t[\"groups\"] = {};\n"
            << "\t\t[\"name\"] = \"" << pair.second.name << "\";\n"
            << "\t};\n"
            << "\t[false] = {\n\t\t[\"version\"] = 1;\n\t\t[\"pending\"] = {};\n\t};\n"
            << "};\n";
        if (!out) {
            if (error)
                *error = "cannot write " + path;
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
        {"room_service_ns", chatServer->roomServiceNs()},
        {"weather_location_host", weatherServer->baseUrl()},
        {"weather_forecast_host", weatherServer->baseUrl()},
        {"weather_data_host", weatherServer->baseUrl()},
    };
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
