-- The bulletin service (a component): a bulletin a member of an organisation
-- sends to it, naming that organisation, goes to the organisation's other
-- members, from the service, with the sender's own address added; one from
-- anybody else, or naming an organisation the service does not know, is
-- refused. A service told of no organisation (a test without a directory)
-- takes every account of the sender's host for one. Only what a bulletin holds is relayed (its
-- envelope, the nick, the body and one content element); anything else a
-- member puts beside it stays behind, so nobody speaks through the service
-- for the server.
local st = require "util.stanza";
local jid_util = require "util.jid";
local usermanager = require "core.usermanager";

local xmlns_bulletin = "com.lumo.notification";
local xmlns_address = "http://jabber.org/protocol/address";

-- [code] = { [bare JID] = true }, as mod_lumo_admin's /organisation tells it.
local organisations = module:shared("organisations");

-- Who gets a bulletin of the organisation `code` from `sender`, sorted; nil
-- when the sender may not send it.
local function recipients(code, sender, node, host)
	local list = {};
	if next(organisations) == nil then
		for user in usermanager.users(host) do
			if user ~= node then table.insert(list, user .. "@" .. host); end
		end
	else
		local members = organisations[code];
		if not members or not members[sender] then return nil; end
		for member in pairs(members) do
			if member ~= sender then table.insert(list, member); end
		end
	end
	table.sort(list);
	return list;
end

-- The children of a bulletin, by namespace and name.
local relayed_children = {
	["jabber:client"] = { body = true };
	[xmlns_bulletin] = { bulletin = true };
	["http://jabber.org/protocol/nick"] = { nick = true };
	["urn:lumo:emotion"] = { emotion = true };
	["urn:xmpp:bob"] = { data = true };
	["urn:lumo:filesharing"] = { file = true };
	["urn:lumo:card"] = { card = true };
};

-- The envelope anew: the organisation's code and name only.
local function envelope(bulletin)
	return st.stanza("bulletin", { xmlns = xmlns_bulletin })
		:text_tag("orgCode", bulletin:get_child_text("orgCode") or "")
		:text_tag("orgName", bulletin:get_child_text("orgName") or "");
end

module:hook("message/host", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type == "error" then return true; end
	local sender = jid_util.bare(stanza.attr.from);
	local node, host = jid_util.split(sender);
	local bulletin = stanza:get_child("bulletin", xmlns_bulletin);
	if origin.type ~= "c2s" or not node or not bulletin then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local to = recipients(bulletin:get_child_text("orgCode") or "", sender, node, host);
	if not to then
		origin.send(st.error_reply(stanza, "auth", "forbidden"));
		return true;
	end
	local relayed = st.message({ type = stanza.attr.type, id = stanza.attr.id, from = module.host });
	relayed:add_direct_child(envelope(bulletin));
	local seen = {};
	for _, child in ipairs(stanza.tags) do
		local xmlns = child.attr.xmlns or "jabber:client";
		local names = relayed_children[xmlns];
		if names and names[child.name] and xmlns ~= xmlns_bulletin and not seen[child.name] then
			seen[child.name] = true;
			relayed:add_direct_child(st.clone(child));
		end
	end
	relayed:tag("addresses", { xmlns = xmlns_address })
		:tag("address", { type = "ofrom", jid = sender }):up():up();
	for _, member in ipairs(to) do
		relayed.attr.to = member;
		module:send(st.clone(relayed));
	end
	return true;
end);
