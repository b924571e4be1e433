#pragma once

#include "foundation/CSLogger.h"
#include "foundation/CSUrlRegister.h"
#include "records/UpgradeInfo.h"
#include "updater/logic/CSTellFileDown.h"
#include "updater/logic/CSTellInstall.h"
#include "updater/logic/ClientLauncher.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Where the running updater lies: its folder is the installation folder, and
// its file name picks the ordinary or the test installation.
struct UpdaterSite {
    std::string exeFolder;  // empty when it cannot be read
    std::string exeFileName;

    static UpdaterSite OfThisProcess();
};

// The updater's one logic object: reads the package address from appset.db,
// downloads the package into <install>/dl with progress, unpacks it over the
// installation folder and starts the client again; every step and failure
// goes to <install>/ulog/upgrade<time>.log. Everything runs on the GUI
// thread, nested in the download window's timer slot.
class CSUpdateLogic : public CSUrlRegister {
public:
    CSUpdateLogic(UpdaterSite site, std::unique_ptr<ClientLauncher> launcher);
    ~CSUpdateLogic();
    CSUpdateLogic(const CSUpdateLogic&) = delete;
    CSUpdateLogic& operator=(const CSUpdateLogic&) = delete;

    // The process-wide object of the program, made (and its log opened) on
    // first use and never destroyed.
    static CSUpdateLogic* instance();

    // Makes the log folder and opens the log.
    bool Init();

    bool RegisterFileDown(CSTellFileDown* listener);
    bool RegisterInstall(CSTellInstall* listener);

    // The CA file that verifies the package server; empty: the system store.
    void SetCaFile(const std::string& file) { caFile = file; }
    // A transfer moving fewer than lowSpeedBytesPerSec bytes a second for
    // lowSpeedTimeSec seconds is given up, so a package that cannot arrive
    // in reasonable time never holds the program.
    void SetTimeouts(long connectTimeoutMs, long lowSpeedBytesPerSec, long lowSpeedTimeSec);
    // What a package may unpack to, counted as it is inflated.
    void SetUnpackLimit(uint64_t bytes) { unpackLimit = bytes; }

    // Reads "updateurl" and "updateversion" of appset.db; never creates it.
    bool GetUpgradeInfo();
    bool GetUpgradeUrl(std::string& url);
    bool GetUpgradeVersion(std::string& version);
    std::string GetInstallFolder();
    bool CreateDownloadFolder();
    bool CreateLogFolder();
    // The address's last segment without its extension, and the package's
    // local path in the dl folder; empty when the address names no file.
    std::string GetPackageName(const std::string& url);
    std::string GetPackagePath(const std::string& url);

    // One download attempt, from reading appset.db to the verified package.
    bool StartDownFile();
    bool CheckRemoteFile(const std::string& url);
    bool DownLoadFile(const std::string& url);
    // Between the HTTP client and the download window: the total is the size
    // announced by HEAD, and the full size is passed on once per process,
    // only after the transfer has been verified complete.
    void OnProgress(int total, int now) override;
    void ClosePackage();

    // Unpacks the downloaded package over the installation folder.
    bool StartUpgrade();
    // Starts the client; only after a fully successful installation.
    void StartLumo();
    // The installation completed and the client was started.
    bool ClientStarted() const { return clientStarted; }
    // An installation was tried in this run and failed.
    bool InstallFailed() const { return installFailed; }
    void Log(std::string caption, std::string text, int level);

    // "pkg/Rsc/ICON.png" -> "/Rsc/ICON.png"; "pkg/" -> "/"; empty for a name
    // at the root or one that starts with '/'.
    static std::string StripTopFolder(const std::string& name);
    // All or nothing: the names and every entry's data are checked before
    // anything is written, files are written into a private folder of the
    // run in the target folder and then renamed into place, with the
    // installation's modes (0755 executables, 0644 other files); on any
    // failure the folder is left as it was.
    // oldFolder is where the replaced copies are removed when it differs
    // from the target.
    bool UnzipPackage(std::string packagePath, std::string targetFolder, std::string oldFolder);

    // The executable's file name is exactly "updatetest": the test
    // installation (LumoTest) is read and started.
    bool IsTestRun() const;

private:
    double localSize = 0;
    double remoteSize = 0;
    std::string downloadFolder;
    std::string logFolder;
    UpgradeInfo upgrade;
    std::string installFolder;
    CSLogger log;
    CSTellFileDown* downloadListener = nullptr;
    CSTellInstall* installListener = nullptr;
    bool fullReported = false;
    FILE* package = nullptr;

    UpdaterSite site;
    std::unique_ptr<ClientLauncher> launcher;
    std::string caFile;
    long connectTimeoutMs = 10000;
    long lowSpeedBytesPerSec = 1024;
    long lowSpeedTimeSec = 30;
    uint64_t unpackLimit = uint64_t(4) << 30;
    // A transfer is running: its full-size report waits for the check.
    bool transferring = false;
    bool installed = false;
    bool installFailed = false;
    bool clientStarted = false;
};

// The program's logic object, through which both windows reach it.
extern CSUpdateLogic* updateLogic;
