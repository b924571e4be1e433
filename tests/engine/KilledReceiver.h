#pragma once

// Kill tests of delivery: the receiving account runs in a child process (the
// test program again, on a disabled case that calls RunReceiverUntilKilled),
// so it can be killed at any point of a delivery. Its message store lives in
// a folder of the test; after each kill a new child signs in with the same
// store.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chatcore/XmppIMClient.h"
#include "engine/CSLMWork.h"
#include "foundation/CppSQLite3DB.h"
#include "foundation/CppSQLite3Query.h"
#include "prosody/ProsodyServer.h"
#include "store/CSImDB.h"
#include "support/ChatToken.h"
#include "support/TempDir.h"
#include "EngineTestSupport.h"

extern char** environ;

// The receiving account runs in a child process (this program again, on the
// disabled case below), so it can be killed at any point of a delivery. Its
// message store lives in a folder of the test; after each kill a new child
// signs in with the same store.
namespace killtest {

using lumo::testing::ProsodyServer;
using lumo::testing::TempDir;

inline int envInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

inline bool waitLong(const std::function<bool()>& done, std::chrono::seconds atMost)
{
    const auto end = std::chrono::steady_clock::now() + atMost;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

inline void writeText(const std::string& path, const std::string& text)
{
    {
        std::ofstream out(path + ".part", std::ios::trunc);
        out << text << "\n";
    }
    std::rename((path + ".part").c_str(), path.c_str());
}

// One receiving client at a time, in a child process.
class Receiver {
public:
    Receiver(const ProsodyServer& server, const std::string& uid) : uid(uid)
    {
        env = {"LUMO_RECEIVER_HOME=" + home.path(),    "LUMO_RECEIVER_UID=" + uid,
               "LUMO_RECEIVER_JID=" + server.jid(uid), "LUMO_RECEIVER_DOMAIN=" + server.domain(),
               "LUMO_RECEIVER_HOST=" + server.host(),  "LUMO_RECEIVER_PORT=" + std::to_string(server.port()),
               "LUMO_RECEIVER_CA=" + server.caFile()};
    }
    ~Receiver() { Kill(); }

    void Start()
    {
        ::unlink(home.file("online").c_str());
        std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=KilledReceiver.DISABLED_RunsUntilKilled",
                                         "--gtest_also_run_disabled_tests"};
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e)
            vars.push_back(*e);
        vars.insert(vars.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        const std::string log = home.file("child.log");
        pid = ::fork();
        if (pid == 0) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    bool Online() const { return ::access(home.file("online").c_str(), F_OK) == 0; }
    bool Running()
    {
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid > 0;
    }
    void Kill()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }

    // What the receiver's store holds of the conversation or room `roomid`:
    // the rows' ids (a row per element), empty before the first start.
    std::vector<std::string> StoredIds(const std::string& roomid)
    {
        std::vector<std::string> ids;
        const std::string path = readText(home.file("dbpath"));
        if (path.empty())
            return ids;
        CppSQLite3DB db;
        db.open(path);
        db.applyBusyTimeout(5000);
        CppSQLite3Query q = db.query("select msgid from LumoMsgTable where roomid = '" + roomid + "';");
        while (!q.atEnd()) {
            ids.push_back(q.getText(0));
            q.next();
        }
        return ids;
    }
    // Its number of rows, cheaper to watch.
    int StoredRows(const std::string& roomid)
    {
        const std::string path = readText(home.file("dbpath"));
        if (path.empty())
            return 0;
        CppSQLite3DB db;
        db.open(path);
        db.applyBusyTimeout(5000);
        return db.scalarInt("select count(*) from LumoMsgTable where roomid = '" + roomid + "';");
    }
    std::string IntegrityCheck()
    {
        CppSQLite3DB db;
        db.open(readText(home.file("dbpath")));
        db.applyBusyTimeout(5000);
        CppSQLite3Query q = db.query("pragma integrity_check;");
        return q.atEnd() ? std::string() : q.getText(0);
    }
    std::string ChildLog() { return enginetest::readFile(home.file("child.log")); }

private:
    TempDir home;
    std::string uid;
    std::vector<std::string> env;
    pid_t pid = -1;
};

struct Outcome {
    int kills = 0;
    int stored = 0;  // distinct ids of the expected ones
    int lost = 0;
    int duplicates = 0;
    int strangers = 0;  // ids stored that were never sent
};

inline Outcome compare(const std::vector<std::string>& storedIds, const std::vector<std::string>& sent)
{
    Outcome o;
    std::map<std::string, int> rows;
    for (const std::string& id : storedIds)
        ++rows[id];
    const std::set<std::string> expected(sent.begin(), sent.end());
    for (const auto& [id, n] : rows) {
        if (!expected.count(id))
            ++o.strangers;
        else
            ++o.stored;
        o.duplicates += n - 1;
    }
    o.lost = static_cast<int>(expected.size()) - o.stored;
    return o;
}

// Starts receivers one after another, killing each at a random point while
// the stored count grows, up to `kills` times (none once all has arrived); then a
// last one runs until all of `sent` is stored (or time runs out).
inline Outcome killAndFinish(Receiver& receiver, const std::string& roomid, const std::vector<std::string>& sent,
                             int kills, std::mt19937& random)
{
    Outcome outcome;
    const int total = static_cast<int>(sent.size());
    for (int k = 0; k < kills; ++k) {
        const int before = receiver.StoredRows(roomid);
        // A kill after everything has arrived shows nothing.
        if (before >= total && compare(receiver.StoredIds(roomid), sent).lost == 0)
            break;
        // Spread the kills over what is left, each after at least one more row.
        const int share = std::max(1, (total - before) * 2 / (kills - k + 1));
        const int target = std::min(total, before + 1 + static_cast<int>(random() % static_cast<unsigned>(share)));
        receiver.Start();
        waitLong([&] { return !receiver.Running() || receiver.StoredRows(roomid) >= target; },
                 std::chrono::seconds(60));
        receiver.Kill();
        ++outcome.kills;
        std::printf("kill %d: %d rows before, aimed at %d, %d after\n", outcome.kills, before, target,
                    receiver.StoredRows(roomid));
    }
    receiver.Start();
    waitLong(
        [&] {
            return !receiver.Running() ||
                   (receiver.StoredRows(roomid) >= total && compare(receiver.StoredIds(roomid), sent).lost == 0);
        },
        std::chrono::seconds(envInt("LUMO_STORM_WAIT", 240)));
    // Whatever was still on its way shows now, duplicates included.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    receiver.Kill();
    const Outcome last = compare(receiver.StoredIds(roomid), sent);
    outcome.stored = last.stored;
    outcome.lost = last.lost;
    outcome.duplicates = last.duplicates;
    outcome.strangers = last.strangers;
    return outcome;
}

struct ReceiverAccount {
    CSImDB store;
    CSLMWork engine;
};

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The child's whole life: sign in as the account named in the environment,
// store what arrives, until killed.
inline void RunReceiverUntilKilled()
{
    const char* home = std::getenv("LUMO_RECEIVER_HOME");
    if (!home)
        std::abort();
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
    const std::string uid = std::getenv("LUMO_RECEIVER_UID");
    chatcore::XmppIMClient::SetDefaultCaFile(std::getenv("LUMO_RECEIVER_CA"));
    // Never freed: the process ends by SIGKILL.
    auto* account = new ReceiverAccount;
    check(account->store.Init("acct" + uid));
    std::string folder;
    check(account->store.GetDbFolder(folder));
    writeText(std::string(home) + "/dbpath", folder + "/im.db");
    CSLMWork& engine = account->engine;
    engine.MessagingServices().SetMessageStore(&account->store);
    engine.Account().SetImDomain(std::getenv("LUMO_RECEIVER_DOMAIN"));
    engine.Account().SetOwnUid(std::stoi(uid));
    UserInfo own;
    own.uid = uid;
    own.jid = std::getenv("LUMO_RECEIVER_JID");
    own.displayName = "user" + uid;
    engine.Account().SetOwnInfo(own);
    engine.SetOffline(true);
    check(engine.ImLogic().Init(true) == 0);
    engine.ImLogic().SetSink(&engine);
    check(engine.CreateSendMsgThread());
    check(engine.CreateRecvMsgThread());
    check(engine.CreateRecvPeerReadThread());
    check(engine.ImLogic().SetAccount(std::getenv("LUMO_RECEIVER_JID"), lumo::testing::chatToken(uid).c_str(),
                                      "pc_t") == 0);
    engine.ImLogic().Connect(std::getenv("LUMO_RECEIVER_HOST"), std::atoi(std::getenv("LUMO_RECEIVER_PORT")));
    check(waitLong([&] { return !engine.IsOffline(); }, std::chrono::seconds(60)));
    writeText(std::string(home) + "/online", "1");
    for (;;)
        ::pause();
}

}  // namespace killtest
