// The windows with the real engine on its own thread, on doubles: what the
// engine changes reaches the widgets, and what the operator does reaches the
// engine's handlers.

#include <algorithm>
#include <future>
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/engine_host.h"
#include "platform/files.h"
#include "tests/support/doubles.h"
#include "tests/views/gui_support.h"
#include "views/forms.h"
#include "views/ui_bridge.h"
#include "views/widgets.h"

namespace vardomir::gui {
namespace {

using testing::drainEvents;
using testing::waitUntil;

// Fixture that runs the real engine host on doubles. The UiBridge dispatcher records each UiEvent
// in events before passing it to the host. The model reader posts its job to the engine thread and
// runs it with engine.ui there.
class RoundTripTest : public ::testing::Test {
protected:
    RoundTripTest()
    {
        files::writeAll(d.dir / "igi2.exe", "MZ");
        d.dialogs.inputs = {"127.0.0.1", "26001", "pw"}; // first run
        // The engine works in the doubles' temporary directory and reports to the UI through the
        // bridge.
        host = std::make_unique<EngineHost>(d.platform, EngineOptions{.workDir = d.dir.path()}, &bridge);
        // The dispatcher is installed before the windows are built and before the engine starts.
        bridge.setDispatcher(
            [this](UiEvent e) {
                events.push_back(e);
                host->dispatch(std::move(e));
            },
            [this](std::function<void(const UiModel&)> job) {
                host->post([job = std::move(job)](Engine& engine) { job(engine.ui); });
            });
        windows = std::make_unique<Windows>(bridge);
        host->start();
        // The constructor waits until the engine has made the main window visible, pumping GUI
        // events meanwhile.
        EXPECT_TRUE(waitUntil([&] { return windows->form1->isVisible(); }));
        // Showing the main window has loaded the settings.
        EXPECT_EQ(onEngine([](Engine& e) { return e.settings.ServerPort; }), 26001);
    }

    // Windows are released before the engine host, and both before the bridge and the doubles that
    // they point at.
    ~RoundTripTest() override
    {
        windows.reset();
        host.reset();
    }

    // Runs f on the engine thread after everything sent so far; its result.
    template <class F> auto onEngine(F f) -> decltype(f(std::declval<Engine&>()))
    {
        using R = decltype(f(std::declval<Engine&>()));
        // The promise is shared with the posted job, so it stays alive as long as the job does.
        auto promise = std::make_shared<std::promise<R>>();
        auto result = promise->get_future();
        host->post([promise, f](Engine& e) { promise->set_value(f(e)); });
        // The wait pumps GUI events, since the engine's work may need the GUI thread to act before
        // f gets to run.
        EXPECT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return result.get();
    }

    // Looks up a widget or action by its control name, cast to T.
    template <class T> T* w(std::string_view control) { return bridge.find<T>(control); }

    // Right-clicks a row (1 to 14) of a team table and waits for its menu.
    void rightClick(TeamTable* table, int row)
    {
        // Row 0 of cellText is the header row, so player row n is model row n - 1. The click is
        // aimed at the centre of the Name column cell.
        const QPoint cell = table->visualRect(table->model()->index(row - 1, 1)).center();
        // A Mouse-reason context menu event is sent straight to the viewport, carrying the local
        // and global positions.
        QContextMenuEvent click(QContextMenuEvent::Mouse, cell, table->viewport()->mapToGlobal(cell));
        QApplication::sendEvent(table->viewport(), &click);
        EXPECT_TRUE(waitUntil([&] { return windows->form1->menu()->isVisible(); }));
    }

