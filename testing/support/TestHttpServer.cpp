#include "support/TestHttpServer.h"

#include "support/TestCa.h"

#include <stdexcept>

namespace lumo::testing {

std::string RecordedRequest::header(const std::string& name) const
{
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

TestHttpServer::TestHttpServer() : m_server(std::make_unique<httplib::Server>())
{}

TestHttpServer::TestHttpServer(const TestCa& ca)
    : m_server(std::make_unique<httplib::SSLServer>(ca.chainFile().c_str(), ca.keyFile().c_str())), m_tls(true)
{
    if (!m_server->is_valid())
        throw std::runtime_error("TestHttpServer: the TLS server could not load its certificate");
}

TestHttpServer::~TestHttpServer()
{
    stop();
}

void TestHttpServer::start(int preferredPort)
{
    if (m_thread.joinable())
        return;
    // Clients here open a fresh connection per request; a short keep-alive
    // lets stop() finish quickly.
    m_server->set_keep_alive_timeout(1);
    // httplib gives up on a client that has not read or written for 5 s: a
    // client starved of CPU on a busy machine would lose a large answer. The
    // minute only ends a transfer whose client is gone.
    m_server->set_read_timeout(60);
    m_server->set_write_timeout(60);
    // Headers and body go out as two writes; with Nagle's rule the second
    // waits for the client's delayed acknowledgement, 40 ms a request, as
    // no server in production does.
    m_server->set_tcp_nodelay(true);
    m_server->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) { record(req); });
    if (preferredPort > 0 && m_server->bind_to_port("127.0.0.1", preferredPort))
        m_port = preferredPort;
    else
        m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("TestHttpServer: cannot bind 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // listen_after_bind accepts from the bound socket; wait until it runs.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestHttpServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

std::string TestHttpServer::baseUrl() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::string TestHttpServer::url(const std::string& path) const
{
    return baseUrl() + path;
}

std::vector<RecordedRequest> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::size_t TestHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

RecordedRequest TestHttpServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.empty() ? RecordedRequest() : m_requests.back();
}

void TestHttpServer::hold(std::chrono::milliseconds atMost)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopped.wait_for(lock, atMost, [this] { return m_stopping; });
}

bool TestHttpServer::stopping() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
}

void TestHttpServer::record(const httplib::Request& req)
{
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.body = req.body;
    r.headers = req.headers;
    r.params = req.params;
    r.files = req.files;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(std::move(r));
}

}  // namespace lumo::testing
