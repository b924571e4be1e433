/*
 * Runs the updater's logic on a temporary installation, with a local https server for the package
 * and recorders in place of the windows, the log being read back as text. An update goes through
 * fixed steps: the address and version are read from appset.db, the package is downloaded into dl,
 * unpacked over the installation, and the client is started. Recorded progress calls link these
 * steps, as the full download size starts the unpacking and (100, 100) starts the client. The
 * settings therefore have to be written before StartDownFile is called.
 */
#include "UpdaterFixtures.h"

#include "updater/http/CSHttpClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>

using namespace updatertest;

namespace {

// Holds what the tests share: the certificate authority for server and client, and the two
// progress recorders. Installations are local to the tests and so end before the recorders they
// point to.
class UpdateLogicTest : public ::testing::Test {
protected:
    // Done once before the first test, as the HTTP client's global set-up belongs to the process
    // and not to one installation.
    static void SetUpTestSuite() { updater::CSHttpClient::GlobalInit(); }
    void TearDown() override
    {
        // The settings lie under the documents folder, outside the temporary installation, so they
        // would otherwise be found by the next test. Both product names are removed, as one test
        // writes both.
        removeAppSet("Lumo");
        removeAppSet("LumoTest");
    }

    // Registers recorders in place of the windows.
    void listen(Installation& install)
    {
        // The logic gets the addresses of the fixture's recorders. Their calls pile up over
        // several installations, so tests that loop must clear them.
        install.logic->RegisterInstall(&installProgress);
        install.logic->RegisterFileDown(&downloadProgress);
    }

    // One timer tick, with the windows' hand-over: the full size (100 on
    // the download bar) starts the unpacking, and (100, 100) the client.
    bool attempt(Installation& install)
    {
        bool downloaded = install.logic->StartDownFile();
        // A total of 0 is left out, or a call of (0, 0) would pass for a finished download. The
        // break keeps a repeated full size from unpacking twice.
        for (auto [total, now] : downloadProgress.calls) {
            if (total > 0 && now == total) {
                // Closed before the upgrade starts, because StartUpgrade reads the same file from
                // the disk.
                install.logic->ClosePackage();
                install.logic->StartUpgrade();
                break;
            }
        }
        // A failed unpacking records no (100, 100), so the client is not started after it.
        for (auto call : installProgress.calls) {
            if (call == std::make_pair(100, 100))
                install.logic->StartLumo();
        }
        // Tells only whether the download succeeded. An attempt whose unpacking failed still
        // returns true.
        return downloaded;
    }

