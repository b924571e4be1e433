-- Test hooks of the harness: push a stanza as the server, register a user,
-- hold a user's room joins back, tell who belongs to an organisation, shut
-- the server down.
-- Served by mod_http on 127.0.0.1 only, and only to a caller that presents
-- the token written into the configuration of this run.
local st = require "util.stanza";
local xml = require "util.xml";
local http_util = require "util.http";
local usermanager = require "core.usermanager";

local token = module:get_option_string("lumo_admin_token");

local function allowed(request)
	if not token or request.headers.x_lumo_admin ~= token then return false; end
	local ip = request.ip or (request.conn and request.conn:ip());
	return ip == "127.0.0.1" or ip == "::1";
end

local function push(event)
	local request = event.request;
	if not allowed(request) then return 403; end
	local stanza, err = xml.parse(request.body or "");
	if not stanza or not st.is_stanza(stanza) then
		event.response.status_code = 400;
		return "not a stanza: " .. tostring(err);
	end
	if stanza.name ~= "message" and stanza.name ~= "presence" and stanza.name ~= "iq" then return 400; end
	stanza.attr.xmlns = nil;
	stanza.attr.from = stanza.attr.from or module.host;
	if not stanza.attr.to then return 400; end
	module:send(stanza);
	return 200;
end

-- Writes the request body as it is to every connection of the user named by
-- ?to= (a bare JID): what a hostile or broken server could send, whatever
-- the stanza parser here would make of it.
local function push_raw(event)
	local request = event.request;
	if not allowed(request) then return 403; end
	local query = request.url and request.url.query;
	local to = query and http_util.formdecode(query).to;
	if type(to) ~= "string" then return 400; end
	local user = prosody.bare_sessions[to];
	if not user then return 404; end
	for _, session in pairs(user.sessions) do
		session.send(request.body or "");
	end
	return 200;
end

local function add_user(event)
	local request = event.request;
	if not allowed(request) then return 403; end
	local form = http_util.formdecode(request.body or "") or {};
	local user, password = form.user, form.password;
	if type(user) ~= "string" or user == "" or type(password) ~= "string" then return 400; end
	local ok, err;
	if usermanager.user_exists(user, module.host) then
		-- Without a password (token sign-in) there is nothing more to set.
		if password == "" then return 200; end
		ok, err = usermanager.set_password(user, password, module.host);
	else
		ok, err = usermanager.create_user(user, password, module.host);
	end
	if not ok then
		event.response.status_code = 500;
		return tostring(err);
	end
	return 200;
end

-- Holds back (hold=1) or lets go, in order, the room joins of user (a bare
-- JID): the room service keeps them meanwhile.
local function hold_joins(event)
	local request = event.request;
	if not allowed(request) then return 403; end
	local form = http_util.formdecode(request.body or "") or {};
	local user, hold = form.user, form.hold;
	local muc_host = module:get_option_string("lumo_muc_host");
	if type(user) ~= "string" or user == "" or not muc_host then return 400; end
	local held = module:shared("/" .. muc_host .. "/lumo_muc/held_joins");
	if not held.release then return 503; end
	if hold == "1" then
		held.users[user] = true;
	else
		held.release(user);
	end
	return 200;
end

-- Who belongs to an organisation: org= its code, members= their bare JIDs
-- separated by blanks. The bulletin service relays a bulletin of it only
-- from one of them, to the others.
local function set_organisation(event)
	local request = event.request;
	if not allowed(request) then return 403; end
	local form = http_util.formdecode(request.body or "") or {};
	local code, members = form.org, form.members;
	local bulletin_host = module:get_option_string("lumo_bulletin_host");
	if type(code) ~= "string" or code == "" or type(members) ~= "string" or not bulletin_host then return 400; end
	local organisations = module:shared("/" .. bulletin_host .. "/lumo_bulletin/organisations");
	local set = {};
	for member in members:gmatch("%S+") do set[member] = true; end
	organisations[code] = set;
	return 200;
end

-- The shutdown starts from a timer, between two turns of the event loop. A
-- SIGTERM is handled wherever the loop happens to be, even halfway through
-- writing to a connection, and that connection then loses its shutdown notice.
local function stop(event)
	if not allowed(event.request) then return 403; end
	module:add_timer(0, function ()
		prosody.main_thread:run(function ()
			prosody.unlock_globals();
			prosody.shutdown("Stopped by the test");
			prosody.lock_globals();
		end);
	end);
	return 200;
end

module:depends("http");
module:provides("http", {
	route = {
		["POST /push"] = push;
		["POST /push_raw"] = push_raw;
		["POST /user"] = add_user;
		["POST /hold_joins"] = hold_joins;
		["POST /organisation"] = set_organisation;
		["POST /stop"] = stop;
	};
});
