// Boxes and questions come to the front: the program's real windows under a
// real window manager (openbox on Xvfb), the stacking order read from the X
// server as the window manager publishes it. Each box must be above the
// window whose action raised it, the windows that stay on top included, and
// be the active window.

#include <functional>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "engine/controls.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "shell/settings_record.h"
#include "tests/support/doubles.h"
#include "tests/views/gui_support.h"
#include "tests/views/stacking.h"
#include "views/app.h"
#include "views/forms.h"
#include "views/qt_dialogs.h"

namespace vardomir::gui {
namespace {

using testing::shownWindows;
using testing::stackingDisplay;
using testing::waitUntil;

// The window manager is a process of its own: what it does takes a moment.
constexpr int kWindowManagerMs = 20000;

class StackingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!stackingDisplay)
            GTEST_SKIP() << "No window manager to stack the windows: " << testing::noStackingDisplay;
    }

    // The program's shown top-level widget of that X window, if any.
    static QString titleOf(testing::TestDisplay::WindowId id)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->internalWinId() == id)
                return "\"" + w->windowTitle() + "\"";
        return QString::number(id);
    }

    // The stacking order as the window manager has it, bottom to top, and
    // the active window.
    static std::string describe()
    {
        QStringList names;
        for (const auto id : stackingDisplay->stacking())
            names << titleOf(id);
        const auto active = stackingDisplay->active();
        return "stacking (bottom to top): " + names.join(", ").toStdString() +
               "; active: " + (active ? titleOf(*active).toStdString() : "none");
    }

    static int level(const QWidget* w)
    {
        const auto order = stackingDisplay->stacking();
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == w->internalWinId())
                return static_cast<int>(i);
        return -1;
    }

    // Waits until the window manager has box above every one of windows and
    // box active.
    static ::testing::AssertionResult onTopOf(const QWidget* box, std::initializer_list<const QWidget*> windows)
    {
        const bool done = waitUntil(
            [&] {
                const int top = level(box);
                for (const QWidget* w : windows)
                    if (top < 0 || level(w) < 0 || level(w) >= top)
                        return false;
                return stackingDisplay->active() == box->internalWinId();
            },
            kWindowManagerMs);
        if (done)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure()
               << "\"" << box->windowTitle().toStdString() << "\" is not on top: " << describe();
    }

    // Waits for the one shown box of type T that matches.
    template <class T> static T* shownBox(const std::function<bool(T*)>& matches = {})
    {
        T* found = nullptr;
        waitUntil([&] {
            for (T* w : shownWindows<T>())
                if (!matches || matches(w))
                    found = w;
            return found != nullptr;
        });
        return found;
    }
};

// Binds to nothing: the admin-panel port is taken.
class TakenPort : public UdpServerFactory {
public:
    std::unique_ptr<UdpServerSocket> bind(const std::string&, std::uint16_t) override
    {
        throw NetworkError("Address already in use");
    }
};

// The program from its entry point on doubles, with the real windows and the
// real dialogs, in a game folder with its settings. scenario runs in the
// event loop once the windows exist; the program then ends.
void runProgram(testing::Doubles& d, UdpServerFactory* udpServer, const std::function<void(Windows&)>& scenario)
{
    files::writeAll(d.dir / "igi2.exe", "MZ");
    files::writeAll(d.dir / "settingona.ini",
                    encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = 26001, .RconPassword = "pw"}));
    AppHooks hooks{.workDir = d.dir.path(), .platform = d.hooks()};
    if (udpServer)
        hooks.platform.udpServer = udpServer;
    hooks.started = [&scenario](Windows& windows) {
        QTimer::singleShot(0, [&scenario, &windows] {
            scenario(windows);
            QCoreApplication::exit(0);
        });
    };
    char name[] = "vardomir";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(runApplication(1, argv, hooks), 0);
}

