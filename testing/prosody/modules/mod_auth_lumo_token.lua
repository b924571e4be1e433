-- Token sign-in as the directory server hands it out: the SASL PLAIN
-- password is the Base64 of the client's token document
-- {"expires", "token", "uid"}; the token is "<expiresAt>.<hex HMAC-SHA256 of
-- uid.expiresAt under the secret shared with the directory double>". A token
-- of another uid, a forged or an expired one is refused.
-- luacheck: ignore 212

local new_sasl = require "util.sasl".new;
local hashes = require "util.hashes";
local base64 = require "util.encodings".base64;
local json = require "util.json";

local secret = module:get_option_string("lumo_token_secret");

-- The accounts of this host: the uids registered with the server and every
-- uid that signed in with a token the directory issued. Anybody else does
-- not exist, so a message to them is bounced as by any server.
local accounts = module:open_store("lumo_accounts");

local function constant_equal(a, b)
	if #a ~= #b then return false; end
	local diff = 0;
	for i = 1, #a do
		diff = diff | (a:byte(i) ~ b:byte(i));
	end
	return diff == 0;
end

local provider = {};

function provider.test_password(username, password)
	if not secret or secret == "" then return nil, "no token secret"; end
	local text = base64.decode(password or "");
	local document = text and json.decode(text);
	if type(document) ~= "table" then return nil, "not a token document"; end
	local uid, token = document.uid, document.token;
	if type(uid) ~= "number" or type(token) ~= "string" then return nil, "incomplete token document"; end
	if tostring(math.tointeger(uid)) ~= username then return nil, "token of another user"; end
	local expires_at, mac = token:match("^(%d+)%.(%x+)$");
	if not expires_at then return nil, "malformed token"; end
	local expected = hashes.hmac_sha256(secret, username .. "." .. expires_at, true);
	if not constant_equal(mac, expected) then return nil, "forged token"; end
	if tonumber(expires_at) <= os.time() then return nil, "expired token"; end
	if not accounts:get(username) then accounts:set(username, { since = os.time() }); end
	return true;
end

function provider.get_password(username)
	return nil, "Password not available.";
end

function provider.set_password(username, password)
	return nil, "Passwords are the directory's.";
end

function provider.user_exists(username)
	return accounts:get(username) ~= nil;
end

function provider.users()
	return accounts:users();
end

-- Registering makes the uid known here; the password is not kept, signing
-- in still takes a token of the directory.
function provider.create_user(username, password)
	if not username or not username:match("^%d+$") then return nil, "Accounts are the directory's uids."; end
	return accounts:set(username, accounts:get(username) or { since = os.time() });
end

function provider.delete_user(username)
	return accounts:set(username, nil);
end

function provider.get_sasl_handler()
	return new_sasl(module.host, {
		plain_test = function(sasl, username, password, realm)
			return provider.test_password(username, password), true;
		end;
	});
end

module:provides("auth", provider);
