/*
 * Keeps an account's rst.db store: creates its three tables, then adds, looks up, changes and
 * deletes the user cards in one of them. Reads and deletes of cards share a numeric selector that
 * picks the column to match, while updates find their row by uid. Work on the store's own database
 * goes through Run, and a photo look-up for a given account goes through RunOnFile on that
 * account's file. Values that callers pass are bound as parameters; table and column names come
 * from constants.
 */
#include "store/CSRstDB.h"

#include "store/CmsSql.h"
#include "store/RstTables.h"

CSRstDB* rstDB = new CSRstDB;

CSRstDB::CSRstDB() : CSStoreFrame("rst.db", {rsttables::kUserInfo, rsttables::kRoster, rsttables::kSubAsk})
{}

// The commit is reached only after all three creation steps return, so a step that throws skips
// it.
bool CSRstDB::CreateTables()
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        CreateUserInfoTable(db);
        CreateRosterTable(db);
        CreateSubAskTable(db);
        transaction.commit();
        return true;
    });
}

void CSRstDB::CreateUserInfoTable(CppSQLite3DB& db)
{
    rsttables::kUserInfos.CreateIfMissing(db);
}

namespace {

// The column a user-card selector names; null for 0 (every row) and for
// selectors outside the table.
const char* UserInfoSelectorColumn(int selector)
{
    // The position is the selector, so 2 gives phone and 11 gives uid; reordering the entries
    // would change which rows existing callers read or delete. The limit of 12 is repeated in
    // SelectUserInfos and DeleteUserInfoBy and must grow with the table.
    static const char* const columns[] = {nullptr,        "jid",      "phone",    "hobby",       "signature",
                                          "sex",          "birthday", "photourl", "displayname", "pinyinname",
                                          "simplepyname", "uid",      "email"};
    if (selector < 0 || selector > 12) {
        return nullptr;
    }
    return columns[selector];
}

UserInfo ReadUserInfo(CppSQLite3Query& row)
{
    UserInfo card;
    rsttables::kUserInfos.Read(row, card);
    return card;
}

}  // namespace

bool CSRstDB::InsertUserInfos(const std::list<UserInfo>& cards)
{
    // An empty list counts as failure, not as a save with nothing to do.
    if (cards.empty()) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        // No transaction: each card is committed by itself.
        rsttables::kUserInfos.InsertAll(db, cards);
        return true;
    });
}

bool CSRstDB::SelectUserInfos(std::string value, int selector, std::list<UserInfo>* cards)
{
    if (cards == nullptr || selector < 0 || selector > 12) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        std::string sql = rsttables::kUserInfos.Select();
        // Rows gather here and join the caller's list only once the query has finished, so a throw
        // midway leaves that list as it was. Entries already in it are kept.
        std::list<UserInfo> found;
        auto append = [&](CppSQLite3Query& row) { found.push_back(ReadUserInfo(row)); };
        if (selector == 0) {
            cmssql::forEachRow(db, (sql + ";").c_str(), append);
        } else {
            sql = sql + " where " + UserInfoSelectorColumn(selector) + " = ?;";
            cmssql::forEachRow(db, sql.c_str(), append, value);
        }
        cards->splice(cards->end(), found);
        return true;
    });
}

bool CSRstDB::DeleteUserInfoBy(std::string value, int selector)
{
    // An unknown selector deletes nothing yet reports true, whereas SelectUserInfos returns false
    // for it.
    if (selector < 0 || selector > 12) {
        return true;
    }
    return Run([&](CppSQLite3DB& db) {
        // Selector 0 ignores the value and empties the whole table.
        if (selector == 0) {
            return ClearTable(rsttables::kUserInfo, &db);
        }
        std::string sql =
            Sql("delete from %s where ", rsttables::kUserInfo) + UserInfoSelectorColumn(selector) + " = ?;";
        cmssql::exec(db, sql.c_str(), value);
        return true;
    });
}

bool CSRstDB::UpdateUserInfoPhoto(std::string uid, std::string jid, std::string photoUrl, std::string photolocal,
                                  int photostate)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::exec(db,
                     Sql("update %s set jid = ?,photoUrl = ?,photolocal = ?,photostate = ?  where uid = ?;",
                         rsttables::kUserInfo)
                         .c_str(),
                     jid, photoUrl, photolocal, photostate, uid);
        return true;
    });
}

// The pinyin columns are not written, so a changed display name leaves them as stored. The uid is
// bound twice, as new value and as row key.
bool CSRstDB::UpdateUserInfo(UserInfo card)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::exec(db,
                     Sql("update %s set jid = ?,email = ?,phone = ?,hobby = ?,signature = ?,sex = ?,birthday = ?,"
                         "displayname = ?,uid = ?,photostate = ? where uid = ?;",
                         rsttables::kUserInfo)
                         .c_str(),
                     card.jid, card.email, card.phone, card.hobby, card.signature, card.sex, card.birthday,
                     card.displayName, card.uid, card.photostate, card.uid);
        return true;
    });
}

bool CSRstDB::GetAccountPhoto(std::string mobile, std::string* photolocal)
{
    std::string folder;
    // The id is checked before a folder is derived from it.
    if (photolocal == nullptr || !UsableAccountId(mobile) || !AccountDbFolder(mobile, folder))
        return false;
    return RunOnFile(folder + "/rst.db", [&](CppSQLite3DB& db) {
        // Starting from the caller's text leaves it unchanged when no row matches; with several
        // matches the last row read wins.
        std::string value = *photolocal;
        cmssql::forEachRow(
            db, Sql("select photolocal from %s where phone = ?;", rsttables::kUserInfo).c_str(),
            [&](CppSQLite3Query& row) { value = cmssql::text(row, 0); }, mobile);
        *photolocal = value;
        return true;
    });
}

bool CSRstDB::GetUserPhotoByPhone(std::string phone, std::string* photolocal)
{
    if (photolocal == nullptr) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        std::string value = *photolocal;
        cmssql::forEachRow(
            db, Sql("select photolocal from %s where phone = ?;", rsttables::kUserInfo).c_str(),
            [&](CppSQLite3Query& row) { value = cmssql::text(row, 0); }, phone);
        *photolocal = value;
        return true;
    });
}
