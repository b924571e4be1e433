/*
 * Writes a configuration, runs the prosody program as a child process on two loopback ports, and
 * steers it through HTTP requests to its admin endpoints. start() picks ports, writes the file,
 * forks, waits until the child itself listens, then sends the users and organisations collected so
 * far. The other calls turn on m_pid: above zero it names a child not yet reaped, and post()
 * refuses to work without one. A failed start or request returns false and leaves its reason, with
 * the ends of the log files, in m_lastError. stop() asks the server to shut down and falls back to
 * signals.
 */
#include "prosody/ProsodyServer.h"

#include "support/TcpSockets.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace lumo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Prosody's own default (10,000) is far below what a user away for a while
// can be sent.
constexpr int kArchiveItemLimit = 100000;

// The lowest port the system hands out as the source of outgoing
// connections.
int firstEphemeralPort()
{
    // The file holds two numbers, the low and high end of the range; only the first is read. When
    // it cannot be read, low stays 0 and 32768, the usual Linux value, is used.
    int low = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
    return low > 0 ? low : 32768;
}

// Binds without listening, which is enough to reserve the port. Port 0 lets the kernel choose one.
// The caller owns the returned descriptor; -1 means the port is taken or no socket could be made.
int bindPort(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A free TCP port on 127.0.0.1: the socket stays bound (and so reserved)
// until the returned descriptor is closed. Picked below the range of
// outgoing connections' ports: between the pick and Prosody's own bind, a
// port from that range can become the source port of any process's
// connect, and Prosody would then run without that listener.
int bindFreePort(int* port)
{
    static thread_local std::mt19937 pick{std::random_device{}()};
    const int below = firstEphemeralPort();
    // With the usual 32768 the pick is from 10000 to 32767. When the range of outgoing ports
    // starts at 12000 or lower, too little room is left below it and the kernel chooses instead.
    if (below > 12000) {
        std::uniform_int_distribution<int> ports(10000, below - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int candidate = ports(pick);
            const int fd = bindPort(candidate);
            if (fd >= 0) {
                *port = candidate;
                return fd;
            }
        }
    }
    // Reached when 100 picks failed or the range was too small. The kernel's choice is read back
    // with getsockname(), and *port is set only on success.
    int fd = bindPort(0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (fd >= 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0)
        *port = ntohs(addr.sin_port);
    return fd;
}

// Tells only that something answers on the port, not who; listensOn() settles that.
bool accepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Whether process pid itself listens on 127.0.0.1:port. A port that merely
// accepts may belong to another test's server that picked the same number
// while this one was starting; this one then runs without that listener.
bool listensOn(pid_t pid, int port)
{
    // A socket is matched to the process by its inode: the list of TCP sockets gives address,
    // state and inode, and the process's own inodes show which of them it holds. "0A" is the
    // listening state.
    const std::set<std::string> own = socketInodesOf(pid);
    for (const TcpSocket& socket : tcpSockets()) {
        if (socket.local == loopbackAddress(port) && socket.state == "0A" && own.count(socket.inode) > 0)
            return true;
    }
    return false;
}

// The length of the accept queue of the socket listening on
// 127.0.0.1:port: the kernel shows it as the receive queue of a listener.
int acceptQueue(int port)
{
    int queued = 0;
    for (const TcpSocket& socket : tcpSockets()) {
        if (socket.local == loopbackAddress(port) && socket.state == "0A")
            queued += static_cast<int>(socket.receiveQueue);
    }
    return queued;
}

// Gives two digits for each byte, high half first: 0x3f becomes "3f", and 16 bytes make 32
// characters.
std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    std::ifstream in("/dev/urandom", std::ios::binary);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A Lua string literal; every byte outside plain printable ASCII is escaped.
std::string luaString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            // Three digits, because Lua reads up to three after the backslash: a newline followed
            // by "1" becomes \0101, which cannot be mistaken for another number. The bytes of a
            // UTF-8 character are escaped one by one.
            std::snprintf(buf, sizeof buf, "\\%03u", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Fits both element text and quoted attribute values, since both kinds of quote are replaced too.
// The input is walked once, so the ampersands it adds are not escaped again; text that is already
// escaped would be.
std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace

ProsodyServer::ProsodyServer() : ProsodyServer(std::string())
{}

// An empty folder name means the temporary one of m_dir. For a kept folder that already exists the
// mkdir calls fail without effect, and its data is used again. Nothing is started here; that is
// left to start().
ProsodyServer::ProsodyServer(const std::string& keptFolder)
    : m_folder(keptFolder.empty() ? m_dir.path() : keptFolder),
      m_ca("Lumo Prosody Test CA"),
      m_adminToken(randomHex(16))
{
    ::mkdir(m_folder.c_str(), 0700);
    ::mkdir((m_folder + "/data").c_str(), 0700);
    ::mkdir((m_folder + "/certs").c_str(), 0700);
}

std::string ProsodyServer::file(const std::string& name) const
{
    return m_folder + "/" + name;
}

ProsodyServer::~ProsodyServer()
{
    stop();
}

std::string ProsodyServer::jid(const std::string& name) const
{
    return name + "@" + domain();
}
std::string ProsodyServer::roomJid(const std::string& roomId) const
{
    return roomId + "@" + mucDomain();
}
std::string ProsodyServer::configFile() const
{
    return file("prosody.cfg.lua");
}
std::string ProsodyServer::logFile() const
{
    return file("prosody.log");
}
std::string ProsodyServer::dataFolder() const
{
    return file("data");
}

bool ProsodyServer::pickPorts()
{
    int c2s = 0, http = 0;
    // Both sockets are held at once, so the two ports cannot be the same. They are closed before
    // returning, as Prosody could not bind them otherwise.
    int fd1 = bindFreePort(&c2s);
    int fd2 = bindFreePort(&http);
    if (fd1 >= 0)
        ::close(fd1);
    if (fd2 >= 0)
        ::close(fd2);
    if (fd1 < 0 || fd2 < 0)
        return false;
    // Set only when both picks worked, so a failure leaves the earlier ports in place.
    m_c2sPort = c2s;
    m_httpPort = http;
    return true;
}

// Rewrites the whole file from the current members, so ports, token secret, archive limit and the
// other switches must be set before start(); a running server is not told of later changes.
// Strings go through luaString(), which keeps quotes and backslashes in a path from breaking the
// Lua syntax.
void ProsodyServer::writeConfig()
{
    const std::string dir = m_folder;
    std::ofstream out(configFile(), std::ios::trunc);
    // The token secret chooses the login method: empty means Prosody's own stored passwords,
    // otherwise the lumo_token module. An archive limit of 0 or less means kArchiveItemLimit.
    out << "-- Made for one test run; loopback only.\n"
        << "run_as_root = true\n"
        << "daemonize = false\n"
        << "pidfile = " << luaString(dir + "/prosody.pid") << "\n"
        << "data_path = " << luaString(dir + "/data") << "\n"
        << "certificates = " << luaString(dir + "/certs") << "\n"
        << "plugin_paths = { " << luaString(sourceDir() + "/testing/prosody/modules") << " }\n"
        << "log = { { levels = { min = \"info\" }, to = \"file\", filename = " << luaString(logFile()) << " } }\n"
        << "interfaces = { \"127.0.0.1\" }\n"
        << "c2s_ports = { " << m_c2sPort << " }\n"
        << "c2s_interfaces = { \"127.0.0.1\" }\n"
        << "s2s_ports = { }\n"
        << "component_ports = { }\n"
        << "http_ports = { " << m_httpPort << " }\n"
        << "http_interfaces = { \"127.0.0.1\" }\n"
        << "https_ports = { }\n"
        << "http_default_host = \"localhost\"\n"
        << "http_max_content_size = 64 * 1024 * 1024\n"
        << "http_max_buffer_size = 64 * 1024 * 1024\n"
        << "modules_enabled = { \"roster\"; \"saslauth\"; \"tls\"; \"disco\"; \"ping\"; \"time\";"
           " \"posix\"; \"http\"; \"pep\";"
        << (m_streamManagement ? " \"smacks\";" : "")
        << " \"lumo_offline\"; \"lumo_receipts\"; \"lumo_extras\";"
           " \"lumo_admin\"; \"lumo_roster\"; \"lumo_friends\" }\n"
        // Stream management keeps what a client has not counted as stored;
        // the queue must hold a live burst's backlog, or its oldest entries
        // would be overwritten (stored messages go out a window at a time).
        << "smacks_max_queue_size = 65536\n"
        << "smacks_hibernation_time = 60\n"
        << "modules_disabled = { \"s2s\"; \"offline\" }\n"
        << "c2s_require_encryption = true\n"
        << "authentication = " << (m_tokenSecret.empty() ? "\"internal_hashed\"" : "\"lumo_token\"") << "\n"
        << "lumo_token_secret = " << luaString(m_tokenSecret) << "\n"
        << "storage = \"internal\"\n"
        << "storage_archive_item_limit = " << (m_archiveItemLimit > 0 ? m_archiveItemLimit : kArchiveItemLimit) << "\n"
        << (m_nagleOff ? "network_settings = { nagle = false }\n" : "")
        << "lumo_admin_token = " << luaString(m_adminToken) << "\n"
        << "lumo_muc_host = " << luaString(mucDomain()) << "\n"
        << "lumo_bulletin_host = " << luaString(bulletinJid()) << "\n"
        << "VirtualHost \"localhost\"\n"
        << "  ssl = { key = " << luaString(m_ca.keyFile()) << "; certificate = " << luaString(m_ca.certFile()) << " }\n"
        << "Component " << luaString(mucDomain()) << " \"muc\"\n"
        << "  modules_enabled = { \"lumo_muc\" }\n"
        << "  restrict_room_creation = \"local\"\n"
        << "  muc_room_default_public_jids = true\n"
        << "  muc_room_default_change_subject = true\n"
        << "  muc_room_default_persistent = true\n"
        << "  muc_room_default_members_only = true\n"
        << "Component " << luaString(bulletinJid()) << " \"lumo_bulletin\"\n"
        << "Component " << luaString(pubsubJid()) << " \"pubsub\"\n"
        << "  modules_enabled = { \"lumo_pubsub\" }\n"
        << "  expose_publisher = true\n"
        << "  lumo_user_host = " << luaString(domain()) << "\n";
}

// Does nothing when a child is already there. Otherwise it makes up to three attempts, each with
// new ports and a new configuration, or a single one when the ports are kept from an earlier
// start.
bool ProsodyServer::start()
{
    if (isRunning())
        return true;
    m_lastError.clear();
    // A port picked free can be taken by someone else before Prosody binds
    // it; pick again then (only on the first start: restarts keep the ports
    // so that clients can come back).
    const bool keepPorts = m_c2sPort != 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!keepPorts && !pickPorts())
            return fail("no free port");
        writeConfig();
        // Both paths are built before the fork: in a process with several threads the child should
        // not allocate memory, since another thread may have held the heap's lock at that moment.
        const std::string configPath = configFile();
        const std::string outPath = file("prosody.out");
        pid_t pid = ::fork();
        if (pid < 0)
            return fail("fork failed");
        // Linux ties the death signal set here to the thread that forked, so start() belongs on a
        // thread that outlives the server. Output is appended, which keeps that of earlier starts.
        // If prosody cannot be run, _exit() ends the child without running the test's own exit
        // handlers, and waitReady() notices that it is gone.
        if (pid == 0) {
            // The server dies with the test process, even a crashed one.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execlp("prosody", "prosody", "-F", "--config", configPath.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Has to be set before the calls below, as waitReady(), stop() and post() all work on
        // m_pid.
        m_pid = pid;
        // Users and organisations travel over the admin endpoints, so they can be sent only once
        // the HTTP port is up.
        if (waitReady())
            return givePendingUsers() && giveOrganisations();
        // Ends a child that is alive but not usable, such as one that lost a port to another
        // process. If waitReady() has already reaped it, this does nothing.
        stop();
        if (keepPorts)
            break;
    }
    return fail("prosody did not come up");
}

bool ProsodyServer::isRunning() const
{
    // Tells that a child was started and not yet reaped by this object; it does not look at the
    // process itself. A paused server counts as running.
    return m_pid > 0;
}

// A stopped process keeps its sockets: the kernel still completes new TCP connections, but nobody
// accepts or answers them. waitingConnections() counts those that pile up on the client port.
void ProsodyServer::pause()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGSTOP);
}

