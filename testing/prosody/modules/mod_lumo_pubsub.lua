-- The publish-subscribe service the clients tell their status and picture
-- through, on its own component beside Prosody's mod_pubsub. Each person
-- publishes to the node "node/<uid>" of their own account only (the node is
-- made for them at their first publication), and each item reaches them and
-- their friends (the contacts who see their presence) at once, naming the
-- publisher; nobody subscribes.
local jid_util = require "util.jid";
local st = require "util.stanza";
local rostermanager = require "core.rostermanager";

local xmlns_pubsub = "http://jabber.org/protocol/pubsub";
local user_host = module:get_option_string("lumo_user_host", "localhost");

local pubsub = module:depends("pubsub");

-- The account whose node `node` is, or nil.
local function owner_of(node)
	local uid = type(node) == "string" and node:match("^node/(%d+)$");
	return uid and jid_util.join(uid, user_host) or nil;
end

-- Who hears of an item on a person's node: the person and every contact
-- whose roster has the person as a friend.
local function audience(owner)
	local jids = { [owner] = true };
	local username = jid_util.node(owner);
	local roster = rostermanager.load_roster(username, user_host) or {};
	for contact, item in pairs(roster) do
		if contact and (item.subscription == "both" or item.subscription == "from") then
			jids[contact] = true;
		end
	end
	return jids;
end

module:hook("iq/host/" .. xmlns_pubsub .. ":pubsub", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "set" then return; end
	local publish = stanza.tags[1]:get_child("publish");
	if not publish then return; end
	local from = jid_util.bare(stanza.attr.from);
	local owner = owner_of(publish.attr.node);
	if not owner or owner ~= from then
		origin.send(st.error_reply(stanza, "auth", "forbidden", "only the own node"));
		return true;
	end
	local service = pubsub.get_service();
	if not service.nodes[publish.attr.node] then
		local ok, err = service:create(publish.attr.node, true, { access_model = "whitelist" });
		if ok then ok, err = service:set_affiliation(publish.attr.node, true, owner, "owner"); end
		if not ok then
			origin.send(st.error_reply(stanza, "wait", "internal-server-error", tostring(err)));
			return true;
		end
	end
	-- mod_pubsub publishes it.
end, 10);

-- Whether `requester` may know of the node: its owner and the owner's friends.
-- To anyone else a person's node is not there, published or not, so nobody
-- learns who has published by asking the service.
local function may_know(node, requester)
	local owner = owner_of(node);
	return owner ~= nil and requester ~= nil and audience(owner)[requester] == true;
end

local function not_there(event)
	event.origin.send(st.error_reply(event.stanza, "cancel", "item-not-found", "Node does not exist"));
	return true;
end

-- The service's nodes as disco lists them: only those the asker may know of.
module:hook("host-disco-items", function(event)
	local origin, stanza, reply = event.origin, event.stanza, event.reply;
	local requester = jid_util.bare(stanza.attr.from);
	for node, node_obj in pairs(pubsub.get_service().nodes) do
		if may_know(node, requester) then
			reply:tag("item", { jid = module.host, node = node, name = node_obj.config.title }):up();
		end
	end
	origin.send(reply);
	return true;
end, 10);

for _, name in ipairs({ "host-disco-info-node", "host-disco-items-node" }) do
	module:hook(name, function(event)
		if not may_know(event.node, jid_util.bare(event.stanza.attr.from)) then return not_there(event); end
	end, 10);
end

-- Any other request about a node (reading its items, subscribing, its
-- subscriptions, affiliations or configuration) answers as for a missing
-- node to whoever may not know of it; publishing is checked below.
for _, xmlns in ipairs({ xmlns_pubsub, xmlns_pubsub .. "#owner" }) do
	module:hook("iq/host/" .. xmlns .. ":pubsub", function(event)
		local action = event.stanza.tags[1].tags[1];
		if not action or action.name == "publish" then return; end
		local node = action.attr.node;
		if node and not may_know(node, jid_util.bare(event.stanza.attr.from)) then return not_there(event); end
	end, 20);
end

-- The publisher is named in each item (the component's expose_publisher).
function module.load()
	local service = pubsub.get_service();
	service.config.subscriber_filter = function(subscribers, node)
		local owner = owner_of(node);
		if not owner then return subscribers; end
		return audience(owner);
	end;
end
