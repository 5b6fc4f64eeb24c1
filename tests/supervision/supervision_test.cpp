// Launching the server, the watch controls and the monitoring cycle with its
// crash recovery (against doubles; the loop against the simulated server is in
// watch_loop_test.cpp).

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "platform/files.h"
#include "shell/settings_record.h"
#include "supervision/monitor.h"
#include "supervision/server_control.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

// A status reply of backslash-separated keys and values with two players: Ann in team 0, which
// lands in the IGI table, and B in team 1, which lands in the Consp table.
const std::string kStatus = "\\hostname\\Srv\\mapname\\level3\\numplayers\\2\\maxplayers\\16\\uptime\\5\\timeleft\\"
                            "12:00\\password\\0\\score_t1\\0\\player_0\\Ann\\frags_0\\1\\deaths_0\\0\\ping_0\\40\\team_"
                            "0\\0\\player_5\\B\\frags_5\\0\\deaths_5\\0\\ping_5\\30\\team_5\\1\\queryid\\1.1\\final\\";

// A served Rig whose game double grants or refuses "/pw" according to passwordOk, and answers
// "\status\" with statusReply or with kStatus. silent leaves every datagram unanswered, as a
// crashed or not yet listening server would.
struct WatchRig : Rig {
    bool silent = false;
    bool passwordOk = true;
    std::optional<std::vector<std::string>> statusReply; // in place of kStatus in two datagrams
    WatchRig()
    {
        serve();
        udp.respond = [this](const std::string& d) -> std::vector<std::string> {
            if (silent)
                return {};
            if (d == "/pw")
                return {replyDatagram(passwordOk ? "Rcon access granted" : "Bad rcon password")};
            if (d == "\\status\\")
                return statusReply.value_or(std::vector<std::string>{kStatus.substr(0, 60), kStatus.substr(60)});
            return {};
        };
    }
    void click(std::string_view control)
    {
        engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(control)});
    }
    // Switches Timer1 on before firing it, so a test can run monitoring cycles without a launch or
    // resume having started the watch.
    void cycle()
    {
        engine->Timer1.setEnabled(true);
        engine->fire(engine->Timer1);
    }
    // Texts of the datagrams sent from index from onward; from must not exceed the number already
    // sent.
    std::vector<std::string> sentSince(std::size_t from) const
    {
        auto all = udp.sentTexts();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }
};

// A launched program that has ended once the test says so.
struct ScriptedProgram : StartedProgram {
    // The flag is shared with the launcher, so a test ends the program by setting *programEnded.
    explicit ScriptedProgram(std::shared_ptr<bool> hasEnded) : hasEnded_(std::move(hasEnded)) {}
    bool ended() override { return *hasEnded_; }
    std::shared_ptr<bool> hasEnded_;
};

// A launcher that also records the output logs asked for, tells some
// programs missing and follows what it starts (programEnded: the last one has
// ended), and a game process whose crashed server is held by Wine's debugger.
struct RecordingLauncher : FakeLauncher {
    std::vector<OutputLog> outputs;
    std::vector<std::pair<std::string, std::optional<std::string>>> looked;
    std::set<std::string> missing;
    std::shared_ptr<bool> programEnded = std::make_shared<bool>(false);
    // Each launch gets a fresh flag, so setting *programEnded ends only the latest program and
    // leaves earlier ones as they were. When the fake launch fails, no program is returned, which
    // the engine reports as a start that failed.
    std::unique_ptr<StartedProgram> launchLogged(const std::vector<std::string>& argv,
                                                 const std::filesystem::path& workingDir,
                                                 const OutputLog& output) override
    {
        outputs.push_back(output);
        programEnded = std::make_shared<bool>(false);
        if (!launch(argv, workingDir))
            return nullptr;
        return std::make_unique<ScriptedProgram>(programEnded);
    }
    // Records each program looked up with its search path. Names in missing are not found; any
    // other name is found under /usr/bin.
    std::optional<std::filesystem::path> locate(const std::string& program, const std::filesystem::path&,
                                                const std::optional<std::string>& searchPath) override
    {
        looked.emplace_back(program, searchPath);
        if (missing.contains(program))
            return std::nullopt;
        return std::filesystem::path("/usr/bin") / program;
    }
};

struct WineGame : FakeGameProcess {
    int debuggers = 0;
    // Reports how many debuggers it ended and resets the count, so a second call finds none.
    int endCrashDebuggers() override { return std::exchange(debuggers, 0); }
};

// WatchRig on an engine that launches through those two.
struct LaunchRig : WatchRig {
    RecordingLauncher recorder;
    WineGame wine;
    Platform wired{clock, sleeper, udp, udpServer, http, recorder, wine, dialogs};
    LaunchRig()
    {
        engine = std::make_unique<Engine>(wired, EngineOptions{dir.path()});
        engine->start();
        load(SettingsRecord{.ServerIP = "127.0.0.1", .ServerPort = 26001, .RconPassword = "pw"});
    }
    // The engine holds references into wired, recorder and wine, which are destroyed before the
    // base's members, so it is ended first.
    ~LaunchRig() { engine.reset(); }
};

TEST(Launch, TheLaunchCommandSplitsAsAShellSplitsWordsAndExpandsNothing)
{
    using Words = std::vector<std::string>;
    // Blanks, tabs and newlines separate words. Double quotes keep blanks and let a backslash
    // escape only ", \, $, ` and a newline. Single quotes keep everything. Quoted parts joined to
    // other text form one word, and empty quotes give empty words. $, ~, *, $(), backticks, ; and
    // | stay literal text. A backslash-newline pair vanishes except inside single quotes.
    const std::pair<const char*, Words> cases[] = {
        {"wine", {"wine"}},
        {"  /opt/wine/bin/wine \t --debug \n", {"/opt/wine/bin/wine", "--debug"}},
        {"env \"WINEPREFIX=/srv/igi 2\" wine", {"env", "WINEPREFIX=/srv/igi 2", "wine"}},
        {"env WINEPREFIX='/srv/igi 2' WINEDEBUG=-all wine", {"env", "WINEPREFIX=/srv/igi 2", "WINEDEBUG=-all", "wine"}},
        {R"(/srv/igi\ 2/wine a\\b \'x)", {"/srv/igi 2/wine", R"(a\b)", "'x"}},
        {R"("a\"b\\c\$d\`e\f" 'g\h"i')", {R"(a"b\c$d`e\f)", R"(g\h"i)"}},
        {R"('it'\''s')", {"it's"}},
        {"a\"b c\"d'e f'", {"ab cde f"}},
        {"\"\" '' x", {"", "", "x"}},
        {"$HOME ~/wine *.exe $(id) `id` a;b a|b", {"$HOME", "~/wine", "*.exe", "$(id)", "`id`", "a;b", "a|b"}},
        {"one\\\ntwo \"three\\\nfour\" 'five\\\nsix'", {"onetwo", "threefour", "five\\\nsix"}},
        {"", {}},
        {" \t\n", {}},
    };
    for (const auto& [text, words] : cases) {
        const SplitCommand split = splitCommandLine(text);
        EXPECT_EQ(split.words, words) << text;
        EXPECT_EQ(split.problem, "") << text;
    }

    // Each of these gives its problem and no words. In the second case the backslash escapes the
    // final ", so the double quote stays open.
    const std::pair<const char*, const char*> broken[] = {
        {"env 'WINEPREFIX=/srv", "a single quote is not closed"},
        {"env \"WINEPREFIX=/srv\\\"", "a double quote is not closed"},
        {"wine \\", "it ends with a backslash"},
    };
    for (const auto& [text, problem] : broken) {
        const SplitCommand split = splitCommandLine(text);
        EXPECT_EQ(split.problem, problem) << text;
        EXPECT_TRUE(split.words.empty()) << text;
    }
}

