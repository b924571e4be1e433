#include "UpdaterFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unzip.h>

#include <atomic>
#include <set>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's runtime; gcc ships no header declaring it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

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
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // still executable, the archive giving no mode
    ASSERT_EQ(stat((install.folder + "/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // the installation's mode for an executable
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

// Names like the ones an unpacker might give its own temporary files are
// ordinary names: installed as any other, and installed files of such names
// are left alone, whether the installation succeeds or fails.
TEST_F(UnzipPackageTest, NamesLikeTemporaryOnesAreOrdinaryNames)
{
    writeAll(install.folder + "/.Lumo.lumo-new", "installed new-looking file");
    writeAll(install.folder + "/Rsc/.ICON.png.lumo-old", "installed old-looking file");
    writeAll(install.folder + "/.lumo-unpack-AAAAAA", "installed unpack-looking file");
    writeAll(install.folder + "/blocked", "a file where the package wants a folder");
    auto before = install.installed();

    // Fails once the first files are written.
    EXPECT_FALSE(unzip({{"pkg/Lumo", "new client"}, {"pkg/.Lumo.lumo-new", "other bytes"}, {"pkg/blocked/x", "x"}}));
    EXPECT_EQ(install.installed(), before);

    ASSERT_TRUE(unzip({{"pkg/.Lumo.lumo-new", "other bytes"},
                       {"pkg/Lumo", "new client", Z_DEFLATED, 0755},
                       {"pkg/.Lumo.lumo-old", "more bytes"},
                       {"pkg/Rsc/ICON.png", "new icon"},
                       {"pkg/.lumo-unpack-BBBBBB/x", "in a folder of that name"}}));
    auto after = install.installed();
    EXPECT_EQ(after["/Lumo"], "new client");
    EXPECT_EQ(after["/.Lumo.lumo-new"], "other bytes");
    EXPECT_EQ(after["/.Lumo.lumo-old"], "more bytes");
    EXPECT_EQ(after["/Rsc/ICON.png"], "new icon");
    EXPECT_EQ(after["/Rsc/.ICON.png.lumo-old"], "installed old-looking file");
    EXPECT_EQ(after["/.lumo-unpack-AAAAAA"], "installed unpack-looking file");
    EXPECT_EQ(after["/.lumo-unpack-BBBBBB/x"], "in a folder of that name");
    // Nothing of the run's own is left.
    std::set<std::string> names;
    for (const auto& [path, bytes] : after)
        names.insert(path);
    std::set<std::string> expected = {"/.Lumo.lumo-new",
                                      "/.Lumo.lumo-old",
                                      "/.lumo-unpack-AAAAAA",
                                      "/.lumo-unpack-BBBBBB/",
                                      "/.lumo-unpack-BBBBBB/x",
                                      "/Lumo",
                                      "/Rsc/",
                                      "/Rsc/.ICON.png.lumo-old",
                                      "/Rsc/ICON.png",
                                      "/blocked"};
    EXPECT_EQ(names, expected);
}

// The longest names the file system takes are installed; a longer one fails
// and changes nothing.
TEST_F(UnzipPackageTest, FileNamesUpToTheFileSystemsLimitAreInstalled)
{
    for (size_t length : {246u, 250u, 255u}) {
        SCOPED_TRACE(length);
        std::string name(length, 'n');
        // "p/R/" and 255 bytes: the longest entry name taken.
        ASSERT_TRUE(unzip({{"p/" + name, "long"}, {"p/R/" + name, "long too"}}));
        EXPECT_EQ(readAll(install.folder + "/" + name), "long");
        EXPECT_EQ(readAll(install.folder + "/R/" + name), "long too");
    }
    auto before = install.installed();
    EXPECT_FALSE(unzip({{"p/Lumo", "new client"}, {"p/" + std::string(256, 'n'), "too long"}}));
    EXPECT_EQ(install.installed(), before);
}

// Sizes are counted as the data is inflated: a package whose stated sizes
// are wrong or beyond the limit is refused without unpacking it whole.
TEST_F(UnzipPackageTest, UnpackedSizesAreCountedAndBounded)
{
    const std::string zeros(1 << 20, '\0');
    const uint64_t unknown = 0xFFFFFFFFu;  // what minizip reports for sizes it cannot read
    struct Row {
        const char* name;
        std::vector<ZipEntry> entries;
        uint64_t limit;
        bool installs;
    } rows[] = {
        {"size stated as 4 GiB - 1", {{"p/Lumo", zeros, Z_DEFLATED, 0, unknown}}, uint64_t(4) << 30, false},
        {"more bytes than stated", {{"p/Lumo", zeros, Z_DEFLATED, 0, 1000}}, uint64_t(4) << 30, false},
        {"fewer bytes than stated", {{"p/Lumo", zeros, Z_DEFLATED, 0, zeros.size() + 1}}, uint64_t(4) << 30, false},
        {"an entry over the limit", {{"p/Lumo", zeros}}, zeros.size() - 1, false},
        {"entries together over the limit", {{"p/a", zeros}, {"p/b", zeros}}, zeros.size() * 2 - 1, false},
        {"entries together at the limit", {{"p/a", zeros}, {"p/b", zeros}}, zeros.size() * 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = install.dir.file("package.zip");
        writeAll(path, makeZip(row.entries));
        if (row.entries[0].declaredSize != 0) {
            // The archive states the size the row means.
            void* zip = unzOpen64(path.c_str());
            ASSERT_NE(zip, nullptr);
            unz_file_info64 info;
            ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
            EXPECT_EQ(info.uncompressed_size, row.entries[0].declaredSize);
            unzClose(zip);
        }
        auto before = install.installed();
        install.logic->SetUnpackLimit(row.limit);
        EXPECT_EQ(install.logic->UnzipPackage(path, install.folder, install.folder), row.installs);
        if (!row.installs) {
            EXPECT_EQ(install.installed(), before);
        }
    }
    EXPECT_EQ(readAll(install.folder + "/b"), zeros);
}

// Installed files get the installation's modes, never the archive's write
// bits; folders too, whatever the umask. A link, device or pipe entry is
// never laid down as a file.
TEST_F(UnzipPackageTest, InstalledFilesGetTheInstallationsModes)
{
    writeAll(install.folder + "/script", "old script");
    chmod((install.folder + "/script").c_str(), 0775);
    mode_t umaskBefore = umask(0);
    bool ok = unzip({{"pkg/open", "x", Z_DEFLATED, 0777},
                     {"pkg/shared", "x", Z_DEFLATED, 0666},
                     {"pkg/group", "x", Z_DEFLATED, 0750},
                     {"pkg/private", "x", Z_DEFLATED, 0600},
                     {"pkg/script", "new script"},
                     {"pkg/plain", "no mode"},
                     {"pkg/NewDir/", ""},
                     {"pkg/Made/file", "x", Z_DEFLATED, 0666}});
    umask(umaskBefore);
    ASSERT_TRUE(ok);
    struct Row {
        const char* path;
        unsigned mode;
    } rows[] = {{"/open", 0755},   {"/shared", 0644}, {"/group", 0755},  {"/private", 0644},
                {"/script", 0755}, {"/plain", 0644},  {"/NewDir", 0755}, {"/Made", 0755}};
    for (const Row& row : rows) {
        struct stat st;
        ASSERT_EQ(lstat((install.folder + row.path).c_str(), &st), 0) << row.path;
        EXPECT_EQ(st.st_mode & 07777, row.mode) << row.path;
    }

    struct Kind {
        const char* name;
        unsigned mode;
    } kinds[] = {{"link", S_IFLNK | 0777}, {"pipe", S_IFIFO | 0666}, {"device", S_IFCHR | 0666}};
    auto before = install.installed();
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_FALSE(
            unzip({{"pkg/Lumo", "new client", Z_DEFLATED, 0755}, {"pkg/linked", "/etc/passwd", 0, kind.mode}}));
        EXPECT_EQ(install.installed(), before);
    }
}

// The largest block asked for while `watchingBlocks` is set. Only
// AddressSanitizer's allocator reports each block; elsewhere it stays 0.
std::atomic<bool> watchingBlocks{false};
std::atomic<size_t> largestBlock{0};

#if defined(__SANITIZE_ADDRESS__)
void noteBlock(const volatile void*, size_t size)
{
    if (!watchingBlocks)
        return;
    size_t seen = largestBlock.load();
    while (size > seen && !largestBlock.compare_exchange_weak(seen, size)) {
    }
}
void ignoreFree(const volatile void*)
{}
#endif

// The entry count is the archive's own word: a count its bytes cannot hold
// is refused before anything is sized by it (no block grows with it), and a
// package dense with tiny entries still installs.
TEST_F(UnzipPackageTest, AnEntryCountThePackageCannotHoldIsRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(noteBlock, ignoreFree) != 0;
    EXPECT_TRUE(hooked);
#endif
    // Found by fuzzing: three entries, and an end record that states 65,532.
    const std::string found(
        "\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x41\x57\x8d\x5d\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x04\x00\x00\x00\x70\x6b\x63\x2f\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x41\x57\x8d\x5d"
        "\x86\xa6\x10\x36\x05\x00\x00\x00\x05\x00\x00\x00\x0d\x00\x00\x00\x70\x6b\x67\x2f\x52\x73\x63\x2f"
        "\x61\x2e\x74\x78\x74\x68\x65\x6c\x6c\x6f\x50\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40"
        "\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40"
        "\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40"
        "\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40"
        "\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x41\x57"
        "\x8d\x5d\x1d\x9d\xfb\x04\x0a\x00\x00\x00\x0a\x00\x00\x00\x0c\x00\x00\x00\x70\x6b\x67\x2f\x62\x69"
        "\x6e\x2f\x6c\x75\x6d\x6f\x23\x21\x2f\x62\x69\x6e\x2f\x73\x68\x0a\x50\x4b\x01\x02\x14\x03\x14\x00"
        "\x00\x00\x00\x00\x41\x57\x8d\x5d\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x10\x00\xfd\x41\x00\x00\x00\x00\x70\x6b\x67\x2f\x50\x4b\x01\x02\x14\x03"
        "\x14\x00\x00\x00\x00\x00\x41\x57\x8d\x5d\x86\xa6\x10\x36\x05\x00\x00\x00\x05\x00\x00\x00\x0d\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x22\x00\x00\x00\x70\x6b\x67\x2f\x52\x73\x63\x2f"
        "\x61\x2e\x74\x78\x74\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x00\x00\x41\x57\x8d\x5d\x1d\x9d\xfb"
        "\x04\x0a\x00\x00\x00\x0a\x00\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x52"
        "\x00\x00\x00\x70\x6b\x67\x2f\x62\x69\x6e\x2f\x6c\x75\x6d\x6f\x50\x4b\x05\x06\x00\x00\x00\x00\xfc"
        "\xff\xfc\xff\xa7\x00\x00\x00\x86\x00\x00\x00\x00\x00",
        421);
    // A well-formed package with the counts of its end record raised.
    std::string raised = makeZip({{"pkg/", ""}, {"pkg/Lumo", "new client"}});
    const size_t end = raised.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    for (size_t at : {end + 8, end + 10}) {
        raised[at] = '\xfc';
        raised[at + 1] = '\xff';
    }
    std::vector<ZipEntry> dense;
    for (int i = 0; i < 300; ++i)
        dense.push_back({"p/" + std::to_string(i), "", 0});
    const std::string denseZip = makeZip(dense);

    struct Row {
        const char* name;
        const std::string& bytes;
        bool installs;
    } rows[] = {{"found by fuzzing", found, false}, {"count raised", raised, false}, {"dense", denseZip, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = install.dir.file("package.zip");
        writeAll(path, row.bytes);
        // minizip itself takes the stated count as it is.
        void* zip = unzOpen64(path.c_str());
        ASSERT_NE(zip, nullptr);
        unz_global_info64 global;
        ASSERT_EQ(unzGetGlobalInfo64(zip, &global), UNZ_OK);
        unzClose(zip);
        EXPECT_EQ(global.number_entry, row.installs ? 300u : 65532u);
        auto before = install.installed();
        progress.calls.clear();
        largestBlock = 0;
        watchingBlocks = true;
        EXPECT_EQ(install.logic->UnzipPackage(path, install.folder, install.folder), row.installs);
        watchingBlocks = false;
        // 65,532 planned entries would take megabytes.
        EXPECT_LT(largestBlock.load(), size_t(1) << 20);
        if (!row.installs) {
            EXPECT_EQ(install.installed(), before);
            EXPECT_TRUE(progress.calls.empty());
        }
    }
    EXPECT_TRUE(readAll(install.folder + "/299").empty());
}

}  // namespace
