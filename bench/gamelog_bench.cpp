// What following the game log costs, and the address book's compaction.
//
// A generated multiplayer.log of a million lines (twenty players join, then
// mostly kills and chat, some swearing, arrivals and departures) goes
// through the log tailer and the interpreter with ranking, zrozm, cenzuruj
// and wewy on: once from offset 0 in one tick, once as the server writes it
// (a tick per 100,000 new lines, the resident memory printed after each).
// `wc -l` reads the same file for comparison. Then a generated base_ip.txt
// of a million lines, half of them repeats, is compacted by "Optimiz IP
// database" and by awk '!seen[$0]++'. Prints figures; asserts nothing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "bench/proc_status.h"
#include "engine/controls.h"
#include "platform/files.h"
#include "platform/linux_clock.h"
#include "tests/support/doubles.h"

using namespace vardomir;
using namespace vardomir::testing;
using Steady = std::chrono::steady_clock;

namespace {

// A million log lines written 100,000 at a time, so the growing run fires about ten ticks.
constexpr int kLogLines = 1000000;
constexpr int kStep = 100000;
constexpr int kPlayers = 20;
constexpr int kBookLines = 1000000;

double seconds(Steady::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A server that takes every datagram and never answers.
class SilentSocket : public UdpSocket {
public:
    // Every datagram is dropped and every receive returns nothing, so no engine query is ever
    // answered.
    void send(std::string_view) override {}
    std::optional<std::string> receive(int, std::size_t) override { return std::nullopt; }
};
class SilentUdp : public UdpClient {
public:
    // Every open returns a new silent socket, whatever the address and port.
    std::unique_ptr<UdpSocket> open(const std::string&, std::uint16_t) override
    {
        return std::make_unique<SilentSocket>();
    }
};

struct BenchEngine {
    // The executable stub and the settings file (ranking on) are written before the engine is
    // built, so that start() finds them; Timer4 is then enabled for the benchmarks to fire.
    explicit BenchEngine(const std::filesystem::path& dir)
    {
        files::writeAll(dir / "igi2.exe", "MZ");
        files::writeAll(dir / "settingona.ini",
                        encodeSettingsRecord({.ServerIP = "127.0.0.1", .RconPassword = "pw", .ranking = true}));
        engine = std::make_unique<Engine>(platform, EngineOptions{dir});
        engine->start();
        engine->run([&] { engine->shell.FormShow(); });
        engine->Timer4.setEnabled(true);
    }
    // These members are declared, and so constructed, before the platform built from them; the
    // engine, declared last, is destroyed first.
    SystemClock clock;
    FakeSleeper sleeper;
    SilentUdp udp;
    NoUdpServer udpServer;
    NoHttp http;
    FakeLauncher launcher;
    FakeGameProcess game;
    ScriptedDialogs dialogs;
    Platform platform{clock, sleeper, udp, udpServer, http, launcher, game, dialogs};
    std::unique_ptr<Engine> engine;
};

// The lines of the log, written by the game's rules.
class LogWriter {
public:
    // The first 40 calls connect the 20 players, the next marks player 0, and every later call
    // returns a random event: one line, or three for a departure and return.
    std::string next()
    {
        std::string t;
        if (joined_ < kPlayers) {
            const int id = joined_;
            if (!connected_) {
                connected_ = true;
                return line("Popped new networkID for joining client: [" + std::to_string(id) + "] [10.0." +
                            std::to_string(id) + ".7:26015]");
            }
            connected_ = false;
            ++joined_;
            return line(name(id) + " has joined the game[" + std::to_string(id % 2) + "]");
        }
        if (!adminMarked_) {
            adminMarked_ = true;
            return line("[0]*" + name(0));
        }
        // roll picks the event: below 480 a kill (48%), below 500 a suicide, below 950 chat, below
        // 960 swearing, below 980 a map round line, else a departure.
        const int roll = pick(1000);
        const int a = pick(kPlayers);
        // The offset from a is 1 to 19, so b is never a: a = 19 with pick 0 gives b = 0.
        const int b = (a + 1 + pick(kPlayers - 1)) % kPlayers;
        static const char* const forms[] = {"was shot in the head by ", "was killed by a shot in the chest by ",
                                            "was cowardly shot in the back and killed by ",
                                            "was killed by a shot in the leg by "};
        static const char* const chat[] = {"gg",           "nice shot", "who has the keycard?", "rush B",
                                           "lag again...", "cover me",  "that was close",       "stop camping!"};
        static const char* const swearing[] = {"damn lag", "oh shit"};
        if (roll < 480)
            return line(name(a) + " " + forms[pick(4)] + name(b) + " [M16A2] (12:34:56)");
        if (roll < 500)
            return line(name(a) + " suicided (12:34:56)");
        if (roll < 960)
            return line(name(a) + ": " + (roll < 950 ? chat[pick(8)] : swearing[pick(2)]));
        if (roll < 980)
            return line("Map level3: round " + std::to_string(roll));
        // A player leaves and comes back.
        if (a == 0)
            return line("Network_Send():sendto:error");
        return line("Client_Deletehandler: Removing [" + std::to_string(a) + "] " + name(a)) +
               line("Popped new networkID for joining client: [" + std::to_string(a) + "] [10.0." + std::to_string(a) +
                    ".7:26015]") +
               line(name(a) + " has joined the game[0]");
    }
    // Lines of the last next(): a departure and return are three.
    int count(const std::string& text) const { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

private:
    // 100 plus the id with its first digit dropped gives two digits: id 7 becomes "Player07".
    static std::string name(int id) { return "Player" + std::to_string(100 + id).substr(1); }
    static std::string line(const std::string& text) { return "[12:34:56] " + text + "\r\n"; }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // The fixed seed makes every run write the same log.
    std::mt19937 random_{7};
    int joined_ = 0;
    bool connected_ = false;
    bool adminMarked_ = false;
};

double timeCommand(const std::string& command)
{
    const auto start = Steady::now();
    // The time includes starting the shell; a failing command is reported, but its time is still
    // returned.
    if (std::system(command.c_str()) != 0)
        std::printf("(%s failed)\n", command.c_str());
    return seconds(Steady::now() - start);
}

// Appends the next n lines of the writer to the file; returns how many.
int writeLines(LogWriter& writer, const std::filesystem::path& file, int n)
{
    std::string chunk;
    int written = 0;
    // A departure adds three lines at once, so up to two more than n may be written; the true
    // count is returned and the whole chunk is appended in one call.
    while (written < n) {
        std::string lines = writer.next();
        written += writer.count(lines);
        chunk += lines;
    }
    files::append(file, chunk);
    return written;
}

void gameLog()
{
    std::printf("game log, %d lines through the tailer and the interpreter (ranking, zrozm, cenzuruj, wewy on):\n",
                kLogLines);
    // The whole file from offset 0 in one tick.
    TempDir whole;
    const auto log = whole / "multiplayer.log";
    int lines = 0;
    {
        LogWriter writer;
        while (lines < kLogLines)
            lines += writeLines(writer, log, kStep);
    }
    const double size = static_cast<double>(std::filesystem::file_size(log));
    {
        // The engine is built only after the log is complete, so its first Timer4 tick has the
        // whole file to follow.
        BenchEngine bench(whole.path());
        // VmHWM before and after the tick shows how far this one tick raised the peak.
        const long before = bench::statusKiB("VmHWM");
        const auto start = Steady::now();
        bench.engine->fire(bench.engine->Timer4);
        const double took = seconds(Steady::now() - start);
        std::printf("  from offset 0 in one tick: %d lines (%.1f MB) in %.2f s: %.0f lines per second; peak resident "
                    "memory %ld KiB before the tick, %ld KiB after it\n",
                    lines, size / 1e6, took, lines / took, before, bench::statusKiB("VmHWM"));
        Engine& e = *bench.engine;
        std::printf("  records pane %zu lines, event log %zu lines, staty.nie_tykac %.1f MB, records.txt %.1f MB, "
                    "base_ip.txt %.1f kB, errors %zu\n",
                    e.ui.lines(ctl::records).size(), e.ui.lines(ctl::log).size(),
                    static_cast<double>(std::filesystem::file_size(whole / "staty.nie_tykac")) / 1e6,
                    static_cast<double>(std::filesystem::file_size(whole / "records.txt")) / 1e6,
                    static_cast<double>(std::filesystem::file_size(whole / "base_ip.txt")) / 1e3,
                    bench.dialogs.errors.size());
    }
    // Reading from stdin keeps the file name out of wc's output, which is discarded anyway.
    const double wc = timeCommand("wc -l < '" + log.string() + "' > /dev/null");
    std::printf("  wc -l on the same file: %.3f s, %.0f lines per second\n", wc, lines / wc);

    // As the server writes it: a tick after every 100,000 new lines.
    TempDir growing;
    // Here the engine exists before the log does, and the log grows between ticks; busy sums only
    // the ticks, not the writing.
    BenchEngine bench(growing.path());
    LogWriter writer;
    double busy = 0;
    int written = 0;
    std::printf("  as it grows, a tick per %d new lines; resident memory after each tick (KiB):", kStep);
    while (written < kLogLines) {
        written += writeLines(writer, growing / "multiplayer.log", kStep);
        const auto start = Steady::now();
        bench.engine->fire(bench.engine->Timer4);
        busy += seconds(Steady::now() - start);
        // VmRSS is current rather than peak memory, so it shows whether memory keeps growing
        // across ticks.
        std::printf(" %ld", bench::statusKiB("VmRSS"));
        std::fflush(stdout);
    }
    std::printf("\n  %d lines in %.2f s of ticks: %.0f lines per second\n", written, busy, written / busy);
}

void addressBook()
{
    TempDir dir;
    const auto book = dir / "base_ip.txt";
    // Half of the lines repeat an earlier one.
    {
        std::mt19937 random(11);
        std::string text;
        std::vector<std::string> distinct;
        distinct.reserve(kBookLines / 2);
        for (int i = 0; i < kBookLines; ++i) {
            if (i % 2 == 1 && !distinct.empty()) {
                text += distinct[std::uniform_int_distribution<std::size_t>(0, distinct.size() - 1)(random)];
                continue;
            }
            const int n = i / 2;
            distinct.push_back("10." + std::to_string(n / 65536 % 256) + "." + std::to_string(n / 256 % 256) + "." +
                               std::to_string(n % 256) + "\tPlayer " + std::to_string(n) + "\r\n");
            text += distinct.back();
        }
        files::writeAll(book, text);
        // awk gets its own copy, since the result is compared with base_ip.txt as it stands after
        // the tool has run.
        files::writeAll(dir / "awk-input.txt", text);
    }
    BenchEngine bench(dir.path());
    const auto start = Steady::now();
    bench.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button12)});
    const double tool = seconds(Steady::now() - start);
    const auto log = bench.engine->ui.lines(ctl::log);
    // The event log's last line is taken as the tool's report; it is empty when the event log is.
    const std::string last = log.empty() ? "" : log.back().text;
    const double awk = timeCommand("awk '!seen[$0]++' '" + (dir / "awk-input.txt").string() + "' > '" +
                                   (dir / "awk-output.txt").string() + "'");
    // The texts match only if the tool keeps the first occurrence of each line in its original
    // order, as the awk program does.
    const bool same = files::readAll(book) == files::readAll(dir / "awk-output.txt");
    std::printf("address book, %d lines, half of them repeats:\n", kBookLines);
    // A ratio above 1 means the tool took longer than awk.
    std::printf("  Optimiz IP database: %.3f s (\"%s\"); awk '!seen[$0]++': %.3f s; ratio %.2f; same result: %s\n",
                tool, last.c_str(), awk, tool / awk, same ? "yes" : "no");
}

} // namespace

int main()
{
    gameLog();
    addressBook();
    return 0;
}