    TestCa ca;
    ProgressRecord downloadProgress;
    ProgressRecord installProgress;
};

// The good case from end to end: files, kept package, started path, both progress bars and the
// order of the log.
TEST_F(UpdateLogicTest, DownloadsUnpacksWithoutTheTopFolderAndStartsTheClient)
{
    Installation install(&ca);
    listen(install);
    std::string package = makeZip(goodPackageEntries());
    PackageServer server(ca, Serve::Package, package);
    writeAppSet("Lumo", {{"updateurl", server.url()}, {"updateversion", "2.0"}});

    ASSERT_TRUE(attempt(install));

    // The keys are paths below the installation folder. A missing file reads as an empty string
    // and fails the comparison, while the check for the top folder uses count, which adds no key.
    auto installed = install.installed();
    EXPECT_EQ(installed["/Lumo"], "new client " + std::string(30000, 'n'));
    EXPECT_EQ(installed["/Rsc/ICON.png"], "new icon");
    EXPECT_EQ(installed["/updatefile/update"], "new updater");
    EXPECT_EQ(installed.count("/lumo-2.0/"), 0u);
    // The package stays in dl after the installation, byte for byte as it was served.
    EXPECT_EQ(readAll(install.folder + "/dl/lumo-2.0.zip"), package);
    EXPECT_EQ(install.starts->paths, std::vector<std::string>{install.folder + "/Lumo"});

    // The download bar sees the full size once, last; the install bar each
    // entry, then 100.
    const int size = static_cast<int>(package.size());
    // Stops the test here if nothing was recorded, as back() on an empty list is undefined.
    ASSERT_FALSE(downloadProgress.calls.empty());
    EXPECT_EQ(downloadProgress.calls.back(), std::make_pair(size, size));
    EXPECT_EQ(std::count(downloadProgress.calls.begin(), downloadProgress.calls.end(), std::make_pair(size, size)), 1);
    // Five entries, each reported with the number done before it, from 0 to 4. The closing (100,
    // 100) is a fixed pair and not a count of entries.
    std::vector<std::pair<int, int>> entries = {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {100, 100}};
    EXPECT_EQ(installProgress.calls, entries);

    // The log: one file named after the start time, every step recorded.
    ASSERT_EQ(install.logFiles().size(), 1u);
    EXPECT_TRUE(
        std::regex_match(install.logFiles()[0], std::regex(R"(upgrade\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}Z\.log)")))
        << install.logFiles()[0];
    std::string documents;
    getMyDocumentsPath(&documents);
    std::string log = install.logText();
    // The log writes the size as a decimal number with six places, so a package of 4000 bytes
    // reads 4000.000000.
    char sizeText[64];
    std::snprintf(sizeText, sizeof sizeText, "升级文件总字节数=%d.000000", size);
    std::vector<std::pair<std::string, std::string>> records = {
        {"CSUpdateLogic::RegisterInstall", "注册文件安装进度监听"},
        {"CSUpdateLogic::RegisterFileDown", "注册文件下载进度监听"},
        {"GetUpgradeInfo-AppSet路径", documents + "/Lumo/sys/db/appset.db"},
        {"GetUpgradeInfo升级url", server.url()},
        {"GetUpgradeInfo升级版本", "2.0"},
        {"升级文件总字节数", sizeText},
        {"文件本地字节数", "文件本地字节数=0.000000"},
        {"StartLumo-路径", install.folder + "/Lumo"},
    };
    // Each search starts where the caption before it was found, which checks the order as well as
    // the presence. After a miss the position stays, so one lost record does not make all later
    // ones fail.
    size_t at = 0;
    for (const auto& [caption, text] : records) {
        EXPECT_TRUE(hasRecord(log, caption, text)) << caption << " / " << text;
        size_t found = log.find(caption + "\r\n", at);
        EXPECT_NE(found, std::string::npos) << caption << " out of order";
        at = found == std::string::npos ? at : found;
    }
}

// The full size starts the unpacking, so passing it on again would start a second one. Other
// values still go through after it, as the half size shows.
TEST_F(UpdateLogicTest, TheFullSizeIsPassedOnOnce)
{
    Installation install(&ca);
    listen(install);
    std::string package = makeZip(goodPackageEntries());
    PackageServer server(ca, Serve::Package, package);
    writeAppSet("Lumo", {{"updateurl", server.url()}, {"updateversion", "2.0"}});
    ASSERT_TRUE(install.logic->StartDownFile());

    const int n = static_cast<int>(package.size());
    // Called by hand after the download has already reported the full size, so neither of these
    // two calls may reach the recorder.
    install.logic->OnProgress(n, n);
    install.logic->OnProgress(n, n);
    install.logic->OnProgress(n, n / 2);
    EXPECT_EQ(std::count(downloadProgress.calls.begin(), downloadProgress.calls.end(), std::make_pair(n, n)), 1);
    EXPECT_EQ(downloadProgress.calls.back(), std::make_pair(n, n / 2));
}

// A failed installation leaves the old client; the next tick downloads
// again and installs what is now a good package.
TEST_F(UpdateLogicTest, AFailedInstallationIsRetriedOnTheNextTick)
{
    Installation install(&ca);
    listen(install);
    // The bytes arrive whole, so the download succeeds and only the unpacking fails. That is why
    // the attempt below returns true with no client started.
    PackageServer server(ca, Serve::Package, "not a zip at all");
    writeAppSet("Lumo", {{"updateurl", server.url()}, {"updateversion", "2.0"}});
    EXPECT_TRUE(attempt(install));
    EXPECT_TRUE(install.starts->paths.empty());
    EXPECT_EQ(readAll(install.folder + "/Lumo"), "old client");

    // The server hands out whatever this holds when asked, so the same address now gives a good
    // package.
    server.bytes = makeZip(goodPackageEntries());
    // attempt looks through all recorded calls. A full size left from the first try would start
    // the unpacking even if the second download failed.
    downloadProgress.calls.clear();
    installProgress.calls.clear();
    EXPECT_TRUE(attempt(install));
    EXPECT_EQ(install.starts->paths.size(), 1u);
    EXPECT_EQ(readAll(install.folder + "/Rsc/ICON.png"), "new icon");
}

// Every failure of an attempt in the log, with its caption and text.
TEST_F(UpdateLogicTest, EachFailureIsLoggedWithItsCaptionAndText)
{
    // Each row prepares one fault, runs the download, the upgrade or both, and names the records
    // that must be in the log. Rows for later steps keep the earlier ones in order, so the fault
    // meant is the one that is met.
    std::string package = makeZip(goodPackageEntries());
    using Prepare = std::function<void(Installation&, const std::string& url)>;
    // Builds a preparation that writes the given rows and ignores the server's address. The rows
    // are captured by value, since the returned function outlives the argument.
    auto appSet = [](std::map<std::string, std::string> rows) {
        return [rows](Installation&, const std::string&) { writeAppSet("Lumo", rows); };
    };
    // Points the settings at the running server, with an optional tail: "/download" gives a last
    // segment without an extension, from which no package name can be taken.
    auto urlAndVersion = [](std::string suffix) {
        return [suffix](Installation&, const std::string& url) {
            writeAppSet("Lumo", {{"updateurl", url + suffix}, {"updateversion", "2.0"}});
        };
    };
    // Both means the download is tried before the upgrade, whatever its result.
    enum Action { Download, Upgrade, Both };
    struct Row {
        const char* name;
        Serve serve;
        std::string bytes;
        Prepare prepare;
        Action action;
        std::vector<std::pair<std::string, std::string>> records;
    } rows[] = {
        {"no appset.db",
         Serve::Package,
         package,
         [](Installation&, const std::string&) { removeAppSet("Lumo"); },
         Download,
         {{"GetUpgradeInfo", "没有发现appset.db!"}, {"StartDownFile", "GetUpgradeInfo()失败!"}}},
        {"no address",
         Serve::Package,
         package,
         appSet({{"updateversion", "2.0"}}),
         Download,
         {{"GetUpgradeInfo升级url", ""}, {"StartDownFile", "升级地址为空!"}}},
        {"no version",
         Serve::Package,
         package,
         appSet({{"updateurl", "https://127.0.0.1:1/p.zip"}}),
         Download,
         {{"StartDownFile", "升级版本为空!"}}},
        {"dl cannot be made",
         Serve::Package,
         package,
         [&](Installation& install, const std::string& url) {
             urlAndVersion("")(install, url);
             // A plain file called dl makes it impossible to create the folder of that name.
             writeAll(install.folder + "/dl", "a file where the folder goes");
         },
         Download,
         {{"StartDownFile", "创建升级文件缓存目录失败!"}}},
        {"no file name in the address",
         Serve::Package,
         package,
         urlAndVersion("/download"),
         Download,
         {{"StartDownFile", "通过URL未获得升级文件名!"}}},
        {"plain http",
         Serve::Package,
         package,
         appSet({{"updateurl", "http://127.0.0.1:1/pkg/lumo-2.0.zip"}, {"updateversion", "2.0"}}),
         Download,
         {{"StartDownFile", "升级地址不是https地址!"}}},
        {"HEAD not 200",
         Serve::Missing,
         package,
         urlAndVersion(""),
         Download,
         {{"StartDownFile", "url所指的网络资源不存在!"}}},
        {"transfer broken off",
         Serve::Cut,
         package,
         urlAndVersion(""),
         Download,
         {{"StartDownFile", "DownLoadFile(szUrl)失败!"}}},
        {"package file cannot be opened",
         Serve::Package,
         package,
         [&](Installation& install, const std::string& url) {
             urlAndVersion("")(install, url);
             // Makes a folder with the package's own name, so opening that path as a file for
             // writing fails.
             createDirectoryPath(install.folder + "/dl/lumo-2.0.zip/in-the-way");
         },
         Download,
         {{"DownLoadFile", "打开本地文件失败!"}, {"StartDownFile", "DownLoadFile(szUrl)失败!"}}},
        {"upgrade without an address",
         Serve::Package,
         package,
         [](Installation&, const std::string&) {},
         Upgrade,
         {{"StartUpgrade", "升级地址为空!"}}},
        {"upgrade without a package path",
         Serve::Package,
         package,
         appSet({{"updateurl", "lumo-2.0.zip"}, {"updateversion", "2.0"}}),
         Both,
         {{"StartUpgrade", "获得升级文件缓存全路径失败!"}}},
        {"unpacking fails",
         Serve::Package,
         "not a zip",
         urlAndVersion(""),
         Both,
         {{"StartUpgrade", "本地文件更新失败!"}}},
    };
    // Each row has its own installation and server, so its log holds only its own records.
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        Installation install(&ca);
        PackageServer server(ca, row.serve, row.bytes);
        row.prepare(install, server.url());
        if (row.action == Download) {
            EXPECT_FALSE(install.logic->StartDownFile());
        } else if (row.action == Both) {
            // The result is not checked, as the rows differ: an address without a slash already
            // fails here, while the package that is no zip downloads well and fails in the
            // upgrade.
            install.logic->StartDownFile();
        }
        if (row.action != Download) {
            EXPECT_FALSE(install.logic->StartUpgrade());
        }
        std::string log = install.logText();
        for (const auto& [caption, text] : row.records)
            EXPECT_TRUE(hasRecord(log, caption, text)) << caption << " / " << text << "\n" << log;
        EXPECT_TRUE(install.starts->paths.empty());
        // Removed after each row, since the row that upgrades without an address relies on finding
        // no settings from the row before.
        removeAppSet("Lumo");
    }
}

