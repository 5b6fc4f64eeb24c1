#pragma once

// The simulated game server: the game port with its remote console and status
// query, the control port, the journal, multiplayer.log and the demo.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <netinet/in.h>

#include "sim/item_table.h"
#include "sim/sim_state.h"
#include "sim/sim_window.h"

namespace vardomir::sim {

inline constexpr const char* kWindowTitle = "IGI2 - Covert Strike";
inline constexpr const char* kConfigFile = "igi2sim.json";
inline constexpr const char* kRunFile = "igi2sim.run";
inline constexpr const char* kJournalFile = "igi2sim.journal";
inline constexpr const char* kLogFile = "multiplayer.log";

class Server {
public:
    // folder: where the run file, the journal and multiplayer.log go.
    Server(Config config, std::filesystem::path folder);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds, announces itself and serves until told to stop. Returns the exit
    // code of the program.
    int run();

private:
    using Clock = std::chrono::steady_clock;

    bool bindSockets();
    // Binds the game port and opens the window. False when the port is taken.
    bool openGame();
    void writeRunFile() const;
    void removeRunFile() const;
    void serve();

    void onGameDatagram(const std::string& datagram, const sockaddr_in& from);
    void onRcon(std::string_view text, const sockaddr_in& from);
    std::vector<std::string> consoleCommand(const std::string& command);
    void onControlDatagram(const std::string& datagram, const sockaddr_in& from);
    std::string controlCommand(const std::string& request);
    void sendTo(const std::string& bytes, const sockaddr_in& to);

    void journal(std::string_view datagram);
    // Appends a line ended by CR LF; a timed line gets the "[hh:mm:ss] " prefix.
    void appendLog(const std::string& line, bool timed = true);
    // The control requests that make players talk, die and log in as
    // admins, and the server fail a send; nullopt for any other verb.
    std::optional<std::string> logEvent(const std::string& verb, const std::string& arg);
    Player* playerById(std::string_view idText);

    void addPlayer(Player player);
    void removePlayer(std::size_t index);
    void replacePlayers(std::vector<Player> players);
    LiveValues live() const;
    // Seconds of play on the server's clock since a moment, and the moment
    // when the server's clock will have run seconds of play after one.
    double playSince(Clock::time_point when) const;
    Clock::time_point afterPlay(Clock::time_point when, double seconds) const;
    // A new start of the map: scores at zero, every item for sale again.
    void startMap();
    // Dies as a crashing game does.
    [[noreturn]] void crash() const;

    // The demo: one step of play, and keeping both teams populated.
    void demoStep();
    void populateTeams();
    Player newDemoPlayer(int team);
    bool chance(double p);
    int uniform(int low, int high);
    // A random index below size (size > 0), and a random element.
    std::size_t index(std::size_t size);
    template <typename Range> auto& pick(Range& range) { return range[index(std::size(range))]; }
    void scheduleDemo();

    Config config_;
    std::filesystem::path folder_;
    int game_ = -1;
    int control_ = -1;
    int foreign_ = -1;
    int boundPort_ = 0;
    int boundControlPort_ = 0;
    std::FILE* journal_ = nullptr;
    std::set<std::uint64_t> loggedIn_;
    std::uint32_t sequence_ = 0;
    Clock::time_point started_ = Clock::now();
    Clock::time_point mapStarted_ = Clock::now();
    Clock::time_point nextDemoStep_{};
    // When a late game port opens (openAfter above 0).
    Clock::time_point openAt_{};
    bool gameOpen_ = false;
    std::mt19937 random_;
    // The demo's first player has logged in as an admin.
    bool demoAdmin_ = false;
    GameWindow window_;
    // The game's item table, which the tool reads from this process.
    ItemTable items_;
    bool stop_ = false;
};

} // namespace vardomir::sim
