#pragma once

#include <string>
#include <string_view>

namespace vardomir {

// Closes every record of staty.nie_tykac; the file has no line breaks.
inline constexpr std::string_view kKillEndMark = "++++++++++";

// The combat record of a death line whose victim is the player named victim,
// without its end mark. tail is the line from its 12th character on; it is
// shortened first by its last 11 characters (the game's time stamp of the
// death), and the caller goes on with the shortened text.
std::string killRecord(std::string_view victim, std::string& tail);

} // namespace vardomir