// Hostile and broken packages: the client is never started and no
// installed file changes, whatever the server sends.
TEST_F(UpdateLogicTest, BrokenOrHostilePackagesChangeNothing)
{
    // Puts the bad entry after the good ones. An installer that wrote files as it went would
    // already have replaced some by the time it met the bad one, and the comparison of the files
    // would show it.
    auto withGood = [](std::vector<ZipEntry> more) {
        std::vector<ZipEntry> entries = goodPackageEntries();
        entries.insert(entries.end(), more.begin(), more.end());
        return makeZip(entries);
    };
    std::string good = makeZip(goodPackageEntries());
    // Stored without compression, so the run of c's can be found in the archive's raw bytes.
    // Changing one byte inside it leaves the archive readable, but its content no longer fits the
    // CRC recorded for it.
    std::string corrupt = makeZip({{"lumo-2.0/Lumo", std::string(4000, 'c'), 0}});
    corrupt[corrupt.find(std::string(100, 'c')) + 50] = 'X';
    const char* notFound = "url所指的网络资源不存在!";
    const char* notDownloaded = "DownLoadFile(szUrl)失败!";
    const char* notInstalled = "本地文件更新失败!";
    // One mebibyte of zeros packs very small. The rows that use it state a size of 4 GiB - 1 or of
    // 4096 bytes, both false against the real 1048576.
    std::string zeros(1 << 20, '\0');
    struct Row {
        const char* name;
        Serve serve;
        std::string bytes;
        const char* failure;
        // The crawling server's row lowers this to 1 second, so that the slow transfer is given up
        // soon; the other rows keep 5.
        long lowSpeedTimeSec = 5;
    } rows[] = {
        {"redirect", Serve::Redirect, good, notFound},
        {"404", Serve::Missing, good, notFound},
        {"no length", Serve::NoLength, good, notDownloaded},
        {"truncated body", Serve::Cut, good, notDownloaded},
        {"body longer than announced", Serve::Longer, good, notDownloaded},
        {"0-byte package", Serve::Package, "", notDownloaded},
        {"entry ../x", Serve::Package, withGood({{"../x", "escaped"}}), notInstalled},
        {"entry ..\\x", Serve::Package, withGood({{"..\\x", "escaped"}}), notInstalled},
        {"entry below the top folder going up", Serve::Package, withGood({{"lumo-2.0/../../x", "escaped"}}),
         notInstalled},
        {"entry /etc/x", Serve::Package, withGood({{"/etc/x", "escaped"}}), notInstalled},
        {"entry C:\\x", Serve::Package, withGood({{"C:\\x", "escaped"}}), notInstalled},
        {"corrupt CRC", Serve::Package, corrupt, notInstalled},
        {"not a zip", Serve::Package, "PK\3\4 this is not a zip archive", notInstalled},
        {"truncated zip", Serve::Package, good.substr(0, good.size() / 2), notInstalled},
        {"server sending 20 bytes a second", Serve::Crawl, good, notDownloaded, 1},
        {"entry stating 4 GiB - 1 bytes", Serve::Package,
         withGood({{"lumo-2.0/zeros", zeros, Z_DEFLATED, 0, 0xFFFFFFFFu}}), notInstalled},
        {"entry holding more than it states", Serve::Package,
         withGood({{"lumo-2.0/zeros", zeros, Z_DEFLATED, 0, 4096}}), notInstalled},
        {"link entry", Serve::Package, withGood({{"lumo-2.0/Rsc/linked", "/etc/passwd", 0, S_IFLNK | 0777}}),
         notInstalled},
        {"file name over 255 bytes", Serve::Package, withGood({{"x/" + std::string(256, 'n'), "long"}}), notInstalled},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The recorders outlive the rows. A full size or a (100, 100) from an earlier row would
        // make attempt go on to a step this row did not reach.
        downloadProgress.calls.clear();
        installProgress.calls.clear();
        Installation install(&ca);
        install.logic->SetTimeouts(5000, 1024, row.lowSpeedTimeSec);
        listen(install);
        PackageServer server(ca, row.serve, row.bytes);
        writeAppSet("Lumo", {{"updateurl", server.url()}, {"updateversion", "2.0"}});
        // Taken before the attempt, so the comparison afterwards covers names and contents of the
        // installed files together.
        auto before = install.installed();

        // The result is not used, because some rows fail in the download and others only in the
        // unpacking. The log record below tells which step stopped it.
        attempt(install);

        EXPECT_TRUE(install.starts->paths.empty());
        EXPECT_EQ(install.installed(), before);
        EXPECT_EQ(std::count(installProgress.calls.begin(), installProgress.calls.end(), std::make_pair(100, 100)), 0);
        // Compared as a string, so the text decides and not the pointer. An unpacking failure is
        // logged by StartUpgrade, the other two by StartDownFile.
        std::string caption = row.failure == std::string(notInstalled) ? "StartUpgrade" : "StartDownFile";
        EXPECT_TRUE(hasRecord(install.logText(), caption, row.failure)) << install.logText();
        EXPECT_TRUE(listFolder(install.dir.path() + "/x").empty());
        removeAppSet("Lumo");
    }
}

