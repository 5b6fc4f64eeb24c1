#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Text rules shared by every subsystem. The engine keeps text as UTF-8; the
// game and the settings file speak single-byte Windows-1250.
namespace vardomir {

// A text that is not a whole number where one is needed.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decimal (or $/0x hexadecimal) 32-bit integer with optional leading blanks
// and sign. Throws ConvertError: "'abc' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
// Like StrToInt, but gives fallback instead of throwing.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

// A whole decimal number with an optional sign and nothing else around it, as
// player ids are written; nullopt otherwise (and beyond 12 digits).
std::optional<long long> wholeNumber(std::string_view text);

// Removes blanks and control characters (anything up to ' ') from both ends.
std::string Trim(std::string_view text);
// ASCII letters to lower case; other bytes unchanged.
std::string LowerCase(std::string_view text);

// Every character outside 7-bit ASCII becomes '?', as the network layer sends it.
std::string toWireAscii(std::string_view utf8);
// Every byte above 127 becomes '?'.
std::string bytesToAscii(std::string_view bytes);

// Windows-1250 bytes to UTF-8 and back; characters without a code become '?'.
std::string fromCodePage(std::string_view bytes);
std::string toCodePage(std::string_view utf8);

// The lines of a multi-line text, as a memo holds them: separated by LF or
// CR LF; a line break at the very end does not start another line.
std::vector<std::string> splitLines(std::string_view text);

// Text from outside (player names and the like) made safe to stand inside a
// quoted console command: double quotes become single quotes and control
// characters are dropped, so it can never close the quote or add a command.
std::string sanitizeQuoted(std::string_view text);

// Text from outside made safe to show in a pane or write to a file as it
// stands: no character of it can break a line, move the cursor or end the
// text early. Every ASCII control character (0x00 to 0x1F and DEL) becomes
// its picture from Unicode's Control Pictures block, U+2400 + code (a line
// feed shows as U+240A, a zero byte as U+2400, DEL as U+2421). The C1
// controls U+0080 to U+009F, the line and paragraph separators U+2028 and
// U+2029, and bytes that are not well-formed UTF-8 become U+FFFD. Every
// character stays one character (a files' code page writes the pictures as
// '?'); text without such characters comes back unchanged, and the result is
// always valid UTF-8 without control bytes.
std::string printable(std::string_view text);

// The game's console command that shows text to every player:
// lo announce ("text"), the text made to follow the quoting rule of
// sanitizeQuoted whoever wrote it, so nothing in it can end the quote early.
std::string announceCommand(std::string_view text);
// A console line as the operator wrote it. A whole announcement command,
// lo announce (" then any text then "), comes back as announceCommand of
// that text (its inner double quotes single ones); any other line unchanged.
std::string requoteAnnouncement(std::string_view line);

// Number of characters (UTF-8 code points) in text.
std::size_t charCount(std::string_view utf8);
// The first n characters of text; the rest dropped.
std::string leftChars(std::string_view utf8, std::size_t n);
// Text from character position pos (1-based) on.
std::string charsFrom(std::string_view utf8, std::size_t pos);

} // namespace vardomir
