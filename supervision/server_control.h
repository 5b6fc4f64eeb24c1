#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/timers.h"
#include "platform/process.h"

namespace vardomir {

class Engine;

// Words of a command line split as a POSIX shell splits a simple command, and
// nothing more: blanks (spaces, tabs, line breaks) part words; single quotes
// keep everything up to the next single quote; double quotes keep everything
// but a backslash before $ ` " \ or a line break; a backslash outside quotes
// keeps the next character (a backslash and a line break vanish). No variable,
// tilde, glob or command is expanded, and "" and '' make an empty word.
struct SplitCommand {
    std::vector<std::string> words;
    // Empty when the text splits; otherwise what is wrong with it (an open
    // quote, a backslash at the end), and words is empty.
    std::string problem;
};
SplitCommand splitCommandLine(std::string_view text);

// The argument vector that launches the game server file: a Windows program
// (its first bytes "MZ") through the launch command ("wine" when it has no
// word), any other file directly.
SplitCommand serverLaunchCommand(const std::string& exePath, bool windowsProgram, std::string_view launchCommand);

// The program that an argument vector finally runs, looked through env and
// what env takes before it: assignments (PATH=... changes where the program is
// looked up), -i, -u NAME, -0, -v and "--". After any other option of env the
// program cannot be told and env itself is named.
struct LaunchedProgram {
    std::string name;
    // The PATH it is looked up in; nullopt: the tool's own.
    std::optional<std::string> searchPath;
};
LaunchedProgram launchedProgram(const std::vector<std::string>& argv);

// A word as a shell would read it back: bare when that is safe, otherwise in
// single quotes.
std::string shellQuote(std::string_view word);

// "Program is running from: " text of Label4 for a running time in milliseconds.
std::string runningTimeText(std::int64_t ms);

// What one launch wrote last to the output log, to show in the event log: the
// last non-empty lines (at most count) after the last line that is exactly
// mark (the launch's own mark), or of the whole text when it holds no such
// line. Each is made printable and cut to kOutputLineChars characters.
inline constexpr std::size_t kOutputLineChars = 160;
std::vector<std::string> launchOutputLines(std::string_view text, std::string_view mark, std::size_t count);

// Where the tailer begins in a log that it finds already written: right after
// its last line feed, so that a line the server is still writing is read
// whole once it ends. tail holds the file's bytes from tailAt to its end;
// nullopt when it has no line feed and does not begin at the start of the file
// (more of the file must be looked at).
std::optional<std::int64_t> logStartAfter(std::string_view tail, std::int64_t tailAt);

// Launching the game server, pausing and resuming the watch, running time.
class ServerControl {
public:
    explicit ServerControl(Engine& engine);

    // Where the standard output and error of the server (and of Wine) go, in
    // the logs folder; the older part is kept beside it with ".1" appended.
    static constexpr const char* kOutputLog = "server-output.log";
    static constexpr std::uint64_t kOutputLogBytes = 1 << 20;
    // A server that does not answer the rcon check is asked again every
    // second, this many times, before the check gives up.
    static constexpr int kRconRetries = 30;
    // Lines of the output log shown when a new server ends at its start.
    static constexpr std::size_t kOutputLinesShown = 5;

    bool ServerLaunched = false;
    std::int32_t ItemRestartCount = 0;
    // Launches so far: work begun for one server (a join waiting for its
    // country lookup) is dropped when it comes back after a relaunch.
    std::uint64_t Launches = 0;
    // Asks a new server that has not answered the rcon check yet once more.
    Timer RconCheck;

    void connect();

    void StartServer();
    // The last StartServer started a program.
    bool launchStarted() const { return started_ != nullptr; }
    void RunServer(bool askFirst);
    // The log tailer is about to follow multiplayer.log: unless a launch of
    // ours has started that log (and reset LogOffset), what is in it already
    // is history, and LogOffset goes to its end. Done once, at the first
    // start of the tailer.
    void placeLogOffset();
    void Button1Click();
    void Button2Click();
    void Timer8Timer();
    void RconCheckTimer();

private:
    // The launch, the password check and the start of the watch.
    void launchAndWatch();
    // Starts the server file as the settings say and follows it, or logs why
    // it cannot (started_ is then empty).
    void launch();
    // One rcon check of a new server: an accepted password starts the watch,
    // silence arms RconCheck until the retries run out; a server that has
    // ended stops the check.
    void checkNewServer();
    // The program launched has ended and no server of this folder runs.
    bool newServerEnded();
    void reportEndedServer();
    void minimiseServerWindow();
    bool serverRunsHere();

    Engine& e_;
    int rconRetries_ = 0;
    bool windowMinimised_ = false;
    // The program of the last launch, and the line that marks it in the
    // output log.
    std::unique_ptr<StartedProgram> started_;
    std::string launchMark_;
    bool logOffsetPlaced_ = false;
};

} // namespace vardomir