// The updater's own file name chooses the product: only the exact "updatetest" means LumoTest.
// "UpdateTest" gives Lumo, so the comparison heeds upper and lower case.
TEST_F(UpdateLogicTest, TheTestNameReadsAndStartsTheTestInstallation)
{
    struct Row {
        const char* exeName;
        const char* product;
    } rows[] = {{"updatetest", "LumoTest"}, {"UpdateTest", "Lumo"}, {"update", "Lumo"}};
    std::string documents;
    getMyDocumentsPath(&documents);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.exeName);
        // This address is only read from the settings and not contacted, as the package is
        // unpacked from a local file further down.
        writeAppSet(row.product, {{"updateurl", "https://127.0.0.1:1/pkg/lumo-2.0.zip"}, {"updateversion", "2.0"}});
        Installation install(&ca, row.exeName);
        ASSERT_TRUE(install.logic->GetUpgradeInfo());
        std::string url;
        EXPECT_TRUE(install.logic->GetUpgradeUrl(url));
        EXPECT_TRUE(hasRecord(install.logText(), "GetUpgradeInfo-AppSet路径",
                              documents + "/" + row.product + "/sys/db/appset.db"));

        std::string package = install.dir.file("p.zip");
        writeAll(package, makeZip(goodPackageEntries()));
        // Unpacked directly, without a download. StartLumo needs a completed installation before
        // it starts anything, so this step cannot be left out.
        ASSERT_TRUE(install.logic->UnzipPackage(package, install.folder, install.folder));
        install.logic->StartLumo();
        EXPECT_EQ(install.starts->paths, std::vector<std::string>{install.folder + "/" + row.product});
        removeAppSet(row.product);
    }
}

