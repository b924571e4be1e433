#pragma once

#include <list>
#include <string>

#include "records/CmsMemberInfo.h"
#include "store/CSStoreFrame.h"
#include "records/RosterInfo.h"
#include "records/SubAskData.h"
#include "records/UserInfo.h"

// rst.db of the signed-in account: user cards (LumoUserInfo), the roster
// (LumoRosterInfo) and pending friend requests (LumoSubAskTable).
//
// Selectors name the one column that must equal the value:
// user cards 0 every row, 1 jid, 2 phone, 3 hobby, 4 signature, 5 sex,
// 6 birthday, 7 photourl, 8 displayname, 9 pinyinname, 10 simplepyname,
// 11 uid, 12 email;
// roster 0 every row, 1 jid, 2 uid, 3 displayname, 4 remark, 5 sub, 6 ask,
// 7 show, 8 photourl, 9 photourllocalstore, 10 sex, 11 photostatus,
// 12 startag (the two numeric columns take a decimal value).
class CSRstDB : public CSStoreFrame {
public:
    CSRstDB();

    // Init(mobile), GetDbFolder and DbFileExists come from the frame.
    bool CreateTables() override;

    // ---- user cards ----
    // Each card committed by itself; stops (false) at the first that fails.
    // An empty list is refused.
    bool InsertUserInfos(const std::list<UserInfo>& cards);
    // Appends the matching cards; false for a selector outside 0..12.
    bool SelectUserInfos(std::string value, int selector, std::list<UserInfo>* cards);
    // A selector outside 0..12 deletes nothing.
    bool DeleteUserInfoBy(std::string value, int selector);
    // jid, photoUrl, photolocal and photostate of the card with that uid.
    bool UpdateUserInfoPhoto(std::string uid, std::string jid, std::string photoUrl, std::string photolocal,
                             int photostate);
    // The profile columns of the card with the record's uid (photoUrl,
    // pinYinName, simplePYName, photolocal and tel stay).
    bool UpdateUserInfo(UserInfo card);
    // photolocal of the card with that phone (the last row wins).
    bool GetUserPhotoByPhone(std::string phone, std::string* photolocal);
    // The same, of the card with the account's own number in that account's
    // rst.db, bound or not; false when it has none or cannot be read.
    bool GetAccountPhoto(std::string mobile, std::string* photolocal);

    // ---- roster ----
    // In one transaction replaces the roster by the list, then gives back the
    // stored rows ordered by zmpyq (byte-wise). On failure the table and the
    // list stay as they were.
    bool ReplaceRoster(std::list<RosterInfo>& roster);
    // A selector outside 0..12 deletes nothing.
    bool DeleteRosterBy(int selector, std::string value);
    bool UpdateRosterRemark(std::string jid, std::string remark);
    bool UpdateRosterPhoto(std::string jid, std::string photourllocalstore, int photostatus);
    // startag := 0 for star 0, else 1.
    bool SetRosterStar(std::string jid, int star);
    // In one transaction sets the mobile of the rows of each member's uid; when
    // one update fails nothing is kept and the result is false.
    bool UpdateRosterMobiles(const std::list<CmsMemberInfo>& members);
    bool UpdateRosterShow(std::string jid, std::string show);
    bool InsertRoster(const RosterInfo& item);
    // Appends the matching rows, unordered; false for a selector outside 0..12.
    bool SelectRosters(int selector, std::string value, std::list<RosterInfo>& roster);
    // The row of the uid into `item` (the last row wins; unchanged without one).
    bool SelectRosterByUid(int uid, RosterInfo& item);
    // photostatus 0: name, sub and ask; 1: also photourl and photostatus;
    // other values change nothing.
    bool UpdateRosterItem(RosterInfo item);
    bool UpdateRosterSub(std::string jid, std::string sub);
    bool UpdateRosterDisplayName(std::string jid, std::string displayname);
    // top 0 unpins (topdate emptied), anything else pins at topdate.
    bool SetRosterTop(std::string jid, int top, std::string topdate);
    bool SetAllRosterShow(std::string show);

    // ---- friend requests ----
    // In one transaction updates fromdate, fromname and fromecho of the
    // stored request of the same fromuid (existed := true) or inserts the
    // request (existed := false), then appends every stored request to `all`.
    bool SaveSubAsk(const SubAskData& request, std::list<SubAskData>& all, bool& existed);
    // Appends every stored request.
    bool SelectSubAsks(std::list<SubAskData>& requests);
    // Removes every request of that uid.
    bool DeleteSubAsk(std::string fromuid);
    // The sign-in load: the roster ordered by zmpyq and the stored requests,
    // appended to the two lists (which stay as they were on failure).
    bool LoadRoster(std::list<RosterInfo>& roster, std::list<SubAskData>& requests);
    bool InsertSubAsk(const SubAskData& request);

private:
    // Steps on an open connection; they throw on failure.
    void CreateUserInfoTable(CppSQLite3DB& db);
    void CreateRosterTable(CppSQLite3DB& db);
    void CreateSubAskTable(CppSQLite3DB& db);
    void DeleteAllRosters(CppSQLite3DB& db);
    void InsertRosters(CppSQLite3DB& db, const std::list<RosterInfo>& roster);
    void SelectRostersOrdered(CppSQLite3DB& db, std::list<RosterInfo>& roster);
    void UpdateRosterMobile(CppSQLite3DB& db, int uid, const std::string& mobile);
    bool SubAskExists(CppSQLite3DB& db, const std::string& fromuid);
    void UpdateSubAskRow(CppSQLite3DB& db, const SubAskData& request);
    void InsertSubAskRow(CppSQLite3DB& db, const SubAskData& request);
    void SelectAllSubAsks(CppSQLite3DB& db, std::list<SubAskData>& requests);
    // Runs one roster update with the values bound in order.
    template <typename... Args>
    bool RosterUpdate(const char* pattern, const Args&... values);
};

// The process-wide store, created before main and never destroyed.
extern CSRstDB* rstDB;