TEST(Launch, ArgumentVectorForWindowsAndNativeServers)
{
    using Words = std::vector<std::string>;
    const Words tail = {"serverdedicated", "level3", "window", "quite"};
    const auto with = [&](Words head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // For a Windows server file the split launch command comes first, then the file, then the four
    // game arguments. A blank command falls back to "wine".
    EXPECT_EQ(serverLaunchCommand("/pc/igi2.exe", true, "wine").words, with({"wine", "/pc/igi2.exe"}));
    EXPECT_EQ(serverLaunchCommand("/p c/igi2.exe", true, "env 'WINEPREFIX=/srv/igi 2' wine").words,
              with({"env", "WINEPREFIX=/srv/igi 2", "wine", "/p c/igi2.exe"}));
    EXPECT_EQ(serverLaunchCommand("/pc/igi2.exe", true, "  ").words, with({"wine", "/pc/igi2.exe"}));
    // A native server file is not passed through the launch command at all, so a broken command
    // does not matter and a path holding ";" or blanks stays one word.
    EXPECT_EQ(serverLaunchCommand("/pc/a b;rm -rf.exe", false, "env 'x").words, with({"/pc/a b;rm -rf.exe"}))
        << "a native server file starts directly";
    const SplitCommand broken = serverLaunchCommand("/pc/igi2.exe", true, "env 'x");
    EXPECT_EQ(broken.problem, "a single quote is not closed");
    EXPECT_TRUE(broken.words.empty());
}

// launchedProgram walks past env: assignments and the options -0, -v, -u NAME, -uNAME, --unset=
// and -- are skipped. -i or unsetting PATH makes the search path "/bin:/usr/bin" unless a PATH=
// follows. PATH= sets the search path. An option after an assignment is taken as the program. -C
// and -S stop the walk at env itself, and env with only assignments is env. "environment" is not
// env, and an empty argv gives an empty name.
TEST(Launch, TheProgramThatRunsIsFoundPastEnv)
{
    struct Case {
        std::vector<std::string> argv;
        std::string name;
        std::optional<std::string> searchPath;
    };
    const std::optional<std::string> tools;
    const std::optional<std::string> fallback = "/bin:/usr/bin";
    const Case cases[] = {
        {{"wine", "/pc/igi2.exe"}, "wine", tools},
        {{"/opt/wine/bin/wine"}, "/opt/wine/bin/wine", tools},
        {{"env", "WINEPREFIX=/srv/igi 2", "WINEDEBUG=-all", "wine", "x"}, "wine", tools},
        {{"/usr/bin/env", "PATH=/opt/wine/bin:/usr/bin", "wine"}, "wine", "/opt/wine/bin:/usr/bin"},
        {{"env", "-i", "WINEPREFIX=/p", "wine"}, "wine", fallback},
        {{"env", "-i", "PATH=/opt/bin", "wine"}, "wine", "/opt/bin"},
        {{"env", "-u", "PATH", "wine"}, "wine", fallback},
        {{"env", "-uPATH", "wine"}, "wine", fallback},
        {{"env", "--unset=PATH", "-u", "HOME", "wine"}, "wine", fallback},
        {{"env", "-u", "HOME", "-0", "-v", "--", "wine"}, "wine", tools},
        {{"env", "A=1", "-i", "wine"}, "-i", tools},
        {{"env", "A=1", "env", "B=2", "wine64"}, "wine64", tools},
        {{"env", "-C", "/srv", "wine"}, "env", tools},
        {{"env", "-S", "WINEPREFIX=/p wine", "x"}, "env", tools},
        {{"env", "A=1"}, "env", tools},
        {{"environment", "x"}, "environment", tools},
        {{}, "", tools},
    };
    for (const auto& c : cases) {
        const LaunchedProgram program = launchedProgram(c.argv);
        EXPECT_EQ(program.name, c.name) << ::testing::PrintToString(c.argv);
        EXPECT_EQ(program.searchPath, c.searchPath) << ::testing::PrintToString(c.argv);
    }
}

TEST(Launch, WordsAreQuotedAsAShellReadsThemBack)
{
    const std::pair<const char*, const char*> cases[] = {
        {"wine", "wine"},
        {"/srv/pc/igi2.exe", "/srv/pc/igi2.exe"},
        {"WINEDEBUG=-all,+seh", "WINEDEBUG=-all,+seh"},
        {"/srv/igi 2", "'/srv/igi 2'"},
        {"it's", R"('it'\''s')"},
        {"$HOME;*", "'$HOME;*'"},
        {"", "''"},
    };
    // Words made of plain characters stay bare. Others are wrapped in single quotes, with '
    // written as '\'' and an empty word as ''. Splitting the quoted form gives back exactly the
    // one word.
    for (const auto& [word, quoted] : cases) {
        EXPECT_EQ(shellQuote(word), quoted);
        EXPECT_EQ(splitCommandLine(shellQuote(word)).words, std::vector<std::string>{word}) << word;
    }
}

TEST(Launch, FirstClickLaunchesWithoutAQuestionAndStartsTheWatch)
{
    WatchRig rig;
    rig.game.hasWindow = true;
    rig.click(ctl::Button1);
    EXPECT_TRUE(rig.dialogs.shown.empty());
    ASSERT_EQ(rig.launcher.launched.size(), 1u);
    // Nothing ran and nothing was launched before, so no question is asked. The launch is wine,
    // the folder's igi2.exe and the four game arguments, run in the folder, followed by one
    // ten-second wait.
    EXPECT_EQ(rig.launcher.launched[0], (std::vector<std::string>{"wine", (rig.dir / "igi2.exe").string(),
                                                                  "serverdedicated", "level3", "window", "quite"}));
    EXPECT_EQ(rig.launcher.folders[0], rig.dir.path());
    EXPECT_EQ(rig.sleeper.sleeps, std::vector<int>{10000});
    EXPECT_EQ(rig.logTexts(), (std::vector<std::string>{"Running server on the port : 26001", " quite",
                                                        "Minimize server window   ", "Rcon is valid!  "}));
    const Engine& e = *rig.engine;
    EXPECT_TRUE(e.server.ServerLaunched);
    EXPECT_EQ(e.ui.text(ctl::Button1), "Run the Server");
    EXPECT_TRUE(e.Timer1.enabled());
    // The watch starts with a 10 ms interval; the first cycle sets it to 3000 ms, as
    // AUsableReplyFillsTheTablesAndTheAddresses shows.
    EXPECT_EQ(e.Timer1.interval(), 10) << "the first cycle comes almost at once";
    EXPECT_TRUE(e.Timer3.enabled());
    EXPECT_TRUE(e.Timer4.enabled());
    EXPECT_TRUE(e.Timer12.enabled());
}

TEST(Launch, ALaunchCommandThatCannotRunIsReportedAtOnce)
{
    struct Case {
        const char* launchCommand;
        std::set<std::string> missing;
        const char* line;
    };
    // Case one: env's program is not found on the search path. Case two: an absolute program is
    // missing. Case three: the command cannot be split. In each case the second line and the
    // closing line are red, and nothing is launched, waited for, sent or started.
    const Case cases[] = {
        {"env 'WINEPREFIX=/srv/igi 2' wine", {"wine"}, "Could not start env: the program wine was not found"},
        {"/opt/wine/bin/wine",
         {"/opt/wine/bin/wine"},
         "Could not start /opt/wine/bin/wine: the program /opt/wine/bin/wine was not found"},
        {"env \"WINEPREFIX=/srv",
         {},
         "Could not start the server: the launch command env \"WINEPREFIX=/srv cannot be read: a double quote is "
         "not closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launchCommand);
        LaunchRig rig;
        rig.engine->settings.tool.LaunchCommand = c.launchCommand;
        rig.recorder.missing = c.missing;
        rig.click(ctl::Button1);
        EXPECT_EQ(rig.logTexts(), (std::vector<std::string>{"Running server on the port : 26001", c.line, " quite",
                                                            "The server was not started: the watch is not started."}));
        EXPECT_EQ(rig.engine->ui.lines(ctl::log).at(1).color, colors::red);
        EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().color, colors::red);
        EXPECT_TRUE(rig.recorder.launched.empty());
        EXPECT_TRUE(rig.sleeper.sleeps.empty()) << "nothing to wait ten seconds for";
        EXPECT_TRUE(rig.udp.sent.empty()) << "whatever answers on the port is not this server";
        EXPECT_FALSE(rig.engine->Timer1.enabled());
        EXPECT_FALSE(rig.engine->server.RconCheck.enabled());
    }

    // The launcher itself fails to start the program.
    LaunchRig rig;
    // The program is found, but the launcher's start returns nothing, which gives the shorter
    // "Could not start wine" line.
    rig.recorder.result = false;
    rig.click(ctl::Button1);
    EXPECT_EQ(rig.logTexts(),
              (std::vector<std::string>{"Running server on the port : 26001", "Could not start wine", " quite",
                                        "The server was not started: the watch is not started."}));
    EXPECT_TRUE(rig.udp.sent.empty());
    EXPECT_FALSE(rig.engine->Timer1.enabled());
}

TEST(Launch, ANewServerThatEndsStopsTheCheckWhateverAnswersOnThePort)
{
    // Another server answers on the configured port and grants the password
    // all along.
    LaunchRig rig;
    const auto output = rig.dir / "logs" / "server-output.log";
    const std::string report = "The server ended during its start-up: the watch is not started. ";
    // The launched program writes two lines, one with an escape sequence, and ends before the
    // ten-second wait is over.
    rig.recorder.onLaunch = [&](const std::vector<std::string>&) {
        files::append(output, "wine: could not load kernel32.dll\n\x1b[31mstatus c0000135\n");
        *rig.recorder.programEnded = true;
    };
    rig.click(ctl::Button1);
    // The ended start is reported with the output's last lines, indented, with the escape
    // character shown as a picture. No password is sent, even though whatever answers on the port
    // would grant it.
    EXPECT_EQ(rig.logTexts(),
              (std::vector<std::string>{"Running server on the port : 26001", " quite",
                                        report + "Its last lines in logs/server-output.log:",
                                        "  wine: could not load kernel32.dll", "  \u241B[31mstatus c0000135"}));
    for (const auto& line :
         std::vector(rig.engine->ui.lines(ctl::log).begin() + 2, rig.engine->ui.lines(ctl::log).end()))
        EXPECT_EQ(line.color, colors::red) << line.text;
    EXPECT_TRUE(rig.udp.sent.empty()) << "the password goes to no server";
    EXPECT_FALSE(rig.engine->Timer1.enabled());
    EXPECT_FALSE(rig.engine->Timer4.enabled());
    EXPECT_FALSE(rig.engine->server.RconCheck.enabled());

    // The next launch is silent at first and ends during the retries; what
    // the earlier launch printed is not taken for its output.
    rig.recorder.onLaunch = nullptr;
    rig.silent = true;
    rig.dialogs.answers = {MessageResult::Yes};
    rig.click(ctl::Button1);
    Timer& check = rig.engine->server.RconCheck;
    rig.engine->fire(check);
    EXPECT_TRUE(check.enabled());
    EXPECT_EQ(rig.logTexts().back(),
              "The server does not answer the rcon yet: asking again every second for 30 seconds");
    *rig.recorder.programEnded = true;
    rig.silent = false;
    const auto sent = rig.udp.sent.size();
    rig.engine->fire(check);
    EXPECT_EQ(rig.logTexts().back(), report + "It printed nothing to logs/server-output.log.");
    EXPECT_EQ(rig.udp.sent.size(), sent);
    EXPECT_FALSE(check.enabled());
    EXPECT_FALSE(rig.engine->Timer1.enabled());
    const auto logs = rig.logTexts();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "Rcon is valid!  "), 0);

    // A launch command that starts the server and leaves has ended too, but
    // the server of this folder runs: it is checked and watched.
    rig.recorder.onLaunch = [&](const std::vector<std::string>&) {
        *rig.recorder.programEnded = true;
        rig.wine.running = 77;
    };
    rig.dialogs.answers = {MessageResult::Yes};
    rig.click(ctl::Button1);
    EXPECT_EQ(rig.logTexts().back(), "Rcon is valid!  ");
    EXPECT_TRUE(rig.engine->Timer1.enabled());
}

