#pragma once

#include "support/TestCa.h"
#include "support/TestHttpServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace lumo::testing {

// The file server of the tests, on 127.0.0.1 and a free port, started by the
// constructor. It serves HTTPS with a certificate of its own test CA
// (caFile()), as file servers are reached over verified TLS. It speaks two
// things:
//
// Offline files (the file-transfer library):
//   PUT /offline/upload?uid=&channel=&transid=&name=&size=   body: the file
//       answer "key=<key>\nexpires=YYYY-MM-DD HH:MM\nsize=<bytes>\n"
//   GET /offline/<key>?uid=&channel=&transid=                 the file, with
//       the header X-Lumo-Expires; 404 for an unknown key
//   Both want the header X-Lumo-Token when a token is required.
//
// Picture and avatar uploads (the HTTP client):
//   POST /upload/upload.do?uid=<uid>[&type=avatar]   multipart, part "file"
//       answer: the stored picture's address, GET /files/<name> serves it.
class FileServer {
public:
    struct StoredFile {
        std::string bytes;
        std::string name;  // file name the uploader gave
        std::string uid;
        std::string channel;
        std::string transId;
        std::string type;  // "avatar" for avatar uploads
    };

    FileServer();
    // Keeps every uploaded file in `keptFolder` (made when missing): a
    // server later made on the same folder serves the files of the last
    // one, on its port when that is free, so the addresses handed out
    // before still lead to them.
    explicit FileServer(const std::string& keptFolder);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return m_http.port(); }
    std::string baseUrl() const { return m_http.baseUrl(); }
    // The CA that signed the server's certificate; clients name it to trust it.
    const std::string& caFile() const { return m_ca.caFile(); }
    // baseUrl() + "/upload/upload.do?uid=", the prefix the client appends a uid to.
    std::string uploadPrefix() const { return baseUrl() + "/upload/upload.do?uid="; }

    // Offline requests must carry this token from now on (empty: any or none).
    void requireToken(const std::string& token);
    // Every later offline request and picture upload is answered with this
    // status and a short body (0: serve normally).
    void failWith(int status);
    // Later offline requests and picture uploads get no answer until the
    // server stops or is told to go on (time-out and cancel tests).
    void stall(bool on);
    // Later picture uploads are taken and answered at 2 bytes a second: an
    // answer of kDripBytes (the address, then spaces) that would take about
    // 42 minutes, cut short when the client goes or the server stops.
    void drip(bool on);
    static constexpr std::size_t kDripBytes = 5000;
    // Later picture uploads whose file name (as the uploader gave it) `which`
    // picks are taken and not answered until the server stops or this is
    // set empty, which answers them: a server silent for some uploads,
    // answering the others at once. Empty: none.
    void stallPictures(std::function<bool(const std::string& name)> which);
    // Picture uploads held so far by stallPictures.
    std::size_t picturesStalled() const;
    // Picture uploads whose answer has begun to drip.
    std::size_t dripsBegun() const;

    // Stores a file as if it had been uploaded; returns its key.
    std::string addOfflineFile(const std::string& bytes, const std::string& name = "file.bin");
    bool hasOfflineFile(const std::string& key) const;
    StoredFile offlineFile(const std::string& key) const;
    std::size_t offlineFileCount() const;
    // Picture uploads by the name in their address ("/files/<name>").
    StoredFile picture(const std::string& name) const;
    std::size_t pictureCount() const;

    // The expiry text every upload answer carries.
    static std::string expiryText();

    TestHttpServer& http() { return m_http; }

private:
    bool refused(const httplib::Request& req, httplib::Response& res, bool offline);
    std::string newKey();
    void loadKept();
    // False when a kept folder is set and the file cannot be written there.
    bool keep(const std::string& kind, const std::string& name, const std::string& bytes) const;

    std::string m_kept;  // empty: files only in memory

    TestCa m_ca;  // made before the server that uses its certificate
    TestHttpServer m_http;
    mutable std::mutex m_lock;
    std::map<std::string, StoredFile> m_offline;
    std::map<std::string, StoredFile> m_pictures;
    std::string m_token;
    int m_failStatus = 0;
    bool m_stall = false;
    bool m_drip = false;
    std::function<bool(const std::string&)> m_stallPictures;
    std::size_t m_picturesStalled = 0;
    std::size_t m_dripsBegun = 0;
    std::uint64_t m_counter = 0;
};

}  // namespace lumo::testing