TEST_F(StackingTest, TheStartUpErrorBoxIsAboveTheMainWindow)
{
    testing::Doubles d;
    TakenPort taken;
    runProgram(d, &taken, [](Windows& windows) {
        // The box is asked for while the main window is created, before it
        // is shown.
        auto* box = shownBox<QMessageBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains("UDP port 25001 could not be opened")) << box->text().toStdString();
        ASSERT_TRUE(waitUntil([&] { return windows.form1->isVisible(); }));
        EXPECT_TRUE(onTopOf(box, {windows.form1.get()}));
    });
}

TEST_F(StackingTest, BoxesOfTheSettingsWindowAreAboveIt)
{
    testing::Doubles d;
    runProgram(d, nullptr, [](Windows& windows) {
        TForm1* main = windows.form1.get();
        TForm2* settings = windows.form2.get();
        ASSERT_TRUE(waitUntil([&] { return main->isVisible(); }));
        QTest::mouseClick(settings->bridge().find<QPushButton>(ctl::Button11), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return settings->isVisible(); }));
        ASSERT_TRUE(onTopOf(settings, {main})) << "the settings window stays on top";

        // "More settings...": its dialog, then the refusal of a bad port, then
        // the dialog again, each above the settings window.
        QTest::mouseClick(settings->bridge().find<QPushButton>(ctl::toolSettings), Qt::LeftButton);
        const auto isForm = [](QDialog* d) { return !qobject_cast<QMessageBox*>(d); };
        QDialog* form = shownBox<QDialog>(isForm);
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(onTopOf(form, {settings, main}));
        const auto edits = form->findChildren<QLineEdit*>();
        ASSERT_GE(edits.size(), 2);
        edits[1]->setText("no port");
        form->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();

        auto* refusal = shownBox<QMessageBox>();
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->icon(), QMessageBox::Warning);
        EXPECT_TRUE(onTopOf(refusal, {settings, main}));
        refusal->button(QMessageBox::Ok)->click();

        QDialog* again = shownBox<QDialog>(isForm);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->findChildren<QLineEdit*>()[1]->text(), "no port") << "asked again as entered";
        EXPECT_TRUE(onTopOf(again, {settings, main}));
        again->reject();
    });
}

// A box that no window's action raised (a timer's) belongs to the main window,
// above it, and above a window that stays on top while that one is shown.
TEST_F(StackingTest, ABoxOfATimerIsAboveTheMainWindow)
{
    UiBridge bridge;
    Windows windows(bridge);
    QuestionBoard board;
    QtDialogs dialogs(board);
    dialogs.setMainWindow(windows.form1.get());
    dialogs.addWindow("Form1", windows.form1.get());
    dialogs.addWindow("Form2", windows.form2.get());
    dialogs.addWindow("Form3", windows.form3.get());
    windows.form1->show();
    ASSERT_TRUE(waitUntil([&] { return level(windows.form1.get()) >= 0; }, kWindowManagerMs)) << describe();

    const auto askFromAnotherThread = [&](const Question& q) {
        std::thread engine([&] { board.ask(q, [](Answer) {}); });
        engine.join();
        return shownBox<QMessageBox>();
    };
    auto* box = askFromAnotherThread(Question::message("Are you sure to add a rule to the firewal:", "Are you sure?",
                                                       MessageIcon::Warning, MessageButtons::YesNo));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), windows.form1.get());
    EXPECT_TRUE(onTopOf(box, {windows.form1.get()}));
    box->button(QMessageBox::No)->click();
    ASSERT_TRUE(waitUntil([&] { return shownWindows<QMessageBox>().empty(); }));

    // With the settings window shown, and from a window that is hidden by now.
    windows.form2->show();
    ASSERT_TRUE(onTopOf(windows.form2.get(), {windows.form1.get()}));
    for (const char* origin : {"", "Form3"}) {
        SCOPED_TRACE(origin);
        Question q = Question::message("Items error", "Are you sure?", MessageIcon::Warning, MessageButtons::YesNo);
        q.window = origin;
        box = askFromAnotherThread(q);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), windows.form1.get());
        EXPECT_TRUE(onTopOf(box, {windows.form1.get()}));
        box->button(QMessageBox::No)->click();
        ASSERT_TRUE(waitUntil([&] { return shownWindows<QMessageBox>().empty(); }));
    }
}

} // namespace
} // namespace vardomir::gui