TEST(Launch, TheLastLinesThatALaunchPrinted)
{
    using Lines = std::vector<std::string>;
    const std::string mark = "[12.09.2013 14:05:33] wine /pc/igi2.exe serverdedicated level3 window quite";
    const std::string earlier = "[12.09.2013 14:00:00] wine /pc/igi2.exe serverdedicated level3 window quite\nold 1\n";
    struct Case {
        const char* what;
        std::string text;
        Lines lines;
    };
    // Only lines after the last line equal to the mark count; carriage returns and blank lines are
    // dropped, and at most 5 are kept, so 1 to 7 gives 3 to 7. Without a mark the whole text
    // counts. A mark must be a whole line. Control bytes become Control Pictures (ESC ␛, tab ␉,
    // BEL ␇), an invalid byte becomes U+FFFD, and long lines are cut to kOutputLineChars.
    const Case cases[] = {
        {"after its mark, blank lines left out", earlier + mark + "\nnew 1\r\n\r\n \t\nnew 2", {"new 1", "new 2"}},
        {"the last of many", mark + "\n1\n2\n3\n4\n5\n6\n7\n", {"3", "4", "5", "6", "7"}},
        {"nothing after its mark", earlier + mark + "\n", {}},
        {"the latest of two equal marks", mark + "\nfirst\n" + mark + "\nsecond\n", {"second"}},
        {"no mark: the end of the text", "a\nb\n", {"a", "b"}},
        {"a mark inside a line is no mark",
         "x" + mark + "\ny\n" + mark + " z\nw\n",
         {"x" + mark, "y", mark + " z", "w"}},
        {"printable", mark + "\n\x1b[2J\tbell\x07 \xff\n", {"\u241B[2J\u2409bell\u2407 \uFFFD"}},
        {"cut", mark + "\n" + std::string(500, 'a') + "\n", {std::string(kOutputLineChars, 'a')}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launchOutputLines(c.text, mark, 5), c.lines) << c.what;
}

TEST(Launch, RunTheServerAsksFirstWheneverAServerOfThisFolderRuns)
{
    struct Case {
        const char* what;
        bool launchedBefore;
        bool running;
        bool asks;
    };
    // The question comes whenever a launch happened before or a server of the folder runs; only
    // the first case launches straight away.
    const Case cases[] = {
        {"nothing runs, nothing launched", false, false, false},
        {"a server runs that the tool did not launch", false, true, true},
        {"launched before", true, false, true},
        {"launched before and running", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WatchRig rig;
        rig.engine->server.ServerLaunched = c.launchedBefore;
        if (c.running)
            rig.game.running = 4242;
        rig.click(ctl::Button1);
        if (!c.asks) {
            EXPECT_TRUE(rig.dialogs.shown.empty());
            EXPECT_EQ(rig.launcher.launched.size(), 1u);
            continue;
        }
        // The question is left open rather than answered at once, which shows that it does not
        // block the engine.
        ASSERT_EQ(rig.dialogs.open.size(), 1u);
        EXPECT_EQ(rig.dialogs.open.front().shown.text, "Are you sure to restart server ?");
        EXPECT_EQ(rig.dialogs.open.front().shown.title, "Are you sure?");
        EXPECT_EQ(rig.dialogs.open.front().shown.icon, MessageIcon::Warning);
        EXPECT_TRUE(rig.launcher.launched.empty()) << "nothing is ended or launched while the question is open";
        EXPECT_TRUE(rig.game.terminated.empty());
        rig.engine->fire(rig.engine->Timer8); // the engine goes on meanwhile
        rig.answer(MessageResult::Yes);
        // Yes ends the running server only when there is one, then launches once; the button then
        // reads "Restart  server ".
        EXPECT_EQ(rig.game.terminated, c.running ? std::vector<pid_t>{4242} : std::vector<pid_t>{});
        EXPECT_EQ(rig.launcher.launched.size(), 1u);
        EXPECT_EQ(rig.engine->ui.text(ctl::Button1), "Restart  server ");
    }

    // Answered No: the running server is left alone.
    WatchRig rig;
    rig.game.running = 4242;
    rig.dialogs.answers = {MessageResult::No};
    rig.click(ctl::Button1);
    EXPECT_TRUE(rig.game.terminated.empty());
    EXPECT_TRUE(rig.launcher.launched.empty());
    EXPECT_EQ(rig.engine->ui.text(ctl::Button1), "Run the Server");
}

TEST(Launch, TheServerOutputGoesToALogMarkedWithEachLaunch)
{
    LaunchRig rig;
    rig.engine->settings.tool.LaunchCommand = "env 'WINEPREFIX=/srv/igi 2' PATH=/opt/wine/bin:/usr/bin wine";
    rig.click(ctl::Button1);
    const auto exe = (rig.dir / "igi2.exe").string();
    ASSERT_EQ(rig.recorder.launched.size(), 1u);
    // The env assignments pass through unchanged before wine. wine is looked up on the PATH that
    // the command itself sets.
    EXPECT_EQ(rig.recorder.launched[0],
              (std::vector<std::string>{"env", "WINEPREFIX=/srv/igi 2", "PATH=/opt/wine/bin:/usr/bin", "wine", exe,
                                        "serverdedicated", "level3", "window", "quite"}));
    EXPECT_EQ(rig.recorder.looked,
              (std::vector<std::pair<std::string, std::optional<std::string>>>{{"wine", "/opt/wine/bin:/usr/bin"}}));
    ASSERT_EQ(rig.recorder.outputs.size(), 1u);
    EXPECT_EQ(rig.recorder.outputs[0].file, rig.dir / "logs" / "server-output.log");
    // The output goes to logs/server-output.log, capped at 1u << 20 bytes, that is 1 MiB.
    EXPECT_EQ(rig.recorder.outputs[0].maxBytes, 1u << 20);
    // Before the launch, the log gets a mark line: the clock's date and time in brackets, then the
    // command words re-quoted for a shell. The launch-output lookup later searches for exactly
    // this line.
    const std::string mark = "[12.09.2013 14:05:33] env 'WINEPREFIX=/srv/igi 2' PATH=/opt/wine/bin:/usr/bin wine " +
                             exe + " serverdedicated level3 window quite\n";
    EXPECT_EQ(files::readAll(rig.dir / "logs" / "server-output.log"), mark);

    rig.engine->settings.tool.LaunchCommand = "wine\t\"\x1b[2J\"";
    rig.dialogs.answers = {MessageResult::Yes};
    rig.click(ctl::Button1);
    EXPECT_EQ(files::readAll(rig.dir / "logs" / "server-output.log"),
              mark + "[12.09.2013 14:05:33] wine '\u241B[2J' " + exe + " serverdedicated level3 window quite\n")
        << "the next launch is appended, its control characters shown as pictures";
}

TEST(Launch, AServerHeldByWinesCrashDebuggerIsFreedBeforeTheRelaunch)
{
    LaunchRig rig;
    rig.click(ctl::Button1);
    // The server crashed: it stays silent, its window and process held by
    // the debugger.
    rig.silent = true;
    rig.wine.running = 4242;
    rig.wine.debuggers = 1;
    const auto before = rig.logTexts().size();
    // Five silent cycles make a crash. The recovery ends process 4242 and Wine's debugger, leaving
    // none, then launches again.
    for (int i = 0; i < 5; ++i)
        rig.cycle();
    EXPECT_EQ(rig.wine.terminated, std::vector<pid_t>{4242});
    EXPECT_EQ(rig.wine.debuggers, 0);
    const auto logs = rig.logTexts();
    // The two lines logged right after the baseline come before the recovery. The recovery's third
    // line sits at before + 3, which is the debugger line, logged in teal.
    const std::vector<std::string> recovery(logs.begin() + static_cast<std::ptrdiff_t>(before) + 2, logs.end());
    ASSERT_GE(recovery.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(recovery.begin(), recovery.begin() + 3),
              (std::vector<std::string>{"Closing server", "Closing Wine's crash debugger of the old server",
                                        "Running server on the port : 26001"}));
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).at(before + 3).color, colors::teal);
    EXPECT_EQ(rig.recorder.launched.size(), 2u);
}

