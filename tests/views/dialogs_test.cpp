// The Qt dialogs as the engine uses them, through the question board: asked
// from its own thread without waiting, shown on the GUI thread, the
// operator's answer passed back.

#include <functional>
#include <thread>

#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "engine/question_board.h"
#include "tests/views/gui_support.h"
#include "views/qt_dialogs.h"

namespace vardomir::gui {
namespace {

using testing::shownWindows;
using testing::waitUntil;

// Fixture for the dialog tests. The main window is shown and handed to the dialogs in the
// constructor, so message boxes have a parent to attach to. The members are built in the order
// declared: board before dialogs, which take it by reference. They are destroyed in reverse, so
// the dialogs go before the board they listen to.
class QtDialogsTest : public ::testing::Test {
protected:
    QtDialogsTest()
    {
        // The main window is shown before setMainWindow. QuestionsAreModalBoxesOfTheMainWindow
        // expects each question box's parentWidget to be exactly this widget.
        mainWindow.resize(300, 200);
        mainWindow.show();
        dialogs.setMainWindow(&mainWindow);
    }

    // Asks from a thread of its own, as the engine does, and checks that the
    // asking thread goes on at once; answer then plays the operator on the
    // shown dialog. The reply's answer, nullopt when none came.
    template <class T> std::optional<Answer> ask(const Question& question, std::function<void(T*)> answer)
    {
        // The reply callback fills got and replied. The test reads them only after waitUntil has
        // seen replied turn true.
        std::optional<Answer> got;
        bool replied = false;
        // board.ask runs on a separate thread. If it waited for the answer, join would never
        // return, because nothing would be pumping GUI events to show the dialog that could answer
        // it.
        std::thread engine([&] {
            board.ask(question, [&](Answer a) {
                got = std::move(a);
                replied = true;
            });
        });
        engine.join(); // returned with nobody answering
        T* shown = nullptr;
        // waitUntil pumps the GUI event loop, so the show that the board queued can run. If
        // several dialogs of type T are shown, the first one listed is the one answered.
        EXPECT_TRUE(waitUntil([&] {
            const auto all = shownWindows<T>();
            shown = all.empty() ? nullptr : all.front();
            return shown != nullptr;
        }));
        // On timeout the EXPECT above has already failed. answer is not called, and nullopt is
        // returned.
        if (!shown)
            return std::nullopt;
        // replied must still be false once the dialog is visible. This shows the board sent
        // nothing when it merely showed the dialog.
        EXPECT_FALSE(replied) << "no answer before the operator gives one";
        answer(shown);
        // The reply can arrive through a queued call, so events are pumped until replied is set.
        EXPECT_TRUE(waitUntil([&] { return replied; }));
        return got;
    }

    // Declaration order matters: mainWindow outlives the dialogs that are parented to it, and
    // board outlives dialogs.
    QWidget mainWindow;
    QuestionBoard board;
    QtDialogs dialogs{board};
};

// Echo::Hidden is expected to become a password echo mode. The title and prompt strings are
// expected to reach the dialog verbatim, trailing spaces included.
TEST_F(QtDialogsTest, HiddenInputIsAskedOnTheGuiThread)
{
    QString title, prompt;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    const auto answer =
        ask<QInputDialog>(Question::input("Put your server Rcon ", "Enter your server Rcon.    ", "", Echo::Hidden),
                          [&](QInputDialog* d) {
                              title = d->windowTitle();
                              prompt = d->labelText();
                              echo = d->textEchoMode();
                              d->setTextValue("secret");
                              d->accept();
                          });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "secret");
    EXPECT_EQ(title, "Put your server Rcon ");
    EXPECT_EQ(prompt, "Enter your server Rcon.    ");
    EXPECT_EQ(echo, QLineEdit::Password);
}

// Rejecting the dialog still yields an Answer, but with text nullopt. That keeps a cancel apart
// from an empty entry. The default "26001" is expected to be pre-filled in the dialog.
TEST_F(QtDialogsTest, CancelledInputGivesNothing)
{
    QString shownDefault;
    const auto answer = ask<QInputDialog>(
        Question::input("Put your server port ", "Enter your port.", "26001", Echo::Normal), [&](QInputDialog* d) {
            shownDefault = d->textValue();
            d->reject();
        });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, std::nullopt);
    EXPECT_EQ(shownDefault, "26001");
}

