// The address book and its compaction.

#include <gtest/gtest.h>

#include "bans/address_book.h"
#include "engine/controls.h"
#include "platform/files.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

// Each case is a leftover buf text, a book and the result. The result keeps each line only where
// it first appears, puts buf's lines ahead of the book's, ends every kept line with CR LF and
// drops empty lines. Lines are cut to 299 characters before they are compared, so x299+"yy" and
// x299+"zz" both become x299 and are kept once.
TEST(AddressBook, CompactionKeepsTheFirstOfEveryDistinctLine)
{
    const std::string x299(299, 'x');
    struct Case {
        const char* name;
        std::string buf;
        std::string book;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"three joins from one address", "", "1.2.3.4\tBob\r\n1.2.3.4\tBob\r\n1.2.3.4\tBob\r\n", "1.2.3.4\tBob\r\n"},
        {"another address or spelling is another line", "",
         "1.2.3.4\tBob\r\n1.2.3.5\tBob\r\n1.2.3.4\tbob\r\n1.2.3.4\tBob\r\n",
         "1.2.3.4\tBob\r\n1.2.3.5\tBob\r\n1.2.3.4\tbob\r\n"},
        {"only empty lines", "", "\r\n\r\n\n", ""},
        {"lines without CR and an unended last line", "", "a\nb\na\nc", "a\r\nb\r\nc\r\n"},
        {"a leftover buf comes first", "c\r\na\r\n", "a\r\nb\r\nc\r\n", "c\r\na\r\nb\r\n"},
        {"lines cut at 299 characters", "", x299 + "yy\r\n" + x299 + "zz\r\n", x299 + "\r\n"},
        {"an empty book", "", "", ""},
    };
    // The case name follows a failed comparison, so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(compactAddressBook(c.buf, c.book), c.result) << c.name;
}

// Each click dispatches a Click on Button12, the control that runs the compaction in these tests.
struct BookRig : Rig {
    BookRig() { serve(); }
    void click() { engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button12)}); }
};

// With no base_ip.txt the click logs only the red message. Once the book and buf exist, the next
// click puts buf's line first, drops the repeated and empty lines, removes buf and ends in blue.
TEST(AddressBook, OptimizeReplacesTheBookAndReports)
{
    BookRig rig;
    rig.click();
    EXPECT_EQ(rig.logTexts(), std::vector<std::string>{"IP database does't exists!!"});
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().color, colors::red);

    files::writeAll(rig.dir / "base_ip.txt", "1.2.3.4\tBob\r\n1.2.3.4\tBob\r\n\r\n1.2.3.5\tBob\r\n");
    files::writeAll(rig.dir / "buf", "9.9.9.9\tOld\r\n");
    rig.click();
    EXPECT_EQ(rig.logTexts(),
              (std::vector<std::string>{"IP database does't exists!!", "Start IP database optimizations  ",
                                        "This take while", "Optimization successful "}));
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().color, colors::blue);
    EXPECT_EQ(files::readAll(rig.dir / "base_ip.txt"), "9.9.9.9\tOld\r\n1.2.3.4\tBob\r\n1.2.3.5\tBob\r\n");
    EXPECT_FALSE(files::exists(rig.dir / "buf"));
}

// A folder stands where buf should be, so writing buf fails. The last log line must then be red
// and start with "buf could not be", no line may claim success, and base_ip.txt must keep its
// bytes.
TEST(AddressBook, AFailureIsReportedInRedAndTheBookKept)
{
    BookRig rig;
    const std::string book = "1.2.3.4\tBob\r\n1.2.3.4\tBob\r\n";
    files::writeAll(rig.dir / "base_ip.txt", book);
    // buf cannot be written: a folder stands in its place.
    std::filesystem::create_directories(rig.dir / "buf" / "inside");
    rig.click();
    const auto log = rig.logTexts();
    ASSERT_FALSE(log.empty());
    // rfind with a start position of 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(log.back().rfind("buf could not be", 0), 0u) << log.back();
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().color, colors::red);
    for (const auto& line : log)
        EXPECT_EQ(line.find("successful"), std::string::npos);
    EXPECT_EQ(files::readAll(rig.dir / "base_ip.txt"), book);
}

} // namespace
} // namespace vardomir::testing
