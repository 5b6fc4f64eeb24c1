#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

class Engine;

// One field of a status reply: a key and its value, as they stand between
// backslashes.
struct StatusField {
    std::string_view key;
    std::string_view value;
    bool closed = false; // a backslash follows the value
};

// The fields of a status text "\key\value\key\value\..." in order (the first
// backslash may be missing, as in the player list). Keys and values
// alternate, so no value is ever taken for a key. A key that ends the text
// has no field; the last value has closed false when no backslash follows it.
std::vector<StatusField> statusFields(std::string_view text);

// The value of one key in a status text: the value of the first field whose
// key is key, whole (never a key found inside another key or inside a value).
// Empty when no field has that key, when the value ends the text without a
// closing backslash, and when it has 100 characters or more. The key "player"
// gives N of the first field whose key begins with "player_" (the id of the
// first player).
std::string StatusValue(std::string_view text, std::string_view key);

// "Uptime: " text for an uptime in minutes.
std::string uptimeText(std::int32_t minutes);

// What one pass over the player list reads: one player group.
struct StatusPass {
    std::string id;                  // N of the group's "player_" + N key, as it stands
    std::optional<long long> number; // nullopt: id is not a whole number
    std::string name;                // the whole value of "player_" + N, however long
    std::string frags;               // "frags_" + N and the others as StatusValue reads them
    std::string deaths;
    std::string ping;
    std::string team;
};

// The most passes over a player list: one for each player id, 0 to 63.
inline constexpr std::int32_t kMaxPlayerPasses = 64;

// The passes over the player list of a reply: one for each key that begins
// with "player_", in reply order. The list is the fields after the "score_t1"
// field (all fields of a reply without one). A pass reads the first fields
// with the whole keys "frags_" + N, "deaths_" + N, "ping_" + N and "team_" + N
// anywhere in the list, so they may stand in any order and no player is read
// twice. At most count passes and at most kMaxPlayerPasses; fewer when the
// list holds no further player key.
std::vector<StatusPass> readPlayerList(std::string_view reply, std::int32_t count);

// A player's name as the team table shows it: its first 99 characters (the
// longest value a key lookup reads), so that a longer name still shows.
std::string shownName(std::string_view name);

// VisitCount after a poll counted `count` players where the one before counted
// `previous`: every increase added, never beyond the largest 32-bit value.
std::int32_t countVisits(std::int32_t visits, std::int32_t previous, std::int32_t count);

// Turns a status reply into the header labels and the team tables, counts
// visits and polices frag drops and nameless players.
class StatusBoard {
public:
    explicit StatusBoard(Engine& engine);

    std::int32_t PlayerCount = 0;
    std::int32_t VisitCount = 0;

    void ParseStatus(std::string_view reply);

private:
    Engine& e_;
};

} // namespace vardomir
