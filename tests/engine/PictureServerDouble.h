#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "support/TestHttpServer.h"
#include "support/TestPictures.h"

namespace enginetest {

// A picture server on 127.0.0.1 whose answers the test chooses by path:
//   /p/<name>      a small PNG picture (an AMR clip for a name ending ".amr");
//   /html/<name>   200 with an HTML page;
//   /drip/<name>   a PNG that comes two bytes a second for two minutes;
//   /silent/<name> a connection accepted and never answered;
//   /script.sh, /x.desktop, /page.png, /missing.png (404 with a picture):
//                  answers that are no picture;
//   /bomb/<name>   a PNG of 878 KB that decodes to 30000 x 30000 pixels;
//   /moved?to=<address>  a redirect (302) to the address;
//   /loop/<name>   a redirect to itself;
//   /real/<name>   a PNG of 80 x 60 pixels that decodes;
//   /held/<name>   as /p/, once release() lets the held answers go;
//   /flaky/<name>  503 while refusing(true), else as /p/;
//   /photo/<name>  a 5 MB PNG, a phone's photo as an encoder writes it;
//   /huge/<name>   33 MB that start like a PNG, over every download cap;
//   /half/<name>   while halving(true), the first half of the 5 MB photo,
//                  its length stated as that half; else the whole photo.
// Its end lets every dripping, silent and held answer go.
class PictureServerDouble {
public:
    // A small picture our header reader takes whole.
    static std::string Png()
    {
        static const std::string png = lumo::testing::pngPicture(4, 3);
        return png;
    }
    // An AMR voice clip: its header and a frame's worth of bytes.
    static std::string Amr() { return std::string("#!AMR\n") + std::string(13, '\x3c'); }
    // What a path of the small file's answers holds: a clip for ".amr".
    static std::string BodyFor(const std::string& path)
    {
        const bool clip = path.size() > 4 && path.compare(path.size() - 4, 4, ".amr") == 0;
        return clip ? Amr() : Png();
    }

    // Plain HTTP, or HTTPS with the given CA's certificate.
    explicit PictureServerDouble(const lumo::testing::TestCa* ca = nullptr)
        : http(ca ? std::make_unique<lumo::testing::TestHttpServer>(*ca)
                  : std::make_unique<lumo::testing::TestHttpServer>())
    {
        auto& server = http->server();
        server.Get(R"(/p/.*)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(BodyFor(req.path), "image/png");
        });
        server.Get(R"(/html/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>Service moved</body></html>", "text/html");
        });
        server.Get(R"(/bomb/.*)", [](const httplib::Request&, httplib::Response& res) {
            static const std::string bomb =
                lumo::testing::pngPicture(lumo::testing::kBombSide, lumo::testing::kBombSide);
            res.set_content(bomb, "image/png");
        });
        server.Get("/moved", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("to"));
        });
        server.Get(R"(/loop/.*)",
                   [](const httplib::Request& req, httplib::Response& res) { res.set_redirect(req.path); });
        server.Get(R"(/real/.*)", [](const httplib::Request&, httplib::Response& res) {
            static const std::string real = lumo::testing::pngPicture(80, 60);
            res.set_content(real, "image/png");
        });
        server.Get("/script.sh", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("#!/bin/sh\nrm -rf \"$HOME\"\n", "image/png");
        });
        server.Get("/x.desktop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("[Desktop Entry]\nExec=sh -c x\n", "image/png");
        });
        server.Get("/page.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>error</html>", "text/html");
        });
        server.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(Png(), "image/png");
        });
        server.Get(R"(/held/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex);
            ++heldStarted;
            const int round = releases;
            changed.wait(lock, [&] { return over || releases != round; });
            res.set_content(BodyFor(req.path), "image/png");
        });
        server.Get(R"(/flaky/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            if (refusing) {
                res.status = 503;
                res.set_content("busy", "text/plain");
                return;
            }
            res.set_content(BodyFor(req.path), "image/png");
        });
        server.Get(R"(/photo/.*)",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content(Photo(), "image/png"); });
        server.Get(R"(/huge/.*)", [](const httplib::Request&, httplib::Response& res) {
            static const std::string huge = Png() + std::string(33u * 1024 * 1024, 'h');
            res.set_content(huge, "image/png");
        });
        server.Get(R"(/half/.*)", [this](const httplib::Request&, httplib::Response& res) {
            const std::string& photo = Photo();
            res.set_content(halving ? photo.substr(0, photo.size() / 2) : photo, "image/png");
        });
        server.Get(R"(/silent/.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++silentStarted;
            http->hold(std::chrono::minutes(2));
            res.set_content(Png(), "image/png");
        });
        server.Get(R"(/drip/.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++dripsStarted;
            res.set_chunked_content_provider(
                "image/png",
                [this](size_t offset, httplib::DataSink& sink) {
                    const std::string png = Png() + std::string(240, 'x');
                    if (offset >= png.size()) {
                        sink.done();
                        return true;
                    }
                    if (!sink.write(png.data() + offset, 1))
                        return false;
                    // Half a second per byte, or at once when the server ends.
                    std::unique_lock<std::mutex> lock(mutex);
                    return !changed.wait_for(lock, std::chrono::milliseconds(500), [this] { return over; });
                },
                [this](bool) { ++dripsEnded; });
        });
        http->start();
    }

    ~PictureServerDouble()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            over = true;
        }
        changed.notify_all();
        http->stop();
    }

    // Every answer held so far goes.
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++releases;
        }
        changed.notify_all();
    }

    // A 4000 x 3000 PNG of 5 MB: its image data in the 8 KB chunks an encoder
    // writes, of bytes that do not compress (they are never decoded here).
    static const std::string& Photo()
    {
        static const std::string photo = [] {
            std::string ihdr;
            for (unsigned value : {4000u, 3000u})
                for (int shift = 24; shift >= 0; shift -= 8)
                    ihdr += static_cast<char>((value >> shift) & 0xFF);
            ihdr += std::string("\x08\x02\x00\x00\x00", 5);
            std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + lumo::testing::pngChunk("IHDR", ihdr);
            unsigned seed = 7;
            std::string data(8192, '\0');
            while (png.size() < 5u * 1024 * 1024) {
                for (char& c : data) {
                    seed = seed * 1103515245 + 12345;
                    c = static_cast<char>(seed >> 16);
                }
                png += lumo::testing::pngChunk("IDAT", data);
            }
            return png + lumo::testing::pngChunk("IEND", "");
        }();
        return photo;
    }

    std::string url(const std::string& path) const { return http->url(path); }
    int port() const { return http->port(); }
    int requestsFor(const std::string& path) const
    {
        int n = 0;
        for (const auto& request : http->requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    std::atomic<int> dripsStarted{0};
    std::atomic<int> dripsEnded{0};
    std::atomic<int> silentStarted{0};
    std::atomic<int> heldStarted{0};
    std::atomic<bool> refusing{false};
    std::atomic<bool> halving{false};

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool over = false;
    int releases = 0;  // how often release() was called
    std::unique_ptr<lumo::testing::TestHttpServer> http;
};

}  // namespace enginetest
