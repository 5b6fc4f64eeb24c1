#pragma once

// Starting, steering and reading a simulated game server (igi2sim) from tests
// and benchmarks. Everything happens on 127.0.0.1; every wait has a deadline
// and watches a file or a socket, never a fixed sleep.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QJsonValue>

#include <sys/types.h>

#include "sim/sim_state.h"

namespace vardomir::sim {

// One player of the server's list (an empty address: the server makes one up).
using SimPlayer = Player;
// The player as igi2sim.json and the "players" control request write it.
QJsonObject playerJson(const SimPlayer& player);

// igi2sim.json. Unset optional keys are left out, so the server's own
// defaults apply; port and controlPort are always written (0 = any free).
struct SimConfig {
    int port = 0;
    int controlPort = 0;
    std::optional<std::string> password;
    std::optional<std::string> grantedText;
    std::optional<std::string> refusedText;
    std::optional<std::string> hostname;
    std::optional<std::string> mapname;
    std::optional<int> maxplayers;
    std::optional<int> uptime;
    std::optional<std::string> timeleft;
    std::optional<bool> passworded;
    std::optional<int> numplayers;
    std::vector<SimPlayer> players;
    std::map<std::string, std::vector<std::string>> replies;
    std::optional<int> statusChunk;
    std::optional<std::string> rawStatus;
    std::optional<bool> silent;
    std::optional<bool> foreignReplies;
    std::optional<bool> demo;
    std::optional<int> demoTick;
    std::optional<int> seed;
    // Items for sale at each map start.
    std::optional<int> items;
    std::optional<double> timeScale;
    std::optional<int> crashEvery;
    std::optional<bool> freshLog;
    // Written as they stand, after the keys above.
    QJsonObject extra;

    QJsonObject toJson() const;
};

// Text of a JSON string for single-byte text (each byte one Latin-1 character).
QString latin1(const std::string& bytes);

// A UDP port on 127.0.0.1 that was free a moment ago.
std::uint16_t freeUdpPort();

// A file of the installation as a program finds it: programFolder/installed
// (the place relative to the installed program) when that exists, otherwise
// built, where the build tree keeps it.
std::filesystem::path installedOrBuilt(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& installed, const std::filesystem::path& built);
// The folder of the running program's executable; empty when it cannot be told.
std::filesystem::path programFolder();

// A UDP socket on 127.0.0.1 (any free port) for talking to a server.
class LoopbackSocket {
public:
    LoopbackSocket();
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    struct Datagram {
        std::string bytes;
        std::uint16_t fromPort = 0;
    };

    std::uint16_t localPort() const;
    void sendTo(std::uint16_t port, const std::string& bytes);
    // The next datagram, nullopt when none came within the timeout.
    std::optional<Datagram> receive(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
};

// Waits until the file holds needle, waking up whenever something in its
// folder changes. False when it does not within the timeout.
bool waitForText(const std::filesystem::path& file, const std::string& needle, std::chrono::milliseconds timeout);

// How start() runs the server.
struct SimLaunch {
    // Empty: the igi2sim built with this library.
    std::filesystem::path binary;
    // Arguments after the program name.
    std::vector<std::string> args;
    // Environment changes; an empty value removes the variable.
    std::map<std::string, std::string> env;
    std::chrono::milliseconds timeout{10000};
};

// Starts a program in folder with its standard error going to the file
// stderrPath (when not empty). The child is killed when the calling thread
// ends. Throws std::runtime_error when it cannot be started.
pid_t spawnProcess(const std::filesystem::path& folder, const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env = {}, const std::filesystem::path& stderrPath = {});

// One running igi2sim.
class SimServer {
public:
    // Writes folder/igi2sim.json, runs the server in folder (its standard error
    // goes to folder/igi2sim.err) and waits for its igi2sim.run. Throws
    // std::runtime_error, with the server's error output, when it does not
    // come up within the timeout.
    static SimServer start(const std::filesystem::path& folder, const SimConfig& config, const SimLaunch& launch = {});
    // Waits for an igi2sim.run in folder written by a live process other than
    // previousPid: a server that someone else (the tool) launched. The
    // destructor leaves such a server alone.
    static SimServer attach(const std::filesystem::path& folder, pid_t previousPid = 0,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

    SimServer(SimServer&& other) noexcept;
    SimServer& operator=(SimServer&& other) noexcept;
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;
    // Ends a server that start() started, if it still runs.
    ~SimServer();

    std::uint16_t port() const { return port_; }
    std::uint16_t controlPort() const { return controlPort_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Sends one control request and returns the answer ("ok"). Throws
    // std::runtime_error on an "error: ..." answer or when none comes within
    // about 2 seconds.
    std::string command(const std::string& text);
    void setSilent(bool silent);
    void setPlayers(const std::vector<SimPlayer>& players);
    void setReply(const std::string& commandText, const std::vector<std::string>& texts);
    void set(const std::string& key, const QJsonValue& value);
    // Appends the line as it stands (no time prefix) to multiplayer.log.
    void log(const std::string& line);
    // Lines of multiplayer.log as players make them: a chat line of player
    // id, a death line of form 1 to 12 (see logline::deathForms; killer -1:
    // none), the admin mark of player id, a failed network send.
    void say(int id, const std::string& text);
    void kill(int victim, int form, int killer = -1, const std::string& weapon = {});
    void admin(int id);
    void netError();
    // Runs demo steps at once.
    void tick(int steps = 1);
    // Asks the server to end; waits for it to be gone.
    void quit();

    // Lines of folder/igi2sim.journal (one per datagram the game port got).
    std::vector<std::string> journal() const;
    // Lines of folder/multiplayer.log, without line ends.
    std::vector<std::string> gameLog() const;
    bool running() const;
    // Waits for the process to end. Its exit code when it was started here
    // and exited normally; -1 otherwise (killed, or not our child). nullopt
    // when it still runs at the deadline.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    // Sends a signal to the process.
    void signal(int sig) const;

private:
    SimServer() = default;
    void release();

    std::filesystem::path folder_;
    pid_t pid_ = 0;
    bool owned_ = false;
    bool reaped_ = false;
    int exitCode_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t controlPort_ = 0;
};

} // namespace vardomir::sim
