#pragma once

// Helpers shared by the platform tests: a temporary folder per test, scoped
// environment changes, waiting with a deadline, and a look into /proc that
// does not go through the code under test.
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux_launcher.h"

namespace vardomir::platform_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "vardomir-platform-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = fs::canonical(pattern);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Sets (or with nullopt removes) an environment variable until the end of scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* old = ::getenv(name_.c_str()))
            old_ = old;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Polls until done() holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::optional<fs::path> cwdOf(pid_t pid)
{
    std::error_code ec;
    auto cwd = fs::canonical(fs::path("/proc") / std::to_string(pid) / "cwd", ec);
    if (ec)
        return std::nullopt;
    return cwd;
}

// The state letter from /proc/PID/stat; nullopt once the pid is gone.
inline std::optional<char> stateOf(pid_t pid)
{
    const std::string stat = readText(fs::path("/proc") / std::to_string(pid) / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return std::nullopt;
    return stat[close + 2];
}

inline bool alive(pid_t pid)
{
    const auto state = stateOf(pid);
    return state && *state != 'Z' && *state != 'X';
}

// Every live process whose current folder is folder.
inline std::vector<pid_t> processesIn(const fs::path& folder)
{
    std::vector<pid_t> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != ::getpid() && alive(pid) && cwdOf(pid) == folder)
            found.push_back(pid);
    }
    return found;
}

inline void killProcessesIn(const fs::path& folder)
{
    for (const pid_t pid : processesIn(folder))
        ::kill(pid, SIGKILL);
}

inline std::string commOf(pid_t pid)
{
    std::string comm = readText(fs::path("/proc") / std::to_string(pid) / "comm");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

// A temporary folder in which stand-ins of the game server run: /bin/sleep
// started, detached like the real server, through a symlink whose name the
// process then carries. Whatever still runs there is killed at the end.
class ServerFolder : public TempDir {
public:
    ~ServerFolder() { killProcessesIn(path()); }

    // The pid of the new process, found in /proc without the code under test.
    pid_t start(const std::string& name)
    {
        std::error_code ec;
        fs::create_symlink("/bin/sleep", path() / name, ec);
        const auto before = processesIn(path());
        if (!LinuxProgramLauncher().launch({"./" + name, "300"}, path())) {
            ADD_FAILURE() << "could not launch " << name;
            return -1;
        }
        pid_t started = -1;
        const bool seen = waitUntil([&] {
            for (const pid_t pid : processesIn(path())) {
                if (std::find(before.begin(), before.end(), pid) == before.end() && commOf(pid) == name.substr(0, 15))
                    started = pid;
            }
            return started > 0;
        });
        if (!seen)
            ADD_FAILURE() << name << " did not show up in " << path();
        return started;
    }
};

} // namespace vardomir::platform_test
