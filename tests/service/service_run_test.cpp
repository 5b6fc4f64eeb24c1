// The service on its own thread and event loop, as its main runs it, against
// the simulated server as its igi2.exe: the start that launches the server,
// the start that takes over the watch of one that runs, the first start's
// questions answered through the board, the fatal condition that ends it
// without a click, and the game's display.

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/engine_host.h"
#include "platform/files.h"
#include "service/service.h"
#include "sim/sim_control.h"
#include "tests/support/doubles.h"
#include "tests/support/process_state.h"

namespace vardomir::testing {
namespace {

using namespace std::chrono_literals;
using sim::SimConfig;
using sim::SimServer;

// Text written by the service (its standard error), read while it runs.
class Captured {
public:
    void add(std::string_view text)
    {
        std::lock_guard lock(mutex_);
        text_ += text;
        changed_.notify_all();
    }
    std::string text() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // Waits until the text holds needle; false at the deadline.
    bool waitFor(const std::string& needle, std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return text_.find(needle) != std::string::npos; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

// The questions that the board shows, as a page would see them.
class PageFace : public QuestionBoard::Face {
public:
    void questionOpened(QuestionBoard::Id id, const Question& q) override
    {
        std::lock_guard lock(mutex_);
        opened.emplace_back(id, q);
        changed_.notify_all();
    }
    void questionClosed(QuestionBoard::Id id) override
    {
        std::lock_guard lock(mutex_);
        closed.push_back(id);
    }
    // The question opened as the n-th (from 0), waited for.
    std::optional<std::pair<QuestionBoard::Id, Question>> nth(std::size_t n)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 20s, [&] { return opened.size() > n; }))
            return std::nullopt;
        return opened[n];
    }
    std::vector<std::pair<QuestionBoard::Id, Question>> opened;
    std::vector<QuestionBoard::Id> closed;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The PID in "(process N)" after marker in text; 0 when there is none.
pid_t pidAfter(const std::string& text, const std::string& marker)
{
    const auto at = text.find(marker);
    if (at == std::string::npos)
        return 0;
    const auto p = text.find("(process ", at);
    return p == std::string::npos ? 0 : static_cast<pid_t>(std::stoi(text.substr(p + 9)));
}

std::string environmentOf(pid_t pid, const std::string& name)
{
    const std::string all = files::readAll("/proc/" + std::to_string(pid) + "/environ").value_or("");
    std::size_t from = 0;
    while (from < all.size()) {
        const std::string entry = all.substr(from, all.find('\0', from) - from);
        if (entry.starts_with(name + "="))
            return entry.substr(name.size() + 1);
        from += entry.size() + 1;
    }
    return "(unset)";
}

const std::string kXvfbLine = "an Xvfb of the service's own";

// A game folder whose igi2.exe is the simulated server, and the service run
// in it on the real platform (the ten seconds after a launch waited for the
// new server instead), with a script that runs beside its event loop.
struct ServiceRig {
    ServiceRig()
    {
        std::filesystem::create_symlink(VARDOMIR_SIM_PATH, dir / "igi2.exe");
        config.port = sim::freeUdpPort();
        config.password = "secret";
        config.hostname = "Service test";
        config.players = {sim::SimPlayer{.id = 0, .name = "Ann", .team = 0, .address = "10.0.0.1:26015"}};
        files::writeAll(dir / "igi2sim.json", QJsonDocument(config.toJson()).toJson().toStdString());
        hooks.platform.sleeper = &sleeper;
        hooks.platform.clock = &clock;
        hooks.err = [this](std::string_view text) { err.add(text); };
        hooks.out = [this](std::string_view text) { out.add(text); };
        hooks.fatalGraceMs = 0;
        hooks.timeScale = 0.1;
        sleeper.onSleep = [this](int ms) {
            ASSERT_EQ(ms, 10000);
            std::lock_guard lock(serverMutex);
            server.emplace(SimServer::attach(dir.path(), server ? server->pid() : 0));
        };
    }
    ~ServiceRig()
    {
        if (server && server->running()) {
            try {
                server->quit();
            } catch (const std::exception&) {
            }
        }
    }
    void writeSettings(const std::string& password)
    {
        files::writeAll(
            dir / "settingona.ini",
            encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = config.port, .RconPassword = password}));
    }
    // Runs the service with args (--dir added) and script on a thread of its
    // own once it has started; the script ends it with run.requestStop().
    int run(std::vector<std::string> args, std::function<void(service::ServiceRun&)> script)
    {
        args.insert(args.begin(), {"--dir", dir.path().string()});
        std::thread scriptThread;
        hooks.started = [&](service::ServiceRun& run) {
            run.board().attach(&page);
            display = run.ownDisplay();
            scriptThread = std::thread([&run, script] { script(run); });
            // Nothing here may hang the test.
            auto* watchdog = new QTimer(&run.host());
            watchdog->setSingleShot(true);
            QObject::connect(watchdog, &QTimer::timeout, [] {
                ADD_FAILURE() << "the service did not end";
                QCoreApplication::exit(99);
            });
            watchdog->start(60000);
        };
        const int code = service::serviceMain(args, hooks);
        if (scriptThread.joinable())
            scriptThread.join();
        return code;
    }
    std::optional<pid_t> serverPid()
    {
        std::lock_guard lock(serverMutex);
        return server ? std::optional<pid_t>(server->pid()) : std::nullopt;
    }

