-- Roster items as the client's own servers give them: each contact can carry
-- a remark, a picture address and two sort keys ("remark", "photo", "pyq",
-- "pyf" attributes of the item). The harness sets them per owner and contact
-- over loopback HTTP; every roster result and push to the owner carries them.
local st = require "util.stanza";
local http_util = require "util.http";
local filters = require "util.filters";

local token = module:get_option_string("lumo_admin_token");
local extras = {};  -- [owner bare JID][contact bare JID] = { attribute = value }
local names = { "remark", "photo", "pyq", "pyf" };

local function allowed(request)
	if not token or request.headers.x_lumo_admin ~= token then return false; end
	local ip = request.ip or (request.conn and request.conn:ip());
	return ip == "127.0.0.1" or ip == "::1";
end

local function set_extra(event)
	local request = event.request;
	if not allowed(request) then return 403; end
	local form = http_util.formdecode(request.body or "") or {};
	if type(form.owner) ~= "string" or type(form.contact) ~= "string" then return 400; end
	local entry = {};
	for _, name in ipairs(names) do
		if type(form[name]) == "string" and form[name] ~= "" then entry[name] = form[name]; end
	end
	extras[form.owner] = extras[form.owner] or {};
	extras[form.owner][form.contact] = entry;
	return 200;
end

local function decorate(stanza, session)
	if stanza.name ~= "iq" or not session.username then return stanza; end
	local query = stanza:get_child("query", "jabber:iq:roster");
	local mine = extras[session.username .. "@" .. session.host];
	if not query or not mine then return stanza; end
	-- A push may be shared by the owner's sessions: change a copy.
	stanza = st.clone(stanza);
	query = stanza:get_child("query", "jabber:iq:roster");
	for item in query:childtags("item") do
		local entry = mine[item.attr.jid];
		if entry then
			for name, value in pairs(entry) do item.attr[name] = value; end
		end
	end
	return stanza;
end

module:hook("resource-bind", function(event)
	local session = event.session;
	filters.add_filter(session, "stanzas/out", function(stanza) return decorate(stanza, session); end);
end);

module:depends("http");
module:provides("http", {
	route = {
		["POST /extra"] = set_extra;
	};
});
