-- Server receipts for one-to-one messages and bulletins: every message that a
-- signed-in client sends with <request xmlns="urn:lumo:receipts:server"/> and
-- an id is acknowledged to the sending session. Room messages are
-- acknowledged by the room service (mod_lumo_muc).
local st = require "util.stanza";
local jid_split = require "util.jid".split;
local jid_bare = require "util.jid".bare;
local usermanager = require "core.usermanager";

local xmlns_receipts = "urn:lumo:receipts:server";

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
	-- The receipt goes to the sender; it names the peer the message went to.
	local peer = jid_bare(stanza.attr.to);
	origin.send(st.message({ type = "chat", from = module.host, to = origin.full_jid })
		:tag("received", { xmlns = xmlns_receipts, id = id, to = peer }));
end

module:hook("pre-message/bare", acknowledge);
module:hook("pre-message/full", acknowledge);
module:hook("pre-message/host", acknowledge);