TEST(Launch, ASilentNewServerIsAskedAgainEverySecondWithoutHoldingTheEngine)
{
    WatchRig rig;
    rig.silent = true;
    rig.click(ctl::Button1);
    const Engine& e = *rig.engine;
    // The server does not answer the first "/pw". The engine logs a red line and hands the waiting
    // to RconCheck instead of blocking, and it asks no question.
    EXPECT_EQ(rig.logTexts(),
              (std::vector<std::string>{"Running server on the port : 26001", " quite",
                                        "The server does not answer the rcon yet: asking again every second for 30 "
                                        "seconds"}));
    EXPECT_EQ(e.ui.lines(ctl::log).back().color, colors::red);
    EXPECT_TRUE(rig.dialogs.shown.empty()) << "no answer is no refusal";
    EXPECT_FALSE(e.Timer1.enabled()) << "the watch waits for the password";
    EXPECT_FALSE(e.Timer4.enabled());
    EXPECT_TRUE(e.server.ServerLaunched);
    EXPECT_TRUE(e.server.RconCheck.enabled());
    EXPECT_EQ(e.server.RconCheck.interval(), 1000);
    EXPECT_EQ(rig.sleeper.sleeps, std::vector<int>{10000}) << "no wait beyond the one after the launch";

    for (int i = 0; i < 3; ++i)
        rig.engine->fire(rig.engine->server.RconCheck);
    EXPECT_EQ(rig.logTexts().size(), 3u);
    // Three more checks add no log lines. Four "/pw" were sent: one at the click and one for each
    // check.
    EXPECT_EQ(rig.udp.sentTexts(), std::vector<std::string>(4, "/pw"));

    // The window appears: it is minimised once.
    rig.game.hasWindow = true;
    // The window shows from the first of these two checks on, yet it is minimised only once.
    rig.engine->fire(rig.engine->server.RconCheck);
    rig.engine->fire(rig.engine->server.RconCheck);
    EXPECT_EQ(rig.game.minimised, 1);
    EXPECT_EQ(rig.logTexts().back(), "Minimize server window   ");
    EXPECT_FALSE(e.Timer1.enabled());

    rig.silent = false;
    // The first granted answer starts the watch and stops the check.
    rig.engine->fire(rig.engine->server.RconCheck);
    EXPECT_EQ(rig.logTexts().back(), "Rcon is valid!  ");
    EXPECT_TRUE(e.Timer1.enabled());
    EXPECT_TRUE(e.Timer4.enabled());
    EXPECT_FALSE(e.server.RconCheck.enabled());
    EXPECT_TRUE(rig.dialogs.shown.empty());
}

