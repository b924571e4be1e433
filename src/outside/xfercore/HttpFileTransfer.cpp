/*
 * Moves one file to or from the HTTP file server with libcurl and reports each step to the
 * handler. Start launches run() on a detached thread, which copies the settings under m_lock into
 * a Run and hands it to upload or download. The curl callbacks work on that same Run: they move
 * the bytes, send notices and poll m_cancelled. Whatever the result, run() ends with Done or
 * Failed and then Closed. Settings must be in place before Start, and Shutdown has to see the run
 * finished before the object can go.
 */
#include "xfercore/HttpFileTransfer.h"

#include "xfercore/TransferError.h"
#include "xfercore/TransferOptions.h"

#include "platform/PrivateFile.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <strings.h>
#include <system_error>
#include <thread>

namespace xfercore {
namespace {

using Clock = std::chrono::steady_clock;

// The three deleters let every early return in upload and download free what it holds; unique_ptr
// skips them for null, so a failed open or init needs no special case.
struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// The result of fclose is dropped here, which is fine for reading or for a file being discarded. A
// finished download closes by hand instead, to see a late write error.
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;
using FileHandle = std::unique_ptr<FILE, FileClose>;

// The file server's upload answer is a few short lines; anything longer is
// not one of its answers.
constexpr std::size_t kMaxAnswer = 64 * 1024;
// Progress notices at most this often, besides the last one.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Builds 32 hex digits from four random words of 8 digits each. Each snprintf also writes a zero
// that the next one overwrites; the last lands at index 32, hence the 33 bytes.
std::string newTransId()
{
    std::random_device random;
    char text[33];
    for (int i = 0; i < 4; ++i)
        std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(random()));
    return text;
}

// Percent-encodes text for use in a URL. A failed escape gives an empty string rather than an
// error.
std::string escape(CURL* curl, const std::string& text)
{
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size())), &curl_free);
    return escaped ? escaped.get() : std::string();
}

