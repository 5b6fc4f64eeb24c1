// Every reader of outside text run by the fuzzing harness (tests/fuzz) over
// its seeds and over each input that once broke a reader: a crash, a hang, a
// sanitizer report or a broken promise. The files in reader_cases/ are fuzzer
// inputs: the first byte picks the reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/reader_harness.h"

namespace vardomir::testing {
namespace {

TEST(ReaderCases, TheSeedsKeepEveryPromise)
{
    for (const auto& [name, input] : fuzz::seedInputs())
        EXPECT_NO_THROW(fuzz::exerciseReaders(input)) << name;
}

TEST(ReaderCases, InputsThatOnceBrokeAReaderKeepEveryPromise)
{
    std::vector<std::filesystem::path> cases;
    for (const auto& entry : std::filesystem::directory_iterator(VARDOMIR_READER_CASES))
        if (entry.is_regular_file() && entry.path().filename() != "README")
            cases.push_back(entry.path());
    std::sort(cases.begin(), cases.end());
    ASSERT_FALSE(cases.empty());
    for (const auto& path : cases) {
        std::ifstream in(path, std::ios::binary);
        const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NO_THROW(fuzz::exerciseReaders(input)) << path.filename();
    }
}

} // namespace
} // namespace vardomir::testing
