/*
 * Turns typed text into queued jobs and, later on the SendMsg thread, into stored and sent
 * messages. An entry addresses the job and leaves the raw text in its msgdata; OwnMessages lists
 * and queues it. Escaping waits for the worker, so the list gets the typed text while the store
 * and the packet get the escaped form.
 */
#include "messaging/OutgoingText.h"

#include "chat/IMLogic.h"
#include "chat/TextMsgInfo.h"
#include "foundation/StringUtil.h"
#include "messaging/JobHandlers.h"
#include "messaging/OwnMessages.h"

OutgoingText::OutgoingText(OwnMessages& ownRef) : own(ownRef)
{}

std::string OutgoingText::EscapeText(const std::string& text)
{
    // Neither entity contains a quote character, so the outer pass leaves the inner one's output
    // intact: it's "ok" becomes it&apos;s &quot;ok&quot;.
    return replaceAll(replaceAll(text, "'", "&apos;"), "\"", "&quot;");
}

std::string OutgoingText::UnescapeText(const std::string& text)
{
    // One pass gives what "&quot;" and then "&apos;" replaced everywhere
    // give: neither entity can overlap the other, nor be formed by the
    // character that replaces one.
    static const std::string quot = "&quot;";
    static const std::string apos = "&apos;";
    std::string::size_type amp = text.find('&');
    if (amp == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    std::string::size_type from = 0;
    for (; amp != std::string::npos; amp = text.find('&', amp)) {
        const bool isQuot = text.compare(amp, quot.size(), quot) == 0;
        // Any other ampersand stays in the text and is copied later with the run around it.
        if (!isQuot && text.compare(amp, apos.size(), apos) != 0) {
            ++amp;
            continue;
        }
        out.append(text, from, amp - from);
        out += isQuot ? '"' : '\'';
        // Both entities are six characters long, so one length serves either. For a&quot;b the
        // match is at 1, "a" and the quote are written, and copying resumes at 7 with "b".
        amp += quot.size();
        from = amp;
    }
    out.append(text, from, std::string::npos);
    return out;
}

SendAnswer OutgoingText::SendSingleText(std::string& msgid, double& oleTime, const std::string& to,
                                        const std::string& body)
{
    // Checked before NewJob, which fills msgid and oleTime, so a refusal leaves the caller's
    // values alone.
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = own.NewJob(MSG_SINGLE_TEXT, msgid, oleTime);
    own.ToPeer(job, to);
    job.msgdata = body;
    // The session list shows the text as typed before anything is sent.
    return own.ShowAndQueue(job);
}

void OutgoingText::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnSend(SendWorker::DealSendSingleText, [this](MsgInfo& job) { DealSendText(job); });
    jobs.OnSend(SendWorker::DealSendRoomText, [this](MsgInfo& job) { DealSendText(job); });
}

SendAnswer OutgoingText::SendRoomText(std::string& msgid, double& oleTime, const std::string& roomid,
                                      const std::string& roomJid, const std::string& body)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = own.NewJob(MSG_ROOM_TEXT, msgid, oleTime);
    OwnMessages::ToRoom(job, roomid, roomJid);
    job.msgdata = body;
    return own.ShowAndQueue(job);
}

bool OutgoingText::DealSendText(MsgInfo& job)
{
    // Stored and sent escaped; a bulletin post is listed as typed.
    const std::string typed = job.msgdata;
    job.msgdata = EscapeText(typed);
    TextMsgInfo payload;
    payload.body = job.msgdata;
    own.StoreAndSend(job, payload, &chatcore::IMLogic::SendText, typed);
    return true;
}
