#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumo::testing {

class TestCa;

// One request as the test server saw it.
struct RecordedRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // path with the query, as sent
    std::string body;    // empty for multipart bodies (see files)
    httplib::Headers headers;
    httplib::Params params;               // query parameters
    httplib::MultipartFormDataMap files;  // multipart parts by field name

    std::string header(const std::string& name) const;
};

// A small HTTP or HTTPS server on 127.0.0.1 and a free port, serving in a
// background thread. The test adds handlers through server() (the plain
// cpp-httplib API), then calls start(). Every routed request is recorded.
//
//     TestHttpServer http;
//     http.server().Get("/hi", [](const httplib::Request&, httplib::Response& res) {
//         res.set_content("hello", "text/plain");
//     });
//     http.start();
//     ... client fetches http.url("/hi") ...
class TestHttpServer {
public:
    TestHttpServer();                           // plain HTTP
    explicit TestHttpServer(const TestCa& ca);  // HTTPS with ca's server certificate
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    httplib::Server& server() { return *m_server; }

    // Binds 127.0.0.1 on a free port and serves until stop() or destruction;
    // on `preferredPort` when that one is free.
    void start(int preferredPort = 0);
    void stop();

    int port() const { return m_port; }
    bool isTls() const { return m_tls; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    std::string baseUrl() const;
    // baseUrl() + path; path starts with '/'
    std::string url(const std::string& path) const;

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // The last recorded request; an empty record when there is none.
    RecordedRequest lastRequest() const;

    // For handlers that must stall (time-out tests): blocks the calling
    // handler until the server stops or `atMost` passes, so that stopping
    // never waits for a sleeping handler.
    void hold(std::chrono::milliseconds atMost);
    // Whether the server is stopping (a holding handler then returns).
    bool stopping() const;

private:
    void record(const httplib::Request& req);

    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::vector<RecordedRequest> m_requests;
};

}  // namespace lumo::testing