// One YesNo warning question is asked three times, once per case. SCOPED_TRACE labels any failure
// with the case name. Escape is expected to count as No.
TEST_F(QtDialogsTest, QuestionsAreModalBoxesOfTheMainWindow)
{
    struct Case {
        const char* what;
        std::function<void(QMessageBox*)> answer;
        MessageResult expected;
    };
    const Case cases[] = {
        {"Yes", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, MessageResult::Yes},
        {"No", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, MessageResult::No},
        {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, MessageResult::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
        bool modal = false;
        QString text, title;
        const auto result = ask<QMessageBox>(Question::message("Are u sure to close program. ", "Confirmed! ",
                                                               MessageIcon::Warning, MessageButtons::YesNo),
                                             [&](QMessageBox* b) {
                                                 icon = b->icon();
                                                 parent = b->parentWidget();
                                                 modal = b->isModal();
                                                 text = b->text();
                                                 title = b->windowTitle();
                                                 c.answer(b);
                                             });
        ASSERT_TRUE(result);
        EXPECT_EQ(result->button, c.expected);
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_EQ(parent, &mainWindow);
        EXPECT_TRUE(modal);
        EXPECT_EQ(text, "Are u sure to close program. ");
        EXPECT_EQ(title, "Confirmed! ");
    }
}

// The callback is nullptr, so no reply is wanted. The box is expected to be non-modal. Clicking Ok
// must close the box and also remove the question from board.open().
TEST_F(QtDialogsTest, ABoxThatOnlyInformsHoldsNothing)
{
    std::thread engine(
        [&] { board.ask(Question::message("a\tb", "Help ", MessageIcon::Information, MessageButtons::Ok), nullptr); });
    engine.join();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto all = shownWindows<QMessageBox>();
        box = all.empty() ? nullptr : all.front();
        return box != nullptr;
    }));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->text(), "a\tb");
    EXPECT_FALSE(box->isModal()) << "the operator may go on working while he reads it";
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(waitUntil([&] { return shownWindows<QMessageBox>().empty(); }));
    EXPECT_TRUE(board.open().empty()) << "Ok closes it in the other faces too";
}

TEST_F(QtDialogsTest, AQuestionAnsweredInAnotherFaceClosesItsBox)
{
    std::vector<MessageResult> replies;
    // Asks a YesNo question and returns its id. The id is taken from the newest entry of
    // board.open(), which is the question just added.
    const auto ask = [&] {
        board.ask(Question::message("Are you sure to restart server ?", "Are you sure?", MessageIcon::Warning,
                                    MessageButtons::YesNo),
                  [&](Answer a) { replies.push_back(a.button); });
        return board.open().back().first;
    };

    // Shown here, then answered in a page (on the web view's thread).
    const QuestionBoard::Id shown = ask();
    ASSERT_TRUE(waitUntil([&] { return !shownWindows<QMessageBox>().empty(); }));
    // The answer comes from another thread. The box must close, and closing it must not add a
    // second reply: replies holds only the one Yes.
    std::thread page([&] { EXPECT_TRUE(board.answer(shown, Answer{.button = MessageResult::Yes})); });
    page.join();
    EXPECT_TRUE(waitUntil([&] { return shownWindows<QMessageBox>().empty(); }));
    testing::drainEvents();
    EXPECT_EQ(replies, std::vector<MessageResult>{MessageResult::Yes}) << "the box's closing answers nothing";
    EXPECT_TRUE(dialogs.openDialogs().empty());

    // Answered in a page before the box could be shown: no box stays.
    board.answer(ask(), Answer{.button = MessageResult::No});
    testing::drainEvents();
    EXPECT_TRUE(shownWindows<QMessageBox>().empty());
    EXPECT_EQ(replies, (std::vector<MessageResult>{MessageResult::Yes, MessageResult::No}));
}

// The form is expected to hold one QLineEdit per field, in field order. Hidden fields get a
// password echo mode. Accepting returns every value, including the untouched first one. Rejecting
// returns values as nullopt.
TEST_F(QtDialogsTest, FormEditsEveryField)
{
    const auto values =
        ask<QDialog>(Question::form("Vardomir settings", {{"Ranking page address", "http://a/", Echo::Normal},
                                                          {"Country lookup key", "k1", Echo::Hidden}}),
                     [&](QDialog* d) {
                         const auto edits = d->findChildren<QLineEdit*>();
                         ASSERT_EQ(edits.size(), 2);
                         EXPECT_EQ(edits[0]->text(), "http://a/");
                         EXPECT_EQ(edits[0]->echoMode(), QLineEdit::Normal);
                         EXPECT_EQ(edits[1]->echoMode(), QLineEdit::Password);
                         edits[1]->setText("k2");
                         d->accept();
                     });
    ASSERT_TRUE(values);
    EXPECT_EQ(values->values, (std::vector<std::string>{"http://a/", "k2"}));

    const auto cancelled =
        ask<QDialog>(Question::form("Vardomir settings", {{"Ranking page address", "", Echo::Normal}}),
                     [&](QDialog* d) { d->reject(); });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->values, std::nullopt);
}

