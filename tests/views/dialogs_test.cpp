// The Qt dialogs as the engine uses them: asked from its own thread, shown on
// the GUI thread, answered back.

#include <functional>
#include <future>
#include <thread>

#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/views/gui_support.h"
#include "views/qt_dialogs.h"

namespace vardomir::gui {
namespace {

using testing::shownWindows;
using testing::waitUntil;

class QtDialogsTest : public ::testing::Test {
protected:
    QtDialogsTest()
    {
        mainWindow.resize(300, 200);
        mainWindow.show();
        dialogs.setMainWindow(&mainWindow);
    }

    // Asks from a thread of its own, as the engine does; answer runs on the
    // GUI thread as soon as a shown T is there (the dialog's own event loop
    // is running then).
    template <class R, class T> R ask(std::function<R()> question, std::function<void(T*)> answer)
    {
        QTimer answering;
        answering.setInterval(5);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            const auto shown = shownWindows<T>();
            if (!shown.empty()) {
                answering.stop();
                answer(shown.front());
            }
        });
        answering.start();
        std::promise<R> promise;
        auto result = promise.get_future();
        std::thread engine([&] { promise.set_value(question()); });
        const bool answered =
            waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        if (!answered) {
            // Unblock the engine thread before failing.
            dialogs.shutDown();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
        }
        engine.join();
        EXPECT_TRUE(answered);
        return result.get();
    }

    QWidget mainWindow;
    QtDialogs dialogs;
};

TEST_F(QtDialogsTest, HiddenInputIsAskedOnTheGuiThread)
{
    QString title, prompt;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    const auto answer = ask<std::optional<std::string>, QInputDialog>(
        [&] { return dialogs.inputQuery("Put your server Rcon ", "Enter your server Rcon.    ", "", Echo::Hidden); },
        [&](QInputDialog* d) {
            title = d->windowTitle();
            prompt = d->labelText();
            echo = d->textEchoMode();
            d->setTextValue("secret");
            d->accept();
        });
    EXPECT_EQ(answer, "secret");
    EXPECT_EQ(title, "Put your server Rcon ");
    EXPECT_EQ(prompt, "Enter your server Rcon.    ");
    EXPECT_EQ(echo, QLineEdit::Password);
}

TEST_F(QtDialogsTest, CancelledInputGivesNothing)
{
    QString shownDefault;
    const auto answer = ask<std::optional<std::string>, QInputDialog>(
        [&] { return dialogs.inputQuery("Put your server port ", "Enter your port.", "26001", Echo::Normal); },
        [&](QInputDialog* d) {
            shownDefault = d->textValue();
            d->reject();
        });
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_EQ(shownDefault, "26001");
}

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
        const auto result = ask<MessageResult, QMessageBox>(
            [&] {
                return dialogs.messageBox("Are u sure to close program. ", "Confirmed! ", MessageIcon::Warning,
                                          MessageButtons::YesNo);
            },
            [&](QMessageBox* b) {
                icon = b->icon();
                parent = b->parentWidget();
                modal = b->isModal();
                text = b->text();
                title = b->windowTitle();
                c.answer(b);
            });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_EQ(parent, &mainWindow);
        EXPECT_TRUE(modal);
        EXPECT_EQ(text, "Are u sure to close program. ");
        EXPECT_EQ(title, "Confirmed! ");
    }

    QMessageBox::StandardButtons buttons;
    const auto ok = ask<MessageResult, QMessageBox>(
        [&] { return dialogs.messageBox("a\tb", "Help ", MessageIcon::Information, MessageButtons::Ok); },
        [&](QMessageBox* b) {
            buttons = b->standardButtons();
            EXPECT_EQ(b->icon(), QMessageBox::Information);
            b->button(QMessageBox::Ok)->click();
        });
    EXPECT_EQ(ok, MessageResult::Ok);
    EXPECT_EQ(buttons, QMessageBox::Ok);
}

TEST_F(QtDialogsTest, FormQueryEditsEveryField)
{
    const auto values = ask<std::optional<std::vector<std::string>>, QDialog>(
        [&] {
            return dialogs.formQuery("Vardomir settings", {{"Ranking page address", "http://a/", Echo::Normal},
                                                           {"Country lookup key", "k1", Echo::Hidden}});
        },
        [&](QDialog* d) {
            const auto edits = d->findChildren<QLineEdit*>();
            ASSERT_EQ(edits.size(), 2);
            EXPECT_EQ(edits[0]->text(), "http://a/");
            EXPECT_EQ(edits[0]->echoMode(), QLineEdit::Normal);
            EXPECT_EQ(edits[1]->echoMode(), QLineEdit::Password);
            edits[1]->setText("k2");
            d->accept();
        });
    EXPECT_EQ(values, (std::vector<std::string>{"http://a/", "k2"}));

    const auto cancelled = ask<std::optional<std::vector<std::string>>, QDialog>(
        [&] {
            return dialogs.formQuery("Vardomir settings", {{"Ranking page address", "", Echo::Normal}});
        },
        [&](QDialog* d) { d->reject(); });
    EXPECT_EQ(cancelled, std::nullopt);
}

TEST_F(QtDialogsTest, ErrorsShareOneBoxAndNeverBlock)
{
    std::thread engine([&] {
        dialogs.showError("'abc' is not a valid integer value");
        dialogs.showError("Socket error");
    });
    engine.join(); // returned with nobody answering

    ASSERT_TRUE(waitUntil([&] { return dialogs.errorBox() && dialogs.errorBox()->text().contains("Socket"); }));
    EXPECT_EQ(shownWindows<QMessageBox>().size(), 1u);
    EXPECT_EQ(dialogs.errorBox()->text(), "'abc' is not a valid integer value\nSocket error");
    EXPECT_EQ(dialogs.errorBox()->icon(), QMessageBox::Critical);
    EXPECT_FALSE(dialogs.errorBox()->isModal());

    // Once closed, the next error opens a new box.
    dialogs.errorBox()->close();
    dialogs.showError("third");
    ASSERT_TRUE(waitUntil([&] { return dialogs.errorBox() && dialogs.errorBox()->isVisible(); }));
    EXPECT_EQ(dialogs.errorBox()->text(), "third");
    EXPECT_EQ(shownWindows<QMessageBox>().size(), 1u);
}

TEST_F(QtDialogsTest, AfterShutDownQuestionsAreAnsweredWithoutADialog)
{
    dialogs.shutDown();
    std::promise<MessageResult> promise;
    std::thread engine([&] {
        promise.set_value(dialogs.messageBox("?", "Confirmed! ", MessageIcon::Warning, MessageButtons::YesNo));
    });
    engine.join();
    EXPECT_EQ(promise.get_future().get(), MessageResult::No);
    EXPECT_TRUE(shownWindows<QMessageBox>().empty());
}

} // namespace
} // namespace vardomir::gui
