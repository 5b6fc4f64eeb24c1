/*
 * Tests LinuxProgramLauncher's four entry points. launch starts a detached program and only
 * reports whether it started; launchLogged does the same but routes the program's output through a
 * relay process into a size-bounded OutputLog and returns a handle whose ended() follows the
 * program, or nullptr on failure; run waits for the program and returns its exit code, or -1;
 * locate resolves a program name the way exec would. Each test works in a fresh TempDir. Programs
 * that must be found again are symlinks to /bin/sleep in a ServerFolder, recognised through /proc
 * by their comm name. Scripts often write a temporary file and rename it, so that once the file
 * appears its content is complete.
 */
#include "platform/linux_launcher.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/platform/fixtures.h"

namespace vardomir {
namespace {

namespace fs = std::filesystem;
using platform_test::processesIn;
using platform_test::readText;
using platform_test::ServerFolder;
using platform_test::TempDir;
using platform_test::waitUntil;
using ::testing::HasSubstr;

class LauncherTest : public ::testing::Test {
protected:
    // Waits for a file that the program creates last, by renaming.
    std::string waitForFile(const std::string& name)
    {
        // EXPECT rather than ASSERT, so a timeout is reported with the file's name and the read
        // still runs.
        EXPECT_TRUE(waitUntil([&] { return fs::exists(dir / name); })) << name << " never appeared";
        return readText(dir / name);
    }

    TempDir dir;
    LinuxProgramLauncher launcher;
};

// The "sh" after the script becomes $0, so "$@" holds only the last three arguments. pwd -P prints
// the physical folder, which is compared with dir.path() as it is.
TEST_F(LauncherTest, LaunchRunsTheProgramInTheFolderWithItsArgumentsUntouched)
{
    // "sh" without a slash is looked up in PATH; the arguments after the
    // script reach it as they are, with no shell splitting or expansion.
    const std::vector<std::string> argv = {
        "sh", "-c",   R"(pwd -P > out.tmp; printf '%s\n' "$@" >> out.tmp; mv out.tmp out)", "sh", "two words",
        "*",  "$HOME"};
    ASSERT_TRUE(launcher.launch(argv, dir.path()));
    EXPECT_EQ(waitForFile("out"), dir.path().string() + "\ntwo words\n*\n$HOME\n");
}

TEST_F(LauncherTest, EmptyFolderMeansTheCurrentOne)
{
    // With an empty folder the program runs in our own current folder; because the output path is
    // passed in absolute form, the file still lands in dir.
    EXPECT_EQ(launcher.run({"sh", "-c", "pwd -P > \"$1\"", "sh", (dir / "where").string()}, {}), 0);
    EXPECT_EQ(readText(dir / "where"), fs::current_path().string() + "\n");
}

// The program runs in a session of its own, is not our child, gets /dev/null
// for its standard streams, none of our other descriptors, no blocked signals
// and no ignored ones. A sleeping stand-in is looked at through /proc.
TEST_F(LauncherTest, LaunchDetachesTheProgramFromUs)
{
    ServerFolder folder;
    fs::create_symlink("/bin/sleep", folder / "detached");

    // Moving the descriptor to 100 or above keeps it clear of 0 to 2, and since it is not
    // close-on-exec, only the launcher's own closing keeps it out of the program.
    const int leaked = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 100); // deliberately not close-on-exec
    ASSERT_GE(leaked, 100);
    // An ignored disposition and a blocked mask both survive exec, so the zero SigIgn and SigBlk
    // checks below prove the launcher resets them. The old settings are saved so they can be
    // restored.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldUsr2 {};
    ::sigaction(SIGUSR2, &ignore, &oldUsr2);
    sigset_t usr1;
    sigset_t oldMask;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);