// "/tmp/a.txt" gives "a.txt"; a path without a slash comes back whole.
std::string baseName(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trimmed(std::string text)
{
    // Line ends and spaces go from the back, but only spaces from the front: "  abc \r\n" becomes
    // "abc".
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    std::size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// "name=value" lines of the upload answer.
std::string answerValue(const std::string& answer, const std::string& name)
{
    std::size_t pos = 0;
    while (pos < answer.size()) {
        std::size_t end = answer.find('\n', pos);
        if (end == std::string::npos)
            end = answer.size();
        std::string line = answer.substr(pos, end - pos);
        // Comparing the name together with its "=" keeps "keys=1" from matching "key", and a line
        // that is too short simply differs. The first match wins, and trimming drops the CR of a
        // CRLF line end.
        if (line.compare(0, name.size() + 1, name + "=") == 0)
            return trimmed(line.substr(name.size() + 1));
        // A last line without a line break has end at answer.size(), so this step goes past the
        // end and stops the loop.
        pos = end + 1;
    }
    return std::string();
}

}  // namespace

// The state of one transfer. It lives on the stack of run(), and curl's callbacks get its address,
// so no curl call may outlive that frame.
struct HttpFileTransfer::Run {
    HttpFileTransfer* self = nullptr;
    std::string host;
    int port = 0;
    TransferTls tls;  // as it stood when the transfer started
    int uid = 0;
    std::string token;
    std::string channel;
    std::string transId;

    Clock::time_point began = Clock::now();
    Clock::time_point lastProgress;
    bool startSent = false;
    bool progressSent = false;
    std::uint64_t lastCount = 0;
    std::uint64_t total = 0;  // announced or local size; 0 while unknown

    // Both pointers are borrowed: upload and download own the handle and the file in locals and
    // close them before returning.
    CURL* curl = nullptr;
    FILE* file = nullptr;
    bool localFailed = false;  // reading or writing the local file failed
    std::uint64_t moved = 0;   // bytes of the file moved so far
    std::string answer;
    std::string expires;
    // Stays 0 until a response code is known; every Start, Progress, Done and Failed notice
    // carries it as its code.
    long status = 0;

    std::string fileKey;
    std::uint64_t fileSize = 0;
    int errorCode = TransferOk;
    std::string errorText;

    void fail(int code, std::string text)
    {
        errorCode = code;
        errorText = std::move(text);
    }

    // With total 200, count 50 and 2 seconds elapsed this gives 25 percent, 25 bytes per second
    // and 150 / 25 = 6 seconds left. While total is 0, percent and time left stay 0. progressInt
    // cuts off the fraction, so 99.9 shows as 99.
    void fillProgress(FileTransferEvent::Fields& f, std::uint64_t count) const
    {
        double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
        f.fileSize = total;
        f.progressCount = count;
        f.percent = total > 0 ? 100.0 * static_cast<double>(count) / static_cast<double>(total) : 0.0;
        f.progressInt = static_cast<int>(f.percent);
        f.progressReal1 = elapsed > 0 ? static_cast<double>(count) / elapsed : 0.0;
        f.progressReal2 = elapsed;
        f.progressReal3 =
            (f.progressReal1 > 0 && total > count) ? static_cast<double>(total - count) / f.progressReal1 : 0.0;
    }

    void sendStart()
    {
        // Makes the call repeatable: a download calls this on its first body bytes and again after
        // the transfer, and only the first call sends a notice.
        if (startSent)
            return;
        startSent = true;
        FileTransferEvent::Fields f;
        f.kind = FileTransferEvent::Start;
        f.text = "start";
        f.fileSize = total;
        f.fileHash = fileKey;
        f.transId = transId;
        f.code = static_cast<int>(status);
        self->emit(std::move(f));
    }

    void sendProgress(std::uint64_t count, bool force)
    {
        Clock::time_point now = Clock::now();
        // Nothing goes out before Start, and a count already reported is not repeated even when
        // forced. That lets run() force a final notice without doubling one that progressCallback
        // has just sent.
        if (!startSent || (progressSent && count == lastCount))
            return;
        // After a notice at 0 ms, a new count at 40 ms is dropped and one at 120 ms is sent. A
        // count that reaches total passes at once.
        if (!force && progressSent && now - lastProgress < kProgressInterval && count != total)
            return;
        progressSent = true;
        lastCount = count;
        lastProgress = now;
        FileTransferEvent::Fields f;
        f.kind = FileTransferEvent::Progress;
        f.text = "progress";
        f.code = static_cast<int>(status);
        fillProgress(f, count);
        self->emit(std::move(f));
    }

    // Sets up what both directions share. False when the handle cannot be made.
    bool prepare(CURL* handle, char* errorBuffer)
    {
        curl = handle;
        TransferTimeouts timeouts = GetTransferTimeouts();
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        // Keeps libcurl from using signals for its timeouts, which would be unsafe with the
        // transfer on its own thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // Only the configured scheme: a redirect or a crafted address never
        // moves the transfer off TLS.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, tls.scheme.c_str());
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate names the host. An empty caFile below leaves
        // libcurl's default CA store in use.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!tls.caFile.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, tls.caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectTimeoutMs);
        // Less than 1 byte per second for lowSpeedTimeSec ends the transfer. No limit is set on
        // the total time, so a large file may take as long as it needs while data keeps moving.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeouts.lowSpeedTimeSec);
        // libcurl leaves the progress callback off by default, and both the progress notices and
        // cancelling depend on it.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Run::progressCallback);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        return true;
    }

    // Needs prepare() to have run, because escape works with the curl member. The path and extra
    // go in as they are, so callers escape their own parts, and extra must start with "&" to
    // continue the query.
    std::string address(const std::string& path, const std::string& extra) const
    {
        return tls.scheme + "://" + host + ":" + std::to_string(port) + path + "?uid=" + std::to_string(uid) +
               "&channel=" + escape(curl, channel) + "&transid=" + transId + extra;
    }

    // curl keeps only a pointer to the list, so the caller must hold the result until the perform
    // is over.
    HeaderList headers() const
    {
        curl_slist* list = nullptr;
        if (!token.empty())
            list = curl_slist_append(list, ("X-Lumo-Token: " + token).c_str());
        // No "100 Continue" round trip before the body.
        curl_slist* withExpect = curl_slist_append(list, "Expect:");
        // A failed append returns null but leaves the old list intact; falling back to it keeps
        // the token header and its ownership.
        return HeaderList(withExpect ? withExpect : list);
    }

    // Maps a failed perform to the notice's error.
    void failFromCurl(CURLcode rc, const char* errorBuffer)
    {
        std::string detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        // The cancel flag comes before the other tests because a cancel seen in bodyCallback
        // reaches curl as a write error, not as an abort. A short write to the local file gives
        // that same code, and localFailed tells it apart from a network fault.
        if (self->m_cancelled || rc == CURLE_ABORTED_BY_CALLBACK)
            fail(Cancelled, "cancelled");
        else if (localFailed)
            fail(LocalFileError, "local file: " + detail);
        else if (rc == CURLE_OPERATION_TIMEDOUT)
            fail(TimedOut, detail);
        else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST)
            fail(ConnectFailed, detail);
        else if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
                 rc == CURLE_SSL_CONNECT_ERROR)
            fail(TlsFailed, detail);
        else
            fail(TransportError, detail);
    }

    // curl also calls this while no data moves, so a cancel takes effect on a stalled connection
    // too. A nonzero return aborts the perform with CURLE_ABORTED_BY_CALLBACK.
    static int progressCallback(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
    {
        Run* run = static_cast<Run*>(data);
        if (run->self->m_cancelled)
            return 1;
        if (run->self->m_direction == Direction::Upload) {
            // The upload's size is the local file's; ultotal repeats it.
            (void)ultotal;
            run->sendProgress(static_cast<std::uint64_t>(ulnow), false);
        } else {
            // dltotal is 0 until the server's length is known, and must not wipe a total already
            // set. Counts for an error page produce no notice, since Start was never sent.
            if (dltotal > 0)
                run->total = static_cast<std::uint64_t>(dltotal);
            run->sendProgress(static_cast<std::uint64_t>(dlnow), false);
        }
        return 0;
    }

    static size_t readCallback(char* buffer, size_t size, size_t count, void* data)
    {
        Run* run = static_cast<Run*>(data);
        if (run->self->m_cancelled)
            return CURL_READFUNC_ABORT;
        // Reading 0 bytes without an error is the end of the file, and returning 0 tells curl the
        // same.
        size_t got = std::fread(buffer, 1, size * count, run->file);
        if (got == 0 && std::ferror(run->file)) {
            run->localFailed = true;
            return CURL_READFUNC_ABORT;
        }
        run->moved += got;
        return got;
    }

    static size_t answerCallback(char* data, size_t size, size_t count, void* userdata)
    {
        Run* run = static_cast<Run*>(userdata);
        // The answer can arrive in pieces, so the limit covers the sum: 65000 bytes held plus 1000
        // more is refused, exactly 65536 is accepted. Returning less than was offered makes curl
        // fail the transfer.
        if (run->answer.size() + size * count > kMaxAnswer)
            return 0;
        run->answer.append(data, size * count);
        return size * count;
    }

    static size_t bodyCallback(char* data, size_t size, size_t count, void* userdata)
    {
        Run* run = static_cast<Run*>(userdata);
        if (run->self->m_cancelled)
            return 0;
        // The code is fetched here because Start and Progress go out while the perform is still
        // running, before download() reads the status itself.
        curl_easy_getinfo(run->curl, CURLINFO_RESPONSE_CODE, &run->status);
        // Error pages never reach the file.
        if (run->status < 200 || run->status >= 300)
            return size * count;
        // Start waits for the first bytes of a good answer so that it can carry the size. The
        // length stays -1 when the server announces none, and total is then left as it is.
        if (!run->startSent) {
            curl_off_t length = -1;
            curl_easy_getinfo(run->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0)
                run->total = static_cast<std::uint64_t>(length);
            run->sendStart();
        }
        if (std::fwrite(data, 1, size * count, run->file) != size * count) {
            run->localFailed = true;
            return 0;
        }
        run->moved += size * count;
        return size * count;
    }

    static size_t headerCallback(char* data, size_t size, size_t count, void* userdata)
    {
        Run* run = static_cast<Run*>(userdata);
        std::string line(data, size * count);
        // The data curl passes has no terminating zero, hence the copy into a string. sizeof
        // counts the literal's zero, so the minus 1 gives the 15 characters to compare; case is
        // ignored, as HTTP header names require.
        const char name[] = "x-lumo-expires:";
        if (line.size() > sizeof name - 1 && strncasecmp(line.c_str(), name, sizeof name - 1) == 0)
            run->expires = trimmed(line.substr(sizeof name - 1));
        return size * count;
    }
};

