/*
 * Builds the main window and binds each of its controls to the bridge through Form's add helpers:
 * header labels, steering buttons, two team tables that share one row menu, the log, the scheduled
 * command, the console, the records and announcement controls, and the tool buttons. The three
 * copy buttons are bound with UpdatesOnly wiring, and their clicks copy pane text to the clipboard
 * right here. Only the first showing sends a Show event to the engine. Closing is always refused
 * here and becomes a CloseQuery that the engine answers.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "engine/controls.h"
#include "views/forms.h"
#include "views/ui_bridge.h"
#include "views/widgets.h"

namespace vardomir::gui {

namespace {

// Both bars stay visible even when the text fits; the command memo does not wrap, so long lines
// need the horizontal bar.
void setBothScrollBars(QAbstractScrollArea* area)
{
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

} // namespace

TForm1::TForm1(UiBridge& bridge) : Form(bridge, ctl::Form1, "Vardomir By Ostrelk")
{
    resize(879, 781);
    move(0, 0);

    // Header labels: filled with the server's state at run time.
    QFont headerFont = defaultFont();
    // A pixel size replaces the default font's point size, so only these labels are larger.
    headerFont.setPixelSize(19);
    struct Header {
        std::string_view control;
        int x, y;
    };
    for (const Header& h : {Header{ctl::nazwa, 176, 16}, Header{ctl::graczel, 176, 48}, Header{ctl::mapa, 368, 48},
                            Header{ctl::lodwiedziny, 176, 80}, Header{ctl::czas, 368, 80}, Header{ctl::uptime, 608, 16},
                            Header{ctl::lcrashe, 608, 48}, Header{ctl::haslo, 608, 80}, Header{ctl::lproby, 720, 80}}) {
        // The labels start empty, and adjustSize fits each one to its text in the larger font;
        // Form's size-less labels then follow their text as the engine fills it.
        QLabel* label = addLabel(h.control, "", h.x, h.y);
        label->setFont(headerFont);
        label->adjustSize();
    }

    // Buttons that steer the server, left of the header labels.
    addButton(ctl::Button1, "Run the Server", {8, 14, 160, 25});
    addButton(ctl::Button2, "  Resume/Stops  ", {8, 46, 160, 25});
    addButton(ctl::Button11, "Settings  ", {8, 78, 160, 25});

    // Team tables and the menu of their rows.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("menu"));
    struct Entry {
        std::string_view control;
        const char* caption;
    };
    for (const Entry& e : {Entry{ctl::Wykop1, "Kick "}, Entry{ctl::Skopiuj1, "Copy   "},
                           Entry{ctl::Bannafirewalu1, "Firewall Ban   "}, Entry{ctl::Dodajadmina1, "Add Admin   "}}) {
        QAction* action = menu_->addAction(QString::fromUtf8(e.caption));
        // The action is named after the part after the first dot, so "Form1.log" would give "log";
        // with no dot, find returns npos, npos + 1 wraps to 0, and the whole name is kept.
        action->setObjectName(QString::fromUtf8(e.control.substr(e.control.find('.') + 1)));
        bridge.bind(e.control, action);
    }
    tabelkaigi_ = new TeamTable(this);
    place(ctl::tabelkaigi, tabelkaigi_, {8, 112, 457, 265});
    tabelkaconsp_ = new TeamTable(this);
    place(ctl::tabelkaconsp, tabelkaconsp_, {8, 376, 457, 265});
    static const char* const headers[] = {"ID", "Name", "Score", "Ping", "Team", "IP"};
    for (TeamTable* table : {tabelkaigi_, tabelkaconsp_}) {
        // The table does not open the menu itself: it hands the opening to the bridge's
        // afterEngine, and the lambda holds the bridge by reference.
        table->setRowMenu(menu_, [&bridge](std::function<void()> open) { bridge.afterEngine(std::move(open)); });
        // Row 0 holds the column titles; headers has six entries, so kColumns must not exceed six.
        for (int c = 0; c < TeamTable::kColumns; ++c)
            table->setCellText(0, c, QString::fromUtf8(headers[c]));
    }

    // Event log.
    log_ = new RichPane(this);
    log_->setTabChangesFocus(true);
    place(ctl::log, log_, {472, 112, 321, 177});
    addButton(ctl::Button5, " Clear ! ", {800, 112, 75, 25});
    QPushButton* copyLog = addButton(ctl::Button8, "Copy  ", {800, 144, 75, 25}, UiBridge::Wiring::UpdatesOnly);

    // Scheduled commands.
    addCheckBox(ctl::chb, "Execute the given command at:", {472, 296, 176, 17}, false);
    // Seconds between runs of the command, from 1 to 6000, starting at 180 and stepping by 10.
    QSpinBox* interwal = addSpin(ctl::interwal, {648, 293, 49, 22}, 1, 6000, 180);
    interwal->setSingleStep(10);
    addLabel(ctl::Label1, "seconds", 702, 297);
    cmd_ = addMemo(ctl::cmd, {472, 320, 321, 89});
    cmd_->setLineWrapMode(QPlainTextEdit::NoWrap);
    setBothScrollBars(cmd_);
    addButton(ctl::Button6, " Clear ! ", {800, 320, 75, 25});
    QPushButton* copyCmd = addButton(ctl::Button9, "Copy  ", {800, 352, 75, 25}, UiBridge::Wiring::UpdatesOnly);

    // Console command.
    addLabel(ctl::Label3, "Send command to server   ", 472, 416);
    addEdit(ctl::Edit2, "", {472, 432, 145, 21});
    addButton(ctl::Button4, " Send  ", {624, 430, 75, 25});

    // Records.
    records_ = new RichPane(this);
    records_->setTabChangesFocus(false);
    place(ctl::records, records_, {472, 464, 353, 177});
    addButton(ctl::Button7, " Clear ! ", {705, 646, 58, 22});
    QPushButton* copyRecords = addButton(ctl::Button10, "Copy  ", {767, 646, 58, 22}, UiBridge::Wiring::UpdatesOnly);

    // Announcement.
    addLabel(ctl::Label2, "Enter message to announce ", 472, 648);
    // The announcement is cut to 39 characters as it is typed.
    addEdit(ctl::Edit1, "", {472, 664, 145, 21})->setMaxLength(39);
    addButton(ctl::Button3, "Announce", {624, 662, 75, 25});

    // Lines of the help broadcast, never shown.
    QPlainTextEdit* memo1 = addMemo(ctl::Memo1, {352, 136, 457, 129});
    // The memo is created and bound like the other controls, so the engine can reach its lines,
    // but it is never displayed.
    memo1->hide();

    // Running time, restarts, item watchdog, random crashes.
    addLabel(ctl::Label4, "", 8, 672);
    addLabel(ctl::Label5, "", 8, 688);
    addLabel(ctl::Label6, "", 8, 704);
    addLabel(ctl::Label7, "", 150, 688);
    addCheckBox(ctl::restartuj, "Restart server at next opportunity !!     ", {256, 712, 250, 17}, false);

    // The other windows and tools.
    addButton(ctl::Button13, "Help ", {8, 744, 75, 25});
    addButton(ctl::Button16, "Statistics", {89, 744, 100, 25});
    addButton(ctl::Button12, "Optimiz IP database", {195, 744, 130, 25});
    addButton(ctl::Button14, "Administrator Communication  ", {331, 744, 190, 25});

    // The copy buttons work on what the panes show, typed text included.
    connect(copyLog, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(log_->toPlainText()); });
    connect(copyCmd, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(cmd_->toPlainText()); });
    connect(copyRecords, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(records_->toPlainText()); });
}

void TForm1::showEvent(QShowEvent* event)
{
    Form::showEvent(event);
    // Hiding and showing the window again sends nothing more; the engine hears of the first
    // showing only.
    if (!shown_) {
        shown_ = true;
        bridge().send({.kind = UiEvent::Kind::Show, .control = controlName()});
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; only the engine's answer to the query decides
    // whether it closes.
    event->ignore();
    bridge().send({.kind = UiEvent::Kind::CloseQuery, .control = controlName()});
}

} // namespace vardomir::gui
