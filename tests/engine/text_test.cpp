// Text rules shared by every subsystem.

#include <gtest/gtest.h>

#include "engine/text.h"

namespace vardomir {
namespace {

// StrToInt takes optional leading spaces, a sign, decimal digits, or hex after $ or 0x, over the
// whole int32 range; trailing spaces, one past INT32_MAX, a doubled sign, a lone $ or a decimal
// point throw ConvertError.
TEST(Text, StrToIntAcceptsWhatTheSettingsAndRepliesWrite)
{
    const std::pair<const char*, std::int32_t> good[] = {
        {"0", 0},
        {"26001", 26001},
        {"-5", -5},
        {"  7", 7},
        {"+3", 3},
        {"$1F", 31},
        {"0x10", 16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& [text, value] : good)
        EXPECT_EQ(StrToInt(text), value) << text;
    for (const char* bad : {"", " ", "12a", "7 ", "2147483648", "--1", "$", "1.5"})
        EXPECT_THROW(StrToInt(bad), ConvertError) << bad;
    // StrToIntDef returns its default where StrToInt would throw.
    EXPECT_EQ(StrToIntDef("x", 9), 9);
}

TEST(Text, WireAndCodePageConversions)
{
    // toWireAscii writes one ? for each non-ASCII character, not for each byte, so ż (two bytes in
    // UTF-8) becomes a single ?.
    EXPECT_EQ(toWireAscii("Zażółć gęślą"), "Za???? g??l?");
    // bytesToAscii works per byte: the single high byte between a and z becomes one ?.
    EXPECT_EQ(bytesToAscii("a\xE9z"), "a?z");
    // toCodePage and fromCodePage map each of these letters to one byte and back, so the round
    // trip is exact.
    EXPECT_EQ(toCodePage("ąęłśżźćńó"), "\xB9\xEA\xB3\x9C\xBF\x9F\xE6\xF1\xF3");
    EXPECT_EQ(fromCodePage("\xB9\xEA\xB3\x9C\xBF\x9F\xE6\xF1\xF3"), "ąęłśżźćńó");
    // Each character the code page lacks becomes one ?.
    EXPECT_EQ(toCodePage("日本"), "??");
    EXPECT_EQ(fromCodePage("\x81"), "?") << "a byte without a character";
}

TEST(Text, LinesTrimAndQuotedTextFromOutside)
{
    // splitLines drops the CR before each LF and keeps empty lines inside the text, but gives no
    // line after a final line feed and none at all for empty input.
    EXPECT_EQ(splitLines("a\r\nb\n\nc\n"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_TRUE(splitLines("").empty());
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
    // sanitizeQuoted turns a double quote into a single one and drops the line feed, so the text
    // can neither close its quote nor start a new command line.
    EXPECT_EQ(sanitizeQuoted("Bob\")\n/sv kick 1"), "Bob')/sv kick 1");
    EXPECT_EQ(announceCommand("hi"), "lo announce (\"hi\")");
}

TEST(Text, EveryAnnouncedTextFollowsTheQuotingRule)
{
    // Whoever wrote the text, nothing in it ends the quote or the command.
    EXPECT_EQ(announceCommand("Hello \"all\" & welcome"), "lo announce (\"Hello 'all' & welcome\")");
    EXPECT_EQ(announceCommand("a\")\nsv kick 1"), "lo announce (\"a')sv kick 1\")");
    // The operator's own console lines: a whole announcement is quoted again,
    // everything else goes as written.
    const std::pair<std::string, std::string> lines[] = {
        {"lo announce (\"Hello \"all\" & welcome\")", "lo announce (\"Hello 'all' & welcome\")"},
        {"lo announce (\"plain\")", "lo announce (\"plain\")"},
        {"lo announce (\"\")", "lo announce (\"\")"},
        {"lo announce (\")", "lo announce (\")"}, // head and tail overlap: not a whole command
        {"lo announce (\"open", "lo announce (\"open"},
        {"sv say \"x\"", "sv say \"x\""},
        {" lo announce (\"a\"b\")", " lo announce (\"a\"b\")"},
        {"sv restartmap", "sv restartmap"},
        {"", ""},
    };
    // Only a line that begins with the announce head and ends with its closing tail, the two not
    // overlapping, has its inner text requoted; a leading space or any other command leaves the
    // line as typed.
    for (const auto& [line, sent] : lines)
        EXPECT_EQ(requoteAnnouncement(line), sent) << line;
}

// printable maps C0 controls and DEL to control pictures (U+2400 plus the code, U+2421 for DEL),
// and maps C1 controls, U+2028, U+2029 and malformed sequences to U+FFFD, as many as charCount
// counts for them.
TEST(Text, PrintableShowsControlCharactersInsteadOfActingOnThem)
{
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"Bob", "Bob"},
        {"Zażółć ąę 日本 \xEF\xBF\xBD", "Zażółć ąę 日本 \xEF\xBF\xBD"}, // well-formed text stays as it is
        {"Bob\r\n12:00:00 Crash!", "Bob\u240D\u240A12:00:00 Crash!"},
        {"a\0b\tc\x1B[2Jd\x7F"s, "a\u2400b\u2409c\u241B[2Jd\u2421"},
        {"\xC2\x85|\xE2\x80\xA8|\xE2\x80\xA9", "\uFFFD|\uFFFD|\uFFFD"}, // NEL and Unicode's line breaks
        {"\xC0\x8A|\xE0\x80\x80|\xED\xA0\x80", "\uFFFD|\uFFFD|\uFFFD"}, // overlong, surrogate
        {"\xFF\xC3|\xE2\x80", "\uFFFD\uFFFD|\uFFFD\uFFFD"},             // stray and cut bytes
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(printable(text), shown) << text;
        EXPECT_EQ(charCount(printable(text)), charCount(text)) << "one character stays one character";
        EXPECT_EQ(printable(shown), shown) << "applying it twice changes nothing";
    }
    // toCodePage has no byte for a control picture, so it writes ?.
    EXPECT_EQ(toCodePage(printable("a\nb")), "a?b") << "files in the code page show a '?'";
}

} // namespace
} // namespace vardomir
