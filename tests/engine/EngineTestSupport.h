#pragma once

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/CSLogger.h"
#include "foundation/PathUtil.h"
#include "store/CSCmsDB.h"

// Helpers shared by the engine's tests: waiting for work of other threads,
// reading the client's log records and an account's stored organisations.
namespace enginetest {

// Polls until done() holds, for at most atMost.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds atMost)
{
    const auto deadline = std::chrono::steady_clock::now() + atMost;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Polls until done() holds. The minute only ends a wait for what never
// comes: work that takes a moment on a quiet machine takes many seconds on
// a busy two-core share.
inline bool waitFor(const std::function<bool()>& done)
{
    return waitFor(done, std::chrono::minutes(1));
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Calls visit with the path of every file of the client's log folder.
inline void forEachLogFile(const std::function<void(const std::string&)>& visit)
{
    const std::string folder = CSLogger::LogFolder();
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                visit(folder + "/" + name);
        }
        closedir(dir);
    }
}

// Every record of the client's log folder, concatenated.
inline std::string logText()
{
    std::string all;
    forEachLogFile([&](const std::string& path) { all += readFile(path); });
    return all;
}

inline void clearLog()
{
    forEachLogFile([](const std::string& path) { deleteFile(path); });
}

// How often part occurs in text.
inline int countIn(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// True when the log holds a record with that caption, level and text.
inline bool logHas(const std::string& caption, const std::string& level, const std::string& text)
{
    const std::string log = logText();
    const std::string tail = level + "\r\n__LOG__\r\n" + text + "\r\n\r\n";
    for (size_t at = log.find(caption + "\r\n"); at != std::string::npos; at = log.find(caption + "\r\n", at + 1)) {
        const size_t timeEnd = log.find("\r\n", at + caption.size() + 2);
        if (timeEnd != std::string::npos && log.compare(timeEnd + 2, tail.size(), tail) == 0)
            return true;
    }
    return false;
}

// Everything LoadAll reads from an account's cms store.
struct StoredOrgTree {
    bool load(CSCmsDB& db) { return db.LoadAll(orgs, groups, members, profile, invited); }

    std::list<CmsOrgInfo> orgs;
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
    UserInfo profile;
    int invited = 0;
};

}  // namespace enginetest
