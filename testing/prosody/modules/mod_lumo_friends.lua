-- Friendship is mutual, as on the client's own servers: a subscription
-- request from someone the user has asked (the user's request still pending,
-- or just approved and now asked back, as the client's accept does) is
-- approved here for the user. One acceptance makes both friends at once,
-- and the user is never shown the request back.
local st = require "util.stanza";
local jid_bare = require "util.jid".bare;
local jid_split = require "util.jid".split;
local rostermanager = require "core.rostermanager";
local usermanager = require "core.usermanager";

local function approve_request_back(event)
	local stanza = event.stanza;
	if stanza.attr.type ~= "subscribe" or not stanza.attr.from or not stanza.attr.to then return; end
	local user, contact = jid_bare(stanza.attr.to), jid_bare(stanza.attr.from);
	local node, host = jid_split(user);
	if not node or host ~= module.host or contact == user or not usermanager.user_exists(node, host) then return; end
	local item = rostermanager.load_roster(node, host)[contact];
	-- Contacts already subscribed to the user are answered by mod_presence.
	if not item or not ((item.subscription == "none" and item.ask) or item.subscription == "to") then return; end
	if not rostermanager.is_contact_pending_in(node, host, contact)
		and not rostermanager.set_contact_pending_in(node, host, contact, stanza) then
		return;
	end
	-- The user's own approval, through the usual outbound handling: roster
	-- pushes on both sides, then the presences.
	prosody.core_post_stanza(prosody.hosts[host], st.presence({ from = user, to = contact, type = "subscribed" }), true);
	return true;
end

-- Before mod_presence, which would store the request and show it to the user.
module:hook("presence/bare", approve_request_back, 10);
module:hook("presence/full", approve_request_back, 10);