    testing::Doubles d;
    UiBridge bridge;
    std::unique_ptr<EngineHost> host;
    std::unique_ptr<Windows> windows;
    std::vector<UiEvent> events;
};

TEST_F(RoundTripTest, EngineChangesReachTheWidgets)
{
    // The lambdas return 0 because onEngine calls set_value(f(e)), and a void result would not
    // compile there.
    onEngine([](Engine& e) {
        e.ui.setText(ctl::nazwa, "Zef's server");
        e.ui.setColor(ctl::haslo, colors::red);
        e.ui.setCell(ctl::tabelkaigi, 1, 1, "Zef");
        e.AddLog("Kicked Zef", colors::red);
        e.AddRecord(std::string(56, 'x'));
        return 0;
    });
    // drainEvents lets the updates queued to the GUI thread reach the widgets.
    drainEvents();
    EXPECT_EQ(w<QLabel>(ctl::nazwa)->text(), "Zef's server");
    EXPECT_EQ(w<QLabel>(ctl::haslo)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(w<TeamTable>(ctl::tabelkaigi)->cellText(1, 1), "Zef");
    EXPECT_TRUE(w<RichPane>(ctl::log)->toPlainText().endsWith("14:05:33 Kicked Zef"));
    // A record of 56 characters is expected to break after 55. The rest goes on a new line
    // starting with a tab.
    EXPECT_EQ(w<RichPane>(ctl::records)->toPlainText(), QString(55, 'x') + "\n\tx");
    // The header rows the engine set at start-up, and the loaded settings.
    EXPECT_EQ(w<TeamTable>(ctl::tabelkaconsp)->cellText(0, 5), "IP");
    EXPECT_EQ(w<QCheckBox>(ctl::itemchb)->text(), "Control Items   (0)");
}

TEST_F(RoundTripTest, OperatorActionsReachTheHandlers)
{
    // Check box: its change handler runs.
    QTest::mouseClick(w<QCheckBox>(ctl::chb), Qt::LeftButton, {}, QPoint(6, 8));
    // The job is posted after the click's event, so by the time it runs the change handler has
    // run.
    EXPECT_TRUE(onEngine([](Engine& e) { return e.ui.checked(ctl::chb) && e.Timer2.enabled(); }));

    // Button: the Help box is asked for.
    QTest::mouseClick(w<QPushButton>(ctl::Button13), Qt::LeftButton);
    // The dialog double is read on the engine thread, the one that writes it.
    EXPECT_EQ(onEngine([this](Engine&) { return d.dialogs.shown.back().title; }), "Help ");

    // Console: the command goes out, the engine empties the edit again.
    auto* edit = w<QLineEdit>(ctl::Edit2);
    QTest::keyClicks(edit, "sv status");
    QTest::keyClick(edit, Qt::Key_Return);
    const auto sent = onEngine([this](Engine&) { return d.udp.sentTexts(); });
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                            [](const std::string& s) { return s.find("sv status") != std::string::npos; }));
    // The engine empties the edit asynchronously, so the test waits for it.
    EXPECT_TRUE(waitUntil([&] { return edit->text().isEmpty(); }));
    EXPECT_TRUE(w<RichPane>(ctl::log)->toPlainText().contains("CMD: sv status"));
}

// Each keystroke goes to the engine. After the engine text is checked, draining the events must
// leave the widget text whole; no echo from the engine may drop a key.
TEST_F(RoundTripTest, TypingFastKeepsEveryKey)
{
    auto* edit = w<QLineEdit>(ctl::Edit1);
    QTest::keyClicks(edit, "all weapons are sold out");
    EXPECT_EQ(onEngine([](Engine& e) { return e.ui.text(ctl::Edit1); }), "all weapons are sold out");
    drainEvents();
    EXPECT_EQ(edit->text(), "all weapons are sold out");
}

TEST_F(RoundTripTest, EngineChangesAreNotSentBack)
{
    // Clearing events drops whatever was sent during start-up. After that, changes made by the
    // engine must produce no UiEvent.
    events.clear();
    onEngine([](Engine& e) {
        e.ui.setChecked(ctl::cenzuruj, false);
        e.ui.setValue(ctl::tkv, 5);
        e.ui.setText(ctl::cmd, "sv say hi");
        e.ui.setVisible(ctl::Form2, true);
        return 0;
    });
    EXPECT_TRUE(waitUntil([&] { return windows->form2->isVisible(); }));
    drainEvents();
    EXPECT_FALSE(w<QCheckBox>(ctl::cenzuruj)->isChecked());
    EXPECT_TRUE(events.empty());
}

TEST_F(RoundTripTest, TheRowMenuOfAnEmptyRowOffersNothing)
{
    onEngine([](Engine& e) {
        e.ui.setCell(ctl::tabelkaigi, 1, 0, "3");
        e.ui.setCell(ctl::tabelkaigi, 1, 1, "Dusk");
        return 0;
    });
    auto* igi = w<TeamTable>(ctl::tabelkaigi);
    ASSERT_TRUE(waitUntil([&] { return igi->cellText(1, 1) == "Dusk"; }));
    QMenu* menu = windows->form1->menu();
    // The entries as the menu opens, before the operator can choose one.
    std::vector<std::pair<std::string, bool>> opened;
    // The entries are recorded on aboutToShow, so the test sees their state as the menu opens.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
        opened.clear();
        for (const QAction* a : menu->actions())
            opened.emplace_back(a->text().toStdString(), a->isEnabled());
    });

    rightClick(igi, 1);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened[0], std::make_pair(std::string("Kick  Dusk [3]"), true));
    menu->hide();

    // An empty row of the other table, right after.
    rightClick(w<TeamTable>(ctl::tabelkaconsp), 4);
    const std::vector<std::pair<std::string, bool>> nothing{
        {"Kick ", false}, {"Copy   ", false}, {"Firewall Ban   ", false}, {"Add Admin   ", false}};
    EXPECT_EQ(opened, nothing);
    menu->hide();
}

