/*
 * Runs an HTTPS server that takes uploads, hands them back by key or name, and can be told to
 * fail, stall or trickle its answers. The constructor registers the request handlers, reloads kept
 * files and then starts m_http; from then on handlers run beside the test's calls to the setters
 * and getters. The state they share is guarded by m_lock, which is not recursive, so code holding
 * it must not call a method that takes it. An upload passes refused(), gets a name from newKey(),
 * goes through keep(), and only then enters m_offline or m_pictures.
 */
#include "fileserver/FileServer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "support/TempDir.h"

namespace lumo::testing {
namespace {

// Accepts 1 to 64 letters and digits. Dots and slashes fail, so a text that passes cannot lead out
// of a folder when it is used in a path.
bool isKey(const std::string& text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Keeps only the extension of a client's file name, so no name from outside
// ever becomes part of a stored path.
std::string extensionOf(const std::string& name)
{
    // The last dot counts: "a.tar.gz" gives ".gz". A name without a dot, one ending in a dot, or
    // an extension with other characters or more than 8 of them gives an empty string.
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return "";
    std::string ext = name.substr(dot + 1);
    return isKey(ext) && ext.size() <= 8 ? "." + ext : "";
}

}  // namespace

FileServer::FileServer() : FileServer(std::string())
{}

FileServer::FileServer(const std::string& keptFolder)
    : m_kept(keptFolder), m_ca("Lumo File Server Test CA"), m_http(m_ca)
{
    auto& srv = m_http.server();
    srv.Put("/offline/upload", [this](const httplib::Request& req, httplib::Response& res) {
        if (refused(req, res, true))
            return;
        StoredFile file;
        file.bytes = req.body;
        file.name = req.get_param_value("name");
        file.uid = req.get_param_value("uid");
        file.channel = req.get_param_value("channel");
        file.transId = req.get_param_value("transid");
        // newKey() takes m_lock itself, so it has to run before the block below that locks.
        std::string key = newKey();
        // Stored on disk before it is entered in the map: a failed write answers 500 and leaves no
        // key behind.
        if (!keep("offline", key, file.bytes)) {
            res.status = 500;
            res.set_content("cannot store the file", "text/plain");
            return;
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_offline[key] = file;
        }
        res.set_content(
            "key=" + key + "\nexpires=" + expiryText() + "\nsize=" + std::to_string(file.bytes.size()) + "\n",
            "text/plain");
    });
    srv.Get(R"(/offline/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (refused(req, res, true))
            return;
        std::string key = req.matches[1];
        if (!isKey(key)) {
            res.status = 400;
            return;
        }
        // Held until the answer is set, because the iterator points into m_offline, which other
        // requests may be changing.
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_offline.find(key);
        if (it == m_offline.end()) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
            return;
        }
        res.set_header("X-Lumo-Expires", expiryText());
        res.set_content(it->second.bytes, "application/octet-stream");
    });
    srv.Post("/upload/upload.do", [this](const httplib::Request& req, httplib::Response& res) {
        if (refused(req, res, false))
            return;
        if (!req.has_file("file")) {
            res.status = 400;
            res.set_content("no file", "text/plain");
            return;
        }
        httplib::MultipartFormData part = req.get_file_value("file");
        bool silent = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // The picker runs under m_lock, so it must not call back into this object's locking
            // methods. An empty picker holds nothing.
            silent = m_stallPictures && m_stallPictures(part.filename);
            m_picturesStalled += silent ? 1 : 0;
        }
        if (silent) {
            // Until the test lets the uploads go, or the server stops.
            for (;;) {
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    // Only an empty picker releases the upload. Replacing it with another one
                    // keeps this request waiting, even if the new one would not pick its name.
                    if (!m_stallPictures)
                        break;
                }
                if (m_http.stopping())
                    return;
                // Waits with m_lock free; otherwise stallPictures() could never get in to end the
                // wait.
                m_http.hold(std::chrono::milliseconds(50));
            }
        }
        StoredFile file;
        file.bytes = part.content;
        file.name = part.filename;
        file.uid = req.get_param_value("uid");
        file.type = req.get_param_value("type");
        // The stored name is a fresh key plus a checked extension, such as 20 hex digits and
        // ".png", so two uploads of the same file name do not overwrite each other.
        std::string name = newKey() + extensionOf(part.filename);
        if (!keep("files", name, file.bytes)) {
            res.status = 500;
            res.set_content("cannot store the file", "text/plain");
            return;
        }
        bool drip;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_pictures[name] = file;
            drip = m_drip;
        }
        const std::string address = baseUrl() + "/files/" + name;
        if (!drip) {
            res.set_content(address, "text/plain");
            return;
        }
        // Padded with spaces to exactly kDripBytes, the length announced below. The address has to
        // be shorter than that, or the subtraction would wrap around.
        std::string answer = address + std::string(kDripBytes - address.size(), ' ');
        res.set_content_provider(kDripBytes, "text/plain",
                                 [this, answer](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The provider is called again for each next byte; only the
                                     // first call has offset 0, so an answer is counted once.
                                     if (offset == 0) {
                                         std::lock_guard<std::mutex> hold(m_lock);
                                         ++m_dripsBegun;
                                     }
                                     m_http.hold(std::chrono::milliseconds(500));
                                     // One byte per half second: 5000 bytes take 2500 seconds. A
                                     // failed write returns false, which ends the answer.
                                     return sink.write(answer.data() + offset, 1);
                                 });
    });
    // Does not go through refused(), so stored pictures are still served while failWith() or
    // stall() is in force.
    srv.Get(R"(/files/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_pictures.find(req.matches[1]);
        if (it == m_pictures.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second.bytes, "application/octet-stream");
    });
    if (m_kept.empty()) {
        m_http.start();
        return;
    }
    ::mkdir(m_kept.c_str(), 0700);
    ::mkdir((m_kept + "/offline").c_str(), 0700);
    ::mkdir((m_kept + "/files").c_str(), 0700);
    // Loaded before the server starts, so no request can meet half-filled maps and loadKept()
    // needs no lock.
    loadKept();
    const std::string portFile = m_kept + "/port";
    // Stays 0 when there is no port file yet, as on the first run in a folder.
    int lastPort = 0;
    std::ifstream(portFile) >> lastPort;
    m_http.start(lastPort);
    // Written after the start, since the port in use may differ from the one asked for.
    std::ofstream(portFile, std::ios::trunc) << m_http.port() << "\n";
}