HttpFileTransfer::HttpFileTransfer(Direction direction, std::string localPath, std::string fileKey,
                                   FileTransferEventHandler* handler, std::string host, int port)
    : m_direction(direction),
      m_localPath(std::move(localPath)),
      m_fileKey(std::move(fileKey)),
      m_handler(handler),
      m_host(std::move(host)),
      m_port(port)
{}

// The transfer thread uses this object through a plain pointer, so its members must stay until
// that thread is done with them.
HttpFileTransfer::~HttpFileTransfer()
{
    Shutdown();
}

// Has an effect only until run() takes its copy; a transfer already under way keeps its server.
// The same holds for SetAccount and SetChannel.
void HttpFileTransfer::SetServer(const char* host, int port)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_host = host ? host : "";
    m_port = port;
}

void HttpFileTransfer::SetAccount(int uid, const char* token, int tokenLength)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_uid = uid;
    // A positive length is an upper bound, as strnlen still stops at a zero: "abc", a zero and
    // "xyz" with length 7 gives "abc". Zero or a negative length reads up to the zero.
    if (!token)
        m_token.clear();
    else if (tokenLength > 0)
        m_token.assign(token, strnlen(token, static_cast<size_t>(tokenLength)));
    else
        m_token = token;
    // A header value ends at a line break; a token holding one is not sent.
    if (m_token.find_first_of("\r\n") != std::string::npos)
        m_token.clear();
}

