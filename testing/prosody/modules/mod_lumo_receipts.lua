-- Server receipts for one-to-one messages and bulletins: every message that a
-- signed-in client sends with <request xmlns="urn:lumo:receipts:server"/> and
-- an id is acknowledged to the sending session once the server has taken it
-- on. A message to an account of this host is taken on once it is handed to
-- one of the account's sessions or stored for it offline; one that the
-- offline store refuses is bounced to the sender (mod_message) and never
-- acknowledged, so the sender sees it fail instead of losing it unseen. A
-- message to a service of the server (the bulletin service) is taken on as
-- the service gets it. Room messages are acknowledged by the room service
-- (mod_lumo_muc).
local st = require "util.stanza";
local filters = require "util.filters";
local jid_split = require "util.jid".split;
local jid_bare = require "util.jid".bare;
local usermanager = require "core.usermanager";

local xmlns_receipts = "urn:lumo:receipts:server";

local function send_receipt(origin, id, peer)
	-- The receipt goes to the sender; it names the peer the message went to.
	origin.send(st.message({ type = "chat", from = module.host, to = origin.full_jid })
		:tag("received", { xmlns = xmlns_receipts, id = id, to = peer }));
end

-- The messages being routed now whose receipt waits on what becomes of
-- them: false until a session or the offline store takes them.
local taken = setmetatable({}, { __mode = "k" });

local function acknowledge(event)
	local origin, stanza = event.origin, event.stanza;
	local kind = stanza.attr.type;
	if kind == "groupchat" or kind == "error" then return; end
	local id = stanza.attr.id;
	if not id or id == "" or not stanza:get_child("request", xmlns_receipts) then return; end
	-- A message to an account that does not exist is refused, not accepted.
	local node, host = jid_split(stanza.attr.to);
	-- (An account signed in now exists; only the others cost a look-up.)
	if host == module.host and node and not prosody.bare_sessions[node .. "@" .. host]
		and not usermanager.user_exists(node, host) then
		return;
	end
	local peer = jid_bare(stanza.attr.to);
	if (host == module.host and node) or event.to_self then
		-- Settled once this host has routed it (settle below).
		event.lumo_receipt = { id = id, peer = peer };
		return;
	end
	send_receipt(origin, id, peer);
end

module:hook("pre-message/bare", acknowledge);
module:hook("pre-message/full", acknowledge);
module:hook("pre-message/host", acknowledge);

-- Around the routing of a message to an account (mod_message): the receipt
-- goes only when the message was taken.
local function settle(handlers, event_name, event)
	local receipt = event.lumo_receipt;
	if not receipt then return handlers(event_name, event); end
	event.lumo_receipt = nil;
	local stanza = event.stanza;
	taken[stanza] = false;
	local result = handlers(event_name, event);
	local ok = taken[stanza];
	taken[stanza] = nil;
	if ok then
		send_receipt(event.origin, receipt.id, receipt.peer);
	end
	return result;
end
module:wrap_event("message/bare", settle);
module:wrap_event("message/full", settle);

-- mod_message stores a message only after no session took it, so the store's
-- answer is the last word.
module:wrap_event("message/offline/handle", function(handlers, event_name, event)
	local result = handlers(event_name, event);
	if taken[event.stanza] ~= nil then
		taken[event.stanza] = result and true or false;
	end
	return result;
end);

-- Handed to a session: its outgoing stanzas pass this first.
local function handed(stanza)
	if taken[stanza] == false then
		taken[stanza] = true;
	end
	return stanza;
end

module:hook("resource-bind", function(event)
	filters.add_filter(event.session, "stanzas/out", handed, 1000);
end);

function module.unload()
	for _, session in pairs(prosody.full_sessions) do
		filters.remove_filter(session, "stanzas/out", handed);
	end
end