void FileServer::loadKept()
{
    for (const char* kind : {"offline", "files"}) {
        const std::string folder = m_kept + "/" + kind;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Only names this server gave (a key, a picture's with its extension).
            const std::string key = name.substr(0, name.find('.'));
            const bool partial = name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
            // Drops "." and ".." (their key is empty), names ending in ".part", and offline names
            // with an extension, as offline files are stored under the bare key.
            if (!isKey(key) || partial || (std::string(kind) == "offline" && key != name))
                continue;
            std::ifstream in(folder + "/" + name, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            StoredFile file;
            file.bytes = bytes.str();
            // Only the bytes survive a restart: the name becomes the stored one, and uid, channel,
            // transId and type stay empty.
            file.name = name;
            (std::string(kind) == "offline" ? m_offline : m_pictures)[name] = file;
        }
        ::closedir(dir);
    }
}

bool FileServer::keep(const std::string& kind, const std::string& name, const std::string& bytes) const
{
    if (m_kept.empty())
        return true;
    return writeWholeFile(m_kept + "/" + kind + "/" + name, bytes);
}

FileServer::~FileServer()
{
    // Must come first: the lock and the maps are declared after m_http and so are destroyed before
    // it, while handlers still use them until the server has stopped.
    m_http.stop();
}

// Returns true when it has already answered, and the handler must then return. `offline` turns on
// the token check, which picture uploads skip.
bool FileServer::refused(const httplib::Request& req, httplib::Response& res, bool offline)
{
    int failStatus;
    bool stall;
    std::string token;
    {
        // Copied once, before any stall: a status or token set while a request waits applies to
        // later requests only.
        std::lock_guard<std::mutex> hold(m_lock);
        failStatus = m_failStatus;
        stall = m_stall;
        token = m_token;
    }
    if (stall) {
        // Wait until told to go on or the server stops.
        for (int i = 0; i < 600; ++i) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (!m_stall)
                    break;
            }
            // Returns at once when the server is stopping.
            m_http.hold(std::chrono::milliseconds(50));
        }
    }
    // Comes before the token check, so a set status is answered whatever token the request
    // carries.
    if (failStatus != 0) {
        res.status = failStatus;
        res.set_content("server error", "text/plain");
        return true;
    }
    if (offline && !token.empty() && req.get_header_value("X-Lumo-Token") != token) {
        res.status = 403;
        res.set_content("forbidden", "text/plain");
        return true;
    }
    return false;
}

std::string FileServer::newKey()
{
    static thread_local std::mt19937_64 random(std::random_device{}());
    char text[40];
    std::lock_guard<std::mutex> hold(m_lock);
    // 16 hex digits of random number and 4 of a counter make a 20-character key that isKey()
    // accepts. The counter part wraps after 65536 keys; the random part still differs.
    std::snprintf(text, sizeof text, "%016llx%04llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(++m_counter & 0xffff));
    return text;
}

void FileServer::requireToken(const std::string& token)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_token = token;
}

void FileServer::failWith(int status)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_failStatus = status;
}

void FileServer::stall(bool on)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_stall = on;
}

void FileServer::drip(bool on)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_drip = on;
}

void FileServer::stallPictures(std::function<bool(const std::string& name)> which)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_stallPictures = std::move(which);
}

std::size_t FileServer::picturesStalled() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_picturesStalled;
}

std::size_t FileServer::dripsBegun() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_dripsBegun;
}

std::string FileServer::addOfflineFile(const std::string& bytes, const std::string& name)
{
    // Made before the lock is taken, as newKey() locks too.
    std::string key = newKey();
    StoredFile file;
    file.bytes = bytes;
    file.name = name;
    keep("offline", key, bytes);
    std::lock_guard<std::mutex> hold(m_lock);
    m_offline[key] = file;
    return key;
}

bool FileServer::hasOfflineFile(const std::string& key) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_offline.count(key) != 0;
}

FileServer::StoredFile FileServer::offlineFile(const std::string& key) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_offline.find(key);
    // Returns a copy, so the caller can read it without the lock. An unknown key gives an empty
    // StoredFile; hasOfflineFile() tells that apart from an empty file.
    return it == m_offline.end() ? StoredFile() : it->second;
}

std::size_t FileServer::offlineFileCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_offline.size();
}

FileServer::StoredFile FileServer::picture(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_pictures.find(name);
    return it == m_pictures.end() ? StoredFile() : it->second;
}

std::size_t FileServer::pictureCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pictures.size();
}

std::string FileServer::expiryText()
{
    // Counted from the moment of the call and shown in local time, so a download names a later
    // expiry than its upload did. No file is removed when the time passes.
    std::time_t in7Days = std::time(nullptr) + 7 * 24 * 3600;
    std::tm local{};
    localtime_r(&in7Days, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

}  // namespace lumo::testing
