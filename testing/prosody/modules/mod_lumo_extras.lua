-- What the chat server offers beyond standard XMPP, on the user host: room
-- creation (jabber:iq:extramuc), the own-profile property request, and the
-- "signed in elsewhere" notice.
local st = require "util.stanza";
local jid_util = require "util.jid";
local json = require "util.json";
local id = require "util.id";

local muc_host = module:get_option_string("lumo_muc_host", "conference." .. module.host);
local xmlns_muc_user = "http://jabber.org/protocol/muc#user";
local profile_store = module:open_store("lumo_profile");

-- A member entry of the room-creation JSON: a JID, or a uid of this host.
local function member_jid(entry)
	if type(entry) ~= "string" or entry == "" then return nil; end
	if not entry:find("@", 1, true) then entry = entry .. "@" .. module.host; end
	return jid_util.prep(jid_util.bare(entry));
end

local function form_values(form)
	local values = {};
	for field in form:childtags("field") do
		if field.attr.var then values[field.attr.var] = field:get_child_text("value") or ""; end
	end
	return values;
end

local function room_members(member_json)
	local list = {};
	local ok, doc = pcall(json.decode, member_json or "");
	if not ok or type(doc) ~= "table" then return list; end
	for _, key in ipairs({ "rosterList", "subMemberlist" }) do
		if type(doc[key]) == "table" then
			for _, entry in ipairs(doc[key]) do table.insert(list, member_jid(entry)); end
		end
	end
	if type(doc.extraMemberlist) == "table" then
		for _, entry in ipairs(doc.extraMemberlist) do
			if type(entry) == "table" then table.insert(list, member_jid(entry.userID)); end
		end
	end
	return list;
end

module:hook("iq-set/self/jabber:iq:extramuc:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	local roomadd;
	-- The element's namespace is a deployment setting of the client.
	for _, tag in ipairs(stanza.tags[1].tags) do
		if tag.name == "roomadd" then roomadd = tag; end
	end
	local form = roomadd and roomadd:get_child("x", "jabber:x:data");
	if not form then
		origin.send(st.error_reply(stanza, "modify", "bad-request", "roomadd form missing"));
		return true;
	end
	local values = form_values(form);
	local node = values["muc#roomconfig_roomID"];
	if not node or node == "" then node = id.short(); end
	local room_jid = jid_util.prep(node .. "@" .. muc_host);
	local muc = prosody.hosts[muc_host] and prosody.hosts[muc_host].modules.muc;
	if not room_jid or not muc then
		origin.send(st.error_reply(stanza, "modify", "jid-malformed"));
		return true;
	end
	local room, err = muc.create_room(room_jid);
	if not room then
		origin.send(st.error_reply(stanza, "cancel", err == "room-exists" and "conflict" or "internal-server-error"));
		return true;
	end
	local creator = jid_util.bare(stanza.attr.from);
	local name = values["muc#room_name"] or "";
	room:set_name(name);
	room:set_description(values["muc#roomconfig_roomdesc"]);
	room:set_persistent(true);
	room:set_members_only(true);
	room:set_whois("anyone");
	room:set_changesubject(true);
	room:set_affiliation(true, creator, "owner");
	local members, seen = { creator }, { [creator] = true };
	for _, member in ipairs(room_members(values["muc#user_structure"])) do
		if member and not seen[member] then
			seen[member] = true;
			table.insert(members, member);
			room:set_affiliation(true, member, "member");
		end
	end
	room:save(true);
	origin.send(st.reply(stanza));
	for _, member in ipairs(members) do
		module:send(st.message({ from = room_jid, to = member, id = id.medium() })
			:tag("x", { xmlns = xmlns_muc_user })
				:tag("invite", { from = creator, to = member }):up()
				:tag("roomname"):text(name):up());
	end
	return true;
end);

-- An error answer that also carries the legacy numeric code, which the
-- client reports as the result of a profile change.
local function error_with_code(stanza, kind, condition, text, code)
	local reply = st.error_reply(stanza, kind, condition, text);
	reply:get_child("error").attr.code = code;
	return reply;
end

-- Own signature or picture: kept for the account and acknowledged.
module:hook("iq-set/self/user-property-temp:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	local form = stanza.tags[1]:get_child("x", "jabber:x:data");
	local values = form and form_values(form) or {};
	local signature, avatar = values["self.signature"], values["self.avatar"];
	if not signature and not avatar then
		origin.send(error_with_code(stanza, "modify", "bad-request", "no property", "400"));
		return true;
	end
	local profile = profile_store:get(origin.username) or {};
	if signature then profile.signature = signature; end
	if avatar then profile.avatar = avatar; end
	local ok = profile_store:set(origin.username, profile);
	if not ok then
		origin.send(error_with_code(stanza, "wait", "internal-server-error", nil, "500"));
		return true;
	end
	origin.send(st.reply(stanza));
	return true;
end);

-- One account, one session: a new sign-in closes the older ones.
module:hook("resource-bind", function(event)
	local session = event.session;
	local user = prosody.bare_sessions[session.username .. "@" .. session.host];
	if not user then return; end
	local older = {};
	for _, other in pairs(user.sessions) do
		if other ~= session then table.insert(older, other); end
	end
	for _, other in ipairs(older) do
		other:close({ condition = "conflict", text = "signed in elsewhere" });
	end
end);
