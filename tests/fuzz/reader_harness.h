#pragma once

// One run of every rule that reads outside text or bytes, shared by the
// libFuzzer target and the unit test that replays the inputs it once failed on.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vardomir::fuzz {

// A reader broke one of the promises checked after it ran.
class BrokenPromise : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The first byte of data picks the reader, the rest is its input. Throws
// BrokenPromise when a reader's result breaks what the reader promises.
void exerciseReaders(std::string_view data);

// Well-formed inputs for every reader, with a name each: the fuzzer's seeds.
std::vector<std::pair<std::string, std::string>> seedInputs();

} // namespace vardomir::fuzz