// Opening a database can create the missing file, so a failed start is not enough: the test also
// looks for the file afterwards.
TEST_F(UpdateLogicTest, TheUpdaterNeverCreatesAppSet)
{
    Installation install(&ca);
    std::string documents;
    getMyDocumentsPath(&documents);
    EXPECT_FALSE(install.logic->StartDownFile());
    EXPECT_FALSE(fileExists(documents + "/Lumo/sys/db/appset.db"));
}

// The file name is what follows the last slash, and the package name is that without its
// extension. A query stays in the path, so p.zip?v=1 is saved under that whole name but gives the
// package name p.
TEST_F(UpdateLogicTest, PackageNameAndPathComeFromTheLastSegment)
{
    Installation install(&ca);
    ASSERT_TRUE(install.logic->CreateDownloadFolder());
    struct Row {
        const char* url;
        const char* name;
        std::string path;
    } rows[] = {
        {"https://h/a/lumo-2.0.zip", "lumo-2.0", install.folder + "/dl/lumo-2.0.zip"},
        {"https://h/p.zip?v=1", "p", install.folder + "/dl/p.zip?v=1"},
        {"https://h/download", "", install.folder + "/dl/download"},
        {"https://h/", "", ""},
        {"https://h/..", "", ""},
        {"lumo.zip", "", ""},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(install.logic->GetPackageName(row.url), row.name) << row.url;
        EXPECT_EQ(install.logic->GetPackagePath(row.url), row.path) << row.url;
    }
}

// A new installation has unpacked nothing yet, so StartLumo must do nothing even though an old
// client lies in the folder.
TEST_F(UpdateLogicTest, NoStartWithoutAFullInstallation)
{
    Installation install(&ca);
    install.logic->StartLumo();
    EXPECT_TRUE(install.starts->paths.empty());
}

}  // namespace