TEST(Launch, ALateAnswerThatRefusesThePasswordEndsTheProgram)
{
    WatchRig rig;
    rig.silent = true;
    rig.click(ctl::Button1);
    rig.engine->fire(rig.engine->server.RconCheck);
    rig.silent = false;
    rig.passwordOk = false;
    // Once the server answers, a refused password throws ProgramExit with code 1. The fatal dialog
    // is shown, and the check and the watch are left off.
    try {
        rig.engine->fire(rig.engine->server.RconCheck);
        FAIL() << "a refused password ends the program";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    EXPECT_EQ(rig.dialogs.shown.back().title, "Fatal Error!");
    EXPECT_FALSE(rig.engine->server.RconCheck.enabled());
    EXPECT_FALSE(rig.engine->Timer1.enabled());
}

TEST(Launch, TheCheckGivesUpAfterThirtySecondsOfSilenceAndARestartStartsItAfresh)
{
    WatchRig rig;
    rig.silent = true;
    rig.click(ctl::Button1);
    Timer& check = rig.engine->server.RconCheck;
    // Twenty silent checks, then a confirmed restart. The restart gives the new server a fresh
    // count of thirty.
    for (int i = 0; i < 20; ++i)
        rig.engine->fire(check);
    rig.dialogs.answers = {MessageResult::Yes};
    rig.click(ctl::Button1);
    ASSERT_EQ(rig.launcher.launched.size(), 2u);
    for (int i = 0; i < 29; ++i)
        rig.engine->fire(check);
    EXPECT_TRUE(check.enabled()) << "thirty more seconds for the new server";
    // The thirtieth check gives up with a red line naming the port and the output log.
    rig.engine->fire(check);
    EXPECT_FALSE(check.enabled());
    EXPECT_EQ(rig.logTexts().back(),
              "The server did not answer the rcon on the port 26001: the watch is not started. See "
              "logs/server-output.log for what it printed, check the port, then run the server again.");
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().color, colors::red);
    EXPECT_FALSE(rig.engine->Timer1.enabled());
    EXPECT_EQ(rig.dialogs.shown.size(), 1u) << "only the restart question";
    // 21 is one "/pw" at the first click plus 20 checks; 31 is one at the restart plus 30 checks.
    EXPECT_EQ(rig.udp.sentTexts().size(), 21u + 31u);
}

TEST(Launch, ANativeServerFileStartsDirectly)
{
    WatchRig rig;
    // A script named igi2.exe counts as a native server file, so it is run directly, without wine.
    files::writeAll(rig.dir / "igi2.exe", "#!/bin/sh\n");
    // With both boxes unchecked before the launch, Timer4 and Timer3 stay off after it.
    rig.engine->ui.setChecked(ctl::plik, false);
    rig.engine->ui.setChecked(ctl::itemchb, false);
    rig.click(ctl::Button1);
    EXPECT_EQ(rig.launcher.launched.at(0).front(), (rig.dir / "igi2.exe").string());
    EXPECT_FALSE(rig.engine->Timer4.enabled());
    EXPECT_FALSE(rig.engine->Timer3.enabled());
}

TEST(Launch, SecondClickAsksAndRestartsOnlyOnYes)
{
    WatchRig rig;
    rig.click(ctl::Button1);
    rig.engine->players.PlayerSlots[3] = {"3", "Bob", "10.0.0.3", 1, true};
    rig.game.running = 4242;

    // Timer12 is switched off first, to show that the click itself switches it on before the
    // question, even when the answer is No.
    rig.engine->Timer12.setEnabled(false);
    rig.dialogs.answers = {MessageResult::No};
    rig.click(ctl::Button1);
    EXPECT_EQ(rig.dialogs.shown.back().text, "Are you sure to restart server ?");
    EXPECT_EQ(rig.dialogs.shown.back().title, "Are you sure?");
    EXPECT_EQ(rig.dialogs.shown.back().icon, MessageIcon::Warning);
    EXPECT_EQ(rig.launcher.launched.size(), 1u);
    EXPECT_TRUE(rig.engine->Timer12.enabled()) << "started even when the restart is declined";
    EXPECT_EQ(rig.engine->ui.text(ctl::Button1), "Run the Server");

    rig.dialogs.answers = {MessageResult::Yes};
    const auto logBefore = rig.logTexts().size();
    rig.click(ctl::Button1);
    EXPECT_EQ(rig.engine->ui.text(ctl::Button1), "Restart  server ");
    // Yes ends the running server, logs "Closing server" in teal, and launches again.
    EXPECT_EQ(rig.game.terminated, std::vector<pid_t>{4242});
    EXPECT_EQ(rig.logTexts().at(logBefore), "Closing server");
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).at(logBefore).color, colors::teal);
    EXPECT_EQ(rig.launcher.launched.size(), 2u);
    // The player slots are reset: names and admin marks are cleared, and each slot gets its number
    // back as its id (slot 63 gets "63").
    const auto& slot = rig.engine->players.PlayerSlots[3];
    EXPECT_EQ(slot.Nick, "");
    EXPECT_FALSE(slot.IsAdmin) << "admin marks do not survive a restart";
    EXPECT_EQ(rig.engine->players.PlayerSlots[63].IdText, "63");
}

TEST(Launch, ARefusedPasswordEndsTheProgram)
{
    WatchRig rig;
    rig.passwordOk = false;
    // The first "/pw" is refused, so the click ends the program with code 1. The log line and the
    // dialog text differ in spacing and case.
    try {
        rig.click(ctl::Button1);
        FAIL() << "a refused password ends the program";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    EXPECT_EQ(rig.logTexts().back(),
              "Rcon  is not valid!! Re-enter the Rcon in configuration file, then restart program !");
    EXPECT_EQ(rig.dialogs.shown.back().text,
              "Rcon is not valid!! Re-enter the rcon in configuration file, then restart program!  ");
    EXPECT_EQ(rig.dialogs.shown.back().title, "Fatal Error!");
    EXPECT_FALSE(rig.engine->Timer1.enabled());
}

TEST(Launch, PauseAndResume)
{
    WatchRig rig;
    // Button2 switches between resuming and pausing. The first press resumes, even with nothing
    // launched, and turns the three timers on; the second press turns them off again.
    rig.click(ctl::Button2);
    EXPECT_EQ(rig.logTexts().back(), "Resuming controls...") << "resuming works without a launch";
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().color, colors::green);
    EXPECT_TRUE(rig.engine->Timer1.enabled());
    EXPECT_TRUE(rig.engine->Timer4.enabled());
    EXPECT_TRUE(rig.engine->Timer12.enabled());
    rig.click(ctl::Button2);
    EXPECT_EQ(rig.logTexts().back(), "Stops server controls, Server is still running  !");
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().color, colors::red);
    EXPECT_FALSE(rig.engine->Timer1.enabled());
    EXPECT_FALSE(rig.engine->Timer4.enabled());
    EXPECT_FALSE(rig.engine->Timer12.enabled());
    EXPECT_TRUE(rig.launcher.launched.empty());
}

