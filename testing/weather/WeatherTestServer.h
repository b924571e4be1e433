#pragma once

#include <map>
#include <mutex>
#include <string>

#include "support/TestCa.h"
#include "support/TestHttpServer.h"

namespace lumo::testing {

// The weather service on 127.0.0.1 over TLS with a CA of its own: "/g/"
// answers the caller's city ("var id=<city>;..."), "/atad/<city>.html",
// "/data/sk/<city>.html" and "/data/cityinfo/<city>.html" the three
// documents. One server plays the location, forecast and data hosts.
//
//     WeatherTestServer weather;
//     CSHttpClient::SetCaFile(weather.caFile());
//     cs.SetHosts(weather.baseUrl(), weather.baseUrl(), weather.baseUrl());
class WeatherTestServer {
public:
    WeatherTestServer();
    // Stops serving before the answers' texts go.
    ~WeatherTestServer();
    WeatherTestServer(const WeatherTestServer&) = delete;
    WeatherTestServer& operator=(const WeatherTestServer&) = delete;

    const std::string& caFile() const { return m_ca.caFile(); }
    std::string baseUrl() const { return m_http.baseUrl(); }

    // The location answer's text as sent (default names city 101010100).
    void setLocation(const std::string& body);
    // The body of a document path ("/atad/101010100.html"...); unknown paths
    // answer 404.
    void setDocument(const std::string& path, const std::string& body);
    // How many requests reached the path.
    int hits(const std::string& path) const;

private:
    TestCa m_ca;
    TestHttpServer m_http;
    mutable std::mutex m_mutex;
    std::string m_location = "var ip=\"127.0.0.1\";var id=101010100;if(typeof(id_callback)!=\"undefined\"){}";
    std::map<std::string, std::string> m_documents;
    std::map<std::string, int> m_hits;
};

}  // namespace lumo::testing
