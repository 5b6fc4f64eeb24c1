#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

class Engine;

// What a line of multiplayer.log is, as the interpreter reads it. The game
// does not say who wrote a line; the interpreter tells it from the text and
// from the players it knows, in this order:
// 1. A line that opens with a present player's name and ":" (the longest
//    such name) is his chat, whatever else it holds: never a join, connect,
//    leave or a line of the server's.
// 2. A line that ends with the join words and the team in brackets is a
//    join (the name is the text before those words), unless it is the leave
//    line of the present player it names.
// 3. The game's connect and leave lines open with their words. When a
//    present player's name that holds those words, followed by a blank,
//    opens the line, it is his death line unless it has the game's form: a
//    connect line ends with the address in brackets, a leave line names the
//    player of its id as he is known.
// 4. A line that opens with a present player's name and a blank is his
//    (the record of his death); any other line is the server's.
// What stays ambiguous is read as the chat and said in red: a join whose
// name begins like a present player's chat (the name is then kept as a
// suspect, see attribute), and a server's connect or leave line that begins
// like the chat of a player named with the game's words up to their colon.
// A line that ends with the join words is never obeyed as a command.
enum class LogLineKind {
    Other,   // no player wrote it: admin marks and the network error count here
    Connect, // "Popped new networkID for joining client:" opens the text
    Leave,   // "Client_Deletehandler: Removing" opens the text
    Join,    // ends with " has joined the game[" + team + "]"
    Player,  // chat or death line of one player
    Unknown, // chat or death line of a suspect: a player whose join was not read
};

// The player a line belongs to: the one whose name is the longest that opens
// the text followed by ":" (chat) or a blank; equal names go to the lowest
// id. Suspects count as names too (id -1, suspect set); a slot's name wins
// over a suspect of the same length.
struct Attribution {
    int id = -1;
    bool chat = false;
    bool suspect = false;
    std::size_t length = 0; // of the name, in bytes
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
    // Whether a leave line names the player of its id as he is known (or a
    // suspect).
    bool leavesAsNamed(std::string_view tail) const;
    void networkError();
    void admins(std::string_view tail);
    void connect(std::string_view tail);
    void beginJoin(std::string_view tail);
    void finishJoin(const std::string& name, int joiningId);
    void leave(std::string_view tail);
    void playerLine(Attribution who, std::string tail);
    // Says in red when a chat line reads like one of the game's own lines;
    // true when it may be a join, which is never obeyed.
    bool suspicious(Attribution who, const std::string& tail);
    void record(const std::string& timed);
    void append(const char* file, std::string bytes);

    struct Pending {
        const char* file;
        std::string bytes;
    };

    Engine& e_;
    // Names of joins that were read as another player's chat, the latest
    // last; forgotten at their leave line and when the server is launched.
    std::deque<std::string> suspects_;
    std::uint64_t suspectsLaunch_ = 0;
    bool batching_ = false;
    std::vector<Pending> pending_;
    std::size_t pendingBytes_ = 0;
};

} // namespace vardomir