void HttpFileTransfer::SetChannel(const char* channel, int)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_channel = channel ? channel : "";
}

void HttpFileTransfer::Start()
{
    // The exchange lets one call through even when two threads race, so an object carries out a
    // single transfer and later calls do nothing.
    if (m_started.exchange(true))
        return;
    {
        // Set before the thread exists, so a Shutdown right after Start waits for it instead of
        // finding nothing running.
        std::lock_guard<std::mutex> hold(m_running->lock);
        m_running->running = true;
    }
    // Detached rather than joined: the last notices go out on this thread,
    // and a handler that reacts to them must not wait on the thread itself.
    try {
        // After run() the thread touches only its own copy of m_running, because once running is
        // false Shutdown may return and the object may be destroyed.
        std::thread([this, running = m_running] {
            run();
            std::lock_guard<std::mutex> hold(running->lock);
            running->running = false;
            running->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the outcome still arrives as notices.
        run();
        std::lock_guard<std::mutex> hold(m_running->lock);
        m_running->running = false;
    }
}

// Only raises the flag; the curl callbacks and the start of run() look at it. Cancelled before
// Start, the transfer still sends Failed and Closed. Once the perform has succeeded, a cancel
// comes too late and Done is sent.
void HttpFileTransfer::Cancel()
{
    m_cancelled = true;
}

// Must not be called from OnEvent on the transfer thread: running is cleared only after run()
// returns, so the thread would wait for itself.
void HttpFileTransfer::Shutdown()
{
    m_cancelled = true;
    std::unique_lock<std::mutex> hold(m_running->lock);
    // Testing the flag under the lock catches a run that ended before the wait began.
    m_running->ended.wait(hold, [this] { return !m_running->running; });
}

// The event lives on this stack frame, so the handler must copy what it wants to keep. No lock is
// held during the call, so the handler may call Cancel or the setters.
void HttpFileTransfer::emit(FileTransferEvent::Fields fields)
{
    FileTransferEvent event(std::move(fields));
    m_handler->OnEvent(&event);
}

void HttpFileTransfer::run()
{
    Run r;
    r.self = this;
    {
        // One copy under the lock gives the transfer a consistent set of settings, and the lock is
        // released before any notice goes out.
        std::lock_guard<std::mutex> hold(m_lock);
        r.host = m_host;
        r.port = m_port;
        r.tls = GetTransferTls();
        r.uid = m_uid;
        r.token = m_token;
        r.channel = m_channel;
    }
    r.transId = newTransId();
    // A download keeps this key throughout; upload() replaces it with the key from the server's
    // answer.
    r.fileKey = m_fileKey;

    bool ok;
    // These early failures take the same way out as later ones, so the handler gets Failed and
    // Closed, though no Start.
    if (m_cancelled) {
        r.fail(Cancelled, "cancelled");
        ok = false;
    } else if (r.host.empty() || r.port <= 0 || r.port > 65535) {
        r.fail(ConnectFailed, "no file server");
        ok = false;
    } else {
        ok = m_direction == Direction::Upload ? upload(r) : download(r);
    }

    if (ok) {
        // Forced past the time limit, so the final count is reported even if the last callback
        // came within 100 ms of the one before.
        r.sendProgress(r.moved, true);
        FileTransferEvent::Fields f;
        f.kind = FileTransferEvent::Done;
        f.text = "done";
        f.code = static_cast<int>(r.status);
        r.fillProgress(f, r.moved);
        f.fileSize = r.fileSize;
        f.fileHash = r.fileKey;
        f.transId = r.transId;
        f.expires = r.expires;
        f.serverHost = r.host;
        f.serverPort = r.port;
        emit(std::move(f));
    } else {
        FileTransferEvent::Fields f;
        f.kind = FileTransferEvent::Failed;
        f.text = "failed";
        f.code = static_cast<int>(r.status);
        f.fileSize = r.total;
        f.fileHash = r.fileKey;
        f.transId = r.transId;
        f.errorCode = r.errorCode;
        f.errorText = r.errorText;
        // A failed download leaves no file behind.
        f.kind11Flag = m_direction == Direction::Download;
        emit(std::move(f));
    }
    // Sent on both paths as the last use of m_handler, since the handler may be deleted once it
    // has this notice.
    FileTransferEvent::Fields closed;
    closed.kind = FileTransferEvent::Closed;
    closed.text = "closed";
    closed.transId = r.transId;
    emit(std::move(closed));
}

bool HttpFileTransfer::upload(Run& r)
{
    FileHandle file(std::fopen(m_localPath.c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
        r.fail(LocalFileError, "cannot read " + m_localPath);
        return false;
    }
    // The position after seeking to the end is the file's size, or -1 on failure. Rewinding then
    // lets readCallback begin at the first byte.
    off_t size = ftello(file.get());
    std::rewind(file.get());
    if (size < 0) {
        r.fail(LocalFileError, "cannot read " + m_localPath);
        return false;
    }
    r.file = file.get();
    r.total = static_cast<std::uint64_t>(size);
    // Goes out before the server is contacted, so its code is 0 and any later failure follows a
    // Start.
    r.sendStart();

    EasyHandle curl(curl_easy_init());
    if (!curl) {
        r.fail(TransportError, "no transfer handle");
        return false;
    }
    // Zeroed so that failFromCurl can tell when curl wrote no detail and use the general text for
    // the code.
    char errorBuffer[CURL_ERROR_SIZE + 1] = {};
    // Has to come before address(), which escapes with the handle stored here.
    r.prepare(curl.get(), errorBuffer);
    std::string url = r.address(
        "/offline/upload", "&name=" + escape(curl.get(), baseName(m_localPath)) + "&size=" + std::to_string(r.total));
    HeaderList headers = r.headers();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    // Makes the request a PUT with the file as its body; the size set next announces its length.
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.total));
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, &Run::readCallback);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &r);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Run::answerCallback);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r);

    CURLcode rc = curl_easy_perform(curl.get());
    // Read even when the perform failed, so that Failed carries the response code if one had
    // arrived.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
    if (rc != CURLE_OK) {
        r.failFromCurl(rc, errorBuffer);
        return false;
    }
    if (r.status < 200 || r.status >= 300) {
        r.fail(ServerRefused, "file server answered " + std::to_string(r.status));
        return false;
    }
    // moved counts what readCallback handed over, total the size measured at the start. With 900
    // bytes read of 1000 announced, the upload fails here even after a 2xx answer.
    if (r.moved != r.total) {
        r.fail(LocalFileError, "the file changed while it was sent: " + m_localPath);
        return false;
    }
    // Without the key the uploaded file could not be fetched again, so its absence is a failure. A
    // missing expiry is not and stays empty.
    r.fileKey = answerValue(r.answer, "key");
    if (r.fileKey.empty()) {
        r.fail(BadAnswer, "the file server's answer names no key");
        return false;
    }
    r.expires = answerValue(r.answer, "expires");
    r.fileSize = r.total;
    return true;
}

