#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <string>

class ChatEngine;

// What the play button of a chat view's voice item does. A voice whose
// address was off the file servers as it arrived has no file yet: the play
// fetches it first (on an engine worker; the engine stores the file and the
// message as an arriving voice's), then plays it. While the fetch runs the
// item is busy and further plays of it wait; a fetch or a play that fails
// leaves the item failed until the next play tries again.
class VoicePlays : public QObject {
    Q_OBJECT
public:
    enum State { Ready = 0, Fetching = 1, Failed = 2 };

    // Null `engine` means the chat windows' engine (chatEngine()).
    explicit VoicePlays(ChatEngine* engine = nullptr, QObject* parent = nullptr);
    ~VoicePlays() override;

    void play(const std::string& msgid);
    State state(const std::string& msgid) const;

signals:
    void stateChanged(const QString& msgid, int state);

private:
    // Back on the window thread with the fetched file ("" for none).
    void fetched(const std::string& msgid, const std::string& path);
    void setState(const std::string& msgid, State state);
    ChatEngine* engine();

    // Shared with the engine workers' answers: cut when this object goes,
    // so an answer that comes later finds nobody to tell.
    struct Link;
    std::shared_ptr<Link> link;
    ChatEngine* chosenEngine = nullptr;
    std::map<std::string, State> states;
};
