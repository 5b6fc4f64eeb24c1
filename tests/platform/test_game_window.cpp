// The window side of LinuxGameProcess, against an Xvfb of our own: the test
// makes the windows itself and puts the pids of stand-in servers into their
// _NET_WM_PID, as a window manager would see a game's window.
#include "platform/linux_game_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/platform/fixtures.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vardomir {
namespace {

namespace fs = std::filesystem;
using platform_test::ScopedEnv;
using platform_test::ServerFolder;
using platform_test::TempDir;

const std::string kTitle = "IGI2 - Covert Strike";

// An X server on a display number it picks itself (-displayfd), so that tests
// running side by side never collide.
class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        ::fcntl(fds[1], F_SETFD, 0); // the server writes its display number here
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "320x240x24"};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);

        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Empty when no server could be started.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

class GameWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (xvfb.name().empty())
            GTEST_SKIP() << "no Xvfb to test the window paths with";
        display_.emplace("DISPLAY", xvfb.name());
        x = ::XOpenDisplay(xvfb.name().c_str());
        ASSERT_NE(x, nullptr);
        pa = a.start("igi2.exe");
        pb = b.start("igi2.exe");
        ASSERT_GT(pa, 0);
        ASSERT_GT(pb, 0);
    }

    void TearDown() override
    {
        if (x)
            ::XCloseDisplay(x);
    }

    enum class Name { NetWm, Wm };

    Window makeWindow(Window parent, const std::string& title, Name how, std::optional<pid_t> pid)
    {
        const Window w = ::XCreateSimpleWindow(x, parent, 0, 0, 10, 10, 0, 0, 0);
        if (how == Name::NetWm) {
            ::XChangeProperty(x, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
            ::XStoreName(x, w, "decoy"); // _NET_WM_NAME comes first
        } else {
            ::XStoreName(x, w, title.c_str()); // WM_NAME, type STRING (Latin-1)
        }
        if (pid) {
            const long value = *pid;
            ::XChangeProperty(x, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(&value), 1);
        }
        ::XSync(x, False);
        return w;
    }

    Atom atom(const char* name) { return ::XInternAtom(x, name, False); }
    Window root() { return DefaultRootWindow(x); }

    Xvfb xvfb;
    std::optional<ScopedEnv> display_;
    Display* x = nullptr;
    ServerFolder a;
    ServerFolder b;
    pid_t pa = -1;
    pid_t pb = -1;
};

TEST_F(GameWindowTest, FindsTheServerThroughItsWindow)
{
    // Our own window comes first in the tree: it must never be taken.
    makeWindow(root(), kTitle, Name::NetWm, ::getpid());
    // A window manager's frame around the game's window.
    const Window frame = ::XCreateSimpleWindow(x, root(), 0, 0, 20, 20, 0, 0, 0);
    makeWindow(frame, kTitle, Name::NetWm, pa);
    makeWindow(root(), kTitle, Name::Wm, pb);
    makeWindow(root(), "Caf\xE9", Name::Wm, pa);
    makeWindow(root(), "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x9C\x93", Name::NetWm, pb); // "Łódź ✓"
    makeWindow(root(), "No pid", Name::NetWm, std::nullopt);

    LinuxGameProcess gameA(a.path());
    LinuxGameProcess gameB(b.path());
    struct Case {
        LinuxGameProcess& game;
        std::string title;
        std::string name;
        std::optional<pid_t> expected;
    };
    const Case cases[] = {
        {gameA, kTitle, "no-such-process", pa},
        {gameB, kTitle, "no-such-process", pb},
        {gameA, "Caf\xC3\xA9", "no-such-process", pa}, // Latin-1 WM_NAME read as UTF-8
        {gameB, "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x9C\x93", "no-such-process", pb},
        {gameA, "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x9C\x93", "no-such-process", std::nullopt}, // B's window
        {gameA, "IGI2", "no-such-process", std::nullopt},                                      // exact titles only
        {gameA, "decoy", "no-such-process", std::nullopt},
        {gameA, "No pid", "no-such-process", std::nullopt},
        {gameA, "No window", "igi2.exe", pa}, // no window: /proc
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.game.find(c.title, c.name), c.expected) << c.title;

    // Run from our own folder, only our own window would qualify.
    EXPECT_EQ(LinuxGameProcess(fs::current_path()).find(kTitle, ""), std::nullopt);
}

TEST_F(GameWindowTest, MinimisesOnlyTheWindowOfItsFolder)
{
    // No window manager runs: we watch the root for the request one would get.
    ::XSelectInput(x, root(), SubstructureNotifyMask);
    makeWindow(root(), kTitle, Name::NetWm, pb);
    const Window window = makeWindow(root(), kTitle, Name::NetWm, pa);

    TempDir empty;
    EXPECT_FALSE(LinuxGameProcess(empty.path()).minimiseWindow(kTitle));
    EXPECT_FALSE(LinuxGameProcess(a.path()).minimiseWindow("No such window"));
    ASSERT_TRUE(LinuxGameProcess(a.path()).minimiseWindow(kTitle));

    std::optional<XClientMessageEvent> request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!request && std::chrono::steady_clock::now() < deadline) {
        if (!::XPending(x)) {
            pollfd p{ConnectionNumber(x), POLLIN, 0};
            ::poll(&p, 1, 50);
            continue;
        }
        XEvent event;
        ::XNextEvent(x, &event);
        if (event.type == ClientMessage && event.xclient.message_type == atom("WM_CHANGE_STATE"))
            request = event.xclient;
    }
    ASSERT_TRUE(request);
    EXPECT_EQ(request->window, window);
    EXPECT_EQ(request->data.l[0], IconicState);
}

} // namespace
} // namespace vardomir
