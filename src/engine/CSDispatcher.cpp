/*
 * Passes connection and receipt notices on to one bound chat sink and makes upper- or lower-case
 * copies of text. Bind stores the pointer that the forwards test before use, so a notice that
 * comes before binding is dropped. The sink is not owned and has to outlive its use here.
 */
#include "engine/CSDispatcher.h"

#include "chat/CSIMExt.h"
#include "foundation/StringUtil.h"

bool CSDispatcher::Bind(CSIMExt* value)
{
    if (!value)
        return false;
    sink = value;
    return true;
}

std::string CSDispatcher::ToUpper(const std::string& text)
{
    std::string copy = text;
    toUpperAscii(copy);
    return copy;
}

std::string CSDispatcher::ToLower(const std::string& text)
{
    std::string copy = text;
    toLowerAscii(copy);
    return copy;
}

void CSDispatcher::OnConnectImResult(int result)
{
    if (sink)
        sink->OnConnectImResult(result);
}

void CSDispatcher::OnAuthResult(bool ok)
{
    if (sink)
        sink->OnAuthResult(ok);
}

void CSDispatcher::OnServerTime(std::string serverTime, int tick)
{
    if (sink)
        sink->OnServerTime(std::move(serverTime), tick);
}

void CSDispatcher::SetOffline(bool offline)
{
    if (sink)
        sink->SetOffline(offline);
}

void CSDispatcher::GetFullJid(std::string& jid)
{
    // Without a sink jid stays as the caller passed it, so the caller cannot take it as filled.
    if (sink)
        sink->GetFullJid(jid);
}

void CSDispatcher::RemoteLogin()
{
    if (sink)
        sink->RemoteLogin();
}

void CSDispatcher::OnNetError(int code, std::string text)
{
    if (sink)
        sink->OnNetError(code, std::move(text));
}

void CSDispatcher::MultiDeviceUpdatePswd()
{
    if (sink)
        sink->MultiDeviceUpdatePswd();
}

void CSDispatcher::OnRecvPeerRead(MsgInfo* receipt)
{
    if (sink)
        sink->OnRecvPeerRead(receipt);
}
