#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace lumo::testing {

class CmsTestServer;
class FileServer;
class ProsodyServer;
class WeatherTestServer;

// One demo account of the local stack.
struct DemoAccount {
    std::string mobile;
    std::string password;  // typed at the sign-in panel
    std::string name;
    int uid = 0;
};

// The servers a client needs, on 127.0.0.1: Prosody with our modules and the
// token check, the directory double with a demo organisation, the file
// server and the weather double. One CA file names every server's CA, so a
// client with that file as its CA setting trusts them all and nothing else.
//
// Made on a kept folder, the stack keeps there what its servers hold (the
// chat server's data, the directory's accounts and profiles, the stored
// files), so a stack later made on the same folder goes on where the last
// one stopped: the demo data is written only into an empty folder.
class LocalStack {
public:
    explicit LocalStack(const std::string& keptFolder = std::string());
    ~LocalStack();
    LocalStack(const LocalStack&) = delete;
    LocalStack& operator=(const LocalStack&) = delete;

    // False, with the reason in `error`, when a server does not come up.
    bool start(std::string* error);
    // Whether the last start() wrote the demo data: a stack without a kept
    // folder, or a kept folder that had none yet (first run, or made anew).
    bool startedFromDemoData() const { return demoWritten; }

    const std::vector<DemoAccount>& accounts() const { return demo; }
    // The SMS code of every registration and password reset.
    static std::string smsCode();
    // The client's settings for this stack, by key as in lumo.conf
    // ("cms_url", "im_domain", "ca_file", ...).
    std::map<std::string, std::string> settings() const;
    // The chat credential the directory hands `uid` at sign-in (the token
    // document the client makes of its answer), valid for a day.
    std::string chatCredential(int uid) const;
    // Sets LUMO_<KEY> in this process's environment for each setting.
    void exportSettings() const;

    ProsodyServer& chat() { return *chatServer; }
    CmsTestServer& directory() { return *directoryServer; }
    FileServer& files() { return *fileServer; }
    WeatherTestServer& weather() { return *weatherServer; }
    const std::string& caFile() const { return caBundle; }

private:
    void fillOrganisation();
    void fillWeather();
    bool writeRosters(std::string* error);
    bool giveDirectoryToRosters(std::string* error);
    bool giveOrganisationsToBulletins(std::string* error);

    TempDir folder;
    std::string kept;  // empty: everything goes with the stack
    std::unique_ptr<ProsodyServer> chatServer;
    std::unique_ptr<CmsTestServer> directoryServer;
    std::unique_ptr<FileServer> fileServer;
    std::unique_ptr<WeatherTestServer> weatherServer;
    std::vector<DemoAccount> demo;
    std::string caBundle;
    bool demoWritten = false;
};

}  // namespace lumo::testing
