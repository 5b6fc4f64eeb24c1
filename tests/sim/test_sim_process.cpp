// igi2sim as a process: ports, the run file, being launched and relaunched as
// the game, ending on signals, its window, multiplayer.log and the demo.

#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/sim/sim_fixture.h"

#ifdef VARDOMIR_TEST_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace vardomir::sim::testing {
namespace {

// A process started by the test itself; killed and reaped at the end.
class Child {
public:
    // Takes sole ownership of a process id. Copying is deleted, so only one Child ever kills and
    // reaps a given process.
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Destruction sends SIGKILL, so a process left running by a failing test does not outlive it.
    ~Child() { end(SIGKILL); }
    pid_t pid() const { return pid_; }
    // Sends sig and then blocks in waitpid until the process is gone, reaping it so no zombie is
    // left.
    void end(int sig)
    {
        // A pid of zero or below means nothing is owned, either from the start or after an earlier
        // end. kill with 0 or a negative pid would signal a whole process group.
        if (pid_ <= 0)
            return;
        ::kill(pid_, sig);
        ::waitpid(pid_, nullptr, 0);
        // Clearing the pid makes a second end, including the one in the destructor, do nothing.
        pid_ = 0;
    }

private:
    pid_t pid_;
};

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps CRLF pairs as they are on disk, which the log tests count. A file that
    // cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeConfig(const std::filesystem::path& file, const SimConfig& config)
{
    // Serialises the config as JSON into file, replacing any earlier content.
    std::ofstream(file, std::ios::binary) << QJsonDocument(config.toJson()).toJson().toStdString();
}

// The log lines without their time prefix, which is checked on the way.
std::vector<std::string> logTails(const SimServer& server)
{
    // The prefix is "[hh:mm:ss] ", eleven characters. The first 11 characters of each line are
    // matched against it, and the rest becomes the tail.
    static const std::regex prefix(R"(\[\d\d:\d\d:\d\d\] )");
    std::vector<std::string> tails;
    for (const std::string& line : server.gameLog()) {
        EXPECT_TRUE(std::regex_match(line.substr(0, 11), prefix)) << line;
        // min keeps substr in range for a line shorter than the prefix. Such a line yields an
        // empty tail after the check above has already failed.
        tails.push_back(line.substr(std::min<std::size_t>(11, line.size())));
    }
    return tails;
}

class Igi2simProcessTest : public SimFixture {};

TEST_F(Igi2simProcessTest, BindsTheConfiguredPortOrAnyFreeOne)
{
    // A free port is taken for the configured round. The second round uses 0, which lets the
    // simulator bind any free port.
    const std::uint16_t wanted = freeUdpPort();
    for (const int port : {static_cast<int>(wanted), 0}) {
        SCOPED_TRACE(port);
        SimConfig c;
        c.port = port;
        SimServer server = start(c);
        // With port 0 the bound port is not known beforehand, so only its being non-zero is
        // checked.
        if (port != 0) {
            EXPECT_EQ(server.port(), wanted);
        }
        EXPECT_NE(server.port(), 0);
        EXPECT_NE(server.controlPort(), 0);
        EXPECT_TRUE(GameClient(server.port()).status().starts_with("\\hostname\\"));

        // igi2sim.run is JSON holding the pid, the game port and the control port, and each must
        // match what SimServer reports.
        const QJsonObject run =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(folder() / "igi2sim.run"))).object();
        EXPECT_EQ(run.value("pid").toInteger(), server.pid());
        EXPECT_EQ(run.value("port").toInt(), server.port());
        EXPECT_EQ(run.value("controlPort").toInt(), server.controlPort());
        // quit ends this server before the next round starts another one in the same folder.
        server.quit();
    }
}

TEST_F(Igi2simProcessTest, WaitsForABusyPort)
{
    // holder keeps the port bound while the simulator starts, so the simulator's first bind fails.
    auto holder = std::make_unique<LoopbackSocket>();
    SimConfig c;
    c.port = holder->localPort();
    // The config goes into a file passed with --config, and the process is spawned directly as a
    // Child rather than through start.
    writeConfig(folder() / "elsewhere.json", c);
    const auto err = folder() / "igi2sim.err";
    Child child(
        spawnProcess(folder(), {VARDOMIR_SIM_PATH, "--config", (folder() / "elsewhere.json").string()}, {}, err));

    // Waits up to ten seconds for "busy" in the error file, and prints the file if it never
    // appears.
    ASSERT_TRUE(waitForText(err, "busy", 10s)) << readFile(err);
    // Freeing the port lets the waiting simulator bind it. attach must then find that same process
    // on the configured port.
    holder.reset();
    SimServer server = SimServer::attach(folder());
    EXPECT_EQ(server.pid(), child.pid());
    EXPECT_EQ(server.port(), c.port);
    EXPECT_TRUE(GameClient(server.port()).status().starts_with("\\hostname\\"));
}