// The game log of a server that ran before the tool: a player joins and
// talks, in lines the tool must not act on again.
const std::string kStaleLog = "[11:00:00] Popped new networkID for joining client: [3] [10.0.0.4:26015]\r\n"
                              "[11:00:01] Bob has joined the game[0]\r\n"
                              "[11:00:02] Bob: old news\r\n";

// The texts of the records list, in order.
std::vector<std::string> recordTexts(const Engine& e)
{
    std::vector<std::string> out;
    for (const auto& line : e.ui.lines(ctl::records))
        out.push_back(line.text);
    return out;
}

TEST(Launch, TheFirstResumeWithoutALaunchReadsOnlyWhatTheLogGetsFromThen)
{
    WatchRig rig;
    Engine& e = *rig.engine;
    const auto log = rig.dir / "multiplayer.log";
    files::writeAll(log, kStaleLog);
    // This first resume without a launch sets LogOffset to the log's size. The stale join and talk
    // are therefore not acted on: slot 3 stays empty, no records appear, and no base_ip.txt is
    // written.
    rig.click(ctl::Button2);
    e.fire(e.Timer4);
    EXPECT_EQ(e.LogOffset, static_cast<std::int64_t>(kStaleLog.size()));
    EXPECT_EQ(e.players.PlayerSlots[3].Nick, "");
    EXPECT_TRUE(recordTexts(e).empty());
    EXPECT_FALSE(files::exists(rig.dir / "base_ip.txt"));

    files::append(log, "[12:00:00] Popped new networkID for joining client: [5] [10.0.0.6:26015]\r\n"
                       "[12:00:01] Dan has joined the game[0]\r\n"
                       "[12:00:02] Dan: hello\r\n");
    e.fire(e.Timer4);
    EXPECT_EQ(e.players.PlayerSlots[5].Nick, "Dan");
    // New lines are acted on. The record carries the clock's time 14:05:33, not the time written
    // in the log line.
    EXPECT_EQ(recordTexts(e).back(), "14:05:33 Dan: hello");
    EXPECT_EQ(files::readAll(rig.dir / "base_ip.txt").value_or("").find("Bob"), std::string::npos);

    // A pause and a resume go on where the tailer stopped.
    rig.click(ctl::Button2);
    files::append(log, "[12:01:00] Dan: said during the pause\r\n");
    rig.click(ctl::Button2);
    e.fire(e.Timer4);
    EXPECT_EQ(recordTexts(e).back(), "14:05:33 Dan: said during the pause");

    // A launch starts a fresh log, read from its first byte; a resume after
    // it does not move the offset.
    rig.launcher.onLaunch = [&](const std::vector<std::string>&) { files::writeAll(log, kStaleLog); };
    rig.click(ctl::Button2);
    rig.click(ctl::Button1);
    EXPECT_EQ(e.LogOffset, 0);
    rig.click(ctl::Button2);
    rig.click(ctl::Button2);
    EXPECT_EQ(e.LogOffset, 0);
    e.fire(e.Timer4);
    EXPECT_EQ(e.players.PlayerSlots[3].Nick, "Bob");
    EXPECT_EQ(recordTexts(e).back(), "14:05:33 Bob: old news");
}

TEST(Launch, TheTailerStartsAfterTheLogsLastWholeLine)
{
    // logStartAfter gives at plus the place just after the tail's last line feed: "x\ny" at 100
    // gives 102. If the tail has no line feed, the result is 0 when it starts at byte 0 and
    // nullopt otherwise.
    const std::tuple<std::string_view, std::int64_t, std::optional<std::int64_t>> cases[] = {
        {"a\r\nb\r\n", 0, 6}, {"a\r\nBob: unfini", 0, 3}, {"Bob: unfini", 0, 0},
        {"", 0, 0},           {"x\ny", 100, 102},         {"no line feed here", 100, std::nullopt},
    };
    for (const auto& [tail, at, start] : cases)
        EXPECT_EQ(logStartAfter(tail, at), start) << tail;

    // A line that the server is writing at the first resume is read whole
    // once it ends; one longer than a part looked at at a time too.
    for (const std::size_t partial : {std::size_t{9}, std::size_t{200000}}) {
        WatchRig rig;
        Engine& e = *rig.engine;
        const std::string log = kStaleLog + std::string(partial, 'x');
        files::writeAll(rig.dir / "multiplayer.log", log);
        rig.click(ctl::Button2);
        EXPECT_EQ(e.LogOffset, static_cast<std::int64_t>(kStaleLog.size())) << partial;
    }

    // Ticking "Players Talks " starts the tailer as well: also from the end.
    WatchRig rig;
    Engine& e = *rig.engine;
    e.ui.setChecked(ctl::plik, false);
    files::writeAll(rig.dir / "multiplayer.log", kStaleLog);
    // Ticking the box switches Timer4 on and sets the offset to the log's end, so the stale join
    // is skipped.
    e.ui.setChecked(ctl::plik, true);
    EXPECT_TRUE(e.Timer4.enabled());
    EXPECT_EQ(e.LogOffset, static_cast<std::int64_t>(kStaleLog.size()));
    e.fire(e.Timer4);
    EXPECT_EQ(e.players.PlayerSlots[3].Nick, "");
}

