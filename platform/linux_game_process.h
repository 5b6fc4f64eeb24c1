#pragma once

#include "platform/process.h"

namespace vardomir {

// The game server of one working folder, found through X11 window properties
// (when DISPLAY names a display that opens) or /proc. A process counts as the
// folder's own only while its current folder (/proc/PID/cwd) is the working
// folder, both canonicalised; every operation checks that again, so servers
// run from other folders on the same host are never found, ended, minimised
// or read. Our own process is never found, ended or minimised.
class LinuxGameProcess final : public GameProcess {
public:
    explicit LinuxGameProcess(std::filesystem::path workingDir);

    // The first top-level window with exactly that title (_NET_WM_NAME, else
    // WM_NAME) whose _NET_WM_PID is a live process of the working folder;
    // failing that, a live process of the working folder whose name
    // (/proc/PID/comm, which the kernel cuts to 15 characters) is processName.
    std::optional<pid_t> find(const std::string& windowTitle, const std::string& processName) override;
    // SIGKILL, then waits up to about two seconds until the process has gone
    // (or is a zombie), so that its sockets are closed when this returns.
    // False when it is not a process of the working folder, could not be
    // signalled or did not end in time.
    bool terminate(pid_t pid) override;
    // Asks the window manager to iconify the window (XIconifyWindow).
    bool minimiseWindow(const std::string& windowTitle) override;
    // process_vm_readv. Throws SystemError with the errno text when the read
    // fails or comes back short, or the process is not of the working folder.
    std::vector<std::uint8_t> readMemory(pid_t pid, std::uint64_t address, std::size_t size) override;
    // Ends, as terminate does, every live process of the working folder named
    // "winedbg" or "winedbg.exe": Wine's debugger, which Wine starts in the
    // folder of the program that crashed. Ending it frees the crashed game
    // and its port. Debuggers of other folders are left alone, and so is
    // every wineserver.
    int endCrashDebuggers() override;

private:
    bool runsHere(pid_t pid) const;
    // A live process of the working folder other than ours.
    bool ownServer(pid_t pid) const;

    std::filesystem::path workingDir_;
};

} // namespace vardomir
