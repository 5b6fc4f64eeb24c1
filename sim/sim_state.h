#pragma once

// The simulated game server's model: its settings, its players and the texts
// it produces (status reply, finger lines, game log lines, journal lines).
// Text is single-byte: JSON strings are turned into Latin-1 bytes, so
// "\u00ff" stands for the byte 0xFF and a character beyond Latin-1 becomes "?".

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QJsonObject>
#include <QJsonValue>

namespace vardomir::sim {

struct Player {
    int id = 0;
    std::string name{};
    int frags = 0;
    int deaths = 0;
    int ping = 50;
    int team = 0;          // 0 IGI, 1 Conspiracy
    std::string address{}; // "ip:port"
};

// The address a player gets when none is given.
std::string defaultAddress(int id);

struct Config {
    int port = 26001;
    int controlPort = 0;
    std::string password = "secret";
    std::string grantedText = "Rcon access granted";
    std::string refusedText = "Bad rcon password";
    std::string hostname = "igi2sim";
    std::string mapname = "level3";
    int maxplayers = 16;
    std::optional<int> uptime;           // minutes; unset: minutes since start
    std::optional<std::string> timeleft; // unset: the live map clock
    bool passworded = false;
    std::optional<int> numplayers; // unset: the number of players
    std::vector<Player> players;
    std::map<std::string, std::vector<std::string>> replies;
    std::size_t statusChunk = 0; // 0: the status reply in one datagram
    std::optional<std::string> rawStatus;
    bool silent = false;
    // Milliseconds from the start until the game port and the window open,
    // as a game that starts slowly; -1: not before the control request
    // "open". A late port needs a fixed port number.
    int openAfter = 0;
    bool foreignReplies = false;
    bool demo = false;
    int demoTick = 3000;               // milliseconds between two demo steps
    std::optional<std::uint32_t> seed; // demo randomness; unset: random
    // Items for sale at the start of each map (0 to 254); the demo's players
    // buy them, "sv restartmap" puts them all back.
    int items = 40;
    // How many times as fast as the wall clock the server's own clock runs:
    // the demo's steps, the map clock (a map that runs out starts over),
    // the uptime and the minutes of "sv finger".
    double timeScale = 1.0;
    // Seconds of play (on the server's clock) after which the server dies as
    // a crashing game does: killed at once, its run file left behind. 0: never.
    int crashEvery = 0;
    // multiplayer.log is started anew at each launch, as the game does;
    // false: appended to, so that lines written before the start stay.
    bool freshLog = false;
};

// Text of a JSON string as single-byte text.
std::string bytesOf(const QString& text);

// Reads a player list. Returns an error text, empty on success.
std::string parsePlayers(const QJsonValue& value, std::vector<Player>& out);
// Sets one key of the configuration. Returns an error text, empty on success;
// an unknown key is an error.
std::string applyKey(Config& config, const QString& key, const QJsonValue& value);
// Sets every key of a configuration file's object. Unknown keys are reported
// in unknownKeys and otherwise ignored.
std::string applyObject(Config& config, const QJsonObject& object, std::vector<std::string>& unknownKeys);

// Values of the status reply that change while the server runs.
struct LiveValues {
    int uptimeMinutes = 0;
    std::string timeleft;
};

// The status reply in the backslash key/value form, ending "\queryid\1.1\final\".
std::string statusText(const Config& config, const LiveValues& live);
// Cuts a text into pieces of at most chunk bytes (one piece when chunk is 0).
std::vector<std::string> chunks(std::string_view text, std::size_t chunk);
// "mm:ss" of the map clock: what is left of a 15-minute map after the given
// seconds, starting over when it runs out.
std::string mapClock(long long secondsSinceMapStart);
// The seconds of one map.
inline constexpr long long kMapSeconds = 15 * 60;
// Seconds of play on the server's clock after a wall-clock time.
double playSeconds(double wallSeconds, double timeScale);
// The wall-clock time in which the server's clock runs playMs milliseconds
// (at least 1 ms, at most a day).
long long wallMs(double playMs, double timeScale);

// The two console lines "sv finger" answers with for one player.
// The two lines of one player in the "sv finger" reply, each ended by a line
// feed: "  3]Bob -drec" and "  3]10.0.0.3:26015 -12m" (the id right-aligned
// in three characters, then "]"; the minutes the player has been connected).
std::string fingerNameLine(const Player& player);
std::string fingerAddressLine(const Player& player, int minutes);

// Lines of multiplayer.log, without the time prefix.
namespace logline {
std::string started(const Config& config, int port);
std::string connect(const Player& player);
std::string join(const Player& player);
std::string leave(const Player& player);
std::string chat(const Player& player, std::string_view text);
// A kill of the given form ("was shot in the head by " and the like).
std::string kill(const Player& victim, std::string_view form, const Player& killer, std::string_view weapon,
                 std::string_view clock);
std::string death(const Player& victim, std::string_view form, std::string_view clock);
// The mark of a player who logged in as an admin: "[" + id + "]*" + name.
std::string adminMark(const Player& player);
// A failed network send of the server.
std::string networkError();

// The forms of a death line, numbered 1 to 12 in the order of the tool's
// table of death forms: the text after the victim's name and a blank, and
// whether a killer (and his bracketed weapon) follows.
struct DeathForm {
    const char* text;
    bool killer;
    bool bracketedWeapon;
};
const std::vector<DeathForm>& deathForms();
// A death line of form number (1 to 12); killer and weapon are used as the
// form takes them (form 12 names its killer only when one is given).
std::string deathLine(const Player& victim, int form, const Player* killer, std::string_view weapon,
                      std::string_view clock);
} // namespace logline

// "[hh:mm:ss] ": the 11 characters in front of every log line.
std::string logPrefix();

// A datagram as one journal line: bytes outside 0x20..0x7E as \xNN.
std::string journalLine(std::string_view datagram);

// Reply datagram of the console: a 24-byte header, then the text.
std::string replyDatagram(std::uint32_t sequence, std::string_view text);

} // namespace vardomir::sim
