// The service's messages to systemd, read from a unix datagram socket that
// the test binds and names in NOTIFY_SOCKET: READY=1 once the settings are
// read and every readiness condition is met, WATCHDOG=1 from the engine's
// thread (quiet while a job holds the engine), STOPPING=1 when it ends; the
// program as built does the same under a stop signal.

#include <csignal>
#include <future>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include "engine/engine_host.h"
#include "platform/files.h"
#include "platform/service_notify.h"
#include "service/service.h"
#include "shell/settings_record.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

using namespace std::chrono_literals;

// An environment variable set (or removed, with nullopt) for the life of the
// object, as it was afterwards.
class EnvVar {
public:
    EnvVar(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str()))
            old_ = old;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~EnvVar()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The service manager's end of the protocol: a datagram socket bound in a
// folder of its own.
class NotifySocket {
public:
    NotifySocket()
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (dir_ / "notify").string();
        EXPECT_LT(path.size(), sizeof(address.sun_path));
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        path_ = path;
    }
    ~NotifySocket() { ::close(fd_); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    const std::string& path() const { return path_; }

    // The next message, waited for until the deadline (a failure, not a
    // measure); nullopt when none came.
    std::optional<std::string> next(std::chrono::milliseconds timeout = 20s)
    {
        pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (n < 0)
            return std::nullopt;
        std::string message(buffer, static_cast<std::size_t>(n));
        // sd_notify ends a message with a line end or not: one line each.
        while (message.ends_with('\n'))
            message.pop_back();
        seen.push_back(message);
        return message;
    }
    // Reads until message comes; false at the deadline.
    bool waitFor(const std::string& message)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            const auto m = next(left);
            if (!m)
                return false;
            if (*m == message)
                return true;
        }
    }
    // Every message that is already there.
    std::vector<std::string> drain()
    {
        std::vector<std::string> out;
        while (const auto m = next(0ms))
            out.push_back(*m);
        return out;
    }

    std::vector<std::string> seen;

private:
    TempDir dir_;
    int fd_ = -1;
    std::string path_;
};

TEST(ServiceNotify, MessagesGoToTheSocketOfNotifySocketAndNowhereWithoutIt)
{
    NotifySocket manager;
    {
        EnvVar socket("NOTIFY_SOCKET", manager.path());
        EXPECT_TRUE(service_notify::ready());
        EXPECT_TRUE(service_notify::watchdog());
        EXPECT_TRUE(service_notify::stopping());
        EXPECT_EQ(manager.next(), "READY=1");
        EXPECT_EQ(manager.next(), "WATCHDOG=1");
        EXPECT_EQ(manager.next(), "STOPPING=1");
    }
    EnvVar socket("NOTIFY_SOCKET", std::nullopt);
    EXPECT_FALSE(service_notify::ready());
    EXPECT_FALSE(service_notify::watchdog());
    EXPECT_TRUE(manager.drain().empty());
}

TEST(ServiceNotify, WatchdogIntervalIsHalfOfWhatTheManagerAsksOfThisProcess)
{
    const std::string self = std::to_string(::getpid());
    const struct {
        std::optional<std::string> usec;
        std::optional<std::string> pid;
        std::optional<std::chrono::milliseconds> interval;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"60000000", std::nullopt, 30000ms},
        {"100000", self, 50ms},
        {"100000", std::to_string(::getpid() + 1), std::nullopt}, // a child's variables
        {"1500", std::nullopt, 1ms},
        {"0", std::nullopt, std::nullopt},
        {"soon", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EnvVar usec("WATCHDOG_USEC", c.usec);
        EnvVar pid("WATCHDOG_PID", c.pid);
        EXPECT_EQ(service_notify::watchdogInterval(), c.interval)
            << c.usec.value_or("(unset)") << " for " << c.pid.value_or("(unset)");
    }
}

