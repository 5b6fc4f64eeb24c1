#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QByteArray>

#include "engine/ui_event.h"
#include "engine/ui_model.h"
#include "platform/dialogs.h"
#include "web/mirror.h"

// The web view's protocol: JSON text messages over the page's WebSocket
// (/ws), one object each, with a "type".
//
// Server to page:
//   {"type":"snapshot","layout":[CONTROL...],"controls":{ID:STATE...},"bans":[TARGET...]}
//       first message of every connection: the page's controls (id, kind,
//       section, caption, and min/max/maxLength/target where they apply) and
//       the state of every one the engine has set so far. STATE holds what
//       was set of "text", "checked", "value", "color" ("#rrggbb"),
//       "visible", "cells" (rows of texts), "lines" ([[text, color]...]),
//       "items" and "data".
//   {"type":"updates","list":[UPDATE...]}
//       changes since, in the engine's order. UPDATE: {"kind", "control"}
//       and, by kind: text {"text"}, checked {"checked"}, value {"value"},
//       color {"color"}, cell {"row","column","text"}, append {"text",
//       "color"}, clear {}, visible {"visible"}, items {"items"}, data
//       {"items"}.
//   {"type":"question","id":N,"kind":"message"|"input"|"form","title","text",
//    "icon":"none"|"information"|"warning"|"error","buttons":"ok"|"yesno",
//    "default","secret","fields":[{"label","value","secret"}...]}
//       a question of the engine, open until "closed". A secret's value is
//       never sent: it is "" with "secret":true.
//   {"type":"closed","id":N}     the question was answered (here or elsewhere)
//   {"type":"error","code":CODE,"text":TEXT}
//       the page's last message was refused: "not-json", "too-large",
//       "unknown" (no such action, or a control the page may not change),
//       "wrong-type", "throttled", "not-open" (the question was answered).
//   {"type":"failure","text":TEXT}   an error the engine showed
//   {"type":"clipboard","text":TEXT} text the engine put on the clipboard
//   {"type":"ack","seq":N}           the engine has handled the action seq
//   {"type":"bans","list":[TARGET...]}  the bans written in band.txt
//
// Page to server (each may carry "seq":N, a whole number, answered by an
// "ack" once the engine has handled it):
//   {"type":"click","control":ID}                      a button
//   {"type":"click","control":MENU,"items":[ID,NAME,ADDRESS]}  a row menu
//       entry, acting on the row the page shows
//   {"type":"text","control":ID,"text":TEXT}           an edit or memo
//   {"type":"checked","control":ID,"checked":BOOL}     a check box
//   {"type":"value","control":ID,"value":N}            a spin edit
//   {"type":"select","control":GRID,"row":R,"column":C,"items":[CELL...]}
//   {"type":"key","control":EDIT,"key":13}             Enter in an edit
//   {"type":"answer","id":N,"button":"ok"|"yes"|"no","text":TEXT,
//    "values":[TEXT or null...]}  null keeps a secret field's value
//   {"type":"unban","target":TARGET}                   a ban of the list
//   {"type":"bans"}                                    the list again
//
// A message over 64 KiB, one that is not a JSON object of this protocol, an
// unknown action or a value of the wrong type gets an "error" and changes
// nothing; twenty such messages close the connection. More than 50 messages
// in a second: the rest get "throttled".
namespace vardomir::web {

inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
inline constexpr int kMaxBadMessages = 20;

// Text as the page may show it: every control character becomes its
// picture (printable), except tabs and, where lines are allowed, line feeds.
std::string pageText(std::string_view text, bool lines);

// A message of the page, checked against the page's controls.
struct ClientMessage {
    enum class Type { Event, Answer, Unban, Bans };
    Type type = Type::Event;
    UiEvent event{};                                                 // Event
    std::uint64_t question = 0;                                      // Answer: the question's id
    std::string button{};                                            // Answer: "ok", "yes" or "no"
    std::optional<std::string> text{};                               // Answer
    std::optional<std::vector<std::optional<std::string>>> values{}; // Answer
    std::string target{};                                            // Unban
    std::optional<std::int64_t> seq{};
};
struct ProtocolError {
    std::string code;
    std::string text;
};
std::variant<ClientMessage, ProtocolError> parseClientMessage(std::string_view text);

// The engine's answer to question from an answer message; secret fields
// answered with null keep the question's value.
std::variant<Answer, ProtocolError> answerFor(const Question& question, const ClientMessage& message);

// Messages to the page, as JSON text.
QByteArray snapshotMessage(const Mirror& mirror, const std::vector<std::string>& bans);
// Whether the page is told of updates of control (a control it shows, or a
// window's caption).
bool pageShows(std::string_view control);
QByteArray updatesMessage(const std::vector<UiUpdate>& updates);
QByteArray questionMessage(std::uint64_t id, const Question& question);
QByteArray closedMessage(std::uint64_t id);
QByteArray errorMessage(const ProtocolError& error);
QByteArray failureMessage(const std::string& text);
QByteArray clipboardMessage(const std::string& text);
QByteArray ackMessage(std::int64_t seq);
QByteArray bansMessage(const std::vector<std::string>& bans);

// The statistics chart's drawing operations (as the window receives them)
// as an SVG image of the window's size.
std::string chartSvg(const std::vector<std::string>& ops);

// The ban targets written in band.txt, each once, in the order first written;
// the newest kMaxBans when there are more.
inline constexpr std::size_t kMaxBans = 1000;
std::vector<std::string> bannedTargets(std::string_view bandTxt);

} // namespace vardomir::web
