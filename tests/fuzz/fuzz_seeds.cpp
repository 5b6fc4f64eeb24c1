// Writes the fuzzer's seed inputs, one file per reader case, into a folder:
//     fuzz_seeds <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/fuzz/reader_harness.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& [name, input] : vardomir::fuzz::seedInputs()) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    return 0;
}