// The Kick caption is fixed when the menu opens. After the row is refilled with id 9, triggering
// it must send "/sv kick 3" exactly once and never "/sv kick 9".
TEST_F(RoundTripTest, RowMenuActsOnTheRowRightClicked)
{
    onEngine([](Engine& e) {
        e.ui.setCell(ctl::tabelkaigi, 2, 0, "3");
        e.ui.setCell(ctl::tabelkaigi, 2, 1, "Zef");
        return 0;
    });
    auto* table = w<TeamTable>(ctl::tabelkaigi);
    ASSERT_TRUE(waitUntil([&] { return table->cellText(2, 1) == "Zef"; }));

    rightClick(table, 2);
    auto* kick = w<QAction>(ctl::Wykop1);
    EXPECT_EQ(kick->text().toStdString(), "Kick  Zef [3]");
    windows->form1->menu()->hide();

    // A poll refills the tables while the menu is open: the kick still acts
    // on the player its caption names.
    onEngine([](Engine& e) {
        e.ui.setCell(ctl::tabelkaigi, 2, 0, "9");
        e.ui.setCell(ctl::tabelkaigi, 2, 1, "Other");
        return 0;
    });
    ASSERT_TRUE(waitUntil([&] { return table->cellText(2, 1) == "Other"; }));
    kick->trigger();
    const auto sent = onEngine([this](Engine&) { return d.udp.sentTexts(); });
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "/sv kick 3"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "/sv kick 9"), 0);
}

TEST_F(RoundTripTest, WeaponTicksReachTheEngineAndItsButtonsReachTheLists)
{
    auto* igi = w<QListWidget>(ctl::igi);
    auto* consp = w<QListWidget>(ctl::consp);
    // A row counts as ticked only when its state is Qt::Checked.
    const auto ticked = [](QListWidget* list, int row) { return list->item(row)->checkState() == Qt::Checked; };
    onEngine([](Engine& e) {
        e.ui.setVisible(ctl::Form3, true);
        return 0;
    });
    ASSERT_TRUE(waitUntil([&] { return windows->form3->isVisible(); }));

    // The operator unticks AK47 for the Conspiracy with the keyboard and
    // Socom for IGI through the item itself, as a screen reader does.
    consp->setFocus();
    consp->setCurrentRow(0);
    QTest::keyClick(consp, Qt::Key_Space);
    EXPECT_FALSE(ticked(consp, 0));
    // Setting the item's check state directly, without a click, must still reach the engine.
    igi->item(26)->setCheckState(Qt::Unchecked);
    // Indexes of the engine's flags match the list rows. Only consp[0] and igi[26] are cleared;
    // the same rows of the other list stay set.
    const auto flags = onEngine([](Engine& e) { return e.weapons.flags(); });
    EXPECT_FALSE(flags.consp[0]);
    EXPECT_TRUE(flags.igi[0]);
    EXPECT_FALSE(flags.igi[26]);
    EXPECT_TRUE(flags.consp[26]);
    EXPECT_EQ(igi->item(26)->data(Qt::AccessibleTextRole).toString(), "Socom, IGI");

    // The engine's buttons tick and untick every row of both lists.
    QTest::mouseClick(w<QPushButton>(ctl::Form3Button2), Qt::LeftButton);
    // Row 30 is the last of the 31 rows, so the test waits on it before checking every row.
    EXPECT_TRUE(waitUntil([&] { return !ticked(igi, 30) && !ticked(consp, 30); }));
    for (int row = 0; row < 31; ++row)
        EXPECT_FALSE(ticked(igi, row) || ticked(consp, row)) << row;
    QTest::mouseClick(w<QPushButton>(ctl::Form3Button1), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return ticked(igi, 30) && ticked(consp, 30); }));
    for (int row = 0; row < 31; ++row)
        EXPECT_TRUE(ticked(igi, row) && ticked(consp, row)) << row;
    EXPECT_TRUE(onEngine([](Engine& e) {
        const auto f = e.weapons.flags();
        return std::all_of(f.igi.begin(), f.igi.end(), [](bool b) { return b; });
    }));
}

TEST_F(RoundTripTest, ClosingTheMainWindowAsksTheEngine)
{
    // The settings file is removed first. Its presence at the end shows it was written during the
    // close attempt, even though the answer kept the window open.
    std::filesystem::remove(d.dir / "settingona.ini");
    windows->form1->close(); // answered No by the script
    EXPECT_TRUE(onEngine(
        [this](Engine&) { return !d.dialogs.shown.empty() && d.dialogs.shown.back().title == "Confirmed! "; }));
    drainEvents();
    EXPECT_TRUE(windows->form1->isVisible());
    EXPECT_TRUE(std::filesystem::exists(d.dir / "settingona.ini"));
}

} // namespace
} // namespace vardomir::gui
