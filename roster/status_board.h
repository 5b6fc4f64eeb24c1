#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

class Engine;

// The value of one key in a status reply: the text after the first occurrence
// of key and the one character behind it, up to the next backslash, looked at
// over at most 100 characters (empty when no backslash comes in them).
std::string StatusValue(std::string_view text, std::string_view key);

// "Uptime: " text for an uptime in minutes.
std::string uptimeText(std::int32_t minutes);

// The player list of a reply: what follows the value of "score_t1".
std::string playerListStart(std::string_view reply);

// What one pass over the player list reads.
struct StatusPass {
    std::string id;                  // the player id as it stands in the reply
    std::optional<long long> number; // nullopt: id is not a whole number
    std::string name;
    std::string frags;
    std::string deaths;
    std::string ping;
    std::string team;
};

// Reads the fields of the player at the head of rest.
StatusPass readStatusPass(std::string_view rest);
// The list after the player whose team field is "team_" + id + "\" + team.
std::string advancePlayerList(std::string_view reply, std::string_view id, std::string_view team);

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