// Questions of the first start, as a page would see them.
class PageFace : public QuestionBoard::Face {
public:
    void questionOpened(QuestionBoard::Id id, const Question&) override
    {
        std::lock_guard lock(mutex_);
        opened_.push_back(id);
        changed_.notify_all();
    }
    void questionClosed(QuestionBoard::Id) override {}
    std::optional<QuestionBoard::Id> nth(std::size_t n)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 20s, [&] { return opened_.size() > n; }))
            return std::nullopt;
        return opened_[n];
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<QuestionBoard::Id> opened_;
};

// Runs fn on the engine thread and waits for it.
void onEngine(service::ServiceRun& run, const std::function<void(Engine&)>& fn)
{
    std::promise<void> done;
    run.host().post([&](Engine& e) {
        fn(e);
        done.set_value();
    });
    done.get_future().wait();
}

// Waits until the main thread has handled what was queued to it before.
void flushMainThread()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::BlockingQueuedConnection);
}

// A game folder that nothing is launched in (--manual), the service run in
// it with a watchdog of 100 ms (a ping every 50 ms) and the test's socket as
// the manager's, and a script beside its event loop.
struct NotifyRig {
    NotifyRig()
    {
        files::writeAll(dir / "igi2.exe", "MZ");
        hooks.platform.clock = &clock;
        hooks.platform.sleeper = &sleeper;
        hooks.platform.udp = &udp;
        hooks.platform.launcher = &launcher;
        hooks.err = [](std::string_view) {};
        hooks.out = [](std::string_view) {};
        hooks.fatalGraceMs = 0;
        hooks.timeScale = 0.1;
        hooks.xvfbProgram = "/nonexistent/Xvfb";
    }
    void writeSettings()
    {
        files::writeAll(dir / "settingona.ini",
                        encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = 26001, .RconPassword = "secret"}));
    }
    // The service to its end: before its event loop, the test adds a
    // readiness condition; script runs on a thread of its own with it, and
    // the service is stopped once the script returns.
    int run(std::function<void(service::ServiceRun&, std::function<void()> condition)> script)
    {
        std::thread scriptThread;
        hooks.started = [&](service::ServiceRun& run) {
            run.board().attach(&page);
            auto condition = run.addReadinessCondition();
            scriptThread = std::thread([&run, script, condition] {
                script(run, condition);
                run.requestStop();
            });
            auto* watchdog = new QTimer(&run.host());
            watchdog->setSingleShot(true);
            QObject::connect(watchdog, &QTimer::timeout, [] {
                ADD_FAILURE() << "the service did not end";
                QCoreApplication::exit(99);
            });
            watchdog->start(60000);
        };
        const int code = service::serviceMain({"--dir", dir.path().string(), "--manual"}, hooks);
        if (scriptThread.joinable())
            scriptThread.join();
        return code;
    }

    TempDir dir;
    NotifySocket manager;
    EnvVar socket{"NOTIFY_SOCKET", manager.path()};
    EnvVar usec{"WATCHDOG_USEC", "100000"};
    EnvVar pid{"WATCHDOG_PID", std::nullopt};
    FakeClock clock;
    FakeSleeper sleeper;
    FakeUdp udp;
    FakeLauncher launcher;
    PageFace page;
    service::ServiceHooks hooks;
};

