#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QSocketNotifier;

// One running client per user and profile: the first start listens on a
// local socket named after both, a later start finds it, asks it to come
// forward and ends. The socket is a plain Unix one in the temporary folder
// (the place and request a QLocalSocket uses too), readable by this user only.
class InstanceGuard : public QObject {
    Q_OBJECT
public:
    // `key`: the socket's name; profileKey() for the program.
    explicit InstanceGuard(const QString& key, QObject* parent = nullptr);
    ~InstanceGuard() override;

    // The name for this user and this profile's documents folder.
    static QString profileKey();

    // True when no other client runs on the key: this one now answers later
    // starts. False when one runs: it has been asked to come forward.
    bool claim();

signals:
    // A later start asked this client to show its window.
    void activateRequested();

private:
    struct Peer;

    void takeConnection();
    void readPeer(int fd);
    void closePeer(int fd);
    void stopListening();

    QString name;
    QByteArray socketFile;  // the socket's path, as the system takes it
    int listening = -1;
    std::unique_ptr<QSocketNotifier> listenNotifier;
    std::map<int, std::unique_ptr<Peer>> peers;
};
