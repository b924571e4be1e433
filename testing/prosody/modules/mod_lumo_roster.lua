-- Roster items as the client's own servers give them: each contact can carry
-- a remark (the contact's signature), a picture address, two sort keys and
-- the directory's sex ("remark", "photo", "pyq", "pyf", "sex" attributes of
-- the item). The harness sets them over loopback HTTP, either for one owner's
-- item of a contact or, without an owner, for every owner's item of that
-- contact (what the directory holds about the person); an owner's own entry
-- wins. Every roster result and push to the owner carries them. The
-- directory's entry can also hold the person's name ("name"): it names every
-- item that has no name of its own, such as one a subscription made, as the
-- items of friendships accepted on the client's servers are named. What a
-- person set for themselves (signature, picture) comes with every item of
-- that person, and the whole roster carries the user's own item as well.
local st = require "util.stanza";
local http_util = require "util.http";
local filters = require "util.filters";
local jid_util = require "util.jid";
local rm = require "core.rostermanager";

local token = module:get_option_string("lumo_admin_token");
local extras = {};     -- [owner bare JID][contact bare JID] = { attribute = value }
local directory = {};  -- [contact bare JID] = { attribute = value }, for every owner
local names = { "remark", "photo", "pyq", "pyf", "sex", "name" };
local profile_store = module:open_store("lumo_profile");
local roster_store = module:open_store("roster");

local function allowed(request)
	if not token or request.headers.x_lumo_admin ~= token then return false; end
	local ip = request.ip or (request.conn and request.conn:ip());
	return ip == "127.0.0.1" or ip == "::1";
end

-- A person renamed in the directory is renamed in every roster that named
-- them after it (an owner's own name for them stays), and the owners signed
-- in hear of it at once, as our chat servers tell the friends.
local function rename_everywhere(contact, old_name, new_name)
	for username in roster_store:users() do
		local roster = rm.load_roster(username, module.host);
		local item = roster and roster[contact];
		if item and (item.name == nil or item.name == "" or item.name == old_name) then
			if (item.name or "") ~= "" then
				item.name = new_name;
				rm.save_roster(username, module.host, roster, contact);
			end
			rm.roster_push(username, module.host, contact);
		end
	end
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
		local before = directory[form.contact];
		directory[form.contact] = entry;
		if before and entry.name and before.name ~= entry.name then
			rename_everywhere(form.contact, before.name, entry.name);
		end
	else
		extras[form.owner] = extras[form.owner] or {};
		extras[form.owner][form.contact] = entry;
	end
	return 200;
end

-- What the person set for themselves (mod_lumo_extras keeps it): it names
-- their signature and picture in every roster, the directory's older ones
-- giving way.
local function own_settings(contact)
	local node, host = jid_util.split(contact);
	if not node or host ~= module.host then return {}; end
	local profile = profile_store:get(node) or {};
	return { remark = profile.signature, photo = profile.avatar };
end

local function fill(item, known, entries)
	for _, entry in ipairs(entries) do
		for name, value in pairs(entry) do
			if name ~= "name" and value ~= "" then item.attr[name] = value; end
		end
	end
	if (item.attr.name or "") == "" then item.attr.name = known.name; end
end

local function decorate(stanza, session)
	if stanza.name ~= "iq" or not session.username then return stanza; end
	local query = stanza:get_child("query", "jabber:iq:roster");
	if not query then return stanza; end
	local own = session.username .. "@" .. session.host;
	local mine = extras[own] or {};
	-- A push may be shared by the owner's sessions: change a copy.
	stanza = st.clone(stanza);
	query = stanza:get_child("query", "jabber:iq:roster");
	for item in query:childtags("item") do
		local known = directory[item.attr.jid] or {};
		fill(item, known, { known, own_settings(item.attr.jid), mine[item.attr.jid] or {} });
	end
	-- The whole roster also carries the user's own item, not a friend, with
	-- the name, signature and picture the user has everywhere: the client
	-- takes its own profile from it at sign-in.
	local settings = own_settings(own);
	if stanza.attr.type == "result" and (directory[own] or settings.remark or settings.photo) then
		local known = directory[own] or {};
		local item = st.stanza("item", { jid = own, subscription = "none" });
		fill(item, known, { known, settings });
		query:add_direct_child(item);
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
