-- Roster items as the client's own servers give them: each contact can carry
-- a remark (the contact's signature), a picture address, two sort keys and
-- the directory's sex ("remark", "photo", "pyq", "pyf", "sex" attributes of
-- the item). The harness sets them over loopback HTTP, either for one owner's
-- item of a contact or, without an owner, for every owner's item of that
-- contact (what the directory holds about the person); an owner's own entry
-- wins. Every roster result and push to the owner carries them. The
-- directory's entry can also hold the person's name ("name"): it names every
-- item that has no name of its own, such as one a subscription made, as the
-- items of friendships accepted on the client's servers are named.
local st = require "util.stanza";
local http_util = require "util.http";
local filters = require "util.filters";

local token = module:get_option_string("lumo_admin_token");
local extras = {};     -- [owner bare JID][contact bare JID] = { attribute = value }
local directory = {};  -- [contact bare JID] = { attribute = value }, for every owner
local names = { "remark", "photo", "pyq", "pyf", "sex", "name" };

local function allowed(request)
	if not token or request.headers.x_lumo_admin ~= token then return false; end
	local ip = request.ip or (request.conn and request.conn:ip());
	return ip == "127.0.0.1" or ip == "::1";
end

local function set_extra(event)
	local request = event.request;
	if not allowed(request) then return 403; end
	local form = http_util.formdecode(request.body or "") or {};
	if type(form.contact) ~= "string" then return 400; end
	if form.owner ~= nil and type(form.owner) ~= "string" then return 400; end
	local entry = {};
	for _, name in ipairs(names) do
		if type(form[name]) == "string" and form[name] ~= "" then entry[name] = form[name]; end
	end
	if form.owner == nil or form.owner == "" then
		directory[form.contact] = entry;
	else
		extras[form.owner] = extras[form.owner] or {};
		extras[form.owner][form.contact] = entry;
	end
	return 200;
end

local function decorate(stanza, session)
	if stanza.name ~= "iq" or not session.username then return stanza; end
	local query = stanza:get_child("query", "jabber:iq:roster");
	if not query then return stanza; end
	local mine = extras[session.username .. "@" .. session.host] or {};
	if next(mine) == nil and next(directory) == nil then return stanza; end
	-- A push may be shared by the owner's sessions: change a copy.
	stanza = st.clone(stanza);
	query = stanza:get_child("query", "jabber:iq:roster");
	for item in query:childtags("item") do
		local known = directory[item.attr.jid] or {};
		for _, entry in ipairs({ known, mine[item.attr.jid] or {} }) do
			for name, value in pairs(entry) do
				if name ~= "name" then item.attr[name] = value; end
			end
		end
		if (item.attr.name or "") == "" then item.attr.name = known.name; end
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
