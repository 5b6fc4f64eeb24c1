// The admins' notes: date stamps at two Enters in a row, as the notes window
// types them, and the window's buttons.

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/text.h"
#include "stats/admin_notes.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

// A notes window typed into at the caret: each key goes through the pad
// first, then is inserted where the caret stands (Enter as a line break).
struct Notes {
    NotesPad pad;
    std::string text;
    std::size_t caret = 0;
    int stamps = 0;
    void type(std::string_view keys)
    {
        for (const char k : keys) {
            const int key = k == '\n' ? NotesPad::kEnter : k;
            if (auto edit =
                    pad.keyPress(text, key, [this] { return "12.09.2013 14:05:" + std::to_string(++stamps); })) {
                text = edit->text;
                caret = edit->caret;
            }
            text.insert(caret, 1, k);
            ++caret;
        }
    }
};

TEST(AdminNotes, TwoEntersStampTheDateAndTheNextKeyStandsBelowIt)
{
    Notes notes;
    notes.type("a\n\nb");
    EXPECT_EQ(splitLines(notes.text), (std::vector<std::string>{"a", "", "12.09.2013 14:05:1: ", "b"}));
    EXPECT_EQ(notes.text, "a\n\n12.09.2013 14:05:1: \nb");
}

TEST(AdminNotes, OneEnterNoStampThreeEntersTwo)
{
    Notes one;
    one.type("hello\nworld");
    EXPECT_EQ(one.text, "hello\nworld");
    EXPECT_EQ(one.stamps, 0);

    Notes three;
    three.type("x\n\n\n");
    EXPECT_EQ(three.stamps, 2) << "one at the second Enter, another at the third";
    EXPECT_EQ(splitLines(three.text),
              (std::vector<std::string>{"x", "", "12.09.2013 14:05:1: ", "", "12.09.2013 14:05:2: ", ""}));
    three.type("y");
    EXPECT_EQ(three.text, "x\n\n12.09.2013 14:05:1: \n\n12.09.2013 14:05:2: \ny");

    Notes empty;
    empty.type("\n\nq");
    EXPECT_EQ(empty.text, "\n\n12.09.2013 14:05:1: \nq") << "from an empty text";
}

TEST(AdminNotes, TheKeyAfterAStampRemovesTheLastLineWhereverTheCaretIs)
{
    NotesPad pad;
    const auto stamp = [] { return std::string("S"); };
    EXPECT_FALSE(pad.keyPress("", 'a', stamp));
    EXPECT_FALSE(pad.keyPress("a", NotesPad::kEnter, stamp));
    const auto edit = pad.keyPress("a\n", NotesPad::kEnter, stamp);
    ASSERT_TRUE(edit);
    EXPECT_EQ(*edit, (NotesEdit{"a\n\nS: \n", 7})) << "the caret after the stamp line";
    EXPECT_TRUE(pad.stampPending());
    // The operator moved the caret and typed over the text meanwhile.
    const auto next = pad.keyPress("a\n\nS: \nmore", 'z', stamp);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, (NotesEdit{"a\n\nS: \n", 7})) << "the last line goes, the caret where it began";
    EXPECT_FALSE(pad.stampPending());
    EXPECT_FALSE(pad.keyPress("a\n\nS: \nz", 'q', stamp));
}

TEST(AdminNotes, TheWindowsButtons)
{
    Rig rig;
    Engine& e = *rig.engine;
    const auto click = [&](std::string_view c) {
        e.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(c)});
    };
    click(ctl::Button14);
    EXPECT_TRUE(e.ui.visible(ctl::Form4));
    e.dispatch({.kind = UiEvent::Kind::Text, .control = std::string(ctl::txt), .text = "notes"});
    click(ctl::Form4Button1);
    EXPECT_FALSE(e.ui.visible(ctl::Form4));
    EXPECT_EQ(e.ui.text(ctl::txt), "notes") << "closing keeps the notes";
    click(ctl::Form4Button2);
    EXPECT_EQ(e.ui.text(ctl::txt), "");
}

} // namespace
} // namespace vardomir::testing
