// Cached sign-in accounts: the table LumoRegCmsInfo of cms.db.
#include "store/CSCmsDB.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "foundation/CSMd5.h"
#include "foundation/PasswordHash.h"
#include "store/CmsRows.h"

namespace {

void readAccount(CppSQLite3Query& row, RegCmsInfo& info)
{
    cmssql::kAccounts.Read(row, info);
}

// The rows of one account: SelectOtherRegCmsInfo's read.
const std::string& accountSelect()
{
    // Built once, on first use, so it does not depend on kAccounts being initialised before other
    // files' globals. C++ makes this initialisation thread-safe, which counts as the window thread
    // and a write may both ask for it.
    static const std::string sql = cmssql::kAccounts.Select() + " where mobile = ?;";
    return sql;
}

// The password as typed never reaches the file: what is kept for
// "remember password" is the hash that the directory server accepts at
// sign-in. A text already in that form (a remembered hash) stays as it is.
std::string storedPassword(std::string password)
{
    // An empty password stays empty; hashing it would make an account without a remembered
    // password look as if it had one.
    if (!password.empty() && !isPasswordHash(password)) {
        md5HexLowerTriple(password);
    }
    return password;
}

// A uid key in decimal; false for anything else.
bool parseUid(const std::string& key, long long& uid)
{
    // Without this check an empty key would pass as uid 0: strtoll converts nothing, leaves end at
    // the start, and the start plus size 0 is that same place.
    if (key.empty()) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // refuse a good key.
    errno = 0;
    char* end = nullptr;
    uid = std::strtoll(key.c_str(), &end, 10);
    // The whole key must be used up: "12a" stops at the 'a' and is refused, and
    // "99999999999999999999" is refused because it overflows and sets errno.
    return errno == 0 && end == key.c_str() + key.size();
}

}  // namespace

bool CSCmsDB::InsertRegCmsInfo(RegCmsInfo& info)
{
    return Run([&](CppSQLite3DB& db) {
        // Works on a copy, so the caller's info keeps the password as typed and only the row gets
        // the hash. No row of the same mobile is looked for first.
        RegCmsInfo row = info;
        row.user_pswd = storedPassword(info.user_pswd);
        CppSQLite3Statement st = db.makeStatement(cmssql::kAccounts.Insert());
        cmssql::kAccounts.Bind(st, row);
        st.execute();
    });
}

bool CSCmsDB::SelectRegCmsInfo(int selector, std::string key, std::list<RegCmsInfo>& accounts)
{
    std::string sql = cmssql::kAccounts.Select();
    long long uid = 0;
    // The selector and the key are settled before Run, so a bad one is refused without opening the
    // file.
    switch (selector) {
    case 0:
        sql += ";";
        break;
    case 1:
        sql += " where mobile = ?;";
        break;
    case 2:
        // The uid was spliced unquoted: it is bound as a number, and a key
        // that is not one is refused.
        if (!parseUid(key, uid)) {
            return false;
        }
        sql += " where uid = ?;";
        break;
    default:
        return false;
    }
    auto append = [&](CppSQLite3Query& row) {
        RegCmsInfo info;
        readAccount(row, info);
        accounts.push_back(info);
    };
    return Run([&](CppSQLite3DB& db) {
        // The branches differ only in what they bind, which must match the question marks in sql:
        // none, the key as text, or the uid as a number.
        if (selector == 0) {
            cmssql::forEachRow(db, sql.c_str(), append);
        } else if (selector == 1) {
            cmssql::forEachRow(db, sql.c_str(), append, key);
        } else {
            cmssql::forEachRow(db, sql.c_str(), append, uid);
        }
    });
}

bool CSCmsDB::SelectOtherRegCmsInfo(std::string mobile, RegCmsInfo& info)
{
    std::string folder;
    // The mobile becomes part of a path, so it is checked before the folder is worked out.
    if (!UsableAccountId(mobile)) {
        return false;
    }
    AccountDbFolder(mobile, folder);
    const std::string path = folder + "/cms.db";
    // The sign-in panel reads this on the window thread, also while the
    // organisation's write (or its rollback) still holds the store and may
    // lock the file: that file's row then comes from the write's copy.
    std::shared_lock<std::shared_mutex> reading(m_heldRowsMutex);
    // Only the bound account has a copy, hence the match on both path and mobile. If the copy has
    // no rows, info stays as it was and the answer is still true, as with a readable file that
    // lacks the row.
    if (m_heldRows && m_heldRows->path == path && m_heldRows->mobile == mobile) {
        for (const RegCmsInfo& row : m_heldRows->rows)
            cmssql::kAccounts.CopyRead(row, info);
        return true;
    }
    // The shared lock stays held until this read ends. Other readers can run alongside it, but
    // HoldAccountRows waits.
    return ReadFileUnheld(path, [&](CppSQLite3DB& db) {
        cmssql::forEachRow(
            db, accountSelect().c_str(), [&](CppSQLite3Query& row) { readAccount(row, info); }, mobile);
        return true;
    });
}

