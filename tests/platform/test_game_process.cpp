#include "platform/linux_game_process.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cstring>

#include "platform/errors.h"
#include "tests/platform/fixtures.h"

namespace vardomir {
namespace {

namespace fs = std::filesystem;
using platform_test::alive;
using platform_test::cwdOf;
using platform_test::ScopedEnv;
using platform_test::ServerFolder;
using platform_test::stateOf;
using platform_test::TempDir;
using platform_test::waitUntil;
using ::testing::HasSubstr;

const std::string kTitle = "IGI2 - Covert Strike";

// Without a display the process is looked up in /proc only.
class GameProcessTest : public ::testing::Test {
protected:
    ScopedEnv noDisplay{"DISPLAY", std::nullopt};
    ServerFolder a;
    ServerFolder b;
};

TEST_F(GameProcessTest, FindsAndEndsOnlyTheServerOfItsFolder)
{
    const pid_t pa = a.start("igi2.exe");
    const pid_t pb = b.start("igi2.exe");
    ASSERT_GT(pa, 0);
    ASSERT_GT(pb, 0);
    LinuxGameProcess gameA(a.path());
    LinuxGameProcess gameB(b.path());

    EXPECT_EQ(gameA.find(kTitle, "igi2.exe"), pa);
    EXPECT_EQ(gameB.find(kTitle, "igi2.exe"), pb);

    // A's tool never ends B's server.
    EXPECT_FALSE(gameA.terminate(pb));
    EXPECT_TRUE(alive(pb));

    // Once terminate returns, the server is gone (at most a zombie).
    EXPECT_TRUE(gameA.terminate(pa));
    EXPECT_FALSE(alive(pa));
    EXPECT_EQ(gameA.find(kTitle, "igi2.exe"), std::nullopt);
    EXPECT_EQ(gameB.find(kTitle, "igi2.exe"), pb);
    EXPECT_TRUE(alive(pb));
}

// Wine's crash debugger runs from the folder of the program that crashed; only
// the debuggers of the tool's folder are ended, and nothing else there.
TEST_F(GameProcessTest, EndsTheCrashDebuggersOfItsFolderOnly)
{
    const pid_t server = a.start("igi2.exe");
    const pid_t debugger = a.start("winedbg");
    const pid_t named = a.start("winedbg.exe");
    const pid_t wineserver = a.start("wineserver");
    const pid_t other = b.start("winedbg");
    for (const pid_t pid : {server, debugger, named, wineserver, other})
        ASSERT_GT(pid, 0);

    EXPECT_EQ(LinuxGameProcess(a.path()).endCrashDebuggers(), 2);
    EXPECT_FALSE(alive(debugger));
    EXPECT_FALSE(alive(named));
    EXPECT_TRUE(alive(server));
    EXPECT_TRUE(alive(wineserver));
    EXPECT_TRUE(alive(other)) << "another folder's debugger";
    EXPECT_EQ(LinuxGameProcess(a.path()).endCrashDebuggers(), 0);
}

// The folder given may be reached through a symlink: both sides are
// compared as canonical paths.
TEST_F(GameProcessTest, FolderReachedThroughASymlinkIsTheSameFolder)
{
    const pid_t pa = a.start("igi2.exe");
    TempDir links;
    fs::create_directory_symlink(a.path(), links / "game");
    LinuxGameProcess game(links / "game" / ".");
    EXPECT_EQ(game.find(kTitle, "igi2.exe"), pa);
}

TEST_F(GameProcessTest, MatchesTheProcessNameAsTheKernelKeepsIt)
{
    const pid_t server = a.start("igi2.exe");
    // The kernel keeps the first 15 characters of a name.
    const pid_t longName = a.start("igi2-dedicated-server.exe");
    LinuxGameProcess game(a.path());
    const std::pair<std::string, std::optional<pid_t>> cases[] = {
        {"igi2.exe", server},
        {"igi2-dedicated-server.exe", longName},
        {"igi2-dedicated-", longName},
        {"igi2", std::nullopt},
        {"IGI2.EXE", std::nullopt},
        {"sleep", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(game.find(kTitle, name), expected) << name;
}

TEST_F(GameProcessTest, NeverTouchesOurOwnProcess)
{
    // We run from the build folder, as the tool runs from the game's folder.
    LinuxGameProcess game(fs::current_path());
    EXPECT_NE(game.find(kTitle, platform_test::commOf(::getpid())), ::getpid());
    EXPECT_FALSE(game.terminate(::getpid()));
}

TEST_F(GameProcessTest, SkipsAZombie)
{
    TempDir c;
    fs::create_symlink("/bin/true", c / "igi2.exe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addchdir_np(&actions, c.path().c_str());
    char* argv[] = {const_cast<char*>("./igi2.exe"), nullptr};
    pid_t zombie = -1;
    ASSERT_EQ(::posix_spawn(&zombie, "./igi2.exe", &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    // Our child, not reaped yet.
    ASSERT_TRUE(waitUntil([&] { return stateOf(zombie) == 'Z'; }));

    LinuxGameProcess game(c.path());
    EXPECT_EQ(game.find(kTitle, "igi2.exe"), std::nullopt);
    ::waitpid(zombie, nullptr, 0);
}

TEST_F(GameProcessTest, NoWindowWithoutADisplay)
{
    a.start("igi2.exe");
    EXPECT_FALSE(LinuxGameProcess(a.path()).minimiseWindow(kTitle));
}

// A forked child that sits in a folder of its own: after fork it holds the
// same bytes at the same addresses as we do.
class ReadMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // Two pages, the second unmapped again: reads running past the first fail.
        void* map = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        region = static_cast<std::uint8_t*>(map);
        ::munmap(region + page, page);
        for (std::size_t i = 0; i < page; ++i)
            region[i] = static_cast<std::uint8_t>(i * 7 + 3);

        const std::string folder = dir.path().string();
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ASSERT_TRUE(waitUntil([&] { return cwdOf(child) == dir.path(); }));
    }

    void TearDown() override
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (region)
            ::munmap(region, page);
    }

    std::uint64_t address(std::size_t offset) const { return reinterpret_cast<std::uintptr_t>(region + offset); }

    TempDir dir;
    std::size_t page = 0;
    std::uint8_t* region = nullptr;
    pid_t child = -1;
};

TEST_F(ReadMemoryTest, ReturnsTheBytesOfTheProcess)
{
    LinuxGameProcess game(dir.path());
    const std::vector<std::uint8_t> expected(region + 100, region + 164);
    // The child's copy stays as it was when it forked.
    std::memset(region + 100, 0, 64);
    EXPECT_EQ(game.readMemory(child, address(100), 64), expected);
    EXPECT_TRUE(game.readMemory(child, address(0), 0).empty());
}

TEST_F(ReadMemoryTest, FailuresThrowWithTheReason)
{
    LinuxGameProcess game(dir.path());
    struct Case {
        const char* what;
        pid_t pid;
        std::uint64_t address;
        std::size_t size;
        const char* reason;
    };
    const Case cases[] = {
        {"unmapped address", child, 16, 4, "Bad address"},
        {"runs past the mapping", child, address(page - 4), 8, "only 4 bytes"},
        {"another folder's process", ::getpid(), address(0), 4, "does not run from"},
        {"no such process", 0, address(0), 4, "does not run from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            game.readMemory(c.pid, c.address, c.size);
            ADD_FAILURE() << "no SystemError";
        } catch (const SystemError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.reason));
        }
    }
}

} // namespace
} // namespace vardomir
