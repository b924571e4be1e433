/*
 * Checks the log at two levels: CSLogFile, which appends records of a fixed form to one path, and
 * CSLogger, which picks the folder and a file name from prefix and time and then takes records the
 * same way. The tests write through the objects, read the file back from disk and compare bytes,
 * with the changing time line masked first. Open has to succeed before Write does; an object that
 * isn't open refuses the record and returns false.
 */
#include "foundation/CSLogFile.h"
#include "foundation/CSLogger.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumo::testing::TempDir;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A folder that doesn't exist gives an empty list, the same as an empty one. The names come in no
// particular order.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// The record with its time line replaced by "<time>", after checking the
// time line's form.
std::string withTimeMasked(std::string record)
{
    // A time line of any other form isn't replaced, so it stays in the text and makes the caller's
    // comparison fail.
    static const std::regex timeLine(R"(\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n)");
    return std::regex_replace(record, timeLine, "\r\n<time>\r\n");
}

TEST(CSLogFileTest, RecordsAreByteExact)
{
    // Levels 1 to 3 have names of their own; 0 and 7 both fall back to DBG_NONE. Line ends inside
    // the text are kept, so a text ending in \r\n is followed by two more.
    struct Case {
        const char* caption;
        const char* text;
        int level;
        const char* expected;
    } cases[] = {
        {"SetPhone", "sign-in 13800138000", 1,
         "SetPhone\r\n<time>\r\nDBG_NOM\r\n__LOG__\r\nsign-in 13800138000\r\n\r\n"},
        {"AppProvider", "missing", 2, "AppProvider\r\n<time>\r\nDBG_WRN\r\n__LOG__\r\nmissing\r\n\r\n"},
        {"CreateSendMsgThread", "失败", 3, "CreateSendMsgThread\r\n<time>\r\nDBG_ERR\r\n__LOG__\r\n失败\r\n\r\n"},
        {"", "", 0, "\r\n<time>\r\nDBG_NONE\r\n__LOG__\r\n\r\n\r\n"},
        {"c", "t", 7, "c\r\n<time>\r\nDBG_NONE\r\n__LOG__\r\nt\r\n\r\n"},
        {"c", "two\nlines\r\n", 1, "c\r\n<time>\r\nDBG_NOM\r\n__LOG__\r\ntwo\nlines\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so the file holds exactly one record.
        TempDir dir;
        CSLogFile file;
        ASSERT_TRUE(file.Open(dir.file("x.log")));
        ASSERT_TRUE(file.Write(c.caption, c.text, c.level));
        EXPECT_EQ(c.expected, withTimeMasked(readAll(dir.file("x.log")))) << c.caption;
    }
    EXPECT_EQ("a\r\n2014-09-01 10:30:15\r\nDBG_ERR\r\n__LOG__\r\nb\r\n\r\n",
              CSLogFile::FormatRecord("a", "2014-09-01 10:30:15", "b", 3));
}

TEST(CSLogFileTest, FileMayBeRemovedBetweenRecordsAndBadPathsFail)
{
    TempDir dir;
    CSLogFile file;
    EXPECT_FALSE(file.Open(""));
    EXPECT_FALSE(file.Write("c", "t", 1)) << "no path yet";
    EXPECT_FALSE(file.Open(dir.file("no/such/folder/x.log")));
    ASSERT_TRUE(file.Open(dir.file("x.log")));
    ASSERT_TRUE(file.Write("one", "1", 1));
    std::remove(dir.file("x.log").c_str());
    // Write has to go by the path and make the file anew. A descriptor kept open would go on
    // filling the removed file, and the record would be lost without an error.
    ASSERT_TRUE(file.Write("two", "2", 1));
    EXPECT_EQ("two\r\n<time>\r\nDBG_NOM\r\n__LOG__\r\n2\r\n\r\n", withTimeMasked(readAll(dir.file("x.log"))));
}

TEST(CSLogFileTest, ConcurrentRecordsNeverInterleave)
{
    TempDir dir;
    CSLogFile file;
    ASSERT_TRUE(file.Open(dir.file("x.log")));
    const std::string longText(5000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value, since the loop changes it while the threads already run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                file.Write("thread" + std::to_string(t), longText, 1);
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::string all = withTimeMasked(readAll(dir.file("x.log")));
    const std::regex record("thread\\d\r\n<time>\r\nDBG_NOM\r\n__LOG__\r\n" + longText + "\r\n\r\n");
    // Takes out the whole records; a record torn by another thread wouldn't match and would stay
    // behind.
    std::string rest = std::regex_replace(all, record, "");
    EXPECT_EQ("", rest);
    // 4 threads of 25 records make 100. Around the text a record has 9 + 8 + 9 + 9 + 4 = 39 bytes:
    // caption, masked time, level and marker lines, then two line ends.
    EXPECT_EQ(100u * (5000 + 39), all.size());
}

TEST(CSLoggerTest, ClosedLoggerRefusesAndWritesNothing)
{
    CSLogger log;
    EXPECT_FALSE(log.Write("c", "t", 1));
    EXPECT_FALSE(log.Open(""));
    EXPECT_FALSE(log.IsOpened());
    EXPECT_FALSE(log.Write("c", "t", 1));
    EXPECT_TRUE(filesIn(CSLogger::LogFolder()).empty());
}

TEST(CSLoggerTest, OpensOneFileNamedFromPrefixAndTime)
{
    CSLogger log;
    ASSERT_TRUE(log.Open("lumo"));
    EXPECT_EQ(lumo::testing::testHome() + "/Documents/Lumo/sys/log", CSLogger::LogFolder());
    std::vector<std::string> files = filesIn(CSLogger::LogFolder());
    // The file is there before the first Write, made by Open itself. Exactly one means the folder
    // must be empty when this test starts.
    ASSERT_EQ(1u, files.size());
    // For example lumo2014-09-01T10-30-15.123Z.log, with dashes where a time usually has colons.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(lumo\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}Z\.log)")))
        << files[0];
    EXPECT_EQ(std::string::npos, files[0].find(':'));
    ASSERT_TRUE(log.Write("SetPhone", "ok", 1));
    EXPECT_EQ("SetPhone\r\n<time>\r\nDBG_NOM\r\n__LOG__\r\nok\r\n\r\n",
              withTimeMasked(readAll(CSLogger::LogFolder() + "/" + files[0])));
    EXPECT_FALSE(log.Open("")) << "an empty prefix closes it";
    EXPECT_FALSE(log.Write("c", "t", 1));
}

TEST(CSLoggerTest, UpdaterFolderAndUnwritableFolder)
{
    TempDir dir;
    CSLogger log;
    ASSERT_TRUE(log.OpenInFolder(dir.file("ulog"), "upgrade"));
    std::vector<std::string> files = filesIn(dir.file("ulog"));
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(0u, files[0].rfind("upgrade", 0));

    // Without write permission on the parent, the new folder can't be made in it.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0500));
    CSLogger blocked;
    bool opened = blocked.OpenInFolder(dir.file("other"), "upgrade");
    // Put back before anything is checked, so that the temporary folder can be cleaned up.
    chmod(dir.path().c_str(), 0700);
    // Root isn't bound by permission bits, so there the open may well succeed.
    if (geteuid() != 0) {
        EXPECT_FALSE(opened);
        EXPECT_FALSE(blocked.Write("c", "t", 1));
    }
}

TEST(CSLoggerTest, GlobalLoggerExistsClosed)
{
    ASSERT_NE(nullptr, logger);
    EXPECT_FALSE(logger->IsOpened());
}

}  // namespace

// The log keeps message texts: it is private to the user whatever the umask,
// also when it is made again after being removed.
TEST(CSLogFileTest, FileIsPrivateToTheUser)
{
    TempDir dir;
    // With this umask an ordinary file would come out as 0644, so 0600 must come from the mode the
    // log asks for.
    const mode_t old = ::umask(0022);
    CSLogFile file;
    ASSERT_TRUE(file.Open(dir.file("p.log")));
    struct stat info {};
    ASSERT_EQ(0, ::stat(dir.file("p.log").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    std::remove(dir.file("p.log").c_str());
    // Here Write, and not Open, makes the file, and it must use the same mode.
    ASSERT_TRUE(file.Write("again", "text", 1));
    ASSERT_EQ(0, ::stat(dir.file("p.log").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    ::umask(old);
}
