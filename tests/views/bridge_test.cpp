// The bridge on its own: operator actions become the right events, engine
// updates reach their widgets without coming back as events, and a late echo
// never undoes what the operator typed since.

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "engine/controls.h"
#include "tests/views/gui_support.h"
#include "views/forms.h"
#include "views/ui_bridge.h"
#include "views/widgets.h"

namespace vardomir::gui {
namespace {

using testing::drainEvents;
using testing::sameEvent;
using testing::waitUntil;
using K = UiEvent::Kind;

// Used only in failure messages. It prints one event per line: kind as a number, control, quoted
// text, number, then row,column.
std::string describe(const std::vector<UiEvent>& events)
{
    std::string out;
    for (const UiEvent& e : events)
        out += std::to_string(static_cast<int>(e.kind)) + " " + e.control + " '" + e.text + "' " +
               std::to_string(e.number) + " " + std::to_string(e.row) + "," + std::to_string(e.column) + "\n";
    return out;
}

// (text, colour) of every run of equally coloured text in a pane, line by line.
std::vector<std::pair<std::string, QColor>> runs(const QTextEdit& pane)
{
    // Each text block is one line of the pane. Each fragment in a block is a stretch with a single
    // character format, so its foreground colour is the colour of that run.
    std::vector<std::pair<std::string, QColor>> out;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            out.emplace_back(it.fragment().text().toStdString(), it.fragment().charFormat().foreground().color());
    return out;
}

// The accessibility interface through which an assistive technology works
// the control.
QAccessibleInterface* accessible(QObject* control)
{
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A null result is still returned, and the toggle overload below asserts on it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    EXPECT_NE(face, nullptr);
    return face;
}

// Checks that the control advertises the toggle action before invoking it, the way an assistive
// technology would.
void toggle(QAccessibleInterface* face)
{
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

void toggle(QObject* control)
{
    toggle(accessible(control));
}

// The fixture collects every event the bridge dispatches into events.
class BridgeTest : public ::testing::Test {
protected:
    BridgeTest()
    {
        // Showing the windows can itself dispatch events (form1 reports its first showing). events
        // is cleared afterwards so each test starts empty.
        bridge.setDispatcher([this](UiEvent e) { events.push_back(std::move(e)); });
        windows.form1->show();
        windows.form2->show();
        events.clear();
    }

    // Finds a control of the given type by its ctl name. A null is reported with the name, then
    // returned as it is.
    template <class T> T* w(std::string_view control)
    {
        auto* t = bridge.find<T>(control);
        EXPECT_NE(t, nullptr) << control;
        return t;
    }

    // Compares sizes first, then pairs with sameEvent, stopping at the first mismatch. On failure
    // both lists are printed.
    void expectEvents(const std::vector<UiEvent>& expected)
    {
        bool same = events.size() == expected.size();
        for (std::size_t i = 0; same && i < expected.size(); ++i)
            same = sameEvent(events[i], expected[i]);
        EXPECT_TRUE(same) << "got:\n" << describe(events) << "expected:\n" << describe(expected);
    }

    // Sends the update from another thread, as the engine does, and lets it arrive.
    void update(UiUpdate u)
    {
        // The thread is joined before the drain, so the update has been handed over before the
        // pending events on this thread are processed.
        std::thread engine([&] { bridge.uiChanged(u); });
        engine.join();
        drainEvents();
    }

    // Members are built in declaration order, so the bridge exists before the windows are
    // constructed with it.
    UiBridge bridge;
    Windows windows{bridge};
    std::vector<UiEvent> events;
};

TEST_F(BridgeTest, OperatorActionsBecomeEvents)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<UiEvent> expected;
    };
    // The sufix field already holds "!!", so typing "?" reports the whole text "!!?". Stepping
    // interwal up once reports 190.
    const std::vector<Case> cases = {
        {"button",
         [&] { QTest::mouseClick(w<QPushButton>(ctl::Button1), Qt::LeftButton); },
         {{.kind = K::Click, .control = "Form1.Button1"}}},
        {"settings window button",
         [&] { QTest::mouseClick(w<QPushButton>(ctl::toolSettings), Qt::LeftButton); },
         {{.kind = K::Click, .control = "Form2.toolSettings"}}},
        {"clear button of the log",
         [&] { QTest::mouseClick(w<QPushButton>(ctl::Button5), Qt::LeftButton); },
         {{.kind = K::Click, .control = "Form1.Button5"}}},
        {"check box ticked and unticked",
         [&] {
             auto* box = w<QCheckBox>(ctl::chb);
             // Both clicks land near the left edge at mid-height. The first ticks the box (1), the
             // second unticks it (0).
             QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
             QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
         },
         {{.kind = K::Checked, .control = "Form1.chb", .number = 1},
          {.kind = K::Checked, .control = "Form1.chb", .number = 0}}},
        {"announcement typed and Enter",
         [&] {
             // Each key reports the whole text so far ("h", then "hi"). Return then reports
             // KeyDown with 13.
             QTest::keyClicks(w<QLineEdit>(ctl::Edit1), "hi");
             QTest::keyClick(w<QLineEdit>(ctl::Edit1), Qt::Key_Return);
         },
         {{.kind = K::Text, .control = "Form1.Edit1", .text = "h"},
          {.kind = K::Text, .control = "Form1.Edit1", .text = "hi"},
          {.kind = K::KeyDown, .control = "Form1.Edit1", .number = 13}}},
        {"console command and Enter on the keypad",
         [&] {
             QTest::keyClicks(w<QLineEdit>(ctl::Edit2), "x");
             // The keypad Enter is reported with the same code 13 as Return.
             QTest::keyClick(w<QLineEdit>(ctl::Edit2), Qt::Key_Enter);
         },
         {{.kind = K::Text, .control = "Form1.Edit2", .text = "x"},
          {.kind = K::KeyDown, .control = "Form1.Edit2", .number = 13}}},
        {"scheduled commands typed over two lines",
         [&] {
             auto* cmd = w<QPlainTextEdit>(ctl::cmd);
             // Return inside the multi-line field becomes "\n" in the reported text, giving "a",
             // "a\n", "a\nb".
             QTest::keyClicks(cmd, "a");
             QTest::keyClick(cmd, Qt::Key_Return);
             QTest::keyClicks(cmd, "b");
         },
         {{.kind = K::Text, .control = "Form1.cmd", .text = "a"},
          {.kind = K::Text, .control = "Form1.cmd", .text = "a\n"},
          {.kind = K::Text, .control = "Form1.cmd", .text = "a\nb"}}},
        {"spin edit stepped up",
         [&] { QTest::keyClick(w<QSpinBox>(ctl::interwal), Qt::Key_Up); },
         {{.kind = K::Value, .control = "Form1.interwal", .number = 190}}},
        {"menu entry",
         [&] { w<QAction>(ctl::Bannafirewalu1)->trigger(); },
         {{.kind = K::Click, .control = "Form1.Bannafirewalu1"}}},
        {"welcome text of the settings window",
         [&] { QTest::keyClicks(w<QLineEdit>(ctl::sufix), "?"); },
         {{.kind = K::Text, .control = "Form2.sufix", .text = "!!?"}}},
        {"main window closed", [&] { windows.form1->close(); }, {{.kind = K::CloseQuery, .control = "Form1"}}},
        {"settings window closed", [&] { windows.form2->close(); }, {{.kind = K::CloseQuery, .control = "Form2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty list. SCOPED_TRACE names the failing case.
        events.clear();
        c.act();
        expectEvents(c.expected);
    }
    // Closing asks the engine: the main window stays; the settings window hides.
    EXPECT_TRUE(windows.form1->isVisible());
    EXPECT_FALSE(windows.form2->isVisible());
}

// A value changed by any means reaches the engine once: through the
// accessibility interfaces (toggle, set value, edit text), by a program, by
// the keyboard.
TEST_F(BridgeTest, EveryWayOfChangingAValueSendsItOnce)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<UiEvent> expected;
    };
    // The panel box starts ticked, so one toggle reports 0. Setting restartuj to true twice
    // reports once, since the second call changes nothing.
    const std::vector<Case> cases = {
        {"check box toggled by a screen reader, on and off",
         [&] {
             // The first toggle ticks (1), the second unticks (0).
             toggle(w<QCheckBox>(ctl::chb));
             toggle(w<QCheckBox>(ctl::chb));
         },
         {{.kind = K::Checked, .control = "Form1.chb", .number = 1},
          {.kind = K::Checked, .control = "Form1.chb", .number = 0}}},
        {"settings check box toggled by a screen reader",
         [&] { toggle(w<QCheckBox>(ctl::panel)); },
         {{.kind = K::Checked, .control = "Form2.panel", .number = 0}}},
        {"check box ticked by a program, then again",
         [&] {
             w<QCheckBox>(ctl::restartuj)->setChecked(true);
             w<QCheckBox>(ctl::restartuj)->setChecked(true);
         },
         {{.kind = K::Checked, .control = "Form1.restartuj", .number = 1}}},
        {"check box ticked with the space bar",
         [&] { QTest::keyClick(w<QCheckBox>(ctl::itemlog), Qt::Key_Space); },
         {{.kind = K::Checked, .control = "Form2.itemlog", .number = 1}}},
        {"text set by a screen reader",
         [&] { accessible(w<QLineEdit>(ctl::Edit1))->setText(QAccessible::Value, QStringLiteral("hello")); },
         {{.kind = K::Text, .control = "Form1.Edit1", .text = "hello"}}},
        {"text inserted, replaced and deleted by a screen reader",
         [&] {
             QAccessibleEditableTextInterface* text = accessible(w<QLineEdit>(ctl::Edit2))->editableTextInterface();
             ASSERT_NE(text, nullptr);
             // Worked through: "sv", then " status" inserted at 2 gives "sv status". Replacing
             // 0..2 gives "SV status", and deleting 2..9 removes " status", leaving "SV". Each
             // edit reports the whole text once.
             text->insertText(0, QStringLiteral("sv"));
             text->insertText(2, QStringLiteral(" status"));
             text->replaceText(0, 2, QStringLiteral("SV"));
             text->deleteText(2, 9);
         },
         {{.kind = K::Text, .control = "Form1.Edit2", .text = "sv"},
          {.kind = K::Text, .control = "Form1.Edit2", .text = "sv status"},
          {.kind = K::Text, .control = "Form1.Edit2", .text = "SV status"},
          {.kind = K::Text, .control = "Form1.Edit2", .text = "SV"}}},
        {"welcome text set by a program",
         [&] { w<QLineEdit>(ctl::prefix)->setText(QStringLiteral("Hi ")); },
         {{.kind = K::Text, .control = "Form2.prefix", .text = "Hi "}}},
        {"scheduled commands written by a screen reader",
         [&] {
             QAccessibleEditableTextInterface* text = accessible(w<QPlainTextEdit>(ctl::cmd))->editableTextInterface();
             ASSERT_NE(text, nullptr);
             text->insertText(0, QStringLiteral("sv status"));
         },
         {{.kind = K::Text, .control = "Form1.cmd", .text = "sv status"}}},
        {"spin edit set by a screen reader",
         [&] { accessible(w<QSpinBox>(ctl::interwal))->valueInterface()->setCurrentValue(250); },
         {{.kind = K::Value, .control = "Form1.interwal", .number = 250}}},
        {"team table cell selected by a screen reader",
         [&] {
             // The table model's row 2 is reported as row 3.
             QAccessibleTableInterface* table = accessible(w<TeamTable>(ctl::tabelkaconsp))->tableInterface();
             ASSERT_NE(table, nullptr);
             toggle(table->cellAt(2, 1)); // row 3 counting the header
         },
         {{.kind = K::SelectCell, .control = "Form1.tabelkaconsp", .row = 3, .column = 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        c.act();
        expectEvents(c.expected);
    }
    // Final states after all cases: restartuj stays ticked, Edit2 holds "SV", and the current row
    // is model row 2.
    EXPECT_TRUE(w<QCheckBox>(ctl::restartuj)->isChecked());
    EXPECT_EQ(w<QLineEdit>(ctl::Edit2)->text(), "SV");
    EXPECT_EQ(w<TeamTable>(ctl::tabelkaconsp)->currentRow(), 2);

    // A button pressed by a screen reader is shown down for a moment, then
    // clicked once.
    events.clear();
    // The press shows the button down first, so the click arrives later and waitUntil polls for
    // it. The drain then lets any second click arrive before the comparison.
    accessible(w<QPushButton>(ctl::Button4))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    drainEvents();
    expectEvents({{.kind = K::Click, .control = "Form1.Button4"}});
}

TEST_F(BridgeTest, MainWindowReportsOnlyItsFirstShowing)
{
    // Uses its own bridge and form, because the fixture's form1 was shown and its events cleared.
    // Show, hide, show must give exactly one Show event.
    UiBridge other;
    std::vector<UiEvent> shown;
    other.setDispatcher([&](UiEvent e) { shown.push_back(std::move(e)); });
    TForm1 form(other);
    form.show();
    form.hide();
    form.show();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(sameEvent(shown[0], {.kind = K::Show, .control = "Form1"}));
}

TEST_F(BridgeTest, CopyButtonsPutThePaneTextOnTheClipboard)
{
    // Two lines in different colours. Copying drops the colours, joins the lines with a newline
    // and keeps the tab.
    update({.kind = UiUpdate::Kind::Append, .control = "Form1.records", .text = "first", .color = colors::black});
    update({.kind = UiUpdate::Kind::Append, .control = "Form1.records", .text = "\tsecond", .color = colors::red});
    QTest::keyClicks(w<QPlainTextEdit>(ctl::cmd), "sv status");
    events.clear();

    // Button10 copies the records pane. Button9 copies the scheduled commands.
    QTest::mouseClick(w<QPushButton>(ctl::Button10), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "first\n\tsecond");
    QTest::mouseClick(w<QPushButton>(ctl::Button9), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "sv status");

    // What the operator typed into the log is copied with it.
    update({.kind = UiUpdate::Kind::Append, .control = "Form1.log", .text = "12:00:00 line", .color = colors::blue});
    auto* log = w<RichPane>(ctl::log);
    log->moveCursor(QTextCursor::End);
    QTest::keyClicks(log, " note");
    QTest::mouseClick(w<QPushButton>(ctl::Button8), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "12:00:00 line note");

    // Copying and typing into the log after the clear dispatch nothing.
    EXPECT_TRUE(events.empty()) << describe(events);
}

TEST_F(BridgeTest, AppliedUpdatesDoNotComeBackAsEvents)
{
    using U = UiUpdate::Kind;
    auto* table = w<TeamTable>(ctl::tabelkaigi);
    // Kept to check that a Cell update changes text without moving the selection.
    const int currentRow = table->currentRow();

    // Updates to five different windows, each applied silently: a widget changed by the bridge
    // must not echo back as an operator event.
    update({.kind = U::Checked, .control = "Form1.chb", .number = 1});
    update({.kind = U::Checked, .control = "Form2.panel", .number = 0});
    update({.kind = U::Text, .control = "Form1.Edit1", .text = "abc"});
    update({.kind = U::Text, .control = "Form1.cmd", .text = "x\ny"});
    update({.kind = U::Text, .control = "Form2.prefix", .text = "Hi "});
    update({.kind = U::Value, .control = "Form1.interwal", .number = 500});
    update({.kind = U::Value, .control = "Form2.tkv", .number = 7});
    update({.kind = U::Cell, .control = "Form1.tabelkaigi", .text = "Zef", .row = 2, .column = 1});
    update({.kind = U::Items, .control = "Form3.lista", .items = {"AK47", "AUG"}});
    update({.kind = U::Visible, .control = "Form3", .number = 1});
    update({.kind = U::Focus, .control = "Form1.Edit2"});
    update({.kind = U::Text, .control = "Form5.Memo1", .text = "PL\nDE"});

    EXPECT_TRUE(w<QCheckBox>(ctl::chb)->isChecked());
    EXPECT_FALSE(w<QCheckBox>(ctl::panel)->isChecked());
    EXPECT_EQ(w<QLineEdit>(ctl::Edit1)->text(), "abc");
    EXPECT_EQ(w<QPlainTextEdit>(ctl::cmd)->toPlainText(), "x\ny");
    EXPECT_EQ(w<QLineEdit>(ctl::prefix)->text(), "Hi ");
    EXPECT_EQ(w<QSpinBox>(ctl::interwal)->value(), 500);
    EXPECT_EQ(w<QSpinBox>(ctl::tkv)->value(), 7);
    EXPECT_EQ(table->cellText(2, 1), "Zef");
    EXPECT_EQ(table->currentRow(), currentRow);
    EXPECT_EQ(w<QListWidget>(ctl::lista)->count(), 2);
    EXPECT_TRUE(windows.form3->isVisible());
    EXPECT_EQ(w<QPlainTextEdit>(ctl::Form5Memo1)->toPlainText(), "PL\nDE");

    EXPECT_TRUE(events.empty()) << describe(events);
}

TEST_F(BridgeTest, UpdatesReachTheirWidgets)
{
    using U = UiUpdate::Kind;
    auto* nazwa = w<QLabel>(ctl::nazwa);
    // The text contains markup but is shown as plain text, so the tags stay visible.
    update({.kind = U::Text, .control = "Form1.nazwa", .text = "Zef's <b>server</b>"});
    EXPECT_EQ(nazwa->text(), "Zef's <b>server</b>");
    EXPECT_EQ(nazwa->textFormat(), Qt::PlainText);
    EXPECT_GE(nazwa->width(), nazwa->sizeHint().width()) << "labels grow with their text";

    update({.kind = U::Color, .control = "Form1.haslo", .color = colors::red});
    EXPECT_EQ(w<QLabel>(ctl::haslo)->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    update({.kind = U::Text, .control = "Form1.Button1", .text = "Restart  server "});
    EXPECT_EQ(w<QPushButton>(ctl::Button1)->text(), "Restart  server ");

    update({.kind = U::Text, .control = "Form1.Wykop1", .text = "Kick  R&B [3]"});
    // The ampersand is doubled in the action text, so Qt shows it rather than treating it as a
    // mnemonic marker.
    EXPECT_EQ(w<QAction>(ctl::Wykop1)->text(), "Kick  R&&B [3]") << "shown as typed, not as a mnemonic";

    update({.kind = U::Cell, .control = "Form1.tabelkaconsp", .text = "Nick", .row = 0, .column = 1});
    EXPECT_EQ(w<TeamTable>(ctl::tabelkaconsp)->cellText(0, 1), "Nick");
    // A cell at row 14, column 5 is written as well as one in the header row.
    update({.kind = U::Cell, .control = "Form1.tabelkaconsp", .text = "1.2.3.4", .row = 14, .column = 5});
    EXPECT_EQ(w<TeamTable>(ctl::tabelkaconsp)->cellText(14, 5), "1.2.3.4");

    update({.kind = U::Text, .control = "Form1", .text = "Other caption"});
    EXPECT_EQ(windows.form1->windowTitle(), "Other caption");

    update({.kind = U::Append, .control = "Form1.records", .text = "one", .color = colors::black});
    // The Clear between the two appends drops "one", leaving only "two".
    update({.kind = U::Clear, .control = "Form1.records"});
    update({.kind = U::Append, .control = "Form1.records", .text = "two", .color = colors::black});
    EXPECT_EQ(w<RichPane>(ctl::records)->toPlainText(), "two");

    update({.kind = U::Visible, .control = "Form2", .number = 0});
    EXPECT_FALSE(windows.form2->isVisible());
    update({.kind = U::Visible, .control = "Form2", .number = 1});
    EXPECT_TRUE(windows.form2->isVisible());

    // Check lists keep their ticks when their texts change.
    auto* igi = w<QListWidget>(ctl::igi);
    // 31 new texts replace the list. The tick state stays by position: item 0 stays unticked and
    // item 1 stays ticked.
    igi->item(0)->setCheckState(Qt::Unchecked);
    update({.kind = U::Items, .control = "Form3.igi", .items = std::vector<std::string>(31, "x")});
    EXPECT_EQ(igi->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(igi->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(igi->item(30)->text(), "x");
}

TEST_F(BridgeTest, LogPaneTypesBlackAfterAColouredLine)
{
    using U = UiUpdate::Kind;
    auto* log = w<RichPane>(ctl::log);
    // Two lines, red then green. The expected runs below give their colours as RGB.
    update({.kind = U::Append, .control = "Form1.log", .text = "14:05:33 Kicked Zef", .color = colors::red});
    update({.kind = U::Append, .control = "Form1.log", .text = "14:05:34 Rcon is valid!", .color = colors::green});

    log->setFocus();
    log->moveCursor(QTextCursor::End);
    // Text typed after the green line comes out black.
    QTest::keyClicks(log, " ok");
    // Typed over a selection of red text: still black.
    QTextCursor cursor(log->document()->firstBlock());
    // The selection is the last three characters of the first line, "Zef". Typing "me" replaces it
    // in black, leaving "14:05:33 Kicked " red.
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 3);
    log->setTextCursor(cursor);
    QTest::keyClicks(log, "me");

    const std::vector<std::pair<std::string, QColor>> expected = {
        {"14:05:33 Kicked ", QColor(255, 0, 0)},
        {"me", QColor(0, 0, 0)},
        {"14:05:34 Rcon is valid!", QColor(0, 128, 0)},
        {" ok", QColor(0, 0, 0)},
    };
    EXPECT_EQ(runs(*log), expected);
}

TEST_F(BridgeTest, RightClickSelectsTheRowUnderTheCursorAndShowsTheMenu)
{
    auto* table = w<TeamTable>(ctl::tabelkaconsp);
    // Centre of model row 2, column 1.
    const QPoint cell = table->visualRect(table->model()->index(2, 1)).center(); // row 3 counting the header
    // The context-menu event carries both the viewport position and the global one, and is sent
    // straight to the viewport.
    QContextMenuEvent click(QContextMenuEvent::Mouse, cell, table->viewport()->mapToGlobal(cell));
    QApplication::sendEvent(table->viewport(), &click);

    expectEvents({{.kind = K::SelectCell, .control = "Form1.tabelkaconsp", .row = 3, .column = 1}});
    QMenu* menu = windows.form1->menu();
    EXPECT_TRUE(menu->isVisible());
    QStringList entries;
    for (const QAction* a : menu->actions())
        entries << a->text();
    // The menu shows these four entries, texts including their trailing spaces.
    EXPECT_EQ(entries, QStringList({"Kick ", "Copy   ", "Firewall Ban   ", "Add Admin   "}));
    menu->hide();

    // The same row again: selected again, the row may hold another player now.
    events.clear();
    // The row is reported again even though it is already selected.
    QApplication::sendEvent(table->viewport(), &click);
    expectEvents({{.kind = K::SelectCell, .control = "Form1.tabelkaconsp", .row = 3, .column = 1}});
    menu->hide();

    // A left click selects as well; the other table uses the same menu.
    events.clear();
    auto* igi = w<TeamTable>(ctl::tabelkaigi);
    // Model row 0 is reported as row 1.
    QTest::mouseClick(igi->viewport(), Qt::LeftButton, {}, igi->visualRect(igi->model()->index(0, 0)).center());
    expectEvents({{.kind = K::SelectCell, .control = "Form1.tabelkaigi", .row = 1, .column = 0}});
}

// The engine is stood in for by a model of the controls and a queue of the
// jobs that would run on its thread after the events.
class HeldEchoTest : public BridgeTest {
protected:
    HeldEchoTest()
    {
        // The second callback receives one job per dispatched event: what the engine would run
        // after handling it. Jobs are queued, not run, so the test decides when the engine catches
        // up.
        bridge.setDispatcher([this](UiEvent e) { events.push_back(std::move(e)); },
                             [this](std::function<void(const UiModel&)> job) { jobs.push_back(std::move(job)); });
        // interwal ranges from 1 to 6000 and starts at 180.
        model.defineSpin(ctl::interwal, 1, 6000, 180);
    }

    // The engine has handled the next event.
    void handled()
    {
        // Runs the oldest job against the current model, then drains so any widget change it
        // causes is applied. The test fails if no job is waiting.
        ASSERT_FALSE(jobs.empty());
        auto job = std::move(jobs.front());
        jobs.erase(jobs.begin());
        job(model);
        drainEvents();
    }

    UiModel model;
    std::vector<std::function<void(const UiModel&)>> jobs;
};

TEST_F(HeldEchoTest, LateEchoDoesNotUndoTyping)
{
    auto* edit = w<QLineEdit>(ctl::Edit1);
    QTest::keyClicks(edit, "ab");
    // One job per key event.
    ASSERT_EQ(jobs.size(), 2u);

    // Two events are outstanding, so this echo of the first key is held and "ab" stays.
    update({.kind = UiUpdate::Kind::Text, .control = "Form1.Edit1", .text = "a"}); // echo of the first key
    EXPECT_EQ(edit->text(), "ab");
    // The model holds what the engine would after each event. After the first job one event is
    // still outstanding, so "a" is not applied. After the second the model matches the widget.
    model.setText(ctl::Edit1, "a");
    handled();
    EXPECT_EQ(edit->text(), "ab");
    model.setText(ctl::Edit1, "ab");
    handled();
    EXPECT_EQ(edit->text(), "ab");

    // With nothing outstanding, the engine's changes apply again.
    update({.kind = UiUpdate::Kind::Text, .control = "Form1.Edit1", .text = ""});
    EXPECT_EQ(edit->text(), "");
}

TEST_F(HeldEchoTest, WidgetTakesTheEngineStateAfterTheLastEvent)
{
    // Enter was pressed, and the engine announced and cleared the text
    // while the operator's keys were still on their way.
    auto* edit = w<QLineEdit>(ctl::Edit1);
    QTest::keyClicks(edit, "hi");
    // The cleared text arrives while both key events are still outstanding, so it waits.
    update({.kind = UiUpdate::Kind::Text, .control = "Form1.Edit1", .text = ""});
    EXPECT_EQ(edit->text(), "hi");
    // One event is still outstanding, so the widget keeps "hi".
    handled();
    EXPECT_EQ(edit->text(), "hi");
    handled(); // model text: "" (cleared)
    EXPECT_EQ(edit->text(), "");

    // A value out of range comes back clamped.
    auto* spin = w<QSpinBox>(ctl::interwal);
    // Setting 200 dispatches one event. After its job, the spin takes the model's 6000.
    spin->setValue(200);
    model.setValue(ctl::interwal, 6000);
    handled();
    EXPECT_EQ(spin->value(), 6000);

    // A check box whose handler refuses the change.
    QTest::mouseClick(w<QCheckBox>(ctl::chb), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(w<QCheckBox>(ctl::chb)->isChecked());
    // Only the edited value waits; the caption changes at once.
    update({.kind = UiUpdate::Kind::Text, .control = "Form1.chb", .text = "Run the commands every"});
    EXPECT_EQ(w<QCheckBox>(ctl::chb)->text(), "Run the commands every");
    handled(); // model: unchecked
    EXPECT_FALSE(w<QCheckBox>(ctl::chb)->isChecked());
}

TEST_F(HeldEchoTest, ScreenReaderChangesWaitForTheEngineLikeTyping)
{
    // Ticked through the accessibility interface while the engine refuses
    // it: one event, the echo held back, the engine's state taken silently.
    auto* box = w<QCheckBox>(ctl::chb);
    toggle(box);
    // The echo of the tick is held while the toggle's job is outstanding.
    update({.kind = UiUpdate::Kind::Checked, .control = "Form1.chb", .number = 1});
    EXPECT_TRUE(box->isChecked());
    handled(); // model: unchecked
    EXPECT_FALSE(box->isChecked());

    // Text set by a screen reader and typed on before the engine has it.
    auto* edit = w<QLineEdit>(ctl::Edit1);
    // Two events are outstanding: "ab" from the screen reader and "abc" from the key. The "ab"
    // echo is therefore held, and so is the model's "ab" after the first job.
    accessible(edit)->setText(QAccessible::Value, QStringLiteral("ab"));
    QTest::keyClicks(edit, "c");
    update({.kind = UiUpdate::Kind::Text, .control = "Form1.Edit1", .text = "ab"});
    EXPECT_EQ(edit->text(), "abc");
    model.setText(ctl::Edit1, "ab");
    handled();
    EXPECT_EQ(edit->text(), "abc");
    model.setText(ctl::Edit1, "abc");
    handled();
    EXPECT_EQ(edit->text(), "abc");

    // Exactly three events over the whole test. No jobs are left, so every event's job was
    // handled.
    expectEvents({{.kind = K::Checked, .control = "Form1.chb", .number = 1},
                  {.kind = K::Text, .control = "Form1.Edit1", .text = "ab"},
                  {.kind = K::Text, .control = "Form1.Edit1", .text = "abc"}});
    EXPECT_TRUE(jobs.empty());
}

} // namespace
} // namespace vardomir::gui
