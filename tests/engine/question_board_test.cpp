/*
 * Tests a QuestionBoard that holds open questions, shows each one to every attached Face and
 * passes the first answer to the asker's callback. A face that attaches is sent questionOpened for
 * every question still open, in id order, and then for each new one. When an answer lands, every
 * attached face is sent questionClosed. In these tests ids run 1, 2, 3 in asking order. Detached
 * faces hear nothing more, and after close() answers are refused and callbacks never run. Errors
 * reach a face through errorShownAbove or errorShown, whichever it overrides.
 */
#include "engine/question_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vardomir {
namespace {

// Logs each open and close as one line of text, so a test can compare the whole sequence a face
// saw; derived faces append their error lines to the same log.
struct RecordingFace : QuestionBoard::Face {
    std::vector<std::string> seen;
    void questionOpened(QuestionBoard::Id id, const Question& q) override
    {
        seen.push_back("open " + std::to_string(id) + " " + q.text);
    }
    void questionClosed(QuestionBoard::Id id) override { seen.push_back("close " + std::to_string(id)); }
};

// Every question here is a yes/no warning; only its text varies, and that text is what
// RecordingFace records.
Question yesNo(std::string text)
{
    return Question::message(std::move(text), "Warning", MessageIcon::Warning, MessageButtons::YesNo);
}

TEST(QuestionBoard, QuestionAskedWithNoFaceWaitsForTheFirstFaceAndTheFirstAnswerWins)
{
    QuestionBoard board;
    std::vector<bool> replies;
    board.ask(yesNo("Restart?"), [&](Answer a) { replies.push_back(a.yes()); });
    board.ask(yesNo("Ban?"), [&](Answer a) { replies.push_back(a.yes()); });

    RecordingFace window, page;
    // Both questions were asked before any face existed, so attaching replays each still-open
    // question to the new face, in id order.
    board.attach(&window);
    board.attach(&page);
    EXPECT_EQ(window.seen, (std::vector<std::string>{"open 1 Restart?", "open 2 Ban?"}));
    EXPECT_EQ(page.seen, window.seen);

    // The first answer closes question 1, runs its callback once with yes, and makes every
    // attached face log close 1.
    EXPECT_TRUE(board.answer(1, Answer{MessageResult::Yes}));
    // The other face's answer to the same question comes too late.
    EXPECT_FALSE(board.answer(1, Answer{MessageResult::No}));
    EXPECT_EQ(replies, (std::vector<bool>{true}));
    EXPECT_EQ(page.seen.back(), "close 1");
    EXPECT_EQ(window.seen.back(), "close 1");
    // Only question 2 stays open; open() lists pairs whose first element is the id.
    ASSERT_EQ(board.open().size(), 1u);
    EXPECT_EQ(board.open()[0].first, 2u);

    // After detaching, page is not told of question 3, so its log still ends with close 1.
    board.detach(&page);
    board.ask(yesNo("Quit?"), nullptr);
    EXPECT_EQ(window.seen.back(), "open 3 Quit?");
    EXPECT_EQ(page.seen.back(), "close 1");
    // A box that nothing waits for is closed by its answer all the same.
    EXPECT_TRUE(board.answer(3, Answer{}));
}

TEST(QuestionBoard, FacesLearnWhetherAnAnswerIsAwaitedAndWhereAnErrorBelongs)
{
    QuestionBoard board;
    board.ask(yesNo("Restart?"), [](Answer) {});
    board.ask(Question::message("Help", "Help ", MessageIcon::Information, MessageButtons::Ok), nullptr);
    // awaited is true only for a question asked with a callback; the Help box asked with nullptr
    // is open but not awaited.
    EXPECT_TRUE(board.isOpen(1) && board.awaited(1));
    EXPECT_TRUE(board.isOpen(2));
    EXPECT_FALSE(board.awaited(2)) << "a box that only informs";
    board.answer(1, Answer{MessageResult::No});
    // Answering removes the question from both isOpen and awaited.
    EXPECT_FALSE(board.isOpen(1) || board.awaited(1));

    // A face that tells windows apart gets the window of the error; one that
    // does not gets its text all the same.
    struct WindowFace : RecordingFace {
        void errorShownAbove(const std::string& text, const std::string& window) override
        {
            seen.push_back("error [" + window + "] " + text);
        }
    } windows;
    struct PageFace : RecordingFace {
        void errorShown(const std::string& text) override { seen.push_back("error " + text); }
    } page;
    // These faces attach after question 1 has closed, so only the Help box is replayed, which is
    // why both logs start with open 2 Help.
    board.attach(&windows);
    board.attach(&page);
    // With a window name the error reaches errorShownAbove with that name; without one, the window
    // passed is empty.
    board.showError("not a number", "Form2");
    board.showError("Socket error");
    EXPECT_EQ(windows.seen,
              (std::vector<std::string>{"open 2 Help", "error [Form2] not a number", "error [] Socket error"}));
    EXPECT_EQ(page.seen, (std::vector<std::string>{"open 2 Help", "error not a number", "error Socket error"}));
}

TEST(QuestionBoard, NothingReachesTheEngineOnceClosed)
{
    QuestionBoard board;
    int replies = 0;
    board.ask(yesNo("Restart?"), [&](Answer) { ++replies; });
    // After close() the callback of the earlier question never runs, its answer returns false, a
    // later ask's callback never runs either, and one question is still listed as open.
    board.close();
    EXPECT_FALSE(board.answer(1, Answer{MessageResult::Yes}));
    board.ask(yesNo("Again?"), [&](Answer) { ++replies; });
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(board.open().size(), 1u);
}

} // namespace
} // namespace vardomir
