/*
 * Exercises the path, folder, file and process helpers against the real file system, mostly inside
 * a temporary folder made for each test. Results are confirmed with stat-based helpers or by
 * reading back what was written. Several functions take their output by pointer or by reference,
 * and the tests use both forms. Steps within a test often build on the files left by earlier
 * steps, so their order matters.
 */
#include "foundation/PathUtil.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using lumo::testing::TempDir;
using lumo::testing::testHome;

namespace {

bool isDir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file type. A missing path
// gives a value no masked mode can equal, so it cannot pass for a match.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

void writeText(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is written out
    // before the next call reads the file.
    std::ofstream(path, std::ios::binary) << text;
}

// Restores one environment variable when the test ends.
class EnvGuard {
public:
    // The name is kept as a pointer and must outlive the guard, as a string literal does. The
    // value is copied, because a later setenv may invalidate what getenv returned.
    explicit EnvGuard(const char* name) : m_name(name)
    {
        const char* value = getenv(name);
        m_had = value != nullptr;
        if (m_had)
            m_value = value;
    }
    ~EnvGuard()
    {
        if (m_had)
            setenv(m_name, m_value.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    // Tells a variable that was unset from one set to empty, so each is put back as it was.
    bool m_had = false;
    std::string m_value;
};

}  // namespace

TEST(PathUtil, FileNameOfPath)
{
    // A name needs a slash before it: "bare.txt" gives an empty name, while "/x" gives "x".
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/home/u/pic.png", "pic.png"}, {"/home/u/", ""}, {"bare.txt", ""}, {"", ""}, {"/x", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileNameOfPath(c.path), c.name) << c.path;
}

// A picture's Base64 preview, as earlier versions stored it where its path
// belongs, is no path, even when it starts as a JPEG's does ("/9j/").
TEST(PathUtil, IsLocalPathTellsAPathFromAStoredPreview)
{
    const std::string jpegPreview =
        "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8U\r\n"
        "HRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2wBDAQkJCQwLDBgN";
    // The last row is PATH_MAX + 1 characters long with its slash, so it is refused for length
    // though it starts like a path.
    struct Case {
        std::string text;
        bool path;
    } cases[] = {
        {"/home/u/Documents/Lumo/5000/blob/Msg/Pict/10002/yt/ab12.png", true},
        {"/tmp/图片 1.png", true},
        {jpegPreview, false},
        {"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk", false},
        {"relative/pic.png", false},
        {"", false},
        {"/" + std::string(PATH_MAX, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLocalPath(c.text), c.path) << c.text.substr(0, 80);
}

TEST(PathUtil, ExeDirectoryAndName)
{
    std::string folder, name;
    ASSERT_TRUE(getExeDirectory(&folder));
    ASSERT_TRUE(getExeFileName(&name));
    EXPECT_FALSE(folder.empty());
    // No trailing slash, so callers can append "/" and a name, as done below.
    EXPECT_NE(folder.back(), '/');
    EXPECT_TRUE(isDir(folder));
    EXPECT_EQ(name, "foundation_tests");
    EXPECT_TRUE(fileExists(folder + "/" + name));
}

TEST(PathUtil, MyDocumentsFollowsXdgThenHome)
{
    // The guards come before any setenv so that they record the real values. XDG_CONFIG_HOME then
    // points into the temporary folder, which keeps the user's own user-dirs file out of the
    // result.
    EnvGuard docs("XDG_DOCUMENTS_DIR");
    EnvGuard config("XDG_CONFIG_HOME");
    EnvGuard home("HOME");
    TempDir dir;
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");

    std::string path = "unchanged";
    // No user-dirs file: the fallback under HOME, not created.
    EXPECT_TRUE(getMyDocumentsPath(&path));
    EXPECT_EQ(path, dir.path() + "/Documents");
    EXPECT_FALSE(fileExists(path));

    // The user-dirs file, with $HOME expanded and the quotes removed.
    ASSERT_TRUE(createDirectoryPath(dir.path() + "/cfg"));
    writeText(dir.path() + "/cfg/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente/\"\n");
    EXPECT_TRUE(getMyDocumentsPath(path));
    EXPECT_EQ(path, dir.path() + "/Dokumente");

    // The environment wins over the file.
    setenv("XDG_DOCUMENTS_DIR", "/srv/docs", 1);
    // The user-dirs file from the step before is still in place, so this shows precedence and not
    // just a fallback.
    EXPECT_TRUE(getMyDocumentsPath(&path));
    EXPECT_EQ(path, "/srv/docs");
}

TEST(PathUtil, CreateDirectoryPath)
{
    TempDir dir;
    // Existing folder and root: true, nothing made.
    EXPECT_TRUE(createDirectoryPath(dir.path()));
    EXPECT_TRUE(createDirectoryPath("/"));

    // Three missing levels, with trailing slashes and blanks.
    std::string deep = dir.path() + "/a/b/c";
    // The blank after the slashes has to go before the slashes can be seen as trailing.
    EXPECT_TRUE(createDirectoryPath(" " + deep + "// "));
    EXPECT_TRUE(isDir(dir.path() + "/a"));
    EXPECT_TRUE(isDir(deep));

    // A file in the way: false, the levels above it stay.
    writeText(dir.path() + "/a/file", "x");
    EXPECT_FALSE(createDirectoryPath(dir.path() + "/a/file/d/e"));
    EXPECT_TRUE(isDir(dir.path() + "/a"));
    EXPECT_FALSE(fileExists(dir.path() + "/a/file/d"));

    // A bare relative name cannot be anchored.
    EXPECT_FALSE(createDirectoryPath("lonely-relative-name"));
    EXPECT_FALSE(createDirectoryPath(""));
}

// The mode asked for, whatever the umask, on each level made; a folder that
// was there keeps its own.
TEST(PathUtil, CreateDirectoryPathGivesEachFolderMadeItsMode)
{
    // In the last row a plain mkdir would give 0755 & ~0077 = 0700, so the mode has to be set in
    // spite of the umask.
    const struct {
        mode_t umask;
        mode_t mode;
    } rows[] = {{0, 0700}, {0022, 0700}, {0, 0755}, {0077, 0755}};
    for (const auto& row : rows) {
        TempDir dir;
        // 0751 is none of the modes asked for, so any change to the existing folder would show.
        ASSERT_EQ(chmod(dir.path().c_str(), 0751), 0);
        // The umask belongs to the whole process. It is restored before the assertions, since a
        // failing ASSERT returns at once and would leave it changed for later tests.
        const mode_t before = umask(row.umask);
        const bool made = createDirectoryPath(dir.path() + "/a/b", row.mode);
        const bool again = makeFolder(dir.path() + "/a", 0777);
        // Saved at once, before another call can overwrite errno.
        const int againError = errno;
        umask(before);
        SCOPED_TRACE(::testing::Message() << std::oct << "umask " << row.umask << ", mode " << row.mode);
        ASSERT_TRUE(made);
        EXPECT_EQ(modeOf(dir.path()), 0751u);
        EXPECT_EQ(modeOf(dir.path() + "/a"), row.mode);
        EXPECT_EQ(modeOf(dir.path() + "/a/b"), row.mode);
        EXPECT_FALSE(again);
        EXPECT_EQ(againError, EEXIST);
    }
}

TEST(PathUtil, ReadWriteSizeDelete)
{
    TempDir dir;
    std::string path = dir.file("data.bin");
    // The zero byte and 0xff show that the length decides what is written and read, not a
    // terminator or text encoding.
    const char bytes[] = {'a', '\0', 'b', '\xff'};
    ASSERT_TRUE(writeFileBytes(path, bytes, 4));
    EXPECT_EQ(getFileSize(path), 4);

    // On success the caller owns the block and frees it with delete[].
    char* buffer = nullptr;
    int length = -1;
    ASSERT_TRUE(readFileBytes(path, &buffer, &length));
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::string(buffer, 4), std::string(bytes, 4));
    EXPECT_EQ(buffer[4], '\0');  // zero-terminated for text callers
    delete[] buffer;

    // Replacing empties the file first.
    ASSERT_TRUE(writeFileBytes(path, "z", 1));
    EXPECT_EQ(getFileSize(path), 1);

    // Empty file: a one-byte zero block.
    std::string empty = dir.file("empty");
    ASSERT_TRUE(writeFileBytes(empty, nullptr, 0));
    buffer = nullptr;
    ASSERT_TRUE(readFileBytes(empty, buffer, length));
    EXPECT_EQ(length, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    delete[] buffer;
    EXPECT_EQ(getFileSize(empty), 0);

    EXPECT_TRUE(deleteFile(path));
    EXPECT_FALSE(fileExists(path));
    EXPECT_TRUE(deleteFile(path));  // missing: still reported as deleted
}

TEST(PathUtil, MissingFilesFailCleanly)
{
    TempDir dir;
    // A marker that is never dereferenced: it and the 77 show that a failed read leaves both
    // outputs untouched.
    char* buffer = reinterpret_cast<char*>(0x1);
    int length = 77;
    EXPECT_FALSE(readFileBytes(dir.file("missing"), &buffer, &length));
    EXPECT_EQ(buffer, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(length, 77);
    EXPECT_FALSE(readFileBytes(dir.path(), &buffer, &length));  // a folder
    // A missing file has size 0 just as an empty one does; fileExists tells them apart.
    EXPECT_EQ(getFileSize(dir.file("missing")), 0);
    EXPECT_FALSE(writeFileBytes(dir.file("no/such/folder/x"), "a", 1));
    EXPECT_FALSE(fileExists(dir.file("missing")));
    EXPECT_TRUE(fileExists(dir.path()));
}

TEST(PathUtil, FindProcessesByNameIgnoresCase)
{
    std::string self;
    ASSERT_TRUE(getExeFileName(&self));
    // The cast is needed because toupper is undefined for negative char values.
    std::string upper = self;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    std::list<uint32_t> ids{42};  // appended to, never cleared
    ASSERT_TRUE(findProcessesByName(upper, &ids));
    EXPECT_EQ(ids.front(), 42u);
    bool foundSelf = false;
    // Other processes may share the name, so the test looks for its own id instead of counting.
    for (uint32_t id : ids)
        foundSelf = foundSelf || id == static_cast<uint32_t>(getpid());
    EXPECT_TRUE(foundSelf);

    std::list<uint32_t> none;
    // Finding nothing is still success, answered with an empty list.
    ASSERT_TRUE(findProcessesByName("no-such-program-here", none));
    EXPECT_TRUE(none.empty());
}
