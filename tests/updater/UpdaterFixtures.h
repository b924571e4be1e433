#pragma once

// Helpers shared by the updater's tests: zip packages made with minizip, the
// appset.db the client's version check leaves behind, an HTTPS package
// server with a CA of the test's own, and recorders in place of the client
// launcher and the progress windows.

#include "foundation/PathUtil.h"
#include "store/CSAppDB.h"
#include "support/TempDir.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"
#include "updater/logic/CSUpdateLogic.h"

#include <zip.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace updatertest {

using lumo::testing::TempDir;
using lumo::testing::TestCa;
using lumo::testing::TestHttpServer;

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names in a folder, "." and ".." left out; "" for a missing folder.
inline std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Every file below `folder` with its content, keyed by relative path.
inline std::map<std::string, std::string> snapshot(const std::string& folder, const std::string& rel = "")
{
    std::map<std::string, std::string> files;
    for (const std::string& name : listFolder(folder + rel)) {
        std::string path = rel + "/" + name;
        struct stat st;
        if (lstat((folder + path).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            files[path + "/"] = "";
            for (auto& [k, v] : snapshot(folder, path))
                files[k] = v;
        } else {
            files[path] = readAll(folder + path);
        }
    }
    return files;
}

struct ZipEntry {
    std::string name;  // as stored; a folder ends with '/' or '\'
    std::string data;
    int method = Z_DEFLATED;    // 0 stores the bytes as they are
    unsigned mode = 0;          // Unix mode; permission bits alone make a regular file; 0 gives none
    uint64_t declaredSize = 0;  // the unpacked size the archive states, when not the data's own
};

// The data deflated without a zlib wrapper, as a zip entry holds it.
inline std::string rawDeflate(const std::string& data)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A zip archive of the entries, in their order, made with minizip.
inline std::string makeZip(const std::vector<ZipEntry>& entries)
{
    TempDir dir;
    std::string path = dir.file("p.zip");
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return {};
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        uLong madeBy = 0;
        if (e.mode != 0) {
            unsigned mode = (e.mode & S_IFMT) ? e.mode : (e.mode | S_IFREG);
            info.external_fa = static_cast<uLong>(mode) << 16;
            madeBy = 3 << 8;
        }
        // A stated size of its own: the entry is written deflated as it is,
        // with that size and the data's CRC.
        const bool raw = e.declaredSize != 0;
        zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                e.method ? Z_DEFAULT_COMPRESSION : 0, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0);
        std::string bytes = raw ? rawDeflate(e.data) : e.data;
        if (!bytes.empty())
            zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
        if (raw) {
            uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
            zipCloseFileInZipRaw64(zf, e.declaredSize, crc);
        } else {
            zipCloseFileInZip(zf);
        }
    }
    zipClose(zf, nullptr);
    return readAll(path);
}

// The package of a good upgrade: top folder lumo-2.0 with the client, an
// icon, and a file in a folder that has no entry of its own.
inline std::vector<ZipEntry> goodPackageEntries()
{
    return {
        {"lumo-2.0/", "", Z_DEFLATED, 0},
        {"lumo-2.0/Lumo", "new client " + std::string(30000, 'n'), Z_DEFLATED, 0755},
        {"lumo-2.0/Rsc/", "", Z_DEFLATED, 0},
        {"lumo-2.0/Rsc/ICON.png", "new icon", Z_DEFLATED, 0},
        {"lumo-2.0/updatefile/update", "new updater", Z_DEFLATED, 0},
    };
}

// The appset.db the client's version check leaves: only the rows given.
inline void writeAppSet(const std::string& product, const std::map<std::string, std::string>& rows)
{
    std::string documents;
    getMyDocumentsPath(&documents);
    std::string path = documents + "/" + product + "/sys/db/appset.db";
    std::remove(path.c_str());
    CSAppDB store(product);
    store.Init();
    store.CreateTables();
    for (const auto& [name, value] : rows)
        store.SetConfig(AppConfigItem{name, value});
}

inline void removeAppSet(const std::string& product)
{
    std::string documents;
    getMyDocumentsPath(&documents);
    std::remove((documents + "/" + product + "/sys/db/appset.db").c_str());
}

struct Starts {
    std::vector<std::string> paths;
};

class RecordingLauncher : public ClientLauncher {
public:
    explicit RecordingLauncher(std::shared_ptr<Starts> starts) : starts(std::move(starts)) {}
    bool Launch(const std::string& path) override
    {
        starts->paths.push_back(path);
        return true;
    }

private:
    std::shared_ptr<Starts> starts;
};

struct ProgressRecord : CSTellFileDown, CSTellInstall {
    void OnProgress(int total, int now) override { calls.emplace_back(total, now); }
    std::vector<std::pair<int, int>> calls;
};

