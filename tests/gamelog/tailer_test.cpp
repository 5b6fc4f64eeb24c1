// The log tailer: what it reads from multiplayer.log, what it hands over and
// where it goes on.

#include "gamelog/log_tailer.h"
#include "tests/gamelog/log_rig.h"

namespace vardomir::testing {
namespace {

// Collects what one read hands over: the non-empty texts in order, and the position where the next
// read should start.
struct Read {
    std::vector<std::string> texts;
    LogPosition next;
};

// One tick's worth of reading, as the tailer does it.
Read readFrom(const std::filesystem::path& path, LogPosition from)
{
    // next starts at from, so a read that hands nothing over reports its starting position; this
    // is why an offset of 100 beyond a five-byte file comes back as 100.
    Read r{{}, from};
    readLogLines(
        path, from,
        [&](std::string_view text, LogPosition next) {
            // The position is taken before the empty check, so an empty line still moves next past
            // its line feed even though its text is dropped. The last callback given to
            // readLogLines answers true every time.
            r.next = next;
            if (!text.empty())
                r.texts.emplace_back(text);
        },
        [] { return true; });
    return r;
}

// Each case writes a fresh multiplayer.log and reads it once from the case's start position.
TEST(LogTailer, ReadsLinesAsTheGameWritesThem)
{
    // 1023 characters is the longest text that comes through whole; the 5000-character lines come
    // out as their first 1023 characters.
    const std::string x1023(1023, 'x');
    const std::string x5000(5000, 'y');
    struct Case {
        const char* name;
        std::string content;
        LogPosition from;
        std::vector<std::string> texts;
        // A negative end means the position after the read must equal the size of the content; the
        // comparison below applies this.
        std::int64_t end; // -1: the size of the file
        // Set when the read stops inside a line that was already cut, so that the next read skips
        // the rest of it up to its line feed.
        bool inCutLine = false;
    };
    // For example, "a\r\nbc" hands over only "a" and stops at 3, right after "a\r\n". "a\n" + 1023
    // x + "\r" still waits at 2 because a line feed could end that line within the limit. "a\n" +
    // 1023 x + "y" cannot end within the limit, so it is cut, handed over as 1023 x, and ends
    // inCutLine. Reading "yy\r\nz\r\n" from {0, true} skips "yy" and hands over only "z".
    const std::vector<Case> cases = {
        {"three CR LF lines", "a\r\nbb\r\nccc\r\n", {}, {"a", "bb", "ccc"}, -1},
        {"empty lines are counted, not handed over", "a\n\n\r\nb\n", {}, {"a", "b"}, -1},
        {"a last line waits for its line feed", "a\r\nbc", {}, {"a"}, 3},
        {"with its carriage return", "a\r\nbc\r", {}, {"a"}, 3},
        {"from an offset", "abc\r\ndef\r\n", {5}, {"def"}, -1},
        {"from an offset inside a line", "abc\r\ndef\r\n", {7}, {"f"}, -1},
        {"an offset beyond the end reads nothing", "abc\r\n", {100}, {}, 100},
        {"a line of 1023 characters whole", x1023 + "\r\nz\r\n", {}, {x1023, "z"}, -1},
        {"a line of 5000 characters: 1023 of them, then the next line",
         x5000 + "\r\nz\r\n",
         {},
         {x5000.substr(0, 1023), "z"},
         -1},
        {"a line longer than a read", std::string(200000, 'w') + "\nz\n", {}, {std::string(1023, 'w'), "z"}, -1},
        {"a zero byte ends the text of its line", std::string("ab\0cd\nz\n", 8), {}, {"ab", "z"}, -1},
        {"a lone carriage return stays in its line", "a\rb\n", {}, {"a\rb"}, -1},
        // A last line that cannot end within the limit any more is cut; the
        // rest of it, up to its line feed, is skipped in later reads.
        {"a last line of 1023 characters and a carriage return waits", "a\n" + x1023 + "\r", {}, {"a"}, 2},
        {"a last line of 1024 characters is cut", "a\n" + x1023 + "y", {}, {"a", x1023}, -1, true},
        {"a last line of 5000 characters is cut", x5000, {}, {x5000.substr(0, 1023)}, -1, true},
        {"the rest of a cut line is skipped", "yy\r\nz\r\n", {0, true}, {"z"}, -1},
        {"up to the end of the file if need be", "yyy", {1, true}, {}, -1, true},
    };
    // One directory serves every case; writeAll replaces the file's whole content each time.
    TempDir dir;
    for (const Case& c : cases) {
        files::writeAll(dir / "multiplayer.log", c.content);
        const Read r = readFrom(dir / "multiplayer.log", c.from);
        EXPECT_EQ(r.texts, c.texts) << c.name;
        EXPECT_EQ(r.next.offset, c.end < 0 ? static_cast<std::int64_t>(c.content.size()) : c.end) << c.name;
        EXPECT_EQ(r.next.inCutLine, c.inCutLine) << c.name;
    }
    // A file that does not exist makes readLogLines return false.
    EXPECT_FALSE(readLogLines(
        dir / "missing.log", {}, [](std::string_view, LogPosition) {}, [] { return true; }));
}

// Ticks fire Timer4, which is switched on first. Bob joins through ProcessLogLine directly, so his
// "Bob: ..." lines in the file have a player behind them.
struct TailRig : LogRig {
    TailRig()
    {
        engine->Timer4.setEnabled(true);
        joins(3, "Bob");
        // The join has already put lines in the records pane; shown() counts only what comes after
        // this point.
        records0 = records().size();
    }
    // write replaces the file and add appends to it. The tests need both: one for a shorter file
    // in the old one's place, the other for a line whose writing comes in pieces.
    void write(const std::string& content) { files::writeAll(dir / "multiplayer.log", content); }
    void add(const std::string& content) { files::append(dir / "multiplayer.log", content); }
    void tick() { engine->fire(engine->Timer4); }
    // Records pane lines added by the ticks.
    std::vector<std::string> shown() const
    {
        const auto all = records();
        return {all.begin() + static_cast<std::ptrdiff_t>(records0), all.end()};
    }
    std::int64_t size() const { return static_cast<std::int64_t>(std::filesystem::file_size(dir / "multiplayer.log")); }
    std::size_t records0 = 0;
};

// LogOffset is the byte position in multiplayer.log where the next tick goes on.
TEST(LogTailer, TicksGoOnWhereTheLastOneStopped)
{
    TailRig rig;
    rig.engine->LogOffset = 7;
    rig.tick();
    EXPECT_EQ(rig.engine->LogOffset, 7) << "no file: nothing happens";
    EXPECT_TRUE(rig.dialogs.errors.empty());

    rig.engine->LogOffset = 0;
    // The first line is 21 bytes: 11 for "[12:00:00] ", 8 for "Bob: one" and 2 for CR LF. The
    // second line has no line feed yet.
    rig.write("[12:00:00] Bob: one\r\n[12:00:01] Bob: tw");
    rig.tick();
    EXPECT_EQ(rig.engine->LogOffset, 21) << "the unended line waits";
    // A second tick with nothing new must not hand over the unfinished line.
    rig.tick();
    EXPECT_EQ(rig.shown(), std::vector<std::string>{"14:05:33 Bob: one"});
    // "o\r\n" completes "Bob: two", so this tick hands over two lines.
    rig.add("o\r\n[12:00:02] Bob: three\r\n");
    rig.tick();
    EXPECT_EQ(rig.shown(), (std::vector<std::string>{"14:05:33 Bob: one", "14:05:33 Bob: two", "14:05:33 Bob: three"}))
        << "a line goes over once its line feed has come";
    EXPECT_EQ(rig.engine->LogOffset, rig.size());

    // A shorter file in its place: nothing until it grows past the offset.
    const std::int64_t offset = rig.engine->LogOffset;
    // The new 21-byte file is shorter than the saved offset, so nothing is read and the offset
    // stays.
    rig.write("[12:00:03] Bob: new\r\n");
    rig.tick();
    EXPECT_EQ(rig.engine->LogOffset, offset);
    EXPECT_EQ(rig.shown().size(), 3u);
    // offset bytes of '#' push the new line to start exactly at the old offset, so none of the '#'
    // bytes are read. The count of 4 shows "Bob: new" never came through.
    rig.write(std::string(static_cast<std::size_t>(offset), '#') + "[12:00:04] Bob: four\r\n");
    rig.tick();
    EXPECT_EQ(rig.shown().back(), "14:05:33 Bob: four") << "read on from the old offset";
    EXPECT_EQ(rig.shown().size(), 4u);
}

TEST(LogTailer, ALineGoesOverTheSameWhereverTheGameCutsItsWriting)
{
    // Eve's chat ends with what looks like an admin mark: the rest of her
    // line, read as a line of its own, would be a line nobody wrote.
    const auto chat = [](std::size_t length) {
        // The line is exactly length characters: the 16-character head, filler x's, and the
        // 7-character "[4]*Eve". chat(83), for example, holds 83 - 16 - 7 = 60 x's.
        std::string line = "[12:00:01] Eve: ";
        line += std::string(length - line.size() - 7, 'x');
        return line + "[4]*Eve";
    };
    const std::string shortLine = chat(83);
    const std::string longLine = chat(1100);
    struct Case {
        std::string line;
        std::vector<std::size_t> cuts; // where the game's writes end
    };
    std::vector<Case> cases;
    // Cuts are counted from the start of Eve's line. For the 83-character line they cover the time
    // prefix, the text, and the end just before the CR LF.
    for (const std::size_t cut : {1, 5, 10, 11, 12, 65, 76, 80, 83, 84})
        cases.push_back({shortLine, {cut}});
    // For the 1100-character line the cuts cluster around the line limit and around the trailing
    // "[4]*Eve".
    for (const std::size_t cut : {11, 500, 1012, 1023, 1024, 1025, 1082, 1093, 1100, 1101})
        cases.push_back({longLine, {cut}});
    // More than one cut puts two or three partial writes before the line is complete.
    cases.push_back({longLine, {600, 1050}});
    cases.push_back({longLine, {5, 1030, 1099}});

    for (const Case& c : cases) {
        const std::string what = std::to_string(c.line.size()) + " characters cut at " + std::to_string(c.cuts[0]) +
                                 (c.cuts.size() > 1 ? "..." : "");
        TailRig rig;
        rig.joins(4, "Eve");
        // The head is 24 bytes, so while Eve's line waits LogOffset stays at 24.
        const std::string head = "[12:00:00] Bob: before\r\n";
        const std::string all = head + c.line + "\r\n" + "[12:00:02] Bob: after\r\n";
        rig.write("");
        std::size_t written = 0;
        for (const std::size_t cut : c.cuts) {
            // Appends the part of the file from what is already written up to head.size() + cut.
            rig.add(all.substr(written, head.size() + cut - written));
            written = head.size() + cut;
            // Two ticks per piece check that a repeated tick on the same partial line changes
            // nothing.
            rig.tick();
            rig.tick();
            // Only while the written part is no longer than the limit must the line still wait;
            // past it the line may already be cut and the offset may move.
            if (cut <= kLogLineLimit) {
                EXPECT_EQ(rig.engine->LogOffset, static_cast<std::int64_t>(head.size())) << what << ": it waits";
            }
        }
        rig.add(all.substr(written));
        rig.tick();
        // Eve must not become an admin from the trailing "[4]*Eve", whether it sits inside her
        // chat or past the cut in the long line.
        EXPECT_FALSE(rig.slot(4).IsAdmin) << what;
        // The records line is the text after the 11-character time prefix, at most up to
        // kLogLineLimit characters of the line. The substr takes all of the 83-character line and
        // cuts the long one at the limit.
        EXPECT_EQ(rig.file("records.txt"), "14:05:33 Bob: before\r\n14:05:33 " + c.line.substr(11, kLogLineLimit - 11) +
                                               "\r\n14:05:33 Bob: after\r\n")
            << what;
        EXPECT_EQ(rig.engine->LogOffset, rig.size()) << what;
    }
}

TEST(LogTailer, AHugeLogIsReadOverSeveralTicksInOrder)
{
    TailRig rig;
    // Seven more lines than two ticks can take, so a third tick is needed.
    const int lines = 2 * LogTailer::kLinesPerTick + 7;
    std::string log;
    for (int i = 0; i < lines; ++i)
        log += "[12:00:00] Bob: line " + std::to_string(i) + "\r\n";
    rig.write(log);
    rig.tick();
    ASSERT_EQ(rig.shown().size(), static_cast<std::size_t>(LogTailer::kLinesPerTick));
    EXPECT_EQ(rig.engine->LogOffset, static_cast<std::int64_t>(log.find("[12:00:00] Bob: line 2000\r")))
        << "the offset stays right after the last line read";
    // The second tick takes another kLinesPerTick lines and the third takes the last 7.
    rig.tick();
    rig.tick();
    const auto shown = rig.shown();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i)
        ASSERT_EQ(shown[static_cast<std::size_t>(i)], "14:05:33 Bob: line " + std::to_string(i));
    EXPECT_EQ(rig.engine->LogOffset, rig.size());
}

TEST(LogTailer, ALineThatFailsIsCountedAndTheRestComesNextTick)
{
    TailRig rig;
    // "[x]" is not a number, so handling the join line fails.
    rig.write("[12:00:00] Bob: one\r\n"
              "[12:00:01] Popped new networkID for joining client: [x] [1.2.3.4:1]\r\n"
              "[12:00:02] Bob: two\r\n");
    rig.tick();
    ASSERT_EQ(rig.dialogs.errors.size(), 1u);
    EXPECT_EQ(rig.dialogs.errors[0], "'x' is not a valid integer value");
    EXPECT_EQ(rig.shown(), std::vector<std::string>{"14:05:33 Bob: one"});
    // The last line "[12:00:02] Bob: two\r\n" is 21 bytes, so the offset stands just past the
    // failing line and the tick stopped there.
    EXPECT_EQ(rig.engine->LogOffset, rig.size() - 21) << "the failing line is behind the offset";
    rig.tick();
    EXPECT_EQ(rig.shown().back(), "14:05:33 Bob: two");
    // The error count stays at one because the offset already lies past the failing line.
    EXPECT_EQ(rig.dialogs.errors.size(), 1u) << "the failing line is not read again";
    EXPECT_EQ(rig.engine->LogOffset, rig.size());
}

TEST(LogTailer, AJoinWaitingForTheCountryFilterHoldsTheLinesAfterIt)
{
    TailRig rig;
    // With strangers checked, a join asks foreign.lookup. The lookup here only stores the proceed
    // callback, so the join waits until the test runs it.
    rig.check(ctl::strangers, true);
    std::vector<std::function<void()>> waiting;
    std::vector<int> asked;
    rig.engine->foreign.lookup = [&](int id, ForeignFilter::Proceed proceed) {
        asked.push_back(id);
        waiting.push_back(std::move(proceed));
    };
    const std::string head = "[12:00:00] Popped new networkID for joining client: [6] [10.0.0.7:1]\r\n"
                             "[12:00:01] Ann has joined the game[1]\r\n";
    rig.write(head + "[12:00:02] Ann: hi\r\n[12:00:03] Bob: yo\r\n");
    rig.tick();
    ASSERT_EQ(asked, std::vector<int>{6});
    EXPECT_TRUE(rig.engine->tailer.held());
    // The offset stops right after "Ann has joined", and neither chat line after it is read.
    EXPECT_EQ(rig.engine->LogOffset, static_cast<std::int64_t>(head.size())) << "right after the join line";
    EXPECT_EQ(rig.slot(6).Nick, "");
    rig.tick();
    EXPECT_EQ(rig.engine->LogOffset, static_cast<std::int64_t>(head.size())) << "nothing is read while held";
    EXPECT_TRUE(rig.shown().empty());

    // The answer comes as an event of its own; the join goes on from there.
    rig.engine->run(waiting.front());
    EXPECT_EQ(rig.slot(6).Nick, "Ann");
    EXPECT_FALSE(rig.engine->tailer.held());
    rig.tick();
    EXPECT_EQ(rig.shown(),
              (std::vector<std::string>{"14:05:33 Ann Enters th game", "14:05:33 Ann: hi", "14:05:33 Bob: yo"}))
        << "the lines after the join keep their order";

    // Unchecked, the filter is never asked.
    rig.check(ctl::strangers, false);
    // rig.log feeds ProcessLogLine directly, and with the box unchecked asked stays at one.
    rig.log({"Popped new networkID for joining client: [7] [10.0.0.8:1]", "Cy has joined the game[0]"});
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(rig.slot(7).Nick, "Cy");
}

TEST(LogTailer, ARelaunchDropsAJoinThatStillWaitsForItsLookup)
{
    TailRig rig;
    rig.check(ctl::strangers, true);
    std::vector<std::function<void()>> waiting;
    rig.engine->foreign.lookup = [&](int, ForeignFilter::Proceed proceed) { waiting.push_back(std::move(proceed)); };
    rig.write("[12:00:00] Popped new networkID for joining client: [6] [10.0.0.7:1]\r\n"
              "[12:00:01] Ann has joined the game[1]\r\n");
    rig.tick();
    ASSERT_EQ(waiting.size(), 1u);
    ASSERT_TRUE(rig.engine->tailer.held());

    // The server is launched again before the answer comes: the new log is
    // read at once, and the late answer touches nobody of the new server.
    rig.engine->run([&] { rig.engine->server.StartServer(); });
    EXPECT_FALSE(rig.engine->tailer.held());
    // With the lookup cleared and the box unchecked, the new join cannot wait again.
    rig.engine->foreign.lookup = nullptr;
    rig.check(ctl::strangers, false);
    rig.write("[12:00:05] Popped new networkID for joining client: [6] [10.0.0.9:1]\r\n");
    rig.tick();
    // This line is read from a file shorter than the old offset, so the relaunch must have started
    // reading the new log from its beginning. The port is not kept in Address.
    EXPECT_EQ(rig.slot(6).Address, "10.0.0.9");
    rig.engine->run(waiting.front());
    // Running the old proceed afterwards leaves slot 6, which is now the new server's player,
    // without a nick.
    EXPECT_EQ(rig.slot(6).Nick, "") << "the old server's join is dropped";
    EXPECT_FALSE(rig.engine->tailer.held());
}

} // namespace
} // namespace vardomir::testing
