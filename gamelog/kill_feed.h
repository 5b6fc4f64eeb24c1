#pragma once

#include <string>
#include <string_view>

namespace vardomir {

// Closes every record of staty.nie_tykac; the file has no line breaks.
inline constexpr std::string_view kKillEndMark = "++++++++++";

// A field of a record as the file gets it: a hyphen or plus sign that stands
// beside another one, or at either end of the text, becomes "_", so that no
// name, killer or weapon can hold or touch the separator or the end mark.
std::string recordField(std::string_view text);

// The combat record of a death line whose victim is the player named victim,
// without its end mark. tail is the line from its 12th character on; it is
// shortened first by its last 11 characters (the game's time stamp of the
// death), and the caller goes on with the shortened text.
std::string killRecord(std::string_view victim, std::string& tail);

} // namespace vardomir
