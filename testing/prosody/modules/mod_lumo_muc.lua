-- Room service extras, loaded on the MUC component: receipts for room
-- messages, the sender's own address on relayed room messages, renaming by
-- subject, room queries (muc#extra), leaving or removing a member,
-- invitations that make the invitee a member, rooms made only by the
-- room-creation request (a join never makes one), and room messages kept
-- for members who are not in the room.
local st = require "util.stanza";
local jid_util = require "util.jid";
local id = require "util.id";

local muc = module:depends("muc");

local xmlns_receipts = "urn:lumo:receipts:server";
local xmlns_address = "http://jabber.org/protocol/address";
local xmlns_muc_user = "http://jabber.org/protocol/muc#user";
local xmlns_extra = "http://jabber.org/protocol/muc#extra";

local function is_affiliated(room, jid)
	local affiliation = room:get_affiliation(jid);
	return affiliation == "owner" or affiliation == "admin" or affiliation == "member";
end

local function affiliated(room)
	local list = {};
	for jid, affiliation in room:each_affiliation() do
		if affiliation == "owner" or affiliation == "admin" or affiliation == "member" then
			table.insert(list, jid);
		end
	end
	table.sort(list);
	return list;
end

-- Addresses, the room's notices (muc#user) and receipts come from the
-- server only: a member's own are dropped from what the room relays.
module:hook("muc-occupant-groupchat", function(event)
	event.stanza:maptags(function(child)
		if child.name == "addresses" and child.attr.xmlns == xmlns_address then return nil; end
		if child.name == "x" and child.attr.xmlns == xmlns_muc_user then return nil; end
		if child.name == "received" and child.attr.xmlns == xmlns_receipts then return nil; end
		return child;
	end);
end, 100);

-- After the role check (50), before the subject handling (20): the message is
-- accepted, so it is acknowledged; a subject change also renames the room,
-- unless it only clears the subject.
module:hook("muc-occupant-groupchat", function(event)
	local room, stanza = event.room, event.stanza;
	if stanza:get_child("request", xmlns_receipts) and stanza.attr.id then
		module:send(st.message({ type = "groupchat", from = room.jid, to = stanza.attr.from })
			:tag("received", { xmlns = xmlns_receipts, id = stanza.attr.id }));
	end
	local subject = stanza:get_child_text("subject");
	if subject and subject ~= "" and not stanza:get_child("body") and room:get_changesubject() then
		room:set_name(subject);
	end
end, 30);

module:hook("muc-broadcast-message", function(event)
	local room, stanza = event.room, event.stanza;
	local occupant = stanza.attr.from and room:get_occupant_by_nick(stanza.attr.from);
	if occupant then
		stanza:tag("addresses", { xmlns = xmlns_address })
			:tag("address", { type = "ofrom", jid = occupant.bare_jid }):up():up();
	end
end, 10);

-- A member who is not in the room when a message is said still gets it: a
-- member signed in but not (yet) joined gets it on each session, one signed
-- out from offline storage at the next sign-in. (A client that joins with
-- history may get it twice; it stores a message id once.)
module:hook("muc-broadcast-message", function(event)
	local room, stanza = event.room, event.stanza;
	if not stanza:get_child("body") then return; end
	local present = {};
	for _, occupant in room:each_occupant() do
		present[occupant.bare_jid] = true;
	end
	for jid, affiliation in room:each_affiliation() do
		if (affiliation == "owner" or affiliation == "admin" or affiliation == "member") and not present[jid] then
			local node, host = jid_util.split(jid);
			local user_host = node and prosody.hosts[host];
			local user = user_host and user_host.sessions and user_host.sessions[node];
			if user and next(user.sessions) then
				for _, session in pairs(user.sessions) do
					local copy = st.clone(stanza);
					copy.attr.to = session.full_jid;
					session.send(copy);
				end
			elseif user_host then
				local copy = st.clone(stanza);
				copy.attr.to = jid;
				user_host.events.fire_event("message/offline/handle", { stanza = copy, origin = { username = node } });
			end
		end
	end
end, 5);

-- A join to a room that does not exist is turned away as such, instead of
-- making a new room owned by whoever joined: rooms are made by the
-- room-creation request, which does not pass here.
module:hook("muc-room-pre-create", function(event)
	event.origin.send(st.error_reply(event.stanza, "cancel", "item-not-found", nil, module.host));
	return true;
end, 100);

-- Joins the harness holds back (mod_lumo_admin's /hold_joins): a held
-- user's join presences wait here until released, so a test decides whose
-- join the room takes first.
local held = module:shared("held_joins");
held.users = held.users or {};
held.waiting = held.waiting or {};

module:hook("presence/full", function(event)
	local stanza = event.stanza;
	if stanza.attr.type == nil and stanza:get_child("x", "http://jabber.org/protocol/muc")
		and held.users[jid_util.bare(stanza.attr.from)] then
		table.insert(held.waiting, event);
		return true;
	end
end, 10);

function held.release(user)
	held.users[user] = nil;
	local waiting = held.waiting;
	held.waiting = {};
	for _, event in ipairs(waiting) do
		if jid_util.bare(event.stanza.attr.from) == user then
			module:fire_event("presence/full", { origin = event.origin, stanza = event.stanza });
		else
			table.insert(held.waiting, event);
		end
	end
end

local function occupant_of(room, bare_jid)
	for _, occupant in room:each_occupant() do
		if occupant.bare_jid == bare_jid then return occupant; end
	end
end

module:hook("iq-get/bare/" .. xmlns_extra .. ":query", function(event)
	local origin, stanza = event.origin, event.stanza;
	local room = muc.get_room_from_jid(jid_util.bare(stanza.attr.to));
	if not room then
		origin.send(st.error_reply(stanza, "cancel", "item-not-found"));
		return true;
	end
	if not is_affiliated(room, jid_util.bare(stanza.attr.from)) then
		origin.send(st.error_reply(stanza, "auth", "forbidden"));
		return true;
	end
	local query = stanza.tags[1];
	local reply = st.reply(stanza):tag("query", { xmlns = xmlns_extra });
	if query:get_child("roomconfig") then
		reply:tag("roomconfig"):tag("name"):text(room:get_name() or ""):up():up();
	elseif query:get_child("members") then
		reply:tag("members", { affiliation = "all" });
		for _, jid in ipairs(affiliated(room)) do
			local occupant = occupant_of(room, jid);
			local nick = occupant and select(3, jid_util.split(occupant.nick)) or jid_util.node(jid) or jid;
			reply:tag("member", { jid = jid, nick = nick, presence = occupant and "available" or "unavailable" }):up();
		end
		reply:up();
	else
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	origin.send(reply);
	return true;
end);

local function notify_leave(room, stanza_id, member, actor, recipients)
	for _, to in ipairs(recipients) do
		module:send(st.message({ id = stanza_id, from = room.jid, to = to })
			:tag("x", { xmlns = xmlns_muc_user })
				:tag("leave", { to = member, from = actor }):up());
	end
end

-- <x muc#user><leave to=member/></x>: the member leaves (or an owner removes
-- them); every member, the one who left included, is told.
-- <x muc#user><invite to=member/></x>: an affiliated member brings someone in.
module:hook("message/bare", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type == "groupchat" or stanza.attr.type == "error" then return; end
	local x = stanza:get_child("x", xmlns_muc_user);
	local action = x and (x:get_child("leave") or x:get_child("invite"));
	if not action then return; end
	local room = muc.get_room_from_jid(jid_util.bare(stanza.attr.to));
	if not room then return; end
	local actor = jid_util.bare(stanza.attr.from);
	local target = action.attr.to and jid_util.prep(jid_util.bare(action.attr.to));
	if not target or not is_affiliated(room, actor) then
		origin.send(st.error_reply(stanza, "auth", "forbidden"));
		return true;
	end
	if action.name == "leave" then
		local actor_affiliation = room:get_affiliation(actor);
		if target ~= actor and actor_affiliation ~= "owner" and actor_affiliation ~= "admin" then
			origin.send(st.error_reply(stanza, "auth", "forbidden"));
			return true;
		end
		if not is_affiliated(room, target) then
			origin.send(st.error_reply(stanza, "cancel", "item-not-found"));
			return true;
		end
		local recipients = affiliated(room);
		room:set_affiliation(true, target, "none");
		room:save(true);
		notify_leave(room, stanza.attr.id or id.medium(), target, actor, recipients);
		return true;
	end
	if not is_affiliated(room, target) then
		room:set_affiliation(true, target, "member");
		room:save(true);
	end
	module:send(st.message({ from = room.jid, to = target, id = stanza.attr.id or id.medium() })
		:tag("x", { xmlns = xmlns_muc_user })
			:tag("invite", { from = actor, to = target }):up()
			:tag("roomname"):text(room:get_name() or ""):up());
	return true;
end, 10);
