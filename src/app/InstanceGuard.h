#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running client per user and profile: the first start listens on a
// local socket named after both, a later start finds it, asks it to come
// forward and ends.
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

private slots:
    void takeConnection();

private:
    QString name;
    QLocalServer server;
};