    TempDir dir;
    SimConfig config;
    FakeClock clock;
    FakeSleeper sleeper;
    service::ServiceHooks hooks;
    Captured err;
    Captured out;
    PageFace page;
    std::string display;
    std::mutex serverMutex;
    std::optional<SimServer> server;
};

std::string eventFile(const std::filesystem::path& dir)
{
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "logs", ec))
        if (entry.path().filename().string().starts_with("events-"))
            all += files::readAll(entry.path()).value_or("");
    return all;
}

TEST(ServiceRun, StartLaunchesTheServerAndWatchesIt)
{
    ServiceRig rig;
    rig.writeSettings("secret");
    const int code = rig.run({}, [&](service::ServiceRun& run) {
        EXPECT_TRUE(rig.err.waitFor("info: Rcon is valid!"));
        // The watch polls the new server.
        const auto serverName = [&run] {
            std::promise<std::string> name;
            run.host().post([&](Engine& e) { name.set_value(e.ui.text(ctl::nazwa)); });
            return name.get_future().get();
        };
        for (int i = 0; i < 400 && serverName() != "Service test"; ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(serverName(), "Service test");
        // The game runs on the service's own display when there is none.
        if (!run.ownDisplay().empty()) {
            const auto pid = rig.serverPid();
            ASSERT_TRUE(pid);
            EXPECT_EQ(environmentOf(*pid, "DISPLAY"), run.ownDisplay());
        }
        run.requestStop();
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(rig.serverPid()) << rig.err.text();
    const std::string err = rig.err.text();
    EXPECT_NE(err.find("info: Running server on the port : " + std::to_string(rig.config.port)), std::string::npos)
        << err;
    const std::string events = eventFile(rig.dir.path());
    EXPECT_NE(events.find(" info Rcon is valid!"), std::string::npos) << events;
    EXPECT_TRUE(rig.page.opened.empty()) << "no question on the way";
    // Its Xvfb ends with it.
    if (const pid_t xvfb = pidAfter(err, kXvfbLine))
        EXPECT_TRUE(processGone(xvfb));
    else
        EXPECT_NE(err.find("Xvfb is not installed"), std::string::npos) << err;
}

TEST(ServiceRun, StartWatchesTheServerThatRunsAndLeavesItsOldLogLinesAlone)
{
    ServiceRig rig;
    rig.writeSettings("secret");
    sim::SimLaunch launch;
    launch.binary = rig.dir / "igi2.exe";
    SimServer running = SimServer::start(rig.dir.path(), rig.config, launch);
    const sim::SimPlayer ann = rig.config.players[0];
    const sim::SimPlayer cy{.id = 5, .name = "Cy", .team = 1, .address = "10.0.0.5:26015"};
    const sim::SimPlayer bob{.id = 7, .name = "Bob", .team = 0, .address = "10.0.0.7:26015"};
    // Before the service: Cy joins and talks.
    running.setPlayers({ann, cy});
    running.say(cy.id, "stale words");
    const int code = rig.run({}, [&](service::ServiceRun& run) {
        EXPECT_TRUE(rig.err.waitFor("info: Resuming controls..."));
        // Once it watches: Bob joins and talks.
        running.setPlayers({ann, cy, bob});
        running.say(bob.id, "fresh words");
        EXPECT_TRUE(sim::waitForText(rig.dir / "records.txt", "fresh words", 20s));
        run.requestStop();
    });
    EXPECT_EQ(code, 0);
    const std::string err = rig.err.text();
    EXPECT_EQ(pidAfter(err, "The server of this folder runs already"), running.pid()) << err;
    EXPECT_EQ(err.find("Running server on the port"), std::string::npos) << "no launch: " << err;
    EXPECT_FALSE(rig.server) << "nothing launched";
    EXPECT_TRUE(running.running());
    const std::string records = files::readAll(rig.dir / "records.txt").value_or("");
    EXPECT_EQ(records.find("stale words"), std::string::npos) << records;
}

TEST(ServiceRun, FatalConditionEndsTheServiceWithoutAClickAndStaysOnTheBoard)
{
    ServiceRig rig;
    rig.writeSettings("wrong");
    // Nothing is answered: the service ends by itself.
    const int code = rig.run({}, [](service::ServiceRun&) {});
    EXPECT_EQ(code, 1);
    const std::string err = rig.err.text();
    EXPECT_NE(err.find("error: Rcon  is not valid!! Re-enter the Rcon in configuration file, then restart program !\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("error: Fatal Error!: Rcon is not valid!!"), std::string::npos) << err;
    EXPECT_NE(eventFile(rig.dir.path()).find(" error Rcon  is not valid!!"), std::string::npos);
    ASSERT_EQ(rig.page.opened.size(), 1u);
    EXPECT_EQ(rig.page.opened[0].second.title, "Fatal Error!");
    EXPECT_EQ(rig.page.opened[0].second.icon, MessageIcon::Error);
    EXPECT_TRUE(rig.page.closed.empty()) << "still open for the pages when the service ended";
}

TEST(ServiceRun, FirstStartQuestionsAnsweredInAPageThenTheServerRuns)
{
    ServiceRig rig;
    const int code = rig.run({}, [&](service::ServiceRun& run) {
        const std::string answers[] = {"127.0.0.1", std::to_string(rig.config.port), "secret"};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto q = rig.page.nth(i);
            ASSERT_TRUE(q);
            EXPECT_EQ(q->second.kind, Question::Kind::Input);
            EXPECT_TRUE(run.board().answer(q->first, Answer{.text = answers[i]}));
        }
        EXPECT_TRUE(rig.err.waitFor("info: Rcon is valid!"));
        run.requestStop();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(rig.page.opened[2].second.echo, Echo::Hidden);
    const auto record = decodeSettingsRecord(files::readAll(rig.dir / "settingona.ini").value_or(""));
    EXPECT_EQ(record.record.ServerPort, rig.config.port);
    EXPECT_EQ(record.record.RconPassword, "secret");
    const std::string err = rig.err.text();
    EXPECT_NE(err.find("info: waiting for an answer in a page: First start-up  *Zef*: Enter, your server IP"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
}

TEST(ServiceRun, FirstStartAnswersFromTheCommandLine)
{
    ServiceRig rig;
    files::writeAll(rig.dir / "pw.txt", "secret\n");
    const int code = rig.run({"--manual", "--server", "127.0.0.1", "--port", std::to_string(rig.config.port),
                              "--rcon-password-file", (rig.dir / "pw.txt").string()},
                             [](service::ServiceRun& run) { run.requestStop(); });
    EXPECT_EQ(code, 0);
    const auto record = decodeSettingsRecord(files::readAll(rig.dir / "settingona.ini").value_or(""));
    EXPECT_EQ(record.record.ServerIP, "127.0.0.1");
    EXPECT_EQ(record.record.ServerPort, rig.config.port);
    EXPECT_EQ(record.record.RconPassword, "secret") << "the line end left out";
    EXPECT_TRUE(rig.page.opened.empty()) << "no question";
    EXPECT_FALSE(rig.server) << "--manual: nothing launched";
    EXPECT_EQ(rig.err.text().find("secret"), std::string::npos);

    // A password the record cannot hold is refused before anything runs.
    files::writeAll(rig.dir / "pw.txt", "much-too-long-password\n");
    EXPECT_EQ(service::serviceMain({"--dir", rig.dir.path().string(), "--manual", "--server", "127.0.0.1", "--port",
                                    "1", "--rcon-password-file", (rig.dir / "pw.txt").string()},
                                   rig.hooks),
              1);
    EXPECT_NE(rig.err.text().find("vardomir-service: --rcon-password-file: The rcon password can hold at most 9"),
              std::string::npos);
}

TEST(ServiceRun, AWindowsGameWithoutXvfbIsNotLaunchedAndSaysWhy)
{
    ServiceRig rig;
    std::filesystem::remove(rig.dir / "igi2.exe");
    files::writeAll(rig.dir / "igi2.exe", "MZ a Windows program");
    rig.writeSettings("secret");
    FakeLauncher launcher;
    FakeUdp udp;
    rig.hooks.platform.launcher = &launcher;
    rig.hooks.platform.udp = &udp;
    rig.hooks.xvfbProgram = "/nonexistent/Xvfb";
    rig.sleeper.onSleep = nullptr;
    const int code = rig.run({}, [&](service::ServiceRun& run) {
        EXPECT_TRUE(rig.err.waitFor("error: Could not start the server"));
        run.requestStop();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(launcher.launched.empty());
    EXPECT_NE(rig.err.text().find("error: Could not start the server: a Windows igi2.exe needs a display for its "
                                  "window, and DISPLAY is not set: /nonexistent/Xvfb is not installed (apt-get "
                                  "install xvfb)\n"),
              std::string::npos)
        << rig.err.text();
}

} // namespace
} // namespace vardomir::testing
