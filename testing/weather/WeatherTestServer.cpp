/*
 * Answers GET requests from texts a test can replace while the server runs, counting requests by
 * path. One mutex guards the texts and counts, which the request handler and the test share.
 */
#include "weather/WeatherTestServer.h"

namespace lumo::testing {

WeatherTestServer::~WeatherTestServer()
{
    // The handler uses the mutex, texts and counts, which are declared after `m_http` and so
    // destroyed before it; serving must end first.
    m_http.stop();
}

WeatherTestServer::WeatherTestServer() : m_ca("Lumo Weather Test CA"), m_http(m_ca)
{
    m_http.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the lookup, so a 404 counts too.
        ++m_hits[req.path];
        if (req.path == "/g/") {
            res.set_content(m_location, "application/javascript");
            return;
        }
        const auto found = m_documents.find(req.path);
        if (found == m_documents.end()) {
            res.status = 404;
            return;
        }
        res.set_content(found->second, "text/html; charset=utf-8");
    });
    m_http.start();
}

void WeatherTestServer::setLocation(const std::string& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_location = body;
}

void WeatherTestServer::setDocument(const std::string& path, const std::string& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_documents[path] = body;
}

int WeatherTestServer::hits(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_hits.find(path);
    return found == m_hits.end() ? 0 : found->second;
}

}  // namespace lumo::testing
