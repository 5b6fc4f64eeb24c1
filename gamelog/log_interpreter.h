#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

class Engine;

// What a line of multiplayer.log is, as the interpreter reads it. The game's
// own lines are told by their keys where the game writes them; a line that
// begins with a player's name followed by ":" or a blank is that player's
// (his chat, or the record of his death), and no key inside it counts.
enum class LogLineKind {
    Other,   // no player wrote it: admin marks and the network error count here
    Connect, // "Popped new networkID for joining client:" opens the text
    Leave,   // "Client_Deletehandler: Removing" opens the text
    Join,    // " has joined the game[" (see classify)
    Player,  // chat or death line of one player
};

// The player a line belongs to: the one whose name is the longest that opens
// the text followed by ":" (chat) or a blank; equal names go to the lowest id.
struct Attribution {
    int id = -1;
    bool chat = false;
};

// The interpreter of the game log: connections, joins, leaves, admins, crash
// attempts, chat and kills.
class LogInterpreter {
public:
    explicit LogInterpreter(Engine& engine);

    // The id of the most recent connect line; the next join line is his.
    std::int32_t JoiningId = 0;

    // One line as the tailer read it (Windows-1250 bytes).
    void ProcessLogLine(std::string_view raw);

    Attribution attribute(std::string_view tail) const;
    // What the text after the game's 11 leading characters is; owner, when
    // given, receives its attribution.
    LogLineKind classify(std::string_view tail, Attribution* owner = nullptr) const;

    // Between beginBatch and endBatch (one tick of the tailer) the lines for
    // records.txt and staty.nie_tykac are gathered and written at its end;
    // otherwise each goes to its file at once.
    void beginBatch() { batching_ = true; }
    void endBatch();

private:
    void networkError();
    void admins(std::string_view tail);
    void connect(std::string_view tail);
    void beginJoin(std::string_view tail);
    void finishJoin(const std::string& name, int joiningId);
    void leave(std::string_view tail);
    void playerLine(Attribution who, std::string tail);
    void append(const char* file, std::string bytes);

    struct Pending {
        const char* file;
        std::string bytes;
    };

    Engine& e_;
    bool batching_ = false;
    std::vector<Pending> pending_;
    std::size_t pendingBytes_ = 0;
};

} // namespace vardomir
