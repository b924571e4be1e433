#include "app/InstanceGuard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "foundation/PathUtil.h"

namespace {

constexpr int kWaitMs = 2000;
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
// Longer than any request: a peer that sends more without a line end is dropped.
constexpr int kLongestRequest = 64;

// The address of the socket file `path`; false when the path is too long.
bool addressOf(const QByteArray& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= static_cast<int>(sizeof address->sun_path))
        return false;
    std::memcpy(address->sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// Whether a client listens on `path`; one that does is sent the request.
// A client too busy to take the connection counts as running after kWaitMs.
bool askToComeForward(const QByteArray& path)
{
    sockaddr_un address;
    if (!addressOf(path, &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    timeval wait{kWaitMs / 1000, (kWaitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    int connected = -1;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    const bool runs = connected == 0 || errno == EAGAIN;
    if (connected == 0)
        ::send(fd, kShowRequest.constData(), static_cast<size_t>(kShowRequest.size()), MSG_NOSIGNAL);
    ::close(fd);
    return runs;
}

}  // namespace

struct InstanceGuard::Peer {
    QSocketNotifier* notifier = nullptr;
    QByteArray received;
};

InstanceGuard::InstanceGuard(const QString& key, QObject* parent)
    : QObject(parent), name(key), socketFile(QFile::encodeName(QDir::temp().filePath(key)))
{}

InstanceGuard::~InstanceGuard()
{
    stopListening();
}

QString InstanceGuard::profileKey()
{
    std::string documents;
    getMyDocumentsPath(&documents);
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(documents), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("lumo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

bool InstanceGuard::claim()
{
    // Two starts at the same moment take turns here, so only one listens.
    QLockFile turn(QDir::temp().filePath(name + QStringLiteral(".lock")));
    turn.tryLock(kWaitMs);

    if (askToComeForward(socketFile))
        return false;
    // Nobody answers: a socket file left by a client that was killed goes.
    ::unlink(socketFile.constData());
    sockaddr_un address;
    if (!addressOf(socketFile, &address))
        return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    // The file is made with the socket's own mode: this user's only, and
    // set again on the file in case the system does not carry it over.
    ::fchmod(fd, S_IRWXU);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return true;
    }
    ::chmod(socketFile.constData(), S_IRWXU);
    listening = fd;
    listenNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(listenNotifier.get(), &QSocketNotifier::activated, this, &InstanceGuard::takeConnection);
    return true;
}

void InstanceGuard::takeConnection()
{
    for (;;) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;  // none waiting
        }
        auto peer = std::make_unique<Peer>();
        peer->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        connect(peer->notifier, &QSocketNotifier::activated, this, [this, fd] { readPeer(fd); });
        peers[fd] = std::move(peer);
        readPeer(fd);  // the request may have come with the connection
    }
}

void InstanceGuard::readPeer(int fd)
{
    auto it = peers.find(fd);
    if (it == peers.end())
        return;
    QByteArray& received = it->second->received;
    char buffer[kLongestRequest];
    for (;;) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;  // the rest comes later
        if (count <= 0) {
            closePeer(fd);  // gone without a whole request
            return;
        }
        received.append(buffer, static_cast<int>(count));
        const int end = received.indexOf('\n');
        if (end >= 0 || received.size() >= kLongestRequest) {
            // Only the one request exists; anything else is ignored.
            const bool show = end >= 0 && received.left(end + 1) == kShowRequest;
            closePeer(fd);
            if (show)
                emit activateRequested();
            return;
        }
    }
}

void InstanceGuard::closePeer(int fd)
{
    auto it = peers.find(fd);
    if (it == peers.end())
        return;
    // Called from the notifier's own signal: it goes once that returns.
    it->second->notifier->setEnabled(false);
    it->second->notifier->deleteLater();
    peers.erase(it);
    ::close(fd);
}

void InstanceGuard::stopListening()
{
    for (auto& [fd, peer] : peers) {
        delete peer->notifier;
        ::close(fd);
    }
    peers.clear();
    if (listening < 0)
        return;
    listenNotifier.reset();
    ::close(listening);
    listening = -1;
    ::unlink(socketFile.constData());
}