    // The result is stored and asserted only after the signal state is restored, so an early
    // return from a failed ASSERT cannot leave SIGUSR1 blocked or SIGUSR2 ignored.
    const bool launched = launcher.launch({"./detached", "300"}, folder.path());
    // The middle process has been reaped: we have no child left.
    const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    // errno is copied right away, before the calls below can change it.
    const int waitError = errno;

    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGUSR2, &oldUsr2, nullptr);
    ::close(leaked);

    ASSERT_TRUE(launched);
    EXPECT_EQ(reaped, -1);
    EXPECT_EQ(waitError, ECHILD);
    pid_t pid = -1;
    ASSERT_TRUE(waitUntil([&] {
        // The program's comm is taken from the symlink it was started through, which tells it
        // apart from anything else in the folder.
        for (const pid_t p : processesIn(folder.path()))
            if (platform_test::commOf(p) == "detached")
                pid = p;
        return pid > 0;
    }));
    const fs::path proc = fs::path("/proc") / std::to_string(pid);

    const std::string stat = readText(proc / "stat");
    // The comm field in parentheses may hold spaces or ')', so parsing starts two characters after
    // the last ')', at the state; the parent, group and session follow.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    fields >> state >> parent >> group >> session;
    // Not our child, and in a session of its own that is neither ours nor 0.
    EXPECT_NE(parent, ::getpid());
    EXPECT_NE(session, ::getsid(0));
    EXPECT_NE(session, 0);

    std::set<std::string> fds;
    for (const auto& entry : fs::directory_iterator(proc / "fd"))
        fds.insert(entry.path().filename().string());
    // Only 0, 1 and 2 are open: descriptor 100 did not reach the program.
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    for (const char* fd : {"0", "1", "2"})
        EXPECT_EQ(fs::read_symlink(proc / "fd" / fd), "/dev/null") << fd;

    const std::string status = readText(proc / "status");
    // Both fields are hexadecimal masks; all zeros means nothing is blocked and nothing ignored.
    EXPECT_THAT(status, HasSubstr("SigBlk:\t0000000000000000\n"));
    EXPECT_THAT(status, HasSubstr("SigIgn:\t0000000000000000\n"));
}

TEST_F(LauncherTest, LaunchReportsWhatCannotStart)
{
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "sub" / "plain") << "not a program\n";
    fs::permissions(dir / "sub" / "plain", fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        const char* what;
        std::vector<std::string> argv;
        fs::path folder;
    };
    const Case cases[] = {
        {"no argv", {}, dir.path()},
        {"not in PATH", {"vardomir-no-such-program"}, dir.path()},
        {"missing path", {"/nonexistent/vardomir/program"}, dir.path()},
        // Root may read any file, but exec still needs an execute bit.
        {"not executable", {"./plain"}, dir / "sub"},
        {"missing folder", {"/bin/true"}, dir / "missing"},
        {"folder is a file", {"/bin/true"}, dir / "sub" / "plain"},
    };
    // Every case must fail through both entry points: launch returns false and run returns -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(launcher.launch(c.argv, c.folder));
        EXPECT_EQ(launcher.run(c.argv, c.folder), -1);
    }
}

// The pid of the live process named comm whose descriptor fd is link.
pid_t processWithDescriptor(const std::string& comm, const std::string& fd, const fs::path& link)
{
    // Error-code overloads throughout, so a process ending during the scan stops or skips it
    // instead of throwing.
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only numeric entries are processes; names such as "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        std::error_code linkError;
        // When the link cannot be read, read_symlink returns an empty path, which never matches a
        // real link, so that process is passed over.
        if (platform_test::commOf(pid) == comm && fs::read_symlink(it->path() / "fd" / fd, linkError) == link)
            return pid;
    }
    return -1;
}