TEST(Launch, RunningTime)
{
    // Whole units, rounded down. Up to 60 seconds, seconds are shown (60999 gives "60 sec."). Up
    // to 60 minutes, minutes are shown (3600000 gives "60 min."). Beyond that, hours are shown:
    // 3660000 ms is 61 minutes, which gives "1 hour.", and 90000000 gives "25 hour.".
    const std::pair<std::int64_t, const char*> cases[] = {
        {59'000, "59 sec."},    {60'999, "60 sec."},    {61'000, "1 min."},     {125'000, "2 min."},
        {3'600'000, "60 min."}, {3'660'000, "1 hour."}, {3'720'000, "1 hour."}, {90'000'000, "25 hour."}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(runningTimeText(ms), std::string("Program is running from: ") + text) << ms;

    WatchRig rig;
    rig.clock.ms = 125'000;
    rig.engine->server.ItemRestartCount = 3;
    rig.engine->fire(rig.engine->Timer8);
    EXPECT_EQ(rig.engine->ui.text(ctl::Label4), "Program is running from: 2 min.");
    EXPECT_EQ(rig.engine->ui.text(ctl::Label5), "Restarts  by  items : 3");
}

TEST(Monitor, GaugeAndArchiveNames)
{
    // The gauge has one "=" per failed poll, padded with "+" to five. Both no failure and five
    // failures show it full. Its red part is 51 per failed poll: 2 gives 102 and 5 gives 255.
    const std::pair<int, const char*> gauges[] = {
        {0, "[=====]"}, {1, "[=++++]"}, {2, "[==+++]"}, {4, "[====+]"}, {5, "[=====]"}};
    for (const auto& [failed, text] : gauges)
        EXPECT_EQ(gaugeText(failed), text);
    EXPECT_EQ(gaugeColor(2), (Rgb{102, 0, 0}));
    EXPECT_EQ(gaugeColor(5), (Rgb{255, 0, 0}));

    // Date, time and extension are joined with "_". ":" becomes "-" and "." is kept. In these
    // cases "/" and "\" also become "-", so no folder separator remains in the name.
    EXPECT_EQ(crashFileName("12.09.2013", "14:05:33", ".log"), "12.09.2013_14-05-33_.log");
    EXPECT_EQ(crashFileName("12/09/13", "2:05:33 PM", ".log"), "12-09-13_2-05-33 PM_.log");
    EXPECT_EQ(crashFileName("..\\..", "/etc/x", ".log"), "..-.._-etc-x_.log");
}

TEST(Monitor, CrashListHoldsPlayersWithRealNames)
{
    // The header row, the one-letter name "X" and the empty row are left out. Each remaining row
    // is written one cell per line, skipping empty cells such as Bob's address, and a blank line
    // follows each row.
    const TableRows igi = {{"ID", "Name", "Score", "Ping", "Team", "IP"},
                           {"0", "Ann", "1/0", "40", "IGI", "10.0.0.1"},
                           {"4", "X", "0/0", "30", "IGI", ""},
                           {"", "", "", "", "", ""}};
    const TableRows consp = {{"ID", "Name", "Score", "Ping", "Team", "IP"}, {"5", "Bob", "0/2", "35", "Consp", ""}};
    EXPECT_EQ(crashListText("14:05:33", igi, consp),
              "Crash Time : 14:05:33\r\n\r\n0\r\nAnn\r\n1/0\r\n40\r\nIGI\r\n10.0.0.1\r\n\r\n"
              "5\r\nBob\r\n0/2\r\n35\r\nConsp\r\n\r\n\r\n");

    // An empty first row is skipped as the header. CR, LF, DEL and tab inside cells become Control
    // Pictures, so each cell stays on its one line.
    const TableRows forged = {{}, {"6", "Eve\r\n\r\n7", "1/0\n", "\x7F", "IGI", "10.0.0.6\t"}};
    EXPECT_EQ(crashListText("14:05:33", forged, {}),
              "Crash Time : 14:05:33\r\n\r\n"
              "6\r\nEve\u240D\u240A\u240D\u240A7\r\n1/0\u240A\r\n\u2421\r\nIGI\r\n10.0.0.6\u2409\r\n\r\n")
        << "a cell never adds a line";
}

TEST(Monitor, TheStatusPollReadsWholeDatagramsAndStopsAtALimit)
{
    WatchRig rig;
    // A reply whose players stand far beyond 4096 bytes, in one datagram.
    const std::string big = "\\pad\\" + std::string(60000, 'x') + kStatus;
    rig.statusReply = std::vector<std::string>{big};
    EXPECT_EQ(rig.engine->monitor.pollStatus(), big);
    rig.cycle();
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaigi, 1, 1), "Ann");
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaconsp, 1, 1), "B");

    // A peer that keeps sending is read up to about a megabyte.
    rig.statusReply = std::vector<std::string>(100, std::string(65507, 'y'));
    const auto reply = rig.engine->monitor.pollStatus();
    EXPECT_GE(reply.size(), 1u << 20);
    EXPECT_LT(reply.size(), (1u << 20) + 65507);
}

TEST(Monitor, AUsableReplyFillsTheTablesAndTheAddresses)
{
    WatchRig rig;
    rig.engine->players.PlayerSlots[0].Address = "10.0.0.1";
    rig.engine->Timer1.setEnabled(true);
    rig.cycle();
    // A cycle with plik checked sends only the status query, then sets the interval to 3000 ms.
    // Addresses come from the player slots: slot 0's address fills Ann's column 5.
    EXPECT_EQ(rig.sentSince(0), std::vector<std::string>{"\\status\\"}) << "no password for the status query";
    EXPECT_EQ(rig.engine->Timer1.interval(), 3000);
    EXPECT_EQ(rig.engine->ui.text(ctl::lproby), "[=====]");
    EXPECT_EQ(rig.engine->ui.color(ctl::lproby), colors::black);
    EXPECT_EQ(rig.engine->ui.text(ctl::Label7), "  Random Crashes :: 0");
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaigi, 1, 1), "Ann");
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaigi, 1, 5), "10.0.0.1") << "plik checked: addresses from the slots";
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaconsp, 1, 1), "B");

    // With plik unchecked the cycle also logs in and asks "/sv finger" after the status query.
    rig.engine->ui.setChecked(ctl::plik, false);
    rig.cycle();
    EXPECT_EQ(rig.sentSince(1), (std::vector<std::string>{"\\status\\", "/pw", "/sv finger"}));
}

TEST(Monitor, WarnedPlayersAreKickedInEveryCycle)
{
    WatchRig rig;
    // The fourth slot field is the count checked against the warning limit. Slot 6 (Bob, 2) is
    // kicked. Slot 7 (1) is not, and neither is slot 8, whose name is empty even though its count
    // is 9.
    rig.engine->players.PlayerSlots[6] = {"6", "Bob", "", 2, false};
    rig.engine->players.PlayerSlots[7] = {"7", "Ann", "", 1, false};
    rig.engine->players.PlayerSlots[8] = {"8", "", "", 9, false};
    for (int i = 0; i < 2; ++i) {
        const auto before = rig.udp.sent.size();
        rig.cycle();
        const auto sent = rig.sentSince(before);
        ASSERT_GE(sent.size(), 4u);
        // The announcement and the kick each come after their own "/pw", and the status query
        // follows. The same happens in the second cycle, so a kick does not clear the count.
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
                  (std::vector<std::string>{"/pw", "/lo announce (\"Autokick\")", "/pw", "/sv kick 6"}));
        EXPECT_EQ(sent[4], "\\status\\");
    }
    EXPECT_EQ(rig.logTexts().back(), "Kicks th players:Bob (To much wanrnings)");
}

TEST(Monitor, FiveSilentCyclesAreACrash)
{
    WatchRig rig;
    files::writeAll(rig.dir / "multiplayer.log", "line 1\r\nline 2\r\n");
    rig.cycle(); // a good poll fills the tables
    rig.silent = true;
    // Each silent cycle fills one more gauge step, adding 51 to its red.
    const std::pair<const char*, Rgb> expected[] = {
        {"[=++++]", {51, 0, 0}}, {"[==+++]", {102, 0, 0}}, {"[===++]", {153, 0, 0}}, {"[====+]", {204, 0, 0}}};
    for (const auto& [gauge, colour] : expected) {
        rig.cycle();
        EXPECT_EQ(rig.engine->ui.text(ctl::lproby), gauge);
        EXPECT_EQ(rig.engine->ui.color(ctl::lproby), colour);
    }
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaigi, 1, 1), "Ann") << "the tables keep the last good poll";
    EXPECT_TRUE(rig.launcher.launched.empty());

    rig.clock.time = "14:05:34";
    // The fifth silent cycle is the crash. The gauge turns fully red, CrashCount rises,
    // FailedPolls goes back to 0, and the server is launched again.
    rig.cycle();
    EXPECT_EQ(rig.engine->ui.text(ctl::lproby), "[=====]");
    EXPECT_EQ(rig.engine->ui.color(ctl::lproby), colors::red);
    EXPECT_EQ(rig.engine->monitor.CrashCount, 1);
    EXPECT_EQ(rig.engine->monitor.FailedPolls, 0);
    EXPECT_EQ(rig.launcher.launched.size(), 1u) << "the server is launched again";
    const auto logs = rig.logTexts();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Crash!"), logs.end());
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Crash Time : 14:05:34"), logs.end());
    // The game log is copied to a file named after the clock's date and 14:05:34. A player list
    // from the last good poll goes to plyers; it has no address line, since slot 0 has none.
    EXPECT_EQ(files::readAll(rig.dir / "logs" / "12.09.2013_14-05-34_.log"), "line 1\r\nline 2\r\n");
    const auto list = files::readAll(rig.dir / "logs" / "plyers" / "12.09.2013_14-05-34_.log");
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, "Crash Time : 14:05:34\r\n\r\n0\r\nAnn\r\n1/0\r\n40\r\nIGI\r\n\r\n\r\n")
        << "B has a one-letter name and is left out";

    // After the crash the count starts again, so the next silent cycle shows one failure.
    rig.cycle();
    EXPECT_EQ(rig.engine->ui.text(ctl::lproby), "[=++++]");
}