TEST(ServiceNotifyRun, WatchdogPingsFromTheEngineThreadStopWhileItIsHeldAndStoppingEndsIt)
{
    NotifyRig rig;
    rig.writeSettings();
    const int code = rig.run([&](service::ServiceRun& run, std::function<void()> condition) {
        condition();
        EXPECT_TRUE(rig.manager.waitFor("READY=1"));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(rig.manager.waitFor("WATCHDOG=1"));

        // A job holds the engine: the pings stop however long it lasts.
        std::promise<void> held;
        std::promise<void> release;
        run.host().post([&](Engine&) {
            held.set_value();
            release.get_future().wait();
        });
        held.get_future().wait();
        rig.manager.drain();                // sent before the hold
        std::this_thread::sleep_for(500ms); // ten intervals
        EXPECT_EQ(rig.manager.drain(), std::vector<std::string>{}) << "pings while the engine was held";

        // Once it is free, the one ping that waited goes out, not one for
        // every interval missed: a job queued behind it counts them.
        std::promise<void> counted;
        std::promise<std::vector<std::string>> afterHold;
        run.host().post([&](Engine&) {
            afterHold.set_value(rig.manager.drain());
            counted.set_value();
        });
        release.set_value();
        EXPECT_EQ(afterHold.get_future().get(), std::vector<std::string>{"WATCHDOG=1"});
        counted.get_future().wait();
        EXPECT_TRUE(rig.manager.waitFor("WATCHDOG=1")) << "the pings go on";
    });
    EXPECT_EQ(code, 0);
    rig.manager.drain();
    const auto& seen = rig.manager.seen;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "READY=1"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "STOPPING=1"), 1);
    EXPECT_LT(std::find(seen.begin(), seen.end(), "READY=1"), std::find(seen.begin(), seen.end(), "STOPPING=1"));
}

TEST(ServiceNotifyRun, ReadyWaitsForTheFirstStartsAnswers)
{
    NotifyRig rig;
    const int code = rig.run([&](service::ServiceRun& run, std::function<void()> condition) {
        // The other condition is met; the settings are still asked for.
        condition();
        const auto first = rig.page.nth(0);
        ASSERT_TRUE(first);
        flushMainThread();
        for (const auto& m : rig.manager.drain())
            EXPECT_NE(m, "READY=1");
        const std::string answers[] = {"127.0.0.1", "26001", "secret"};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto id = rig.page.nth(i);
            ASSERT_TRUE(id);
            EXPECT_TRUE(run.board().answer(*id, Answer{.text = answers[i]}));
        }
        EXPECT_TRUE(rig.manager.waitFor("READY=1"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(rig.manager.waitFor("STOPPING=1"));
    EXPECT_EQ(std::count(rig.manager.seen.begin(), rig.manager.seen.end(), "READY=1"), 1);
}

TEST(ServiceNotifyRun, ReadyWaitsForEveryConditionAdded)
{
    NotifyRig rig;
    rig.writeSettings();
    const int code = rig.run([&](service::ServiceRun& run, std::function<void()> condition) {
        // The settings are read (at the first showing, before the start
        // looked at them) and that is counted on the main thread.
        onEngine(run, [](Engine& e) { EXPECT_TRUE(e.settings.loaded()); });
        flushMainThread();
        for (const auto& m : rig.manager.drain())
            EXPECT_NE(m, "READY=1");
        condition();
        condition(); // once only
        EXPECT_TRUE(rig.manager.waitFor("READY=1"));
    });
    EXPECT_EQ(code, 0);
    rig.manager.drain();
    EXPECT_EQ(std::count(rig.manager.seen.begin(), rig.manager.seen.end(), "READY=1"), 1);
}

TEST(ServiceNotifyRun, TheProgramTellsTheManagerAndStopsOnSigterm)
{
    TempDir dir;
    files::writeAll(dir / "igi2.exe", "MZ");
    files::writeAll(dir / "settingona.ini",
                    encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = 26001, .RconPassword = "secret"}));
    NotifySocket manager;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", QString::fromStdString(manager.path()));
    environment.insert("WATCHDOG_USEC", "200000");
    environment.remove("WATCHDOG_PID");
    // A display is named, so that no Xvfb is started; --manual runs no game.
    environment.insert("DISPLAY", ":99");
    process.setProcessEnvironment(environment);
    process.start(VARDOMIR_SERVICE_PATH,
                  {"--dir", QString::fromStdString(dir.path().string()), "--manual", "--web", ""});
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_TRUE(manager.waitFor("READY=1"));
    EXPECT_TRUE(manager.waitFor("WATCHDOG=1"));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_TRUE(manager.waitFor("STOPPING=1"));
    ASSERT_TRUE(process.waitForFinished(30000)) << "it did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

} // namespace
} // namespace vardomir::testing
