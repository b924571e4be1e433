#include "store/CSStoreFrame.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/CppSQLite3Exception.h"
#include "foundation/PathUtil.h"
#include "foundation/StringUtil.h"

CSStoreFrame::CSStoreFrame(const char* fileName, bool createMutex) : m_fileName(fileName)
{
    if (createMutex) {
        m_mutex.Create(nullptr);
    }
}

std::string CSStoreFrame::FolderInDocuments()
{
    return "/Lumo/" + m_accountId + "/db";
}

bool CSStoreFrame::GetDbFolder(std::string& folder)
{
    folder.clear();
    std::string documents;
    getMyDocumentsPath(&documents);
    folder = documents + FolderInDocuments();
    return !documents.empty();
}

bool CSStoreFrame::DbFileExists(std::string mobile)
{
    return !mobile.empty() && FolderAndFileExist();
}

bool CSStoreFrame::FolderAndFileExist()
{
    std::string folder;
    if (!GetDbFolder(folder)) {
        return false;
    }
    createDirectoryPath(folder);
    return fileExists(folder + "/" + m_fileName);
}

bool CSStoreFrame::Init(std::string mobile)
{
    if (!UsableAccountId(mobile)) {
        return false;
    }
    CSMutexLock lock(&m_mutex);
    m_accountId = mobile;
    return PrepareFile();
}

bool CSStoreFrame::PrepareFile()
{
    CSMutexLock lock(&m_mutex);
    std::string folder;
    if (!GetDbFolder(folder) || !createDirectoryPath(folder)) {
        return false;
    }
    // A file made by someone else in the meantime still gets its tables.
    return CreateEmptyFile(folder + "/" + m_fileName) && CreateTables();
}

void CSStoreFrame::OpenConnection(CppSQLite3DB& db)
{
    std::string folder;
    if (!GetDbFolder(folder)) {
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "No documents folder");
    }
    std::string path = folder + "/" + m_fileName;
    // Only Init makes the file; an operation never leaves an empty one behind.
    if (!fileExists(path)) {
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "No database file");
    }
    int utf8 = 0;
    charsetToCodePage("UTF8", &utf8);
    convertCodePage(utf8, CP_ANSI, path);
    db.open(path);
}

void CSStoreFrame::CreateMissingTable(CppSQLite3DB& db, const char* table, const char* createPattern)
{
    if (!db.hasTable(table)) {
        db.execute(Sql(createPattern, table));
    }
}

std::string CSStoreFrame::Sql(const char* pattern, const char* table)
{
    std::string text = pattern;
    std::string::size_type at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, table);
    }
    return text;
}

bool CSStoreFrame::UsableAccountId(const std::string& id)
{
    return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\") == std::string::npos
        && id.find('\0') == std::string::npos;
}

bool CSStoreFrame::CreateEmptyFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST;
    }
    ::close(fd);
    return true;
}