TEST(Monitor, TheCycleCountsPollsCrashesAndRelaunches)
{
    WatchRig rig;
    const Metrics& m = rig.engine->metrics;
    rig.clock.ms = 1'000;
    rig.cycle();
    EXPECT_EQ(m.polls, 1u);
    EXPECT_EQ(m.failedPolls, 0u);
    EXPECT_TRUE(m.serverUp);
    EXPECT_EQ(m.lastAnswerMs, 1'000);
    EXPECT_EQ(m.teams, (std::vector<TeamPlayers>{{"IGI", 1}, {"Consp", 1}}));

    rig.silent = true;
    rig.clock.ms = 20'000;
    for (int i = 0; i < 5; ++i)
        rig.cycle();
    // Metrics count every cycle. failedPolls keeps adding up, while the monitor's own FailedPolls
    // resets at each crash, and lastAnswerMs keeps the last good answer.
    EXPECT_EQ(m.polls, 6u);
    EXPECT_EQ(m.failedPolls, 5u);
    EXPECT_FALSE(m.serverUp);
    EXPECT_EQ(m.lastAnswerMs, 1'000) << "the time of the last answer stays";
    EXPECT_EQ(m.crashes, 1u);
    EXPECT_EQ(m.relaunches, 1u);

    // A relaunch that starts nothing is no relaunch.
    rig.launcher.result = false;
    // Five more silent cycles make a second crash. The launcher fails this time, so relaunches
    // stays at one while failedPolls reaches ten.
    for (int i = 0; i < 5; ++i)
        rig.cycle();
    EXPECT_EQ(m.crashes, 2u);
    EXPECT_EQ(m.relaunches, 1u);
    EXPECT_EQ(m.failedPolls, 10u);
}

TEST(Monitor, OnlyTheToolsCrashCopiesCountAndTheOldestGoFirst)
{
    for (const char* name : {"12.09.2013_14-05-34_.log", "12-09-13_2-05-33 PM_.log", "2013-09-12_14-05-34_.log",
                             "16. 12. 2026_22-39-31_.log"})
        EXPECT_TRUE(isCrashCopyName(name)) << name;
    // A copy's name must be a non-empty date, "_", a time with "-", then "_.log" and nothing more.
    // Names with a suffix, a missing part, "_" in the time, a leading letter or a "/" are refused.
    for (const char* name :
         {"events-2024-01-05.log", "server-output.log", "server-output.log.1", "notes_.log", "12.09.2013_14-05-34.log",
          "12.09.2013_14-05-34_.log.1", "_14-05-34_.log", "12.09.2013__.log", "12.09.2013_14_05_34_.log",
          "a12.09.2013_14-05-34_.log", "12.09.2013_14-05-34/_.log", "_.log", ""})
        EXPECT_FALSE(isCrashCopyName(name)) << name;

    const std::vector<CrashCopy> copies = {
        {.path = "c.log", .size = 300, .time = 30}, {.path = "plyers/c.log", .size = 10, .time = 30},
        {.path = "a.log", .size = 300, .time = 10}, {.path = "plyers/a.log", .size = 10, .time = 10},
        {.path = "b.log", .size = 300, .time = 20},
    };
    struct Case {
        std::uint64_t limit;
        std::vector<std::string> removed;
    };
    // The five copies total 920 bytes, and the oldest time goes first, with ties kept in listed
    // order. At 610, removing a.log leaves 620 and removing plyers/a.log leaves 610. At 609, b.log
    // must go as well, leaving 310. A limit of 0 sets no bound.
    const Case cases[] = {
        {0, {}}, // no bound
        {920, {}},
        {919, {"a.log"}},
        {610, {"a.log", "plyers/a.log"}},
        {609, {"a.log", "plyers/a.log", "b.log"}},
        {1, {"a.log", "plyers/a.log", "b.log", "c.log", "plyers/c.log"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> removed;
        for (const CrashCopy& copy : crashCopiesOverLimit(copies, c.limit))
            removed.push_back(copy.path);
        EXPECT_EQ(removed, c.removed) << c.limit;
    }

    // Sizes from 1024 bytes up get one decimal and a binary unit: 1536 gives 1.5 KiB.
    EXPECT_EQ(sizeText(512), "512 bytes");
    EXPECT_EQ(sizeText(1536), "1.5 KiB");
    EXPECT_EQ(sizeText(std::uint64_t{1} << 30), "1.0 GiB");
    std::vector<CrashCopy> many(7, CrashCopy{.path = "x_.log", .size = 1 << 20});
    many[0].path = "plyers/y_.log";
    // The summary names the first five removed files and counts the rest as "and 2 more".
    EXPECT_EQ(crashCopiesRemovedText(many, 10 << 20),
              "Crash copies over 10.0 MiB removed, oldest first: 7 files, 7.0 MiB freed (plyers/y_.log, x_.log, "
              "x_.log, x_.log, x_.log and 2 more)");
}

TEST(Monitor, ACrashRemovesTheOldestCopiesBeyondTheBound)
{
    WatchRig rig;
    files::writeAll(rig.dir / "multiplayer.log", std::string(100, 'x'));
    const auto logs = rig.dir / "logs";
    std::filesystem::create_directories(logs / "plyers");
    // The files are dated 48 hours back and more, so the new crash's copies are the newest and are
    // kept.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    // Two older crashes, and files of other kinds that are never removed.
    const std::pair<std::string, int> before[] = {
        {"10.09.2013_10-00-00_.log", 2}, {"plyers/10.09.2013_10-00-00_.log", 2},
        {"11.09.2013_10-00-00_.log", 1}, {"plyers/11.09.2013_10-00-00_.log", 1},
        {"events-2013-09-10.log", 3},    {"server-output.log", 3},
        {"plyers/notes.log", 3}};
    for (const auto& [name, age] : before) {
        files::writeAll(logs / name, std::string(100, 'y'));
        std::filesystem::last_write_time(logs / name, old - std::chrono::hours(age));
    }
    rig.engine->settings.tool.CrashCopiesLimit = "260";
    rig.cycle();
    rig.silent = true;
    for (int i = 0; i < 5; ++i)
        rig.cycle();
    ASSERT_EQ(rig.engine->monitor.CrashCount, 1);

    // The new copy (100 bytes) and its list stay; the oldest go until the
    // rest is within 260 bytes.
    for (const char* gone : {"10.09.2013_10-00-00_.log", "plyers/10.09.2013_10-00-00_.log", "11.09.2013_10-00-00_.log"})
        EXPECT_FALSE(files::exists(logs / gone)) << gone;
    for (const char* kept :
         {"plyers/11.09.2013_10-00-00_.log", "12.09.2013_14-05-33_.log", "plyers/12.09.2013_14-05-33_.log",
          "events-2013-09-10.log", "server-output.log", "plyers/notes.log"})
        EXPECT_TRUE(files::exists(logs / kept)) << kept;
    const auto log = rig.logTexts();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Crash copies over 260 bytes removed, oldest first: 3 files, 300 bytes freed "
                        "(10.09.2013_10-00-00_.log, plyers/10.09.2013_10-00-00_.log, 11.09.2013_10-00-00_.log)"),
              log.end());
}

} // namespace
} // namespace vardomir::testing