// An installation folder with the old client in it, the updater's logic on
// it, and the starts the logic asked for.
class Installation {
public:
    explicit Installation(const TestCa* ca, const std::string& exeName = "update")
    {
        folder = dir.path() + "/install";
        createDirectoryPath(folder + "/Rsc");
        writeAll(folder + "/Lumo", "old client");
        chmod((folder + "/Lumo").c_str(), 0755);
        writeAll(folder + "/Rsc/ICON.png", "old icon");
        logic =
            std::make_unique<CSUpdateLogic>(UpdaterSite{folder, exeName}, std::make_unique<RecordingLauncher>(starts));
        if (ca)
            logic->SetCaFile(ca->caFile());
        logic->SetTimeouts(5000, 1024, 5);
        logic->Init();
    }

    // The one log file of the run.
    std::vector<std::string> logFiles() const { return listFolder(folder + "/ulog"); }
    std::string logText() const
    {
        std::vector<std::string> files = logFiles();
        return files.size() == 1 ? readAll(folder + "/ulog/" + files[0]) : std::string();
    }
    // The installed files, the updater's own folders left out.
    std::map<std::string, std::string> installed() const
    {
        std::map<std::string, std::string> files = snapshot(folder);
        for (auto it = files.begin(); it != files.end();) {
            if (it->first.rfind("/ulog", 0) == 0 || it->first.rfind("/dl", 0) == 0)
                it = files.erase(it);
            else
                ++it;
        }
        return files;
    }

    TempDir dir;
    std::string folder;
    std::shared_ptr<Starts> starts = std::make_shared<Starts>();
    std::unique_ptr<CSUpdateLogic> logic;
};

// One log record as the logger writes it (the time line matched loosely).
inline bool hasRecord(const std::string& log, const std::string& caption, const std::string& text)
{
    std::string head = caption + "\r\n";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        if (at != 0 && log.compare(at - 2, 2, "\r\n") != 0)
            continue;
        size_t timeEnd = log.find("\r\n", at + head.size());
        if (timeEnd == std::string::npos)
            return false;
        std::string rest = "\r\nDBG_NONE\r\n__LOG__\r\n" + text + "\r\n\r\n";
        if (log.compare(timeEnd, rest.size(), rest) == 0)
            return true;
    }
    return false;
}

inline constexpr char kPackagePath[] = "/pkg/lumo-2.0.zip";

// How the package server answers for the package.
enum class Serve {
    Package,   // the bytes with their length
    Redirect,  // 302 to the package
    Missing,   // 404
    NoLength,  // chunked, no length announced
    Cut,       // length announced, connection dropped half-way
    Longer,    // HEAD announces the bytes, GET sends more
    Crawl,     // length announced, 2 bytes every 100 ms
};

// An HTTPS server of the test's CA serving one package.
class PackageServer {
public:
    PackageServer(const TestCa& ca, Serve serve, std::string bytes) : https(ca), bytes(std::move(bytes))
    {
        auto& srv = https.server();
        srv.Get("/pkg/elsewhere.zip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(this->bytes, "application/zip");
        });
        srv.Get(kPackagePath, [this, serve](const httplib::Request& req, httplib::Response& res) {
            const std::string& body = this->bytes;
            switch (serve) {
            case Serve::Package:
                res.set_content(body, "application/zip");
                break;
            case Serve::Redirect:
                res.set_redirect(https.url("/pkg/elsewhere.zip"));
                break;
            case Serve::Missing:
                res.status = 404;
                break;
            case Serve::NoLength:
                res.set_chunked_content_provider("application/zip", [&body](size_t offset, httplib::DataSink& sink) {
                    if (offset == 0)
                        sink.write(body.data(), body.size());
                    else
                        sink.done();
                    return true;
                });
                break;
            case Serve::Cut:
                res.set_content_provider(body.size(), "application/zip",
                                         [&body](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset > 0)
                                                 return false;
                                             sink.write(body.data(), body.size() / 2);
                                             return true;
                                         });
                break;
            case Serve::Longer:
                res.set_content(req.method == "HEAD" ? body : body + "trailing bytes", "application/zip");
                break;
            case Serve::Crawl:
                res.set_content_provider(body.size(), "application/zip",
                                         [&body](size_t offset, size_t, httplib::DataSink& sink) {
                                             // Gives up by itself after a minute.
                                             if (offset >= 1200)
                                                 return false;
                                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                             return sink.write(body.data() + offset, 2);
                                         });
                break;
            }
        });
        https.start();
    }

    // The handlers still running use `bytes`: the server ends first.
    ~PackageServer() { https.stop(); }

    std::string url() const { return https.url(kPackagePath); }

    TestHttpServer https;
    std::string bytes;
};

}  // namespace updatertest