// Both errors are sent from another thread. They must land in one Critical, non-modal box, joined
// by a newline in the order sent. The test waits for "Socket" because the second error may be
// shown by a later event than the first.
TEST_F(QtDialogsTest, ErrorsShareOneBoxAndNeverBlock)
{
    std::thread engine([&] {
        board.showError("'abc' is not a valid integer value");
        board.showError("Socket error");
    });
    engine.join(); // returned with nobody answering

    ASSERT_TRUE(waitUntil([&] { return dialogs.errorBox() && dialogs.errorBox()->text().contains("Socket"); }));
    EXPECT_EQ(shownWindows<QMessageBox>().size(), 1u);
    EXPECT_EQ(dialogs.errorBox()->text(), "'abc' is not a valid integer value\nSocket error");
    EXPECT_EQ(dialogs.errorBox()->icon(), QMessageBox::Critical);
    EXPECT_FALSE(dialogs.errorBox()->isModal());

    // Once closed, the next error opens a new box.
    dialogs.errorBox()->close();
    board.showError("third");
    ASSERT_TRUE(waitUntil([&] { return dialogs.errorBox() && dialogs.errorBox()->isVisible(); }));
    EXPECT_EQ(dialogs.errorBox()->text(), "third");
    EXPECT_EQ(shownWindows<QMessageBox>().size(), 1u);
}

TEST_F(QtDialogsTest, TheErrorOfAWindowsActionIsAboveThatWindow)
{
    QWidget settings;
    settings.show();
    // addWindow registers a widget under a name. The second argument of showError names the window
    // whose error box is parented to it.
    dialogs.addWindow("Form2", &settings);
    std::thread engine([&] { board.showError("'abc' is not a valid integer value", "Form2"); });
    engine.join();
    ASSERT_TRUE(waitUntil([&] { return dialogs.errorBox() != nullptr; }));
    EXPECT_EQ(dialogs.errorBox()->parentWidget(), &settings);
}

// i takes the values 0, 100, …, 1100, so 12 other errors are mixed into 1200 repeats of one error.
// The last error added is a repeat (at i = 1199), so the count line must come last. The box is
// kept under 8 lines and under 600 pixels high.
TEST_F(QtDialogsTest, AnHourOfRepeatedErrorsKeepsTheBoxSmall)
{
    // A poll that fails every three seconds for an hour, now and then another error.
    for (int i = 0; i < 1200; ++i) {
        board.showError("Host not found: nowhere");
        if (i % 100 == 0)
            board.showError("'x" + std::to_string(i) + "' is not a valid integer value");
    }
    ASSERT_TRUE(waitUntil([&] { return dialogs.errorBox() && dialogs.errorBox()->text().contains("1200 times"); }));
    const QStringList lines = dialogs.errorBox()->text().split('\n');
    EXPECT_LE(lines.size(), 8);
    EXPECT_EQ(lines.back(), "Host not found: nowhere (1200 times)") << "the latest error comes last";
    EXPECT_TRUE(lines.contains("'x1100' is not a valid integer value"));
    EXPECT_LT(dialogs.errorBox()->sizeHint().height(), 600);
}

TEST(ErrorDigest, CountsRepeatsOnOneLineAndKeepsTheLatest)
{
    // The digest is built with room for three lines. Of the seven adds, c, d and the last two b's
    // are expected to remain, with the two b's folded into one line as "(2 times)".
    ErrorDigest digest(3);
    for (const char* e : {"a", "b", "a", "c", "d", "b", "b"})
        digest.add(e);
    EXPECT_EQ(digest.text(), "c\nd\nb (2 times)") << "the first b dropped out with a";
    // The message contains a carriage return and a line feed. Each is expected to become a space,
    // so one error stays on one line. Adding this fourth line pushes c out of the three.
    digest.add("line\r\n12:00:00 Crash!");
    EXPECT_EQ(digest.text(), "d\nb (2 times)\nline  12:00:00 Crash!") << "no line is forged";
}

// shutDown must close the shown box without sending a reply. A question asked afterwards must show
// no box, so replied stays false.
TEST_F(QtDialogsTest, AfterShutDownNothingIsShownOrAnswered)
{
    bool replied = false;
    board.ask(Question::message("?", "Confirmed! ", MessageIcon::Warning, MessageButtons::YesNo),
              [&](Answer) { replied = true; });
    ASSERT_TRUE(waitUntil([&] { return !shownWindows<QMessageBox>().empty(); }));
    dialogs.shutDown();
    testing::drainEvents();
    EXPECT_TRUE(shownWindows<QMessageBox>().empty());
    board.ask(Question::message("?", "Confirmed! ", MessageIcon::Warning, MessageButtons::YesNo),
              [&](Answer) { replied = true; });
    testing::drainEvents();
    EXPECT_TRUE(shownWindows<QMessageBox>().empty());
    EXPECT_FALSE(replied);
}

} // namespace
} // namespace vardomir::gui
