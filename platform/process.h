#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vardomir {

// Where a launched program's standard output and error go: appended to file,
// which is moved aside to file + ".1" (replacing the older one) whenever it
// would grow past maxBytes. Each of the two stays within maxBytes (or one
// read of the output, 4096 bytes, if that is more), however long the program
// and what it starts keep writing.
struct OutputLog {
    std::filesystem::path file;
    std::uint64_t maxBytes = 1 << 20;
};

// A program that a launcher started, followed while it runs.
class StartedProgram {
public:
    virtual ~StartedProgram() = default;
    // True once the process that was started has ended (whatever it started
    // itself may still run).
    virtual bool ended() = 0;
};

// A started program that cannot be followed: it never ends here.
class UnfollowedProgram final : public StartedProgram {
public:
    bool ended() override { return false; }
};

// Starts programs without a shell.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Starts argv[0] (searched in PATH when it has no slash) with the given
    // arguments in workingDir, detached from the tool: it outlives the tool
    // and never becomes a zombie of it. Returns false when it could not start.
    virtual bool launch(const std::vector<std::string>& argv, const std::filesystem::path& workingDir) = 0;
    // The same, with the program's standard output and error kept in a log,
    // and the program followed; nullptr when it could not start. Launchers
    // that keep no output start it as launch does, and cannot follow it.
    virtual std::unique_ptr<StartedProgram>
    launchLogged(const std::vector<std::string>& argv, const std::filesystem::path& workingDir, const OutputLog& output)
    {
        (void)output;
        if (!launch(argv, workingDir))
            return nullptr;
        return std::make_unique<UnfollowedProgram>();
    }
    // Where launch would find the program: a name with a slash as it stands
    // (a relative one taken from workingDir), any other in the folders of
    // searchPath (the form of PATH; nullopt: the tool's own PATH). nullopt
    // when nothing that can be run is there. Launchers that do not look say
    // every program is there.
    virtual std::optional<std::filesystem::path> locate(const std::string& program,
                                                        const std::filesystem::path& workingDir,
                                                        const std::optional<std::string>& searchPath)
    {
        (void)workingDir;
        (void)searchPath;
        return std::filesystem::path(program);
    }
    // Starts a program and waits for it; returns its exit code, -1 when it
    // could not start or was killed.
    virtual int run(const std::vector<std::string>& argv, const std::filesystem::path& workingDir) = 0;
};

// The running game server of one working folder: its process and its window.
// Only a process whose current folder is that working folder is ever
// considered, so servers of other folders on the same host are left alone.
class GameProcess {
public:
    virtual ~GameProcess() = default;
    // The process that owns the top-level window of that title (through
    // _NET_WM_PID) when a display is there, otherwise a process named
    // processName; in both cases only one running from the working folder.
    virtual std::optional<pid_t> find(const std::string& windowTitle, const std::string& processName) = 0;
    // Ends the process at once. False when it could not be ended.
    virtual bool terminate(pid_t pid) = 0;
    // Minimises the window of that title owned by a process of the working
    // folder. False when there is no such window (or no display).
    virtual bool minimiseWindow(const std::string& windowTitle) = 0;
    // Reads size bytes at address of the process's memory. Throws SystemError.
    virtual std::vector<std::uint8_t> readMemory(pid_t pid, std::uint64_t address, std::size_t size) = 0;
    // Ends the crash debuggers that Wine started for a program of the working
    // folder (they run from the folder of the program that crashed and keep
    // it, and its port, alive while their dialog is open). Returns how many
    // were ended. Doubles without Wine have none.
    virtual int endCrashDebuggers() { return 0; }
};

} // namespace vardomir