TEST_F(Igi2simProcessTest, AttachFindsTheServerLaunchedAgainAsTheGame)
{
    // As the tool does it: igi2.exe of the folder, the game's arguments, the
    // old server killed and the new one started at once on the same port.
    std::filesystem::create_symlink(VARDOMIR_SIM_PATH, folder() / "igi2.exe");
    // Launched as the game, the simulator reads igi2sim.json from its folder; the password set
    // here is checked on the second launch.
    SimConfig c;
    c.port = freeUdpPort();
    c.password = "secret";
    writeConfig(folder() / "igi2sim.json", c);
    const std::vector<std::string> argv = {(folder() / "igi2.exe").string(), "serverdedicated", "level3", "window",
                                           "quite"};

    // The first launch goes through the igi2.exe link with the game's arguments, and attach must
    // find this child.
    Child first(spawnProcess(folder(), argv));
    SimServer firstServer = SimServer::attach(folder());
    EXPECT_EQ(firstServer.pid(), first.pid());

    ::kill(first.pid(), SIGKILL);
    Child second(spawnProcess(folder(), argv));
    // attach is given the killed pid and must return the new child's pid on the same configured
    // port.
    SimServer secondServer = SimServer::attach(folder(), first.pid());
    EXPECT_EQ(secondServer.pid(), second.pid());
    EXPECT_EQ(secondServer.port(), c.port);
    // The configured password as the first console command is granted, showing that the relaunched
    // server read igi2sim.json.
    EXPECT_EQ(GameClient(secondServer.port()).ask("secret"), "Rcon access granted");

    secondServer.quit();
    EXPECT_FALSE(secondServer.running());
}

TEST_F(Igi2simProcessTest, EndsCleanlyOnSignals)
{
    // Both SIGTERM and SIGINT must lead to exit code 0 within five seconds and to removal of the
    // run file.
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        SimServer server = start({});
        EXPECT_TRUE(server.running());
        server.signal(sig);
        EXPECT_EQ(server.waitExit(5s), 0);
        EXPECT_FALSE(server.running());
        EXPECT_FALSE(std::filesystem::exists(folder() / "igi2sim.run"));
    }
}

TEST_F(Igi2simProcessTest, RefusesABadConfig)
{
    // "many" is not a number, so start must throw, and the message must name the key.
    SimConfig c;
    c.extra.insert("maxplayers", "many");
    try {
        start(c);
        FAIL() << "started with a bad config";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("maxplayers"), std::string::npos) << e.what();
    }
}

TEST_F(Igi2simProcessTest, RefusesAClockCrashOrLogSettingOutOfRange)
{
    // Each case puts one bad value into the extra fields: timeScale as zero, negative, too large
    // or a string; crashEvery negative or fractional; freshLog a number instead of a boolean.
    const std::vector<std::pair<const char*, QJsonValue>> cases = {
        {"timeScale", 0},   {"timeScale", -2},   {"timeScale", 200000}, {"timeScale", "x"},
        {"crashEvery", -1}, {"crashEvery", 1.5}, {"freshLog", 1},
    };
    for (const auto& [key, value] : cases) {
        // QJsonDocument cannot serialise a lone QJsonValue, so the value is wrapped in a
        // one-element array to print it in the trace.
        SCOPED_TRACE(std::string(key) + " " + QJsonDocument(QJsonArray{value}).toJson().toStdString());
        SimConfig c;
        c.extra.insert(key, value);
        try {
            start(c);
            // ADD_FAILURE instead of FAIL lets the loop go on with the remaining cases.
            ADD_FAILURE() << "started with a bad value";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
        }
    }
}

