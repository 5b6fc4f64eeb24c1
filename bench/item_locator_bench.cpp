// What locating the item counter costs: the locator over a generated 64 MB
// executable (random code-like bytes, the game's signature in its last
// kilobytes, so that both scans read nearly the whole file), beside
// `grep -c` of the item message on the same file, both from the page cache
// (best of five runs). Then the locator over files of 8, 16, 32 and 64 MB
// with the process's peak resident memory after each: it does not grow with
// the file. Prints figures; asserts nothing.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/proc_status.h"
#include "items/item_locator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr std::uint32_t kGlobal = 0x0069A1C4;
constexpr int kRuns = 5;

// size bytes of random bytes with the signature 4 KiB before the end,
// written a megabyte at a time.
void writeExecutable(const fs::path& path, std::size_t size)
{
    std::mt19937 random(20130912);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::size_t block = size - 4096;
    std::vector<char> part(1 << 20);
    for (std::size_t at = 0; at < size; at += part.size()) {
        const std::size_t n = std::min(part.size(), size - at);
        for (std::size_t i = 0; i < n; i += 4) {
            const std::uint32_t r = random();
            std::memcpy(part.data() + i, &r, std::min<std::size_t>(4, n - i));
        }
        if (block >= at && block < at + n) {
            const auto signature = vardomir::items::signatureBlock(block, kGlobal);
            std::memcpy(part.data() + (block - at), signature.data(), signature.size());
        }
        out.write(part.data(), static_cast<std::streamsize>(n));
    }
}

// Seconds of the best of kRuns runs of f.
template <class F> double best(F f)
{
    double fastest = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Steady::now();
        f();
        fastest = std::min(fastest, std::chrono::duration<double>(Steady::now() - start).count());
    }
    return fastest;
}

// Forgets the peak resident memory so far (Linux 4.0 on); false when it cannot.
bool resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
}

// Runs grep -c on the file in the C locale (grep's fastest), its output
// thrown away; its exit code.
int grepCount(const fs::path& file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string pattern = "Too many game items!";
    std::string name = file.string();
    char grep[] = "grep";
    char count[] = "-c";
    char* argv[] = {grep, count, pattern.data(), name.data(), nullptr};
    pid_t pid = 0;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG=", 5) != 0)
            env.push_back(*e);
    char c[] = "LC_ALL=C";
    env.push_back(c);
    env.push_back(nullptr);
    const int spawned = posix_spawnp(&pid, "grep", &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("item_locator_bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path big = dir / "igi2.exe";
    writeExecutable(big, 64u << 20);

    // Both from the page cache: one read of each first.
    if (vardomir::items::LocateItemCounter(big) != kGlobal || grepCount(big) != 0) {
        std::fprintf(stderr, "the generated file does not hold the signature\n");
        return 1;
    }
    const double locate = best([&] { vardomir::items::LocateItemCounter(big); });
    const double grep = best([&] { grepCount(big); });
    std::printf("64 MB executable, best of %d: locator %.1f ms (both scans), grep -c %.1f ms: %.2f times grep\n", kRuns,
                locate * 1000, grep * 1000, locate / grep);

    for (const std::size_t mb : {8u, 16u, 32u, 64u}) {
        const fs::path file = dir / ("igi2-" + std::to_string(mb) + ".exe");
        writeExecutable(file, mb << 20);
        const bool reset = resetPeak();
        const long before = vardomir::bench::statusKiB("VmRSS");
        const std::uint32_t found = vardomir::items::LocateItemCounter(file);
        std::printf("%2zu MB: found 0x%x; resident memory %ld KiB before, peak %ld KiB while locating%s\n", mb, found,
                    before, vardomir::bench::statusKiB("VmHWM"),
                    reset ? "" : " (peak since start: not resettable here)");
        fs::remove(file);
    }
    fs::remove_all(dir);
    return 0;
}
