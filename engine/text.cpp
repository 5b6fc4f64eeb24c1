/*
 * Implements the shared text helpers with hand-written scanners. A single UTF-8 decoder,
 * nextCodePoint, underlies the wire and code-page conversions, printable and the
 * character-counting functions. It turns each malformed byte into U+FFFD and consumes just that
 * byte, so every loop over it advances and ends. Code-page conversion maps each high byte through
 * a 128-entry table and searches the same table in reverse.
 */
#include "engine/text.h"

#include <array>
#include <cctype>
#include <limits>

namespace vardomir {

std::int32_t StrToInt(std::string_view text)
{
    const auto fail = [&]() -> std::int32_t {
        throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
    };
    std::size_t i = 0;
    // Only spaces are skipped; a tab, any trailing blank or a lone sign makes the text invalid.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return fail();
    std::int64_t value = 0;
    // Decimal allows one past INT32_MAX so "-2147483648" parses; hex allows the full 32-bit range.
    const std::int64_t limit = base == 16 ? std::int64_t{0xFFFFFFFF} : std::int64_t{0x80000000};
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        else
            return fail();
        value = value * base + digit;
        if (value > limit)
            return fail();
    }
    if (base == 16)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? -value : value));
    // Only the positive side can still be out of range: "2147483648" fails here while its negative
    // passes.
    if (!negative && value > std::numeric_limits<std::int32_t>::max())
        return fail();
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback)
{
    try {
        return StrToInt(text);
    } catch (const ConvertError&) {
        return fallback;
    }
}

std::optional<long long> wholeNumber(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text or a lone sign fails, and capping the digits after the sign at 12 keeps v far
    // inside long long.
    if (i >= text.size() || text.size() - i > 12)
        return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

std::string Trim(std::string_view text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    // The unsigned cast keeps UTF-8 bytes (0x80 and up) from counting as blanks; tabs, CR and LF
    // do count.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

std::string LowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// Decodes one UTF-8 sequence at text[i]; advances i. Returns U+FFFD for a
// malformed byte (consuming just that byte).
char32_t nextCodePoint(std::string_view text, std::size_t& i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A two-byte lead byte at the very end gives i + 1 == size, so it becomes U+FFFD and only that
    // byte is consumed.
    if (i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    // Only the 10xxxxxx shape of continuation bytes is checked; overlong forms and surrogates
    // decode as they come, and printable rejects them.
    for (int k = 1; k <= extra; ++k) {
        const unsigned char cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Windows-1250, bytes 0x80 to 0xFF. 0 marks a byte without a character.
constexpr std::array<char16_t, 128> kCp1250 = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

} // namespace

std::string toWireAscii(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        // Each malformed byte is one code point here, so it yields exactly one '?'.
        out += cp < 0x80 ? static_cast<char>(cp) : '?';
    }
    return out;
}

std::string bytesToAscii(std::string_view bytes)
{
    std::string out(bytes);
    for (char& c : out)
        if (static_cast<unsigned char>(c) > 127)
            c = '?';
    return out;
}

std::string fromCodePage(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
            continue;
        }
        // Indexed by the byte minus 0x80, so byte 0x80 reads entry 0.
        const char16_t cp = kCp1250[c - 0x80];
        if (cp == 0)
            out += '?';
        else
            appendUtf8(out, cp);
    }
    return out;
}

std::string toCodePage(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        char byte = '?';
        // Reverse lookup by linear search over the 128 entries; a code point found nowhere stays
        // '?'.
        for (std::size_t k = 0; k < kCp1250.size(); ++k) {
            if (kCp1250[k] != 0 && kCp1250[k] == cp) {
                byte = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += byte;
    }
    return out;
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty text gives no lines; "a\n" gives one line and "a\n\nb" gives three, the middle one
    // empty.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only one CR right before the LF (or at the end of the text) is removed.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (last)
            break;
        start = end + 1;
    }
    return lines;
}

std::string sanitizeQuoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up are kept, so UTF-8 letters pass through unchanged.
        if (c < 0x20 || c == 0x7F)
            continue;
        out += ch == '"' ? '\'' : ch;
    }
    return out;
}

namespace {

// Length in bytes of the shortest UTF-8 form of a code point.
std::size_t utf8Length(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

} // namespace

std::string printable(std::string_view text)
{
    constexpr char32_t kReplacement = 0xFFFD;
    const auto plain = [](char c) { return c >= 0x20 && c < 0x7F; };
    std::size_t i = 0;
    // Fast path: text made only of printable ASCII is returned as it is, without decoding.
    while (i < text.size() && plain(text[i]))
        ++i;
    if (i == text.size())
        return std::string(text);

    std::string out(text.substr(0, i));
    out.reserve(text.size() + 16);
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t cp = nextCodePoint(text, i);
        const std::size_t used = i - start;
        // Comparing the bytes used with the shortest length catches overlong forms and malformed
        // bytes. C0 80 decodes to 0 in two bytes where one is needed, and a malformed byte yields
        // U+FFFD, three bytes long, from a single byte.
        if (used != utf8Length(cp) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            appendUtf8(out, kReplacement); // malformed, overlong, surrogate or beyond Unicode
        else if (cp < 0x20)
            appendUtf8(out, 0x2400 + cp);
        else if (cp == 0x7F)
            appendUtf8(out, 0x2421);
        else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
            appendUtf8(out, kReplacement);
        else
            out.append(text.substr(start, used));
    }
    return out;
}

namespace {
constexpr std::string_view kAnnounceHead = "lo announce (\"";
constexpr std::string_view kAnnounceTail = "\")";
} // namespace

std::string announceCommand(std::string_view text)
{
    return std::string(kAnnounceHead) + sanitizeQuoted(text) + std::string(kAnnounceTail);
}

std::string requoteAnnouncement(std::string_view line)
{
    // The size check keeps head and tail from sharing the closing quote: "lo announce (")" starts
    // with the head and ends with the tail but is left unchanged.
    if (line.size() < kAnnounceHead.size() + kAnnounceTail.size() || !line.starts_with(kAnnounceHead) ||
        !line.ends_with(kAnnounceTail))
        return std::string(line);
    // Only the text between head and tail is sanitized again, so an already sanitized announcement
    // comes back the same.
    return announceCommand(
        line.substr(kAnnounceHead.size(), line.size() - kAnnounceHead.size() - kAnnounceTail.size()));
}

std::size_t charCount(std::string_view utf8)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // A malformed byte counts as one character, matching how the other functions here step
        // through text.
        nextCodePoint(utf8, i);
        ++n;
    }
    return n;
}

namespace {
std::size_t byteOffsetOfChar(std::string_view utf8, std::size_t n)
{
    std::size_t i = 0;
    // Stops at the end of the text, so an n past the character count gives the whole length.
    for (std::size_t k = 0; k < n && i < utf8.size(); ++k)
        nextCodePoint(utf8, i);
    return i;
}
} // namespace

std::string leftChars(std::string_view utf8, std::size_t n)
{
    // An n of 0 gives an empty string, and the cut never falls inside a well-formed sequence.
    return std::string(utf8.substr(0, byteOffsetOfChar(utf8, n)));
}

std::string charsFrom(std::string_view utf8, std::size_t pos)
{
    // Positions 0 and 1 both give the whole text; "abc" from position 2 gives "bc".
    if (pos <= 1)
        return std::string(utf8);
    return std::string(utf8.substr(byteOffsetOfChar(utf8, pos - 1)));
}

} // namespace vardomir
