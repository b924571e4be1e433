#pragma once

// A chat engine that records the windows' calls and answers from a stored
// history, for the window behaviours that need no server (file rows, the
// transfer panel, the look of a conversation).
#include <list>
#include <map>
#include <string>
#include <vector>

#include "ui/chat/logic/ChatEngine.h"

namespace chattest {

class RecordingChatEngine : public ChatEngine {
public:
    RecordingChatEngine() { setChatEngine(this); }
    ~RecordingChatEngine() override { setChatEngine(nullptr); }

    int SendSingleText(std::string& msgid, double& oleTime, const std::string& to, const std::string& body) override
    {
        return record("SendSingleText", msgid, oleTime, to, body);
    }
    int SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& to, const std::string& name) override
    {
        return record("SendSingleEmotion", msgid, oleTime, to, name);
    }
    int SendSinglePict(std::string& msgid, double& oleTime, const std::string& to, const std::string& path) override
    {
        return record("SendSinglePict", msgid, oleTime, to, path);
    }
    int SendSinglePictData(std::string& msgid, double& oleTime, const std::string& to,
                           const std::string& bytes) override
    {
        return record("SendSinglePictData", msgid, oleTime, to, std::to_string(bytes.size()));
    }
    bool GetRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs,
                        int& total) override
    {
        calls.push_back("GetRoomMsgPage " + roomid + " " + std::to_string(pageSize) + " " + std::to_string(page));
        msgs.clear();
        // History is stored oldest first; pages come newest first.
        for (auto it = history.rbegin(); it != history.rend() && int(msgs.size()) < pageSize; ++it)
            msgs.push_back(*it);
        total = int(history.size());
        return true;
    }
    int UnreadCount(const std::string&) override { return unread; }
    bool GetSessionList(std::list<RoomInfo>& out) override
    {
        out = sessions;
        return true;
    }
    bool FillContactInfo(const std::string& uid, RoomUserInfo& out) override
    {
        out = peer;
        out.uid = uid;
        return true;
    }
    bool MarkSessionRead(const std::string& roomid) override
    {
        calls.push_back("MarkSessionRead " + roomid);
        return true;
    }
    void PostPeerRead(const std::string& uid) override { calls.push_back("PostPeerRead " + uid); }
    void RemovePeerRead(const std::string& uid) override { calls.push_back("RemovePeerRead " + uid); }
    std::string FormatOleTime(double) override { return "2026-12-13 10:00:00"; }
    int SendFile(int chatKind, const std::string& to, const std::string&, const std::string& path, std::string& msgid,
                 std::string&, double& oleTime) override
    {
        msgid = "file" + std::to_string(++counter);
        oleTime = nextTime;
        calls.push_back("SendFile " + std::to_string(chatKind) + " " + to + " " + path);
        return 0;
    }
    int RecvFile(int chatKind, const std::string& conversation, const std::string& msgid,
                 const std::string& serverAddress, const std::string& transferId, const std::string& fileName) override
    {
        calls.push_back("RecvFile " + std::to_string(chatKind) + " " + conversation + " " + msgid + " " +
                        serverAddress + " " + transferId + " " + fileName);
        return 0;
    }
    int RecvFileAs(int chatKind, const std::string& conversation, const std::string& msgid,
                   const std::string& serverAddress, const std::string& transferId, const std::string& path) override
    {
        calls.push_back("RecvFileAs " + std::to_string(chatKind) + " " + conversation + " " + msgid + " " +
                        serverAddress + " " + transferId + " " + path);
        return 0;
    }
    int CancelSendFile(const std::string& msgid) override
    {
        calls.push_back("CancelSendFile " + msgid);
        return 0;
    }
    int CancelRecvFile(const std::string& msgid) override
    {
        calls.push_back("CancelRecvFile " + msgid);
        return 0;
    }
    int RemoveFileTransfer(const std::string& msgid) override
    {
        calls.push_back("RemoveFileTransfer " + msgid);
        return 0;
    }
    std::string DefaultReceiveFolder() override { return receiveFolder; }
    std::string GetNewCutPictPath(const std::string& bytes) override
    {
        calls.push_back("GetNewCutPictPath " + std::to_string(bytes.size()));
        return cutPictPath;
    }

    int countOf(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    std::vector<std::string> calls;
    std::list<MsgInfo> history;
    std::list<RoomInfo> sessions;
    RoomUserInfo peer;
    int unread = 0;
    double nextTime = 46000.5;
    std::string receiveFolder = "/tmp/接收";
    std::string cutPictPath = "/tmp/cut.png";
    bool failSends = false;

private:
    int record(const char* what, std::string& msgid, double& oleTime, const std::string& to, const std::string& body)
    {
        msgid = "m" + std::to_string(++counter);
        oleTime = nextTime;
        calls.push_back(std::string(what) + " " + to + " " + body);
        return failSends ? -1 : 0;
    }
    int counter = 0;
};

}  // namespace chattest