bool HttpFileTransfer::download(Run& r)
{
    // Written beside the target and moved into place only when complete, so
    // a failed download never clobbers a file already at the path.
    std::string partPath = m_localPath + ".part";
    FileHandle file(openPrivateFile(partPath));
    if (!file) {
        r.fail(LocalFileError, "cannot write " + m_localPath);
        return false;
    }
    r.file = file.get();
    // Closes the file before removing it. Run only when curl is no longer writing, since r.file
    // points to the same FILE.
    auto dropPart = [&] {
        file.reset();
        std::remove(partPath.c_str());
    };

    EasyHandle curl(curl_easy_init());
    if (!curl) {
        dropPart();
        r.fail(TransportError, "no transfer handle");
        return false;
    }
    char errorBuffer[CURL_ERROR_SIZE + 1] = {};
    r.prepare(curl.get(), errorBuffer);
    // Escaping turns a "/" in the key into %2F, so the key stays one path segment.
    std::string url = r.address("/offline/" + escape(curl.get(), m_fileKey), "");
    HeaderList headers = r.headers();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Run::bodyCallback);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &Run::headerCallback);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &r);

    CURLcode rc = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
    if (rc != CURLE_OK) {
        dropPart();
        r.failFromCurl(rc, errorBuffer);
        return false;
    }
    // bodyCallback accepts an error page and throws it away, so the perform succeeds and the
    // refusal is recognised here by its status.
    if (r.status < 200 || r.status >= 300) {
        dropPart();
        r.fail(ServerRefused, "file server answered " + std::to_string(r.status));
        return false;
    }
    r.sendStart();  // an empty file sends no body
    // Buffered data may fail to reach the disk only at fclose, so the rename waits for its
    // success. release() keeps the deleter from closing a second time, and the part file's place
    // beside the target lets the rename replace an older file in one step.
    if (std::fclose(file.release()) != 0 || std::rename(partPath.c_str(), m_localPath.c_str()) != 0) {
        std::remove(partPath.c_str());
        r.fail(LocalFileError, "cannot write " + m_localPath);
        return false;
    }
    r.fileSize = r.moved;
    // With no length announced total was still 0; setting it to the bytes received lets the final
    // notices show 100 percent for a file that is not empty.
    r.total = r.moved;
    return true;
}

}  // namespace xfercore
