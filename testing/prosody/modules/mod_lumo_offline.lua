-- Offline storage in place of the standard mod_offline: the same store and
-- flow, but the delay stamp carries milliseconds ("...T20:30:00.123Z"), the
-- form the client parses.
--
-- Nothing stored is lost before the client has it: with stream management
-- (mod_smacks, no resumption) a message counts as delivered only once the
-- client's count of handled stanzas covers it, and the client counts a
-- message only once it has stored it. Stored messages go out a window at a
-- time, the next ones as the client's counts come in, so the unacknowledged
-- queue stays small however much was stored. When the session ends, what the
-- client never counted comes back here (mod_smacks hands unacknowledged
-- messages to message/offline/handle; room messages are taken here too) and
-- what was not sent yet is stored again, for the next sign-in.
--
-- A message the store refuses (it holds storage_archive_item_limit items
-- already) is not taken: the sender gets it back as an error and never a
-- server receipt (mod_lumo_receipts).
local st = require "util.stanza";
local time = require "util.time";
local jid_split = require "util.jid".split;

local offline_messages = module:open_store("offline", "archive");

local xmlns_delay = "urn:xmpp:delay";
local xmlns_sm2 = "urn:xmpp:sm:2";
local xmlns_sm3 = "urn:xmpp:sm:3";
-- Stored messages sent ahead of the client's count.
local window = module:get_option_number("lumo_offline_window", 256);

module:add_feature("msgoffline");

local function stamp(when)
	local seconds = math.floor(when);
	return os.date("!%Y-%m-%dT%H:%M:%S", seconds) .. string.format(".%03dZ", math.floor((when - seconds) * 1000));
end

local function store(node, stanza)
	-- Stamped when first stored (the store keeps whole seconds only); a
	-- message that comes back keeps the stamp it has.
	local now = time.now();
	local stored = st.clone(stanza);
	if not stored:get_child("delay", xmlns_delay) then
		stored:tag("delay", { xmlns = xmlns_delay, from = module.host, stamp = stamp(now) }):up();
	end
	return offline_messages:append(node, nil, stored, math.floor(now), "");
end

module:hook("message/offline/handle", function(event)
	local origin, stanza = event.origin, event.stanza;
	local to = stanza.attr.to;
	local node = to and jid_split(to) or origin.username;
	local ok, err = store(node, stanza);
	if not ok then
		module:log("warn", "Offline store refused a message for %s: %s", node, tostring(err));
	end
	return ok;
end, -1);

-- Sends stored messages until a window's worth wait for the client's count.
-- acked: the count the client has just told (before mod_smacks takes it).
local function pump(session, acked)
	local pending = session.lumo_offline;
	if not pending then return; end
	local queue = session.outgoing_stanza_queue;
	local waiting = 0;
	if session.smacks and queue then
		local counted = math.max(acked or 0, queue:count_acked());
		waiting = math.max(0, queue:count_acked() + queue:count_unacked() - counted);
	end
	while pending.next <= #pending.list and (not session.smacks or waiting < window) do
		local stanza = pending.list[pending.next];
		pending.list[pending.next] = false;
		pending.next = pending.next + 1;
		session.send(stanza);
		waiting = waiting + 1;
		if session.destroyed then return; end
	end
	if pending.next > #pending.list then
		session.lumo_offline = nil;
	end
end

module:hook("message/offline/broadcast", function(event)
	local origin = event.origin;
	local node = origin.username;
	if origin.lumo_offline then return true; end
	local data = offline_messages:find(node);
	if not data then return true; end
	local list = {};
	for _, stanza in data do
		list[#list + 1] = stanza;
	end
	offline_messages:delete(node);
	origin.lumo_offline = { list = list, next = 1 };
	pump(origin);
	return true;
end, -1);

local function on_ack(session, stanza)
	if session.lumo_offline then
		pump(session, tonumber(stanza.attr.h));
	end
end
module:hook_tag(xmlns_sm3, "a", on_ack, 1);
module:hook_tag(xmlns_sm2, "a", on_ack, 1);

-- After mod_smacks has stored the unacknowledged ones (priority 0): the
-- stored messages never sent go back, in their order.
module:hook("pre-resource-unbind", function(event)
	local session = event.session;
	local pending = session.lumo_offline;
	if not pending or not session.username then return; end
	session.lumo_offline = nil;
	for i = pending.next, #pending.list do
		store(session.username, pending.list[i]);
	end
end, -1);

-- A room message the client never counted: stored like a chat message (which
-- mod_smacks stores itself), when this was the account's last session.
module:hook("delivery/failure", function(event)
	local session, stanza = event.session, event.stanza;
	if not session.username or stanza.name ~= "message" or stanza.attr.type ~= "groupchat" then return; end
	local sessions = prosody.hosts[module.host].sessions[session.username];
	sessions = sessions and sessions.sessions;
	if sessions and next(sessions) == session.resource and next(sessions, session.resource) == nil then
		return store(session.username, stanza);
	end
end, 1);
