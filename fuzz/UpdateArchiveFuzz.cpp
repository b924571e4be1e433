// An upgrade package through the updater's unpacking: its checks of every
// name and every entry's data come first, and whatever passes them is
// unpacked into a scratch installation folder that is emptied after each run.
// Nothing may land outside that folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "updater/logic/CSUpdateLogic.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string scratch = "/dev/shm/lumo-fuzz-update-" + std::to_string(getpid());
    static const std::string package = scratch + "/package.zip";
    static const std::string install = scratch + "/root/install";
    static CSUpdateLogic* logic = [] {
        fs::create_directories(install);
        // Every run of the tests replays the seeds: leave nothing in /dev/shm.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch, ec);
        });
        return new CSUpdateLogic(UpdaterSite{install, "update"}, nullptr);
    }();
    FILE* f = std::fopen(package.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    logic->UnzipPackage(package, install, install);
    // Only the package and the installation folder may exist afterwards.
    for (const auto& entry : fs::directory_iterator(scratch + "/root"))
        if (entry.path().filename() != "install")
            std::abort();
    for (const auto& entry : fs::directory_iterator(scratch))
        if (entry.path().filename() != "package.zip" && entry.path().filename() != "root")
            std::abort();
    std::error_code ec;
    fs::remove_all(install, ec);
    fs::create_directories(install);
    return 0;
}