void ProsodyServer::resume()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}

int ProsodyServer::waitingConnections() const
{
    return m_pid > 0 ? acceptQueue(m_c2sPort) : 0;
}

bool ProsodyServer::waitReady(std::chrono::milliseconds atMost)
{
    const auto deadline = Clock::now() + atMost;
    while (m_pid > 0) {
        int status = 0;
        // Checked before the ports, so a child that exits early is noticed at once rather than
        // after the whole waiting time. The call reaps it, hence m_pid is cleared.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        // Once both ports accept, the answer is final: if one of them belongs to another process,
        // waiting longer would not help, and start() tries again with other ports.
        if (accepts(m_c2sPort) && accepts(m_httpPort))
            return listensOn(m_pid, m_c2sPort) && listensOn(m_pid, m_httpPort);
        // The child is still running here and m_pid still set; the caller has to stop it.
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool ProsodyServer::waitExit(std::chrono::milliseconds atMost)
{
    const auto deadline = Clock::now() + atMost;
    int status = 0;
    // A result of 0 means the child still runs. Anything else ends the wait: the child was reaped,
    // or there is no such child to wait for. After true, the caller must clear m_pid, because the
    // system may give the number to another process.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ProsodyServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGCONT);  // a paused server must run to shut down
    // Asked over the admin port, the server shuts down between two turns of
    // its loop, so every stream gets its notice; SIGTERM is the fallback for
    // a server that does not answer.
    const std::string lastError = m_lastError;
    // A failed post() replaces m_lastError, so the earlier text is saved and put back: stopping
    // must not hide why a start failed.
    const bool asked = post("/lumo_admin/stop", "");
    m_lastError = lastError;
    // The 10 seconds are waited only when the request was answered. After that SIGTERM gets 5
    // seconds, and then SIGKILL, which a process cannot catch, so the last waitpid() may block.
    if (!asked || !waitExit(std::chrono::seconds(10))) {
        ::kill(m_pid, SIGTERM);
        if (!waitExit(std::chrono::seconds(5))) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    m_pid = -1;
}

// Ends the server as a crash would, with no notice to its clients and no chance to save anything.
// It works on a paused server too. The leading :: is needed, since this method hides the system
// call of the same name.
void ProsodyServer::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

bool ProsodyServer::addUser(const std::string& name, const std::string& password)
{
    // True means registered when the server runs, but only noted down when it does not; a refusal
    // then shows as a failed start().
    if (isRunning())
        return registerUser(name, password);
    // Registered at the next start, over the admin endpoint as on a running
    // server: a prosodyctl run for each person cost a test as much as the
    // server's own start.
    m_pendingUsers.emplace_back(name, password);
    return true;
}

bool ProsodyServer::registerUser(const std::string& name, const std::string& password)
{
    httplib::Params form{{"user", name}, {"password", password}};
    return postForm("/lumo_admin/user", form);
}

bool ProsodyServer::givePendingUsers()
{
    while (!m_pendingUsers.empty()) {
        // These are references into the first entry, so the entry may be erased only after its
        // last use. It goes after success alone: a failed one and those behind it stay for the
        // next start.
        const auto& [name, password] = m_pendingUsers.front();
        if (!registerUser(name, password))
            return false;
        m_pendingUsers.erase(m_pendingUsers.begin());
    }
    return true;
}

bool ProsodyServer::setOrganisation(const std::string& orgCode, const std::vector<std::string>& memberJids)
{
    // Remembered even when the server runs, so that the next start can send it again. A second
    // call with the same code replaces the member list.
    m_organisations[orgCode] = memberJids;
    return !isRunning() || giveOrganisation(orgCode, memberJids);
}

bool ProsodyServer::giveOrganisation(const std::string& orgCode, const std::vector<std::string>& memberJids)
{
    std::string members;
    // Joined with single spaces and none in front: two members give "a@localhost b@localhost", and
    // an empty list gives an empty field.
    for (const std::string& member : memberJids)
        members += (members.empty() ? "" : " ") + member;
    httplib::Params form{{"org", orgCode}, {"members", members}};
    return postForm("/lumo_admin/organisation", form);
}

// What the server was told lives in its memory: a started server is told
// again.
bool ProsodyServer::giveOrganisations()
{
    for (const auto& [code, members] : m_organisations) {
        if (!giveOrganisation(code, members))
            return false;
    }
    return true;
}

bool ProsodyServer::holdJoins(const std::string& bareJid, bool hold)
{
    httplib::Params form{{"user", bareJid}, {"hold", hold ? "1" : "0"}};
    return postForm("/lumo_admin/hold_joins", form);
}

// The text is sent as it is, so the caller must pass well-formed XML with its values already
// escaped, as the push methods below do.
bool ProsodyServer::pushStanza(const std::string& xml)
{
    return post("/lumo_admin/push", xml);
}

bool ProsodyServer::pushRaw(const std::string& bareJid, const std::string& bytes)
{
    // The body carries the raw bytes, so the receiver goes into the query, encoded because a JID
    // holds characters such as "@".
    return post("/lumo_admin/push_raw?" + httplib::detail::params_to_query_str(httplib::Params{{"to", bareJid}}),
                bytes);
}

bool ProsodyServer::setRosterExtras(const std::string& ownerJid, const std::string& contactJid,
                                    const std::string& remark, const std::string& photoUrl, const std::string& sortKey1,
                                    const std::string& sortKey2)
{
    httplib::Params form{{"owner", ownerJid}, {"contact", contactJid}, {"remark", remark},
                         {"photo", photoUrl}, {"pyq", sortKey1},       {"pyf", sortKey2}};
    return postForm("/lumo_roster/extra", form);
}

// Posts to the same endpoint as setRosterExtras() but without an "owner" field, so the entry is
// not tied to one user's roster; it adds sex and name.
bool ProsodyServer::setDirectoryEntry(const std::string& contactJid, const DirectoryEntry& entry)
{
    httplib::Params form{{"contact", contactJid}, {"remark", entry.remark}, {"photo", entry.photoUrl},
                         {"pyq", entry.sortKey1}, {"pyf", entry.sortKey2},  {"sex", entry.sex},
                         {"name", entry.name}};
    return postForm("/lumo_roster/extra", form);
}

bool ProsodyServer::pushBulletin(const std::string& toJid, const std::string& senderJid, const std::string& body,
                                 const std::string& orgCode, const std::string& orgName, const std::string& id)
{
    // An empty id gets 16 random hex digits, so repeated pushes are separate messages. Give an id
    // to push the same message twice or to find it again.
    const std::string msgId = id.empty() ? randomHex(8) : id;
    // The message comes from the bulletin component; the person who wrote it is named only in the
    // "ofrom" address inside.
    return pushStanza("<message type=\"chat\" id=\"" + xmlEscape(msgId) + "\" from=\"" + bulletinJid() + "\" to=\"" +
                      xmlEscape(toJid) + "\"><bulletin xmlns=\"com.lumo.notification\"><orgCode>" + xmlEscape(orgCode) +
                      "</orgCode><orgName>" + xmlEscape(orgName) +
                      "</orgName></bulletin><addresses xmlns=\"http://jabber.org/protocol/address\">"
                      "<address type=\"ofrom\" jid=\"" +
                      xmlEscape(senderJid) + "\"/></addresses><body>" + xmlEscape(body) + "</body></message>");
}

bool ProsodyServer::pushOrgChange(const std::string& toJid, int orgid, int grpid, int arg3, int arg4)
{
    // The four numbers need no escaping, as std::to_string() yields only digits and a minus sign.
    return pushStanza("<message id=\"" + randomHex(8) + "\" from=\"" + domain() + "\" to=\"" + xmlEscape(toJid) +
                      "\"><orgchange xmlns=\"urn:lumo:orgchange\" orgid=\"" + std::to_string(orgid) + "\" grpid=\"" +
                      std::to_string(grpid) + "\" arg3=\"" + std::to_string(arg3) + "\" arg4=\"" +
                      std::to_string(arg4) + "\"/></message>");
}

bool ProsodyServer::pushOrgInvite(const std::string& toJid, const std::string& json, const std::string& id)
{
    const std::string msgId = id.empty() ? randomHex(8) : id;
    // The JSON travels as element text. Its quotes are escaped here, and the receiver's XML parser
    // turns them back.
    return pushStanza("<message id=\"" + xmlEscape(msgId) + "\" from=\"" + domain() + "\" to=\"" + xmlEscape(toJid) +
                      "\"><orginvite xmlns=\"urn:lumo:orginvite\">" + xmlEscape(json) + "</orginvite></message>");
}

// Encodes names and values, so "&", "=" or spaces in a password or remark do not split the form.
bool ProsodyServer::postForm(const std::string& path, const std::multimap<std::string, std::string>& form)
{
    return post(path, httplib::detail::params_to_query_str(form), "application/x-www-form-urlencoded");
}

// Every admin request ends up here, over a new connection each time, and blocks until the answer
// or a time-out. Success is status 200 alone; no answer and any other status both end in fail().
bool ProsodyServer::post(const std::string& path, const std::string& body, const char* type)
{
    if (!isRunning())
        return fail("server not running");
    httplib::Client client(m_host, m_httpPort);
    client.set_connection_timeout(std::chrono::seconds(5));
    // Generous: the answer comes as soon as the server has handed the body
    // on, but a raw push of megabytes through TLS on two busy cores takes a
    // while.
    client.set_read_timeout(std::chrono::seconds(60));
    client.set_write_timeout(std::chrono::seconds(60));
    // The connection goes to m_host, but Prosody chooses the host that serves a request by the
    // Host header, so it names the XMPP domain. The token is the one written to the configuration.
    httplib::Headers headers{{"Host", domain()}, {"X-Lumo-Admin", m_adminToken}};
    auto res = client.Post(path, headers, body, type);
    if (!res)
        return fail("admin request " + path + " failed: " + httplib::to_string(res.error()));
    if (res->status != 200)
        return fail("admin request " + path + " answered " + std::to_string(res->status) + " " + res->body);
    return true;
}

// Returns false so that callers can write `return fail(...)`. The log is read at this moment, so
// the text shows what the server had written up to the failure.
bool ProsodyServer::fail(const std::string& what)
{
    m_lastError = what + "\n" + logTail();
    return false;
}

std::string ProsodyServer::logTail() const
{
    std::string all;
    for (const std::string& name : {file("prosody.out"), logFile()}) {
        std::ifstream in(name);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        // Only the last 3000 bytes of each file are kept: from 5000 bytes, those from offset 2000
        // on. The cut may fall inside a line. A file that is missing or empty is left out with its
        // heading.
        if (text.size() > 3000)
            text = text.substr(text.size() - 3000);
        if (!text.empty())
            all += "--- " + name + "\n" + text;
    }
    return all;
}

}  // namespace lumo::testing
