-- Server receipts for one-to-one messages and bulletins: every message that a
-- signed-in client sends with <request xmlns="urn:lumo:receipts:server"/> and
-- an id is acknowledged to the sending session once the server has taken it
-- on. A message to an account of this host is taken on once it is stored for
-- the account offline, or once one of the account's sessions has it: with
-- stream management, when the session's count of handled stanzas covers it
-- (a session that dies before that hands it to the offline store, whose
-- answer decides); without, when it is written to the session. One that the
-- offline store refuses is bounced to the sender (mod_message, mod_smacks)
-- and never acknowledged, so the sender sees it fail instead of losing it
-- unseen. A message to a service of the server (the bulletin service) is
-- taken on as the service gets it. Room messages are acknowledged by the
-- room service (mod_lumo_muc).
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

local xmlns_sm2 = "urn:xmpp:sm:2";
local xmlns_sm3 = "urn:xmpp:sm:3";

-- A receipt goes at most once, whichever session or store takes the message
-- first (a message to an account goes to each of its sessions).
local function settle_receipt(receipt)
	if receipt.sent then return; end
	receipt.sent = true;
	send_receipt(receipt.origin, receipt.id, receipt.peer);
end

-- The messages being routed now whose receipt waits on what becomes of
-- them: their receipt, taken = true once written to a session without
-- stream management or stored offline.
local routing = setmetatable({}, { __mode = "k" });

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
-- goes now when the message was taken, later when a session holds it
-- uncounted, never when nobody took it.
local function settle(handlers, event_name, event)
	local receipt = event.lumo_receipt;
	if not receipt then return handlers(event_name, event); end
	event.lumo_receipt = nil;
	local stanza = event.stanza;
	receipt.origin = event.origin;
	routing[stanza] = receipt;
	local result = handlers(event_name, event);
	routing[stanza] = nil;
	if receipt.taken then
		settle_receipt(receipt);
	end
	return result;
end
module:wrap_event("message/bare", settle);
module:wrap_event("message/full", settle);

-- mod_message stores a message only after no session took it, so the store's
-- answer is the last word.
module:wrap_event("message/offline/handle", function(handlers, event_name, event)
	local result = handlers(event_name, event);
	local receipt = routing[event.stanza];
	if receipt and result then
		receipt.taken = true;
	end
	return result;
end);

-- Written to a session: its outgoing stanzas pass this after mod_smacks has
-- queued them (priority -999), so with stream management the queue's newest
-- number is this message's. Its receipt then waits for the session's count.
local function handed(stanza, session)
	local receipt = routing[stanza];
	if not receipt then return stanza; end
	local queue = session.smacks and session.outgoing_stanza_queue;
	if not queue then
		receipt.taken = true;
		return stanza;
	end
	local waiting = session.lumo_receipts;
	if not waiting or waiting.queue ~= queue then
		waiting = { queue = queue, first = 1, last = 0 };
		session.lumo_receipts = waiting;
	end
	waiting.last = waiting.last + 1;
	waiting[waiting.last] = { h = queue:count_acked() + queue:count_unacked(), receipt = receipt };
	return stanza;
end

-- The session's count of handled stanzas (before mod_smacks takes it; a
-- count it would refuse settles nothing).
local function on_ack(session, stanza)
	local waiting = session.lumo_receipts;
	local queue = session.outgoing_stanza_queue;
	local h = tonumber(stanza.attr.h);
	if not waiting or queue ~= waiting.queue or not h then return; end
	if h < queue:count_acked() or h > queue:count_acked() + queue:count_unacked() then return; end
	while waiting.first <= waiting.last and waiting[waiting.first].h <= h do
		settle_receipt(waiting[waiting.first].receipt);
		waiting[waiting.first] = nil;
		waiting.first = waiting.first + 1;
	end
end
module:hook_tag(xmlns_sm3, "a", on_ack, 2);
module:hook_tag(xmlns_sm2, "a", on_ack, 2);

-- A session ended with stanzas it never counted: mod_smacks hands them here
-- one by one, oldest first, and stores them offline or bounces them. A
-- waiting receipt goes only when its message was stored.
module:wrap_event("delivery/failure", function(handlers, event_name, event)
	local session, stanza = event.session, event.stanza;
	local waiting = session.lumo_receipts;
	if not waiting then return handlers(event_name, event); end
	waiting.failed = (waiting.failed or waiting.queue:count_acked()) + 1;
	local receipt;
	while waiting.first <= waiting.last and waiting[waiting.first].h <= waiting.failed do
		local entry = waiting[waiting.first];
		waiting[waiting.first] = nil;
		waiting.first = waiting.first + 1;
		if entry.h == waiting.failed and entry.receipt.id == stanza.attr.id then
			receipt = entry.receipt;
		end
	end
	local result = handlers(event_name, event);
	if receipt and result then
		settle_receipt(receipt);
	end
	return result;
end);

module:hook("resource-bind", function(event)
	filters.add_filter(event.session, "stanzas/out", handed, -1000);
end);

function module.unload()
	for _, session in pairs(prosody.full_sessions) do
		filters.remove_filter(session, "stanzas/out", handed);
	end
end