TEST_F(LauncherTest, LaunchLoggedKeepsTheProgramsOutputAndErrorInTheLog)
{
    const OutputLog output{dir / "server-output.log", 1 << 20};
    // "earlier" is still first in the expected text, so the log is appended to, never truncated.
    std::ofstream(output.file) << "earlier\n";
    // Standard output and error share one log in the order written; the pause puts the last line
    // in a later read, and the test waits for that line to arrive.
    const std::string script = "echo out; echo err >&2; sleep 0.05; echo 'last line'";
    ASSERT_TRUE(launcher.launchLogged({"sh", "-c", script}, dir.path(), output));
    ASSERT_TRUE(waitUntil([&] { return readText(output.file).ends_with("last line\n"); })) << readText(output.file);
    EXPECT_EQ(readText(output.file), "earlier\nout\nerr\nlast line\n");
    EXPECT_FALSE(fs::exists(dir / "server-output.log.1"));
}

// The relay is no part of the tool: not our child, no descriptor of ours, in
// no folder that anyone may want to remove, and gone with the program.
TEST_F(LauncherTest, TheOutputRelayHoldsNothingOfOursAndEndsWithTheProgram)
{
    ServerFolder folder;
    fs::create_symlink("/bin/sleep", folder / "chatty");
    const int leaked = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 100); // deliberately not close-on-exec
    // The log folder is dir, not the program's folder, so the relay's log is kept apart from the
    // program.
    const bool launched = launcher.launchLogged({"./chatty", "300"}, folder.path(), {dir / "out.log", 4096}) != nullptr;
    ::close(leaked);
    ASSERT_TRUE(launched);
    pid_t program = -1;
    ASSERT_TRUE(waitUntil([&] {
        for (const pid_t p : processesIn(folder.path()))
            if (platform_test::commOf(p) == "chatty")
                program = p;
        return program > 0;
    }));
    const fs::path proc = fs::path("/proc") / std::to_string(program);
    const fs::path pipe = fs::read_symlink(proc / "fd" / "1");
    EXPECT_EQ(fs::read_symlink(proc / "fd" / "2"), pipe);
    EXPECT_THAT(pipe.string(), ::testing::StartsWith("pipe:"));
    EXPECT_EQ(fs::read_symlink(proc / "fd" / "0"), "/dev/null");

    pid_t relay = -1;
    // The assignment inside the lambda keeps the pid that was found for use after waitUntil.
    ASSERT_TRUE(waitUntil([&] { return (relay = processWithDescriptor("server-output", "0", pipe)) > 0; }));
    const fs::path relayProc = fs::path("/proc") / std::to_string(relay);
    std::set<std::string> fds;
    for (const auto& entry : fs::directory_iterator(relayProc / "fd"))
        fds.insert(entry.path().filename().string());
    // The log may not be open yet when this is checked, hence one or two descriptors.
    EXPECT_THAT(fds, ::testing::AnyOf(std::set<std::string>{"0"}, std::set<std::string>{"0", "1"}))
        << "the pipe and at most the log";
    // Its current folder is "/", so the relay keeps no folder busy that someone may want to
    // remove.
    EXPECT_EQ(platform_test::cwdOf(relay), fs::path("/"));
    const std::string stat = readText(relayProc / "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    EXPECT_NE(parent, ::getpid());

    ::kill(program, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return !platform_test::alive(relay); })) << "the relay outlived the program";
}

