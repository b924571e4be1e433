-- The bulletin service (a component): a bulletin a member sends to it goes to
-- every other account of the sender's host, from the service, with the
-- sender's own address added.
local st = require "util.stanza";
local jid_util = require "util.jid";
local usermanager = require "core.usermanager";

local xmlns_bulletin = "com.lumo.notification";
local xmlns_address = "http://jabber.org/protocol/address";
local xmlns_receipts = "urn:lumo:receipts:server";

module:hook("message/host", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type == "error" then return true; end
	local sender = jid_util.bare(stanza.attr.from);
	local node, host = jid_util.split(sender);
	if origin.type ~= "c2s" or not node or not stanza:get_child("bulletin", xmlns_bulletin) then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local relayed = st.clone(stanza);
	relayed:maptags(function(child)
		if child.attr.xmlns == xmlns_address or child.attr.xmlns == xmlns_receipts then return nil; end
		return child;
	end);
	relayed.attr.from = module.host;
	relayed:tag("addresses", { xmlns = xmlns_address })
		:tag("address", { type = "ofrom", jid = sender }):up():up();
	for user in usermanager.users(host) do
		if user ~= node then
			relayed.attr.to = user .. "@" .. host;
			module:send(st.clone(relayed));
		end
	end
	return true;
end);
