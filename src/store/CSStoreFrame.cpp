/*
 * Binds a store to an account, derives the path of its database file from the account id, and
 * makes the folder, the file and the tables. Init sets the id and PrepareFile does the making,
 * ending in the derived store's CreateTables. Later operations open the file by the same path
 * through OpenConnection, which refuses a missing file, so Init has to come first. The bound id is
 * shared state guarded by the store mutex.
 */
#include "store/CSStoreFrame.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/CppSQLite3Exception.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "foundation/StringUtil.h"

namespace {

// Where an account's stores lie below the documents folder.
std::string accountDbInDocuments(const std::string& id)
{
    return DocumentsLayout::AccountDbFolder(id);
}

}  // namespace

// The table names are copied, but the file name is kept as a pointer, so it must outlive the
// store, as a string literal does.
CSStoreFrame::CSStoreFrame(const char* fileName, std::initializer_list<const char*> tables, bool createMutex)
    : m_fileName(fileName), m_tables(tables.begin(), tables.end())
{
    if (createMutex) {
        m_mutex.Create(nullptr);
    }
}

std::string CSStoreFrame::FolderInDocuments()
{
    // This virtual call decides the folder of the bound account alone; AccountDbFolder, used for
    // other accounts, does not go through it.
    return accountDbInDocuments(m_accountId);
}

bool CSStoreFrame::GetDbFolder(std::string& folder)
{
    folder.clear();
    std::string documents;
    getMyDocumentsPath(&documents);
    folder = documents + FolderInDocuments();
    return !documents.empty();
}

bool CSStoreFrame::AccountDbFolder(const std::string& id, std::string& folder)
{
    std::string documents;
    getMyDocumentsPath(&documents);
    folder = documents + accountDbInDocuments(id);
    return !documents.empty();
}

std::string CSStoreFrame::DbPath()
{
    std::string folder;
    // The empty text stands for a missing documents folder; OpenConnection turns it into an
    // exception.
    return GetDbFolder(folder) ? folder + "/" + m_fileName : std::string();
}

bool CSStoreFrame::DbFileExists(std::string mobile)
{
    if (mobile.empty())
        return false;
    {
        CSMutexLock lock(&m_mutex);
        // The bound id is compared and used under the mutex, because Init may change it on another
        // thread.
        if (mobile == m_accountId)
            return FolderAndFileExist();
    }
    // Asked about another account, the bound one's file would answer for a
    // number that has no store on this machine.
    std::string folder;
    // The id is checked before it becomes part of a path, and the mutex is not needed, since no
    // member that Init changes is read.
    return UsableAccountId(mobile) && AccountDbFolder(mobile, folder) && fileExists(folder + "/" + m_fileName);
}

bool CSStoreFrame::FolderAndFileExist()
{
    std::string folder;
    if (!GetDbFolder(folder)) {
        return false;
    }
    // The result is not needed: if the folder cannot be made, the file test below gives false.
    createDirectoryPath(folder);
    return fileExists(folder + "/" + m_fileName);
}

bool CSStoreFrame::Init(std::string mobile)
{
    if (!UsableAccountId(mobile)) {
        return false;
    }
    CSMutexLock lock(&m_mutex);
    // Set before PrepareFile, which builds the folder from this id.
    m_accountId = mobile;
    return PrepareFile();
}

bool CSStoreFrame::PrepareFile()
{
    // Init already holds this mutex, so it must let the same thread take it again.
    CSMutexLock lock(&m_mutex);
    std::string folder;
    // Each level made is owner-only: the stores hold the account's history and credentials.
    if (!GetDbFolder(folder) || !createDirectoryPath(folder)) {
        return false;
    }
    // A file made by someone else in the meantime still gets its tables.
    return CreateEmptyFile(folder + "/" + m_fileName) && CreateTables();
}

void CSStoreFrame::OpenConnection(CppSQLite3DB& db)
{
    std::string path = DbPath();
    if (path.empty()) {
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "No documents folder");
    }
    OpenExistingFile(db, path);
}

void CSStoreFrame::OpenExistingFile(CppSQLite3DB& db, const std::string& path)
{
    // Only Init makes the file; an operation never leaves an empty one behind.
    if (!fileExists(path)) {
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "No database file");
    }
    // The conversion changes its argument, so it works on a copy.
    std::string local = path;
    int utf8 = 0;
    charsetToCodePage("UTF8", &utf8);
    convertCodePage(utf8, CP_ANSI, local);
    db.open(local);
}

void CSStoreFrame::CreateMissingTable(CppSQLite3DB& db, const char* table, const char* createPattern)
{
    // The test goes by name, so repeated calls of Init leave an existing table and its rows alone.
    if (!db.hasTable(table)) {
        db.execute(Sql(createPattern, table));
    }
}

bool CSStoreFrame::ClearTable(const std::string& table, CppSQLite3DB& db)
{
    // A table name cannot be a bound parameter: only the store's own qualify.
    if (std::find(m_tables.begin(), m_tables.end(), table) == m_tables.end()) {
        return false;
    }
    try {
        db.execute("delete from " + table + ";");
        return true;
    } catch (...) {
        return false;
    }
}

bool CSStoreFrame::ClearTable(const std::string& table, CppSQLite3DB* db)
{
    // A null connection gives false, like a failed delete.
    return db != nullptr && ClearTable(table, *db);
}

std::string CSStoreFrame::Sql(const char* pattern, const char* table)
{
    std::string text = pattern;
    // Only the first "%s" is replaced: "delete from %s;" with table "T" gives "delete from T;". A
    // pattern without one comes back unchanged.
    std::string::size_type at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, table);
    }
    return text;
}

bool CSStoreFrame::UsableAccountId(const std::string& id)
{
    // "." and ".." are refused as whole ids, so "a..b" passes while "../b" fails on its separator.
    // A NUL would cut the path short where it is used as a C string and so name another folder.
    return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\") == std::string::npos &&
           id.find('\0') == std::string::npos;
}

bool CSStoreFrame::CreateEmptyFile(const std::string& path)
{
    // O_EXCL makes the existence test and the creation one step, so an existing database is
    // neither truncated nor replaced. Mode 0600 applies to a newly made file only.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // An existing file counts as success; any other error, such as a missing folder, makes
        // Init fail.
        return errno == EEXIST;
    }
    ::close(fd);
    return true;
}
