#pragma once

class CSAppDB;
class CSCmsDB;
class CSHkDB;
class CSImDB;
class CSRstDB;
class CSSysSetDB;
class CSUhaDB;

// The stores an engine's topics read and write, handed to each topic when it
// is built. A store object stays for the life of the engine and opens the
// signed-in account's files at sign-in (and another account's at the next
// sign-in), so a topic keeps the pointers it was given. A null store is one
// the engine runs without (tests of a single topic).
struct EngineStores {
    CSImDB* im = nullptr;          // im.db: messages, rooms
    CSCmsDB* cms = nullptr;        // cms.db: accounts, organisations
    CSRstDB* rst = nullptr;        // rst.db: roster, profiles
    CSAppDB* app = nullptr;        // app.db: installation, last logins, weather
    CSHkDB* hk = nullptr;          // hot keys
    CSUhaDB* uha = nullptr;        // uid appearances
    CSSysSetDB* sysSet = nullptr;  // own settings

    // The process's stores, the ones the windows read too: the engine of
    // the running client works on these.
    static EngineStores Process();
};
