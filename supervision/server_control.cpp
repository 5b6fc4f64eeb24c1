#include "supervision/server_control.h"

#include <algorithm>
#include <fstream>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/files.h"

namespace vardomir {

namespace {
constexpr const char* kWindowTitle = "IGI2 - Covert Strike";
constexpr const char* kServerExe = "igi2.exe";
constexpr int kLaunchSettleMs = 10000;
constexpr int kRconRetryMs = 1000;
// Where execvp looks when PATH is unset (env -i, env -u PATH).
constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";
constexpr const char* kGameLog = "multiplayer.log";
// How much of the output log's end is looked at for a launch's last lines,
// and how much of the game log's end at a time for its last line feed.
constexpr std::int64_t kOutputTailBytes = 16 * 1024;
constexpr std::int64_t kLogTailBytes = 64 * 1024;

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t fileSize(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// The bytes of a file from offset at (clamped to its size) up to at most
// maxBytes, and where they begin; empty when it cannot be read.
struct FilePart {
    std::string bytes;
    std::int64_t at = 0;
};

FilePart readPart(const std::filesystem::path& path, std::int64_t at, std::int64_t maxBytes)
{
    FilePart part;
    std::ifstream in(path, std::ios::binary);
    if (!in || !in.seekg(0, std::ios::end))
        return part;
    const std::int64_t size = static_cast<std::int64_t>(in.tellg());
    if (size < 0)
        return part;
    part.at = std::clamp<std::int64_t>(at, 0, size);
    const std::int64_t length = std::min(maxBytes, size - part.at);
    part.bytes.resize(static_cast<std::size_t>(length));
    in.seekg(part.at);
    in.read(part.bytes.data(), length);
    part.bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return part;
}
} // namespace

SplitCommand splitCommandLine(std::string_view text)
{
    SplitCommand out;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (blank(c)) {
            if (inWord)
                out.words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        if (c == '\\') {
            if (i + 1 == text.size())
                return {{}, "it ends with a backslash"};
            if (text[++i] == '\n')
                continue; // a line continued: no word starts here
            word += text[i];
            inWord = true;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const auto close = text.find('\'', i + 1);
            if (close == std::string_view::npos)
                return {{}, "a single quote is not closed"};
            word += text.substr(i + 1, close - i - 1);
            i = close;
            continue;
        }
        if (c == '"') {
            for (++i;; ++i) {
                if (i == text.size())
                    return {{}, "a double quote is not closed"};
                if (text[i] == '"')
                    break;
                if (text[i] == '\\' && i + 1 < text.size()) {
                    const char next = text[i + 1];
                    if (next == '$' || next == '`' || next == '"' || next == '\\' || next == '\n') {
                        ++i;
                        if (next != '\n')
                            word += next;
                        continue;
                    }
                }
                word += text[i];
            }
            continue;
        }
        word += c;
    }
    if (inWord)
        out.words.push_back(std::move(word));
    return out;
}

SplitCommand serverLaunchCommand(const std::string& exePath, bool windowsProgram, std::string_view launchCommand)
{
    SplitCommand out;
    if (windowsProgram) {
        out = splitCommandLine(launchCommand);
        if (!out.problem.empty())
            return out;
        if (out.words.empty())
            out.words.emplace_back("wine");
    }
    out.words.push_back(exePath);
    for (const char* p : {"serverdedicated", "level3", "window", "quite"})
        out.words.emplace_back(p);
    return out;
}

LaunchedProgram launchedProgram(const std::vector<std::string>& argv)
{
    LaunchedProgram out;
    std::size_t i = 0;
    while (i < argv.size() && baseName(argv[i]) == "env") {
        const std::size_t envAt = i++;
        bool options = true;
        for (; i < argv.size(); ++i) {
            const std::string& w = argv[i];
            if (options && w == "--") {
                options = false;
            } else if (options && (w == "-" || w == "-i" || w == "--ignore-environment")) {
                out.searchPath = kDefaultSearchPath;
            } else if (options && (w == "-u" || w == "--unset")) {
                if (++i < argv.size() && argv[i] == "PATH")
                    out.searchPath = kDefaultSearchPath;
            } else if (options && (w.starts_with("--unset=") || (w.starts_with("-u") && !w.starts_with("--")))) {
                if (w.substr(w[1] == 'u' ? 2 : 8) == "PATH")
                    out.searchPath = kDefaultSearchPath;
            } else if (options && (w == "-0" || w == "--null" || w == "-v" || w == "--debug")) {
            } else if (options && w.size() > 1 && w[0] == '-') {
                // Any other option (a folder to change to, a string to split
                // again, signal settings): env runs what cannot be told here.
                return {argv[envAt], std::nullopt};
            } else if (const auto eq = w.find('='); eq != std::string::npos && eq > 0) {
                if (w.substr(0, eq) == "PATH")
                    out.searchPath = w.substr(eq + 1);
                options = false;
            } else {
                break;
            }
        }
        if (i == argv.size())
            return {argv[envAt], std::nullopt};
    }
    out.name = i < argv.size() ? argv[i] : std::string();
    return out;
}

std::string shellQuote(std::string_view word)
{
    const bool bare = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                              "0123456789_-+=/.,:@%") == std::string_view::npos;
    if (bare)
        return std::string(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string runningTimeText(std::int64_t ms)
{
    std::int64_t t = ms / 1000;
    const char* unit = " sec.";
    if (t > 60) {
        t /= 60;
        unit = " min.";
        if (t > 60) {
            t /= 60;
            unit = " hour.";
        }
    }
    return "Program is running from: " + std::to_string(t) + unit;
}

std::vector<std::string> launchOutputLines(std::string_view text, std::string_view mark, std::size_t count)
{
    // After the last line that is the mark.
    std::size_t from = 0;
    for (std::size_t at = mark.empty() ? std::string_view::npos : text.rfind(mark); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : text.rfind(mark, at - 1)) {
        const std::size_t end = at + mark.size();
        if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\n')) {
            from = end;
            break;
        }
    }
    // The last non-empty lines, from the end backwards.
    std::vector<std::string> lines;
    std::size_t end = text.size();
    while (end > from && lines.size() < count) {
        const std::size_t lf = text.rfind('\n', end - 1);
        const std::size_t start = lf == std::string_view::npos || lf < from ? from : lf + 1;
        const std::string_view line = text.substr(start, end - start);
        if (!Trim(line).empty())
            lines.push_back(
                leftChars(printable(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line), kOutputLineChars));
        end = start == from ? from : start - 1;
    }
    return {lines.rbegin(), lines.rend()};
}

std::optional<std::int64_t> logStartAfter(std::string_view tail, std::int64_t tailAt)
{
    const auto lf = tail.rfind('\n');
    if (lf != std::string_view::npos)
        return tailAt + static_cast<std::int64_t>(lf) + 1;
    if (tailAt <= 0)
        return 0;
    return std::nullopt;
}

ServerControl::ServerControl(Engine& engine)
    : RconCheck("RconCheck", kRconRetryMs, [this] { RconCheckTimer(); }), e_(engine)
{
}

void ServerControl::connect()
{
    using K = UiEvent::Kind;
    e_.on(ctl::Button1, K::Click, [this](const UiEvent&) { Button1Click(); });
    e_.on(ctl::Button2, K::Click, [this](const UiEvent&) { Button2Click(); });
}

void ServerControl::StartServer()
{
    ++Launches;
    e_.LogOffset = 0;
    logOffsetPlaced_ = true;
    // A join of the old server that still waits for its lookup holds the
    // tailer no more: the new log is read from its start.
    e_.tailer.resume();
    e_.players.ResetPlayerSlots();

    GameProcess& game = e_.platform.game;
    if (const auto pid = game.find(kWindowTitle, kServerExe)) {
        e_.AddLog("Closing server", colors::teal);
        if (!game.terminate(*pid))
            e_.AddLog("The old server (process " + std::to_string(*pid) + ") could not be ended", colors::red);
    }
    // A server that crashed under Wine is kept alive, its port with it, by
    // Wine's debugger for as long as the debugger's dialog stays open.
    if (game.endCrashDebuggers() > 0)
        e_.AddLog("Closing Wine's crash debugger of the old server", colors::teal);

    e_.AddLog("Running server on the port : " + std::to_string(e_.settings.ServerPort), colors::blue);
    launch();
    e_.AddLog(" quite", colors::blue);
    // Nothing started: nothing to wait for.
    if (!started_)
        return;

    e_.platform.sleeper.sleepMs(kLaunchSettleMs);

    windowMinimised_ = false;
    minimiseServerWindow();
}

void ServerControl::launch()
{
    started_.reset();
    const auto exe = e_.file(kServerExe);
    const bool windowsProgram = files::readHead(exe, 2).value_or("") == "MZ";
    if (windowsProgram && !e_.options.displayMissing.empty()) {
        e_.AddLog("Could not start the server: " + e_.options.displayMissing, colors::red);
        return;
    }
    const std::string& launchCommand = e_.settings.tool.LaunchCommand;
    const SplitCommand command = serverLaunchCommand(exe.string(), windowsProgram, launchCommand);
    if (!command.problem.empty()) {
        e_.AddLog("Could not start the server: the launch command " + launchCommand +
                      " cannot be read: " + command.problem,
                  colors::red);
        return;
    }
    const std::vector<std::string>& argv = command.words;
    ProgramLauncher& launcher = e_.platform.launcher;
    const LaunchedProgram program = launchedProgram(argv);
    if (!launcher.locate(program.name, e_.options.workDir, program.searchPath)) {
        e_.AddLog("Could not start " + argv.front() + ": the program " + program.name + " was not found", colors::red);
        return;
    }
    // What the server and Wine print goes to a log; each launch is marked in
    // it with the command, as a shell would take it.
    const OutputLog output{e_.file("logs") / kOutputLog, kOutputLogBytes};
    std::string line = "[" + e_.DateText() + " " + e_.TimeText() + "]";
    for (const std::string& word : argv)
        line += " " + shellQuote(word);
    launchMark_ = printable(line);
    files::append(output.file, launchMark_ + "\n");
    started_ = launcher.launchLogged(argv, e_.options.workDir, output);
    if (!started_)
        e_.AddLog("Could not start " + argv.front(), colors::red);
}

void ServerControl::minimiseServerWindow()
{
    if (windowMinimised_ || !e_.platform.game.minimiseWindow(kWindowTitle))
        return;
    windowMinimised_ = true;
    e_.AddLog("Minimize server window   ", colors::blue);
}

void ServerControl::RunServer(bool askFirst)
{
    e_.Timer3.setEnabled(e_.ui.checked(ctl::itemchb));
    e_.Timer12.setEnabled(true);
    if (!askFirst) {
        launchAndWatch();
        return;
    }
    // The watch goes on while the question is open; the answer runs the rest.
    e_.ask(Question::message("Are you sure to restart server ?", "Are you sure?", MessageIcon::Warning,
                             MessageButtons::YesNo),
           [this](const Answer& answer) {
               if (!answer.yes()) {
                   ServerLaunched = true;
                   return;
               }
               e_.ui.setText(ctl::Button1, "Restart  server ");
               launchAndWatch();
           });
}

void ServerControl::launchAndWatch()
{
    // A check still waiting for an earlier server is for a server that is
    // being replaced.
    RconCheck.setEnabled(false);
    rconRetries_ = 0;
    StartServer();
    ServerLaunched = true;
    if (!started_) {
        e_.AddLog("The server was not started: the watch is not started.", colors::red);
        return;
    }
    checkNewServer();
}

bool ServerControl::serverRunsHere()
{
    return e_.platform.game.find(kWindowTitle, kServerExe).has_value();
}

bool ServerControl::newServerEnded()
{
    // A launch command that starts the server and leaves (a script that puts
    // it in the background) has ended too, but its server runs.
    return started_ && started_->ended() && !serverRunsHere();
}

void ServerControl::reportEndedServer()
{
    const std::string where = std::string("logs/") + kOutputLog;
    const auto path = e_.file("logs") / kOutputLog;
    FilePart last = readPart(path, fileSize(path) - kOutputTailBytes, kOutputTailBytes);
    if (last.at > 0) {
        // The first line is cut: it starts before the part read.
        const auto lf = last.bytes.find('\n');
        last.bytes.erase(0, lf == std::string::npos ? last.bytes.size() : lf + 1);
    }
    const auto lines = launchOutputLines(last.bytes, launchMark_, kOutputLinesShown);
    e_.AddLog("The server ended during its start-up: the watch is not started. " +
                  (lines.empty() ? "It printed nothing to " + where + "." : "Its last lines in " + where + ":"),
              colors::red);
    for (const std::string& line : lines)
        e_.AddLog("  " + line, colors::red);
}

void ServerControl::checkNewServer()
{
    // Whatever answers on the port now is not the server that was launched.
    if (newServerEnded()) {
        RconCheck.setEnabled(false);
        reportEndedServer();
        e_.alerts.relaunchUnanswered("it ended during its start-up.");
        return;
    }
    if (e_.rcon.VerifyRcon() == RconAnswer::Granted) {
        RconCheck.setEnabled(false);
        e_.alerts.relaunchAnswered();
        minimiseServerWindow();
        e_.Timer1.setEnabled(true);
        if (e_.ui.checked(ctl::plik))
            e_.Timer4.setEnabled(true);
        e_.foreign.watchStarted();
        e_.firewall.RestoreBans();
        return;
    }
    // No answer at all: the server is not up yet (a new Wine prefix takes
    // many seconds to start), which says nothing about the password. It is
    // asked again every second, the engine going on in between.
    if (rconRetries_ == 0) {
        e_.AddLog("The server does not answer the rcon yet: asking again every second for " +
                      std::to_string(kRconRetries * kRconRetryMs / 1000) + " seconds",
                  colors::red);
    }
    if (rconRetries_ >= kRconRetries) {
        RconCheck.setEnabled(false);
        e_.AddLog("The server did not answer the rcon on the port " + std::to_string(e_.settings.ServerPort) +
                      ": the watch is not started. See logs/" + kOutputLog +
                      " for what it printed, check the port, then run the server again.",
                  colors::red);
        e_.alerts.relaunchUnanswered("no answer to the rcon check, which gave up.");
        return;
    }
    ++rconRetries_;
    RconCheck.setEnabled(true);
}

void ServerControl::RconCheckTimer()
{
    // Armed again by the check when the server is still silent; a check that
    // fails with an error is not repeated.
    RconCheck.setEnabled(false);
    minimiseServerWindow();
    checkNewServer();
}

void ServerControl::Button1Click()
{
    // A server of this folder may run without a launch of ours (one started
    // before the tool): ending it asks first as well.
    RunServer(ServerLaunched || serverRunsHere());
}

void ServerControl::placeLogOffset()
{
    if (logOffsetPlaced_)
        return;
    logOffsetPlaced_ = true;
    // Looked at from its end backwards, a part at a time, for its last line
    // feed.
    const auto path = e_.file(kGameLog);
    std::int64_t end = fileSize(path);
    for (;;) {
        const std::int64_t at = std::max<std::int64_t>(end - kLogTailBytes, 0);
        const FilePart part = readPart(path, at, end - at);
        if (const auto start = logStartAfter(part.bytes, part.at)) {
            e_.LogOffset = *start;
            return;
        }
        end = at;
    }
}

void ServerControl::Button2Click()
{
    e_.Timer3.setEnabled(e_.ui.checked(ctl::itemchb));
    if (e_.Timer1.enabled()) {
        e_.Timer12.setEnabled(false);
        e_.Timer4.setEnabled(false);
        e_.Timer1.setEnabled(false);
        e_.AddLog("Stops server controls, Server is still running  !", colors::red);
    } else {
        placeLogOffset();
        e_.Timer12.setEnabled(true);
        e_.Timer1.setEnabled(true);
        e_.Timer4.setEnabled(e_.ui.checked(ctl::plik));
        e_.AddLog("Resuming controls...", colors::green);
        e_.foreign.watchStarted();
        e_.firewall.RestoreBans();
    }
}

void ServerControl::Timer8Timer()
{
    e_.ui.setText(ctl::Label4, runningTimeText(e_.platform.clock.msSinceStart()));
    e_.ui.setText(ctl::Label5, "Restarts  by  items : " + std::to_string(ItemRestartCount));
}

} // namespace vardomir
