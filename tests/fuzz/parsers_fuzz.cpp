// libFuzzer target over every rule that reads outside text or bytes: the
// settings record, the tool's settings file, rcon reply framing, finger lines,
// status replies (the pure readers, the whole parse and whole monitoring
// cycles on an engine), numbers, code pages, printable text, the crash list,
// and the game log (its line readers, the address book compaction, and the
// tailer with the interpreter on an engine). The first byte picks the reader;
// see reader_harness.cpp. A reader that
// breaks one of its promises is reported as a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/fuzz/reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        vardomir::fuzz::exerciseReaders(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vardomir::fuzz::BrokenPromise& broken) {
        std::fprintf(stderr, "broken promise: %s\n", broken.what());
        std::abort();
    }
    return 0;
}
