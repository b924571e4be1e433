-- Friendship is mutual, as on the client's own servers: a subscription
-- request from someone the user has asked (the user's request still pending,
-- or just approved and now asked back, as the client's accept does) is
-- approved here for the user. One acceptance makes both friends at once,
-- and the user is never shown the request back. Asking back someone whose
-- request is still pending agrees to it: both are friends at once. Ending a
-- friendship (an unsubscribe between two users of the host) ends it both
-- ways and takes each out of the other's roster.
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
	-- The contact still had the user's request: asking back agrees to it.
	local cnode, chost = jid_split(contact);
	if cnode and chost == module.host and usermanager.user_exists(cnode, chost)
		and rostermanager.is_contact_pending_in(cnode, chost, user) then
		prosody.core_post_stanza(prosody.hosts[host], st.presence({ from = contact, to = user, type = "subscribed" }), true);
	end
	return true;
end

local function end_friendship(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "unsubscribe" or not origin or origin.type ~= "c2s" or not origin.username then return; end
	local node, host = origin.username, origin.host;
	local user = node .. "@" .. host;
	local contact = jid_bare(stanza.attr.to);
	if not contact or contact == user then return; end
	local cnode, chost = jid_split(contact);
	if not cnode or chost ~= module.host or not usermanager.user_exists(cnode, chost) then return; end
	local roster = rostermanager.load_roster(node, host);
	local item = roster[contact];
	if not item then return; end
	-- As the user's removal of the item: the contact is told both ways
	-- (unsubscribed, unsubscribe) and sees the pushes.
	module:fire_event("roster-item-removed", { username = node, jid = contact, item = item, origin = origin, roster = roster });
	roster[contact] = nil;
	rostermanager.save_roster(node, host, roster, contact);
	rostermanager.roster_push(node, host, contact);
	-- Then the user leaves the contact's roster.
	local theirs = rostermanager.load_roster(cnode, chost);
	if theirs[user] or theirs[false].pending[user] then
		theirs[user] = nil;
		theirs[false].pending[user] = nil;
		rostermanager.save_roster(cnode, chost, theirs, user);
		rostermanager.roster_push(cnode, chost, user);
	end
	return true;
end

-- Before mod_presence, which would store the request and show it to the user.
module:hook("presence/bare", approve_request_back, 10);
module:hook("presence/full", approve_request_back, 10);
-- Before mod_presence's outbound handling of the user's unsubscribe.
module:hook("pre-presence/bare", end_friendship, 10);
