#include "store/CSRstDB.h"

#include "store/CmsSql.h"
#include "store/RstTables.h"

CSRstDB* rstDB = new CSRstDB;

CSRstDB::CSRstDB() : CSStoreFrame("rst.db", {rsttables::kUserInfo, rsttables::kRoster, rsttables::kSubAsk}) {}

bool CSRstDB::CreateTables()
{
    return Run([&](CppSQLite3DB& db) {
        CreateUserInfoTable(db);
        CreateRosterTable(db);
        CreateSubAskTable(db);
        return true;
    });
}

void CSRstDB::CreateUserInfoTable(CppSQLite3DB& db)
{
    CreateMissingTable(db, rsttables::kUserInfo,
                       "CREATE TABLE %s (email VARCHAR,jid VARCHAR PRIMARY KEY NOT NULL,phone VARCHAR,hobby VARCHAR,"
                       "signature VARCHAR,sex VARCHAR,birthday VARCHAR,photoUrl VARCHAR,displayName VARCHAR,"
                       "pinYinName VARCHAR,simplePYName VARCHAR,uid VARCHAR,photolocal VARCHAR,photostate int,"
                       "tel VARCHAR);");
}

namespace {

const char* const kUserInfoColumns =
    "email,jid,phone,hobby,signature,sex,birthday,photoUrl,displayName,pinYinName,simplePYName,uid,photolocal,"
    "photostate,tel";

// The column a user-card selector names; null for 0 (every row) and for
// selectors outside the table.
const char* UserInfoSelectorColumn(int selector)
{
    static const char* const columns[] = {nullptr,      "jid",          "phone", "hobby",
                                          "signature",  "sex",          "birthday", "photourl",
                                          "displayname", "pinyinname", "simplepyname", "uid",
                                          "email"};
    if (selector < 0 || selector > 12) {
        return nullptr;
    }
    return columns[selector];
}

UserInfo ReadUserInfo(CppSQLite3Query& row)
{
    UserInfo card;
    card.email = cmssql::text(row, 0);
    card.jid = cmssql::text(row, 1);
    card.phone = cmssql::text(row, 2);
    card.hobby = cmssql::text(row, 3);
    card.signature = cmssql::text(row, 4);
    card.sex = cmssql::text(row, 5);
    card.birthday = cmssql::text(row, 6);
    card.photoUrl = cmssql::text(row, 7);
    card.displayName = cmssql::text(row, 8);
    card.pinYinName = cmssql::text(row, 9);
    card.simplePYName = cmssql::text(row, 10);
    card.uid = cmssql::text(row, 11);
    card.photolocal = cmssql::text(row, 12);
    card.photostate = row.getInt(13, 0);
    card.tel = cmssql::text(row, 14);
    return card;
}

}  // namespace

bool CSRstDB::InsertUserInfos(const std::list<UserInfo>& cards)
{
    if (cards.empty()) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        std::string sql = Sql("insert into %s(", rsttables::kUserInfo) + kUserInfoColumns
            + ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";
        // No transaction: each card is committed by itself.
        for (const UserInfo& c : cards) {
            cmssql::exec(db, sql.c_str(), c.email, c.jid, c.phone, c.hobby, c.signature, c.sex, c.birthday, c.photoUrl,
                         c.displayName, c.pinYinName, c.simplePYName, c.uid, c.photolocal, c.photostate, c.tel);
        }
        return true;
    });
}

bool CSRstDB::SelectUserInfos(std::string value, int selector, std::list<UserInfo>* cards)
{
    if (cards == nullptr || selector < 0 || selector > 12) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        std::string sql = std::string("select ") + kUserInfoColumns + Sql(" from %s", rsttables::kUserInfo);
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
    if (selector < 0 || selector > 12) {
        return true;
    }
    return Run([&](CppSQLite3DB& db) {
        if (selector == 0) {
            return ClearTable(rsttables::kUserInfo, &db);
        }
        std::string sql = Sql("delete from %s where ", rsttables::kUserInfo) + UserInfoSelectorColumn(selector) + " = ?;";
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
