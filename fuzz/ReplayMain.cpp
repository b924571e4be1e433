// A fuzz target without libFuzzer: runs each input once, the files of the
// target's seed folder first, then every file named on the command line (a
// folder stands for its files). The tests run the seeds so that a target
// that stops building or fails on one shows in every build; a crash input
// that a fuzzing run left behind replays the same way under the debugger.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

void addInputs(const fs::path& path, std::vector<fs::path>& inputs)
{
    if (!fs::is_directory(path)) {
        inputs.push_back(path);
        return;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(path))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs;
    const fs::path seeds = fs::read_symlink("/proc/self/exe").parent_path() / LUMO_FUZZ_SEEDS;
    addInputs(seeds, inputs);
    for (int i = 1; i < argc; ++i)
        addInputs(argv[i], inputs);
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs in %s\n", seeds.c_str());
        return 1;
    }
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A block of exactly the input's size, as libFuzzer gives, so that a
        // read past its end is caught.
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::fprintf(stderr, "%s\n", input.c_str());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs run\n", inputs.size());
    return 0;
}
