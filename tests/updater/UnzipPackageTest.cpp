#include "UpdaterFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace updatertest;

namespace {

TEST(StripTopFolder, KeepsThePathBelowTheTopFolder)
{
    struct Row {
        const char* name;
        const char* rel;
    } rows[] = {
        {"pkg/Rsc/ICON.png", "/Rsc/ICON.png"}, {"pkg/", "/"}, {"readme.txt", ""}, {"/etc/x", ""}, {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CSUpdateLogic::StripTopFolder(row.name), row.rel) << row.name;
}

class UnzipPackageTest : public ::testing::Test {
protected:
    void SetUp() override { install.logic->RegisterInstall(&progress); }

    bool unzip(const std::vector<ZipEntry>& entries)
    {
        std::string path = install.dir.file("package.zip");
        writeAll(path, makeZip(entries));
        return install.logic->UnzipPackage(path, install.folder, install.folder);
    }

    Installation install{nullptr};
    ProgressRecord progress;
};

TEST_F(UnzipPackageTest, WritesTheTopFolderOverTheInstallationAndReportsEachEntry)
{
    // Both separators: archives made on Windows write '\'.
    for (const char* sep : {"/", "\\"}) {
        SCOPED_TRACE(sep);
        progress.calls.clear();
        std::string s = sep;
        ASSERT_TRUE(unzip({{"pkg" + s, ""},  //
                           {"pkg" + s + "Rsc" + s, ""},
                           {"pkg" + s + "Rsc" + s + "ICON.png", "new icon"}}));
        EXPECT_EQ(readAll(install.folder + "/Rsc/ICON.png"), "new icon");
        std::vector<std::pair<int, int>> expected = {{3, 0}, {3, 1}, {3, 2}, {100, 100}};
        EXPECT_EQ(progress.calls, expected);
    }
    EXPECT_EQ(readAll(install.folder + "/Lumo"), "old client");
}

TEST_F(UnzipPackageTest, MakesParentFoldersAndKeepsTheClientExecutable)
{
    ASSERT_TRUE(unzip({{"pkg/Lumo", "new client", Z_DEFLATED, 0},
                       {"pkg/updatefile/Rsc/new.png", std::string(25000, 'x'), Z_DEFLATED, 0},
                       {"pkg/tool", "tool", Z_DEFLATED, 0750}}));
    EXPECT_EQ(readAll(install.folder + "/Lumo"), "new client");
    EXPECT_EQ(readAll(install.folder + "/updatefile/Rsc/new.png"), std::string(25000, 'x'));
    struct stat st;
    ASSERT_EQ(stat((install.folder + "/Lumo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // the old file's mode, the archive giving none
    ASSERT_EQ(stat((install.folder + "/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    for (const std::string& name : listFolder(install.folder))
        EXPECT_NE(name[0], '.') << "temporary file left: " << name;
}

// minizip does not open an archive without entries; either way the bar
// never reaches 100, so the client is not started.
TEST_F(UnzipPackageTest, AnEmptyArchiveReportsNothing)
{
    auto before = install.installed();
    unzip({});
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(install.installed(), before);
}

TEST_F(UnzipPackageTest, AFileAtTheRootFailsBeforeAnythingIsWritten)
{
    auto before = install.installed();
    EXPECT_FALSE(unzip({{"pkg/Lumo", "new client"}, {"readme.txt", "root"}}));
    EXPECT_EQ(install.installed(), before);
    EXPECT_TRUE(progress.calls.empty());
}

TEST_F(UnzipPackageTest, ALinkInTheInstallationCannotLeadOutOfIt)
{
    TempDir outside;
    ASSERT_EQ(symlink(outside.path().c_str(), (install.folder + "/away").c_str()), 0);
    auto before = install.installed();
    EXPECT_FALSE(unzip({{"pkg/Lumo", "new client"}, {"pkg/away/x", "escaped"}}));
    EXPECT_EQ(install.installed(), before);
    EXPECT_TRUE(listFolder(outside.path()).empty());

    // A link in a file's place is replaced, never written through.
    writeAll(outside.file("target"), "outside");
    ASSERT_EQ(symlink(outside.file("target").c_str(), (install.folder + "/linked").c_str()), 0);
    ASSERT_TRUE(unzip({{"pkg/linked", "new file"}}));
    EXPECT_EQ(readAll(outside.file("target")), "outside");
    EXPECT_EQ(readAll(install.folder + "/linked"), "new file");
}

TEST_F(UnzipPackageTest, AFailureWhileWritingLeavesTheInstallationAsItWas)
{
    writeAll(install.folder + "/blocked", "a file where the package wants a folder");
    auto before = install.installed();
    // The folders made for the new files go again too.
    EXPECT_FALSE(unzip({{"pkg/NewDir/", ""},
                        {"pkg/Lumo", "new client"},
                        {"pkg/Extra/deep/a.txt", "a"},
                        {"pkg/Rsc/ICON.png", "new icon"},
                        {"pkg/blocked/x", "x"}}));
    EXPECT_EQ(install.installed(), before);
    EXPECT_EQ(std::count(progress.calls.begin(), progress.calls.end(), std::make_pair(100, 100)), 0);
}

// A package that names one path both as a file and as a folder cannot be
// laid down whole, whatever the order of its entries.
TEST_F(UnzipPackageTest, APathThatIsBothAFileAndAFolderIsRefused)
{
    struct Row {
        const char* name;
        std::vector<ZipEntry> entries;
    } rows[] = {
        {"file, then a file below it", {{"pkg/a", "file"}, {"pkg/a/b", "below"}}},
        {"file below, then the file", {{"pkg/a/b", "below"}, {"pkg/a", "file"}}},
        {"the same, spelt differently", {{"pkg/./a//b", "below"}, {"pkg/a", "file"}}},
        {"folder entry, then a file of its name", {{"pkg/a/", ""}, {"pkg/a", "file"}}},
        {"file, then a folder entry of its name", {{"pkg/a", "file"}, {"pkg/a/", ""}}},
    };
    auto before = install.installed();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        progress.calls.clear();
        EXPECT_FALSE(unzip(row.entries));
        EXPECT_EQ(install.installed(), before);
        EXPECT_EQ(std::count(progress.calls.begin(), progress.calls.end(), std::make_pair(100, 100)), 0);
    }
}

}  // namespace
