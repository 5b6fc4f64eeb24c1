// Text rules shared by every subsystem.

#include <gtest/gtest.h>

#include "engine/text.h"

namespace vardomir {
namespace {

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
    EXPECT_EQ(StrToIntDef("x", 9), 9);
}

TEST(Text, WireAndCodePageConversions)
{
    EXPECT_EQ(toWireAscii("Zażółć gęślą"), "Za???? g??l?");
    EXPECT_EQ(bytesToAscii("a\xE9z"), "a?z");
    EXPECT_EQ(toCodePage("ąęłśżźćńó"), "\xB9\xEA\xB3\x9C\xBF\x9F\xE6\xF1\xF3");
    EXPECT_EQ(fromCodePage("\xB9\xEA\xB3\x9C\xBF\x9F\xE6\xF1\xF3"), "ąęłśżźćńó");
    EXPECT_EQ(toCodePage("日本"), "??");
    EXPECT_EQ(fromCodePage("\x81"), "?") << "a byte without a character";
}

TEST(Text, LinesTrimAndQuotedTextFromOutside)
{
    EXPECT_EQ(splitLines("a\r\nb\n\nc\n"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_TRUE(splitLines("").empty());
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
    EXPECT_EQ(sanitizeQuoted("Bob\")\n/sv kick 1"), "Bob')/sv kick 1");
    EXPECT_EQ(announceCommand("hi"), "lo announce (\"hi\")");
}

} // namespace
} // namespace vardomir