TEST_F(Igi2simProcessTest, ScaledClockEndsMapsAndDrivesTheUptime)
{
    SimConfig c;
    // Fields are id, name, frags, deaths, ping, team and address. For example, Bob's entry gives
    // the status row "1 Bob 3/1 40 0".
    c.players = {{1, "Bob", 3, 1, 40, 0, "10.0.0.7:2001"}, {2, "Alice", 5, 2, 80, 1, "10.0.0.5:1234"}};
    SimServer server = start(c);
    GameClient client(server.port());
    std::string status = client.status();
    ASSERT_EQ(statusRows(status), (std::vector<std::string>{"1 Bob 3/1 40 0", "2 Alice 5/2 80 1"}));
    ASSERT_EQ(StatusValue(status, "uptime"), "0");

    // A 15-minute map now lasts a tenth of a second; an hour of play, 0.4 s.
    server.set("timeScale", 9000);
    // Polls every 20 ms, for at most ten seconds, until the map has ended and the uptime has
    // reached 60.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool mapOver = false;
    int uptime = 0;
    while (!(mapOver && uptime >= 60) && std::chrono::steady_clock::now() < deadline) {
        status = client.status();
        // A map end shows as every score back at 0/0, while ids, pings and teams stay as they
        // were.
        mapOver = statusRows(status) == std::vector<std::string>{"1 Bob 0/0 40 0", "2 Alice 0/0 80 1"};
        uptime = std::stoi(StatusValue(status, "uptime"));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(mapOver) << "the scores of a map that ran out are not back at zero: " << status;
    EXPECT_GE(uptime, 60);
    EXPECT_TRUE(server.running());
}

TEST_F(Igi2simProcessTest, CrashesAfterTheSecondsOfPlayItWasGiven)
{
    SimConfig c;
    // At timeScale 3600 one real second is an hour of play, so 1800 seconds of play pass in half a
    // second.
    c.timeScale = 3600;
    c.crashEvery = 1800; // half a second
    SimServer server = start(c);
    // -1 is the exit result the test expects when the process ends by itself.
    EXPECT_EQ(server.waitExit(10s), -1) << "it ended by itself instead of being killed";
    EXPECT_TRUE(std::filesystem::exists(folder() / "igi2sim.run")) << "a crashed game cleans nothing up";
    EXPECT_NE(readFile(folder() / "igi2sim.err").find("crashing"), std::string::npos);
}

TEST_F(Igi2simProcessTest, FreshLogStartsTheGameLogAnewAtEachLaunch)
{
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh);
        // Each round first writes one old CRLF line. Without freshLog the launch appends its own
        // line, giving 2 lines; with it the file starts anew with the launch line only.
        std::ofstream(folder() / "multiplayer.log", std::ios::binary) << "[00:00:01] from the last launch\r\n";
        SimConfig c;
        c.freshLog = fresh;
        SimServer server = start(c);
        const std::vector<std::string> lines = server.gameLog();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front() == "[00:00:01] from the last launch", !fresh);
        EXPECT_EQ(lines.size(), fresh ? 1u : 2u) << "the launch writes one line of its own";
        server.quit();
    }
}

TEST_F(Igi2simProcessTest, LogHasTheGameLinesOfArrivalsAndDepartures)
{
    SimConfig c;
    c.players = {{3, "Bob", 0, 0, 50, 0, "10.0.0.5:1234"}, {4, "Eve", 0, 0, 50, 1, "10.0.0.6:999"}};
    SimServer server = start(c);
    // Eve leaves, Bob stays, Kim arrives, and player 4 comes back as Ann.
    server.setPlayers({{3, "Bob", 7, 1, 60, 0, "10.0.0.5:1234"},
                       {9, "Kim", 0, 0, 50, 1, "10.0.0.9:5"},
                       {4, "Ann", 0, 0, 50, 0, "10.0.0.6:999"}});
    // log appends the given line, time prefix and all, after the lines setPlayers produced.
    server.log("[00:00:01] Bob: hello all");

    // The start line comes first. Each arrival adds a networkID line and a joined line with the
    // team in brackets, and a departure adds one Client_Deletehandler line. Id 4 coming back as
    // Ann is a fresh arrival after Eve's removal.
    const std::vector<std::string> expected = {
        "Dedicated server started, map level3, port " + std::to_string(server.port()),
        "Popped new networkID for joining client: [3] [10.0.0.5:1234]",
        "Bob has joined the game[0]",
        "Popped new networkID for joining client: [4] [10.0.0.6:999]",
        "Eve has joined the game[1]",
        "Client_Deletehandler: Removing [4] Eve",
        "Popped new networkID for joining client: [9] [10.0.0.9:5]",
        "Kim has joined the game[1]",
        "Popped new networkID for joining client: [4] [10.0.0.6:999]",
        "Ann has joined the game[0]",
    };
    std::vector<std::string> tails = logTails(server);
    // One more tail than expected, for the raw line, which is compared with its prefix below.
    ASSERT_EQ(tails.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(tails.begin(), tails.end() - 1), expected);
    EXPECT_EQ(server.gameLog().back(), "[00:00:01] Bob: hello all") << "a raw line goes in as it is";

    const std::string raw = readFile(folder() / "multiplayer.log");
    EXPECT_TRUE(raw.ends_with("Bob: hello all\r\n"));
    // Every line ends in CRLF, so the counts of \n and \r must be equal.
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), std::count(raw.begin(), raw.end(), '\r'));
}

