/*
 * Tracks each voice message through fetching and playing, and signals each change of its state.
 * play() marks the message busy and asks the engine for the file; the answer is posted to this
 * object's thread, where fetched() plays it. The mutex in Link orders those answers against the
 * destructor.
 */
#include "ui/chat/logic/VoicePlays.h"

#include <mutex>

#include "ui/chat/logic/ChatEngine.h"

struct VoicePlays::Link {
    std::mutex mutex;
    VoicePlays* owner = nullptr;
};

VoicePlays::VoicePlays(ChatEngine* chatEngineRef, QObject* parent)
    : QObject(parent), link(std::make_shared<Link>()), chosenEngine(chatEngineRef)
{
    link->owner = this;
}

VoicePlays::~VoicePlays()
{
    // An answer already posted is dropped with this object's pending events.
    std::lock_guard<std::mutex> guard(link->mutex);
    link->owner = nullptr;
}

ChatEngine* VoicePlays::engine()
{
    return chosenEngine ? chosenEngine : chatEngine();
}

VoicePlays::State VoicePlays::state(const std::string& msgid) const
{
    const auto it = states.find(msgid);
    // The map holds only busy and failed voices; an id not in it is Ready, which is why setState
    // erases instead of storing Ready.
    return it == states.end() ? Ready : it->second;
}

void VoicePlays::setState(const std::string& msgid, State value)
{
    if (state(msgid) == value)
        return;
    if (value == Ready)
        states.erase(msgid);
    else
        states[msgid] = value;
    emit stateChanged(QString::fromStdString(msgid), value);
}

void VoicePlays::play(const std::string& msgid)
{
    ChatEngine* chat = engine();
    if (msgid.empty() || !chat || state(msgid) == Fetching)
        return;
    // Set before the request, so a second play() of the same voice returns early while the first
    // is under way.
    setState(msgid, Fetching);
    std::shared_ptr<Link> shared = link;
    const bool queued = chat->FetchMsgVoice(msgid, [shared, msgid](const std::string& path) {
        // Held until the call is posted: the destructor waits for it, so owner cannot go between
        // the test and the post. The captured shared_ptr keeps the mutex alive after the object
        // has gone.
        std::lock_guard<std::mutex> guard(shared->mutex);
        if (VoicePlays* owner = shared->owner)
            QMetaObject::invokeMethod(
                owner, [owner, msgid, path] { owner->fetched(msgid, path); }, Qt::QueuedConnection);
    });
    if (!queued)
        setState(msgid, Failed);
}

void VoicePlays::fetched(const std::string& msgid, const std::string& path)
{
    ChatEngine* chat = engine();
    setState(msgid, !path.empty() && chat && chat->PlayVoice(path) ? Ready : Failed);
}