// The program is followed although it is not our child: its end is seen,
// whether it ends at once, later, or while another process of its own (here
// a child that keeps its output) goes on.
TEST_F(LauncherTest, LaunchLoggedFollowsTheProgramUntilItEnds)
{
    ServerFolder folder;
    fs::create_symlink("/bin/sleep", folder / "sleeper");
    const OutputLog output{dir / "out.log", 1 << 20};

    // The program exits before anyone asks, and ended() must still turn true.
    const auto atOnce = launcher.launchLogged({"sh", "-c", "exit 3"}, dir.path(), output);
    ASSERT_NE(atOnce, nullptr);
    EXPECT_TRUE(waitUntil([&] { return atOnce->ended(); }));

    // The shell ends at once while ./sleeper inherits its output, so the end of output cannot be
    // what tells the shell has ended.
    const auto leavesAChild = launcher.launchLogged({"sh", "-c", "./sleeper 300 & exit 0"}, folder.path(), output);
    ASSERT_NE(leavesAChild, nullptr);
    EXPECT_TRUE(waitUntil([&] { return leavesAChild->ended(); })) << "the shell's end, not its child's";

    const auto running = launcher.launchLogged({"./sleeper", "300"}, folder.path(), output);
    ASSERT_NE(running, nullptr);
    // Two processes: the sleeper left by the case before, and this one; killProcessesIn ends both.
    ASSERT_TRUE(waitUntil([&] { return processesIn(folder.path()).size() == 2; })) << "the child left and this one";
    EXPECT_FALSE(running->ended());
    platform_test::killProcessesIn(folder.path());
    EXPECT_TRUE(waitUntil([&] { return running->ended(); }));

    // A program that cannot start gives nullptr, not a handle.
    EXPECT_EQ(launcher.launchLogged({"vardomir-no-such-program"}, dir.path(), output), nullptr);
}

TEST_F(LauncherTest, TheLogIsMovedAsideBeforeItGrowsTooLarge)
{
    // A log left large by an earlier run is moved aside at the first output.
    const OutputLog output{dir / "server-output.log", 8192};
    const fs::path aside = dir / "server-output.log.1";
    std::ofstream(output.file) << std::string(8190, 'o') << "\n";
    ASSERT_TRUE(launcher.launchLogged({"sh", "-c", "echo new run"}, dir.path(), output));
    ASSERT_TRUE(waitUntil([&] { return readText(output.file) == "new run\n"; })) << readText(output.file);
    // The moved file keeps the earlier run's output whole.
    EXPECT_EQ(readText(aside), std::string(8190, 'o') + "\n");

    // 600 lines of 100 bytes: the two files hold the latest output, each
    // within the limit.
    const std::string script = "i=100; while [ $i -lt 700 ]; do printf '%099d\\n' $i; i=$((i+1)); done";
    ASSERT_TRUE(launcher.launchLogged({"sh", "-c", script}, dir.path(), output));
    std::string expected = "new run\n";
    // Numbers 100 to 699 have three digits, so each line is 96 zeros, the number and a newline.
    for (int i = 100; i < 700; ++i)
        expected += std::string(96, '0') + std::to_string(i) + "\n";
    // Waiting for the last 100-byte line, the one ending in 699, means the whole script's output
    // has been written.
    ASSERT_TRUE(waitUntil([&] { return readText(output.file).ends_with(expected.substr(expected.size() - 100)); }));
    const std::string kept = readText(aside) + readText(output.file);
    // The .1 file followed by the current one must be a suffix of everything written: nothing is
    // lost or reordered, only older output dropped.
    EXPECT_TRUE(expected.ends_with(kept)) << "the latest output, in order and whole";
    // Together they still hold at least one limit's worth, so nothing is moved aside before it has
    // to be.
    EXPECT_GE(kept.size(), 8192u);
    EXPECT_LE(fs::file_size(output.file), 8192u);
    EXPECT_LE(fs::file_size(aside), 8192u);
}

