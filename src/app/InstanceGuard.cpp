#include "app/InstanceGuard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>

#include <string>
#include <unistd.h>

#include "foundation/PathUtil.h"

namespace {

constexpr int kWaitMs = 2000;
const QByteArray kShowRequest = QByteArrayLiteral("show\n");

}  // namespace

InstanceGuard::InstanceGuard(const QString& key, QObject* parent) : QObject(parent), name(key)
{
    connect(&server, &QLocalServer::newConnection, this, &InstanceGuard::takeConnection);
}

InstanceGuard::~InstanceGuard()
{
    server.close();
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

    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kWaitMs)) {
        probe.write(kShowRequest);
        probe.waitForBytesWritten(kWaitMs);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket file left by a client that was killed goes.
    QLocalServer::removeServer(name);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    server.listen(name);
    return true;
}

void InstanceGuard::takeConnection()
{
    while (QLocalSocket* peer = server.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // Only the one request exists; anything else is ignored.
        auto read = [this, peer] {
            if (peer->canReadLine() && peer->readLine(64) == kShowRequest)
                emit activateRequested();
        };
        connect(peer, &QLocalSocket::readyRead, this, read);
        read();  // the request may have come with the connection
    }
}