void CSCmsDB::HoldAccountRows(CppSQLite3DB& db)
{
    HeldAccountRows held{DbPath(), m_accountId, {}};
    // The rows are read before the exclusive lock is taken, so readers are kept out only for the
    // move below. If the read throws, m_heldRows is unchanged.
    cmssql::forEachRow(
        db, accountSelect().c_str(),
        [&](CppSQLite3Query& row) {
            held.rows.emplace_back();
            readAccount(row, held.rows.back());
        },
        held.mobile);
    std::unique_lock<std::shared_mutex> holding(m_heldRowsMutex);
    m_heldRows = std::move(held);
}

void CSCmsDB::ReleaseAccountRows()
{
    // Call it once the write has committed or rolled back; from then on readers go to the file
    // again and see its outcome. With nothing held, the reset does nothing.
    std::unique_lock<std::shared_mutex> holding(m_heldRowsMutex);
    m_heldRows.reset();
}

bool CSCmsDB::UpdateRegCmsLogin(CmsCodeLoginParams& params)
{
    return UpdateRegCmsLogin(params.mobile, params);
}

bool CSCmsDB::UpdateRegCmsLogin(std::string mobile, CmsCodeLoginParams& params)
{
    return Run([&](CppSQLite3DB& db) {
        // Values are bound in the order of the question marks, with the key last; a column added
        // to the text needs its value at the same place. The number of rows matched is not looked
        // at, so true does not prove that the mobile had a row.
        cmssql::exec(db,
                     "update LumoRegCmsInfo set token = ?,token_expires = ?,pswd_chg_count=?,cms_user_info = ?,"
                     "upgrade = ?,allocations = ?,user_name = ?,cms_make_pswd = ?,user_pswd = ? "
                     "where mobile = ?;",
                     params.token, params.expires, params.passwd_chg_count, params.userinfo, params.upgrade,
                     params.allocations, params.realname, params.passwd, storedPassword(params.user_pswd), mobile);
    });
}

bool CSCmsDB::UpdateRegCmsLoginByUid(std::string mobile, CmsPswdLoginParams& params)
{
    return Run([&](CppSQLite3DB& db) {
        // params.uid is bound twice, as the new value and as the key, so the uid stays and the
        // mobile moves: a row of uid 42 under mobile A, updated with mobile B, is no longer found
        // under A.
        cmssql::exec(db,
                     "update LumoRegCmsInfo set mobile = ?,uid = ?,token = ?,token_expires = ?,pswd_chg_count=?,"
                     "cms_user_info = ?,upgrade = ?,allocations = ?,user_name = ?,cms_make_pswd = ?,user_pswd = ? "
                     "where uid = ?;",
                     mobile, params.uid, params.token, params.expires, params.passwd_chg_count, params.userinfo,
                     params.upgrade, params.allocations, params.realname, params.passwd,
                     storedPassword(params.user_pswd), params.uid);
    });
}

bool CSCmsDB::UpdatePassword(int uid, std::string cmsPswd, std::string userPswd)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::exec(db, "update LumoRegCmsInfo set cms_make_pswd = ?,user_pswd = ? where uid = ?;", cmsPswd,
                     storedPassword(userPswd), uid);
    });
}

bool CSCmsDB::ClearPassword(int uid)
{
    return Run([&](CppSQLite3DB& db) {
        // Only the two password columns are emptied. The row stays, and so do its savepswd and
        // autologin flags, which have their own setters.
        cmssql::exec(db, "update LumoRegCmsInfo set cms_make_pswd = '',user_pswd = '' where uid = ?;", uid);
    });
}

bool CSCmsDB::SetSavePswd(std::string mobile, int flag)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::exec(db, "update LumoRegCmsInfo set savepswd = ? where mobile = ?;", flag, mobile);
    });
}

bool CSCmsDB::SetAutoLogin(std::string mobile, int flag)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::exec(db, "update LumoRegCmsInfo set autologin = ? where mobile = ?;", flag, mobile);
    });
}

bool CSCmsDB::UpdateImProfile(std::string mobile, RegCmsInfo& info)
{
    return Run([&](CppSQLite3DB& db) {
        // user_name is also written by both sign-in updates and by UpdateUserName, so the latest
        // of these calls decides the name.
        cmssql::exec(db,
                     "update LumoRegCmsInfo set user_name = ?,imsignature = ?,imappearurl = ?,imappearlocal = ? "
                     "where mobile = ?;",
                     info.user_name, info.imsignature, info.imappearurl, info.imappearlocal, mobile);
    });
}

bool CSCmsDB::UpdateCmsUserInfo(std::string mobile, std::string userInfo)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::exec(db, "update LumoRegCmsInfo set cms_user_info = ? where mobile = ?;", userInfo, mobile);
    });
}

bool CSCmsDB::DeleteRegCmsInfo(int selector, std::string mobile)
{
    // The 1 is the selector value that deletes by mobile. With selector 0 the mobile is ignored
    // and the rows of other accounts in the table go too.
    return DeleteRows("LumoRegCmsInfo", selector, 1, "mobile", mobile);
}

bool CSCmsDB::UpdateUserName(std::string mobile, std::string userName)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::exec(db, "update LumoRegCmsInfo set user_name = ? where mobile = ?;", userName, mobile);
    });
}