TEST_F(Igi2simProcessTest, LogHasTheLinesPlayersMake)
{
    SimConfig c;
    c.players = {{3, "Bob", 0, 0, 50, 0, "10.0.0.5:1234"}, {4, "Eve", 0, 0, 50, 1, "10.0.0.6:999"}};
    SimServer server = start(c);
    server.say(3, "hello all");
    server.admin(4);
    server.netError();
    // Forms 1 to 12 each add one death line of Bob killed by Eve with M16A2. kill(3, 12) without a
    // killer adds the form with no "by".
    for (int form = 1; form <= 12; ++form)
        server.kill(3, form, 4, "M16A2");
    server.kill(3, 12);
    // An unknown player id (9) or form number (13) throws.
    EXPECT_THROW(server.say(9, "nobody"), std::runtime_error);
    EXPECT_THROW(server.kill(3, 13, 4), std::runtime_error);
    EXPECT_THROW(server.kill(3, 5, 9), std::runtime_error);

    std::vector<std::string> tails = logTails(server);
    // 5 lines come from the start and two arrivals, 3 from say, admin and netError, and 13 are
    // death lines. The throwing calls add none, and the first 5 are then dropped.
    ASSERT_EQ(tails.size(), 5u + 3u + 13u);
    tails.erase(tails.begin(), tails.begin() + 5);
    // The last 11 characters of a death line are the game's clock, which the
    // tool's kill record cuts off.
    static const std::regex clock(R"( \(\d\d:\d\d:\d\d\)$)");
    // The first three tails are not death lines, so clock stripping starts at index 3.
    for (std::size_t i = 3; i < tails.size(); ++i) {
        EXPECT_TRUE(std::regex_search(tails[i], clock)) << tails[i];
        // " (hh:mm:ss)" is 11 characters, matched by the regex above before being cut off.
        tails[i] = tails[i].substr(0, tails[i].size() - 11);
    }
    EXPECT_EQ(tails, (std::vector<std::string>{
                         "Bob: hello all",
                         "[4]*Eve",
                         "Network_Send():sendto:error",
                         "Bob suicided",
                         "Bob fell to his death",
                         "Bob did a close inspection of a sentry gun",
                         "Bob was killed in his spawn area by Eve [M16A2]",
                         "Bob was shot in the head by Eve [M16A2]",
                         "Bob was cowardly shot in the back and killed by Eve [M16A2]",
                         "Bob was killed by a shot in the groin by Eve [M16A2]",
                         "Bob was killed by a shot in the chest by Eve [M16A2]",
                         "Bob was killed by a shot in the leg by Eve [M16A2]",
                         "Bob was killed by a shot in the arm by Eve [M16A2]",
                         "Bob was stabbed to death by Eve",
                         "Bob was blown to smithereens by Eve",
                         "Bob was blown to smithereens",
                     }));

    // A kick makes the player leave, with his leave line.
    GameClient client(server.port());
    // The console login comes first, and only then is the kick answered and Eve's leave line
    // appended.
    ASSERT_EQ(client.ask("secret"), "Rcon access granted");
    EXPECT_EQ(client.ask("sv kick 4"), "Player 4 kicked");
    EXPECT_EQ(logTails(server).back(), "Client_Deletehandler: Removing [4] Eve");
}

// Replays the log as the tool's log reader takes it apart and returns the
// ids present at the end.
std::set<int> presentAfter(const std::vector<std::string>& tails)
{
    std::set<int> present;
    // joining holds the id from the last networkID line, and the next joined line adds that id to
    // the set.
    int joining = -1;
    for (const std::string& tail : tails) {
        if (tail.starts_with("Popped new networkID for joining client:")) {
            const std::string rest = tail.substr(42);
            joining = std::stoi(rest.substr(0, rest.find(']')));
        } else if (tail.find(" has joined the game[") != std::string::npos) {
            present.insert(joining);
        } else if (tail.starts_with("Client_Deletehandler: Removing")) {
            // "Client_Deletehandler: Removing" is 30 characters, so index 29 is its final "g".
            // From "... Removing [4] Eve" this keeps "g [4] Eve"; the id runs from index 3 up to
            // ']' at 4, giving "4".
            const std::string rest = tail.substr(29);
            present.erase(std::stoi(rest.substr(3, rest.find(']') - 3)));
        }
    }
    return present;
}