TEST_F(LauncherTest, OutputWithoutAFolderForItsLogIsReadAndDropped)
{
    // Far more than a pipe holds: a program whose output nobody read would
    // block before it could write "done".
    const std::string script = "head -c 1000000 /dev/zero; echo > done";
    ASSERT_TRUE(launcher.launchLogged({"sh", "-c", script}, dir.path(), {dir / "missing" / "out.log", 1 << 20}));
    EXPECT_TRUE(waitUntil([&] { return fs::exists(dir / "done"); }));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(LauncherTest, LocateFindsProgramsAsExecFindsThem)
{
    fs::create_directories(dir / "bin" / "folder");
    for (const char* name : {"bin/tool", "bin/plain", "here"})
        std::ofstream(dir / name) << "#!/bin/sh\n";
    fs::permissions(dir / "bin" / "tool", fs::perms::owner_all);
    fs::permissions(dir / "here", fs::perms::owner_all);
    fs::permissions(dir / "bin" / "plain", fs::perms::owner_read | fs::perms::owner_write);
    const std::string bin = (dir / "bin").string();

    struct Case {
        std::string program;
        std::optional<std::string> searchPath;
        std::optional<fs::path> found;
    };
    // A name without a slash is searched in searchPath, where an empty entry (a trailing ':' or an
    // empty string) means the given folder; a name with a slash is taken relative to the folder
    // and skips the search; missing folders, directories and files without an execute bit never
    // match.
    const Case cases[] = {
        {"tool", bin, dir / "bin" / "tool"},
        {"tool", "/nonexistent/vardomir:" + bin, dir / "bin" / "tool"},
        {"plain", bin, std::nullopt},
        {"folder", bin, std::nullopt},
        {"missing", bin, std::nullopt},
        {"here", bin, std::nullopt},
        {"here", bin + ":", dir / "here"},
        {"here", "", dir / "here"},
        {"./here", "/nonexistent", dir / "here"},
        {"bin/tool", "/nonexistent", dir / "bin" / "tool"},
        {"bin/plain", std::nullopt, std::nullopt},
        {"/bin/sh", "/nonexistent", "/bin/sh"},
        {"", bin, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher.locate(c.program, dir.path(), c.searchPath), c.found)
            << c.program << " in " << c.searchPath.value_or("(PATH)");

    // With no searchPath given, our own PATH is read; set to bin alone, it no longer holds sh.
    const platform_test::ScopedEnv path("PATH", bin);
    EXPECT_EQ(launcher.locate("tool", dir.path(), std::nullopt), dir / "bin" / "tool") << "the tool's own PATH";
    EXPECT_EQ(launcher.locate("sh", dir.path(), std::nullopt), std::nullopt);
}

TEST_F(LauncherTest, RunReturnsTheExitCode)
{
    // A shell that kills itself with a signal has no exit code, so run gives -1 for it, just as it
    // does for a program that cannot start; 255 checks the top of the range.
    const std::pair<const char*, int> cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -9 $$", -1},
    };
    for (const auto& [script, code] : cases)
        EXPECT_EQ(launcher.run({"sh", "-c", script}, dir.path()), code) << script;
}

TEST_F(LauncherTest, RunWaitsForTheProgramInTheFolder)
{
    // The pause before writing means that a run which returned early would find neither file.
    const std::string script = R"(sleep 0.1; pwd -P > here; printf %s "$1" > arg)";
    ASSERT_EQ(launcher.run({"sh", "-c", script, "sh", "a b"}, dir.path()), 0);
    // Everything is there the moment run returns.
    EXPECT_EQ(readText(dir / "here"), dir.path().string() + "\n");
    EXPECT_EQ(readText(dir / "arg"), "a b");
}

TEST_F(LauncherTest, RunKeepsTheProgramOffOurOutput)
{
    // Our standard output and error go to a file meanwhile.
    const int file = ::open((dir / "ours").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    // Flushing first keeps output buffered before the swap out of the file.
    std::fflush(stdout);
    std::fflush(stderr);
    const int oldOut = ::dup(1);
    const int oldErr = ::dup(2);
    ::dup2(file, 1);
    ::dup2(file, 2);
    const int code = launcher.run({"sh", "-c", "echo out; echo err >&2"}, dir.path());
    ::dup2(oldOut, 1);
    ::dup2(oldErr, 2);
    ::close(oldOut);
    ::close(oldErr);
    ::close(file);
    EXPECT_EQ(code, 0);
    // An empty file means neither the program's output nor its error reached our descriptors.
    EXPECT_EQ(readText(dir / "ours"), "");
}

} // namespace
} // namespace vardomir
