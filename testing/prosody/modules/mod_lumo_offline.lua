-- Offline storage in place of the standard mod_offline: the same store and
-- flow, but the delay stamp carries milliseconds ("...T20:30:00.123Z"), the
-- form the client parses.
local st = require "util.stanza";
local time = require "util.time";
local jid_split = require "util.jid".split;

local offline_messages = module:open_store("offline", "archive");

module:add_feature("msgoffline");

local function stamp(when)
	local seconds = math.floor(when);
	return os.date("!%Y-%m-%dT%H:%M:%S", seconds) .. string.format(".%03dZ", math.floor((when - seconds) * 1000));
end

module:hook("message/offline/handle", function(event)
	local origin, stanza = event.origin, event.stanza;
	local to = stanza.attr.to;
	local node = to and jid_split(to) or origin.username;
	-- Stamped when stored: the store keeps whole seconds only.
	local now = time.now();
	local stored = st.clone(stanza):tag("delay", { xmlns = "urn:xmpp:delay", from = module.host, stamp = stamp(now) }):up();
	return offline_messages:append(node, nil, stored, math.floor(now), "");
end, -1);

module:hook("message/offline/broadcast", function(event)
	local origin = event.origin;
	local node = origin.username;
	local data = offline_messages:find(node);
	if not data then return true; end
	for _, stanza in data do
		origin.send(stanza);
	end
	offline_messages:delete(node);
	return true;
end, -1);