TEST_F(Igi2simProcessTest, DemoPlaysWithBothTeamsAndLogsWhatHappens)
{
    SimConfig c;
    c.demo = true;
    c.seed = 7;
    // With such a long tick the demo never moves by itself, so each change comes from server.tick
    // and the checks see a known state.
    c.demoTick = 3600000; // steps only on request
    SimServer server = start(c);
    GameClient client(server.port());

    // Counts players per team from the last field of each status row, and checks that the status
    // ids are exactly those the log replay leaves present.
    const auto teams = [&](const std::string& status) {
        std::map<std::string, int> count;
        std::set<int> ids;
        for (const std::string& row : statusRows(status)) {
            count[row.substr(row.rfind(' ') + 1)]++;
            ids.insert(std::stoi(row));
        }
        EXPECT_EQ(ids, presentAfter(logTails(server))) << "the log and the status disagree on who plays";
        return count;
    };
    std::map<std::string, int> start = teams(client.status());
    EXPECT_GE(start["0"], 2);
    EXPECT_GE(start["1"], 2);

    // 20 rounds of tick(10), and after each one both teams must still have a player.
    for (int round = 0; round < 20; ++round) {
        server.tick(10);
        std::map<std::string, int> now = teams(client.status());
        ASSERT_GE(now["0"], 1) << "round " << round;
        ASSERT_GE(now["1"], 1) << "round " << round;
    }

    int joins = 0;
    int leaves = 0;
    int chats = 0;
    int kills = 0;
    static const std::regex killEnd(R"(.* \(\d\d:\d\d:\d\d\)$)");
    for (const std::string& tail : logTails(server)) {
        if (tail.find(" has joined the game[") != std::string::npos) {
            ++joins;
        } else if (tail.starts_with("Client_Deletehandler: Removing [")) {
            ++leaves;
        } else if (tail.find(" by ") != std::string::npos) {
            ++kills;
            EXPECT_TRUE(std::regex_match(tail, killEnd)) << "the last 11 characters are cut off: " << tail;
        } else if (const auto colon = tail.find(": "); colon != std::string::npos && colon < tail.find(' ')) {
            ++chats;
        }
    }
    // The demo must have produced more than four joins and at least one leave, chat and kill.
    EXPECT_GT(joins, 4);
    EXPECT_GT(leaves, 0);
    EXPECT_GT(chats, 0);
    EXPECT_GT(kills, 0);
}

#ifdef VARDOMIR_TEST_X11

// A private X server on a display number of its own choosing.
class Xvfb {
public:
    Xvfb()
    {
        // If Xvfb is missing or the pipe cannot be made, display stays empty and the test using it
        // skips.
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // -displayfd makes Xvfb choose a free display number and write it, ended by a newline, to
        // the given descriptor. The Child kills Xvfb when this object goes away.
        child_ = std::make_unique<Child>(spawnProcess(
            "/", {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp"}, {}, "/dev/null"));
        ::close(fds[1]);
        // The write end was closed after the spawn, so only Xvfb holds it. If Xvfb ends without
        // writing, read returns 0 and the loop stops.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char ch = 0;
        // Each character waits up to ten seconds. A timeout, end of file or newline ends the
        // number; for example, "1\n" gives display ":1".
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        ::close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<Child> child_;
    std::string display_;
};

TEST_F(Igi2simProcessTest, OpensTheGameWindowWithItsPidOnADisplay)
{
    Xvfb x;
    if (x.display().empty())
        GTEST_SKIP() << "no Xvfb";
    SimLaunch launch;
    // DISPLAY points the simulator at the private X server instead of any display the test runner
    // has.
    launch.env["DISPLAY"] = x.display();
    SimServer server = start({}, launch);

    Display* d = XOpenDisplay(x.display().c_str());
    ASSERT_NE(d, nullptr);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Lists the top-level windows under the root, and only those titled as the game are examined
    // below.
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    std::vector<long> pids;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name && std::string(name) == "IGI2 - Covert Strike") {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // _NET_WM_PID is one CARDINAL. Xlib hands format-32 data back in longs, hence the read
            // as long.
            if (XGetWindowProperty(d, children[i], XInternAtom(d, "_NET_WM_PID", True), 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &data) == Success &&
                data && items == 1)
                pids.push_back(*reinterpret_cast<long*>(data));
            XFree(data);
        }
        XFree(name);
    }
    XFree(children);
    XCloseDisplay(d);
    // Exactly one game window must exist, and it must carry the server's pid.
    EXPECT_EQ(pids, std::vector<long>{server.pid()});
}

#endif

} // namespace
} // namespace vardomir::sim::testing
