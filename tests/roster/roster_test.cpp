// Row selection, the tables' menu and the "IP" column.

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "roster/roster.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

// Engine rig whose server double answers "/sv finger" with fingerReply and every other command
// with no lines; tests fill the two team tables cell by cell.
struct RosterRig : Rig {
    std::vector<std::string> fingerReply;
    RosterRig()
    {
        serve([this](const std::string& d) { return d == "/sv finger" ? fingerReply : std::vector<std::string>{}; });
    }
    // Fills only columns 0 (id), 1 (name) and 5 (address), the cells the menu and the address code
    // read.
    void row(std::string_view table, int r, std::string id, std::string name, std::string address = "")
    {
        engine->ui.setCell(table, r, 0, std::move(id));
        engine->ui.setCell(table, r, 1, std::move(name));
        engine->ui.setCell(table, r, 5, std::move(address));
    }
    void select(std::string_view table, int r)
    {
        // Any cell picks its row, so column 2 is arbitrary; no items are sent, so the captions
        // come from the table cells.
        engine->dispatch({.kind = UiEvent::Kind::SelectCell, .control = std::string(table), .row = r, .column = 2});
    }
    void menu(std::string_view entry)
    {
        // A bare click with no items, unlike the view, which sends the entry's data along.
        engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(entry)});
    }
    std::string captions() const
    {
        // Joins the kick, copy and add-admin captions with "|" so one comparison covers all three.
        return engine->ui.text(ctl::Wykop1) + "|" + engine->ui.text(ctl::Skopiuj1) + "|" +
               engine->ui.text(ctl::Dodajadmina1);
    }
};

TEST(Roster, SelectionRenamesTheMenuAfterThePlayer)
{
    RosterRig rig;
    rig.row(ctl::tabelkaconsp, 1, "7", "Bob", "10.0.0.5");
    rig.row(ctl::tabelkaigi, 2, "7", "Bob", "10.0.0.5");

    rig.select(ctl::tabelkaconsp, 1);
    // The captions carry the selected name, id and address in this table's wording; the spacing is
    // part of the expected text.
    EXPECT_EQ(rig.captions(), "Kick  Bob [7]|Copy    10.0.0.5 to clipbrd|Add  admin  : Bob [7]");
    rig.menu(ctl::Wykop1);
    // Each server command goes out after "/pw"; the kick uses the id from column 0.
    EXPECT_EQ(rig.udp.sentTexts(), (std::vector<std::string>{"/pw", "/sv kick 7"}));
    EXPECT_EQ(rig.logTexts().back(), "Kicks a player by ID: 7");
    rig.menu(ctl::Skopiuj1);
    EXPECT_EQ(rig.dialogs.clipboard, "10.0.0.5");

    rig.select(ctl::tabelkaigi, 2);
    // The same player in tabelkaigi gets differently worded captions, and the firewall-ban caption
    // names nobody.
    EXPECT_EQ(rig.captions(), "Kick  Bob [7]|Copy to 10.0.0.5clipboard  |Add Admin :   Bob [7]");
    EXPECT_EQ(rig.engine->ui.text(ctl::Bannafirewalu1), "Firewall Ban   ");
}

TEST(Roster, AnEmptyRowOffersNoActionOnAPlayer)
{
    const std::string_view entries[] = {ctl::Wykop1, ctl::Skopiuj1, ctl::Bannafirewalu1, ctl::Dodajadmina1};
    struct Case {
        std::string_view playerTable;
        std::string_view emptyTable;
    };
    // The third case selects the empty row in the player's own table, so clearing does not depend
    // on switching tables.
    for (const Case c : {Case{ctl::tabelkaigi, ctl::tabelkaconsp}, Case{ctl::tabelkaconsp, ctl::tabelkaigi},
                         Case{ctl::tabelkaigi, ctl::tabelkaigi}}) {
        SCOPED_TRACE(std::string(c.playerTable) + " then " + std::string(c.emptyTable));
        RosterRig rig;
        Engine& e = *rig.engine;
        // The slot address gives the copy and ban entries something to act on while the row is a
        // player's.
        e.players.PlayerSlots[3].Address = "10.0.0.3";
        rig.row(c.playerTable, 2, "3", "Dusk", "10.0.0.3");
        rig.select(c.playerTable, 2);
        for (const auto entry : entries)
            EXPECT_TRUE(e.ui.enabled(entry)) << entry;

        // The empty row as the view reports it: its cells, all empty.
        e.dispatch({.kind = UiEvent::Kind::SelectCell,
                    .control = std::string(c.emptyTable),
                    .row = 5,
                    .items = std::vector<std::string>(6)});
        // Name, id and address drop out of the captions; only the fixed words stay.
        EXPECT_EQ(rig.captions(), "Kick |Copy   |Add Admin   ");
        EXPECT_EQ(e.ui.text(ctl::Bannafirewalu1), "Firewall Ban   ");
        for (const auto entry : entries) {
            EXPECT_FALSE(e.ui.enabled(entry)) << entry;
            EXPECT_TRUE(e.ui.data(entry).empty()) << entry;
        }
        EXPECT_EQ(e.roster.SelectedIdText, "");

        // Each entry clicked, as the view sends it (the entry's data) and bare.
        const std::size_t logLines = rig.logTexts().size();
        rig.dialogs.clipboard = "untouched";
        for (const auto entry : entries) {
            // Each entry is clicked twice, once with its now empty data as the view would send it
            // and once bare; neither may reach the server, the log, the clipboard, a dialog or a
            // slot.
            e.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(entry), .items = e.ui.data(entry)});
            rig.menu(entry);
        }
        EXPECT_TRUE(rig.udp.sent.empty()) << rig.udp.sentTexts().front();
        EXPECT_EQ(rig.logTexts().size(), logLines) << rig.logTexts().back();
        EXPECT_EQ(rig.dialogs.clipboard, "untouched");
        EXPECT_TRUE(rig.dialogs.shown.empty()) << "no ban question";
        for (const auto& slot : e.players.PlayerSlots)
            EXPECT_FALSE(slot.IsAdmin);

        // A player's row makes the menu his again.
        rig.select(c.playerTable, 2);
        // Selecting the player's row again restores the captions and enabled entries, and the kick
        // goes out again.
        EXPECT_EQ(e.ui.text(ctl::Wykop1), "Kick  Dusk [3]");
        for (const auto entry : entries)
            EXPECT_TRUE(e.ui.enabled(entry)) << entry;
        rig.menu(ctl::Wykop1);
        EXPECT_EQ(rig.udp.sentTexts().back(), "/sv kick 3");
    }
}

TEST(Roster, TheMenuActsOnTheRowTheOperatorSaw)
{
    RosterRig rig;
    // The operator right-clicks Ann in row 1 of the table he sees ...
    rig.row(ctl::tabelkaigi, 1, "0", "Ann", "10.0.0.1");
    // The selection carries the row's items as the view showed them; the engine takes the player
    // from these, not from the cells the later refill overwrites.
    rig.engine->dispatch({.kind = UiEvent::Kind::SelectCell,
                          .control = std::string(ctl::tabelkaigi),
                          .row = 1,
                          .items = {"0", "Ann", "0/0", "40", "IGI", "10.0.0.1"}});
    // ... a poll refills the tables before his click reaches the engine ...
    rig.row(ctl::tabelkaigi, 1, "7", "Bob", "10.0.0.7");
    EXPECT_EQ(rig.engine->ui.text(ctl::Wykop1), "Kick  Ann [0]");
    // The kick entry's data keeps id, name and address, items 0, 1 and 5 of the selection.
    EXPECT_EQ(rig.engine->ui.data(ctl::Wykop1), (std::vector<std::string>{"0", "Ann", "10.0.0.1"}));
    rig.menu(ctl::Wykop1);
    EXPECT_EQ(rig.udp.sentTexts().back(), "/sv kick 0");
    rig.menu(ctl::Skopiuj1);
    EXPECT_EQ(rig.dialogs.clipboard, "10.0.0.1");

    // A click carries what its caption named; it wins over a later selection
    // that the menu did not show yet.
    rig.engine->dispatch({.kind = UiEvent::Kind::SelectCell,
                          .control = std::string(ctl::tabelkaigi),
                          .row = 1,
                          .items = {"7", "Bob", "0/0", "40", "IGI", "10.0.0.7"}});
    // The click's items name Ann while the last selection named Bob; the click's items decide both
    // the kick and the admin mark.
    rig.engine->dispatch(
        {.kind = UiEvent::Kind::Click, .control = std::string(ctl::Wykop1), .items = {"0", "Ann", "10.0.0.1"}});
    EXPECT_EQ(rig.udp.sentTexts().back(), "/sv kick 0");
    rig.engine->dispatch(
        {.kind = UiEvent::Kind::Click, .control = std::string(ctl::Dodajadmina1), .items = {"0", "Ann", "10.0.0.1"}});
    EXPECT_TRUE(rig.engine->players.PlayerSlots[0].IsAdmin);
    EXPECT_FALSE(rig.engine->players.PlayerSlots[7].IsAdmin);
}

TEST(Roster, AddAdminMarksTheSlotAndAnnouncesWhenAsked)
{
    RosterRig rig;
    // The slot's nick differs from the table's name and holds a double quote, showing which source
    // each output uses.
    auto& slot = rig.engine->players.PlayerSlots[7];
    slot.Nick = "Bo\"b";
    slot.Address = "10.0.0.5";
    rig.row(ctl::tabelkaconsp, 1, "7", "Table name");
    rig.select(ctl::tabelkaconsp, 1);

    // With adm unchecked the admin mark and the green log line come without any server command.
    rig.engine->ui.setChecked(ctl::adm, false);
    rig.menu(ctl::Dodajadmina1);
    EXPECT_TRUE(slot.IsAdmin);
    EXPECT_EQ(rig.logTexts().back(), "Added Admin  : Bo\"b [10.0.0.5]") << "names come from the slot";
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().color, colors::green);
    EXPECT_TRUE(rig.udp.sent.empty());

    rig.engine->ui.setChecked(ctl::adm, true);
    rig.menu(ctl::Dodajadmina1);
    // The announcement turns the nick's double quote into a single quote, so it cannot close the
    // quoted argument early.
    EXPECT_EQ(rig.udp.sentTexts().back(), "/lo announce (\"Admin  Added : Bo'b\")");
}

TEST(Roster, MenuBeforeAnySelectionAndIdsWithoutASlot)
{
    RosterRig rig;
    // Before any selection all four entries are disabled, and clicks on them send and mark
    // nothing.
    for (const auto entry : {ctl::Wykop1, ctl::Skopiuj1, ctl::Bannafirewalu1, ctl::Dodajadmina1})
        EXPECT_FALSE(rig.engine->ui.enabled(entry)) << entry;
    rig.menu(ctl::Wykop1);
    rig.menu(ctl::Dodajadmina1);
    EXPECT_TRUE(rig.udp.sent.empty()) << "no kick of nobody";
    EXPECT_FALSE(rig.engine->players.PlayerSlots[0].IsAdmin) << "no selection acts on nobody";

    // Id 64 has no entry in PlayerSlots, so add-admin only logs that no slot exists.
    rig.row(ctl::tabelkaigi, 1, "64", "Far");
    rig.select(ctl::tabelkaigi, 1);
    rig.menu(ctl::Dodajadmina1);
    EXPECT_EQ(rig.logTexts().back(), "No player slot for id 64");
}

TEST(Roster, AddressesFromTheSlots)
{
    RosterRig rig;
    rig.engine->players.PlayerSlots[3].Address = "10.0.0.3";
    rig.engine->players.PlayerSlots[4].Address = "";
    rig.row(ctl::tabelkaigi, 1, "3", "Ann", "old");
    rig.row(ctl::tabelkaconsp, 1, "4", "Bob", "old");
    rig.row(ctl::tabelkaconsp, 2, "70", "Far", "kept");
    // Column 5 is filled from the slot of each row's id without any command: id 3 gets its
    // address, id 4's empty address overwrites "old", and id 70 has no slot, so "kept" stays.
    rig.engine->roster.ShowPlayerAddresses();
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaigi, 1, 5), "10.0.0.3");
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaconsp, 1, 5), "");
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaconsp, 2, 5), "kept");
    EXPECT_TRUE(rig.udp.sent.empty());
}

TEST(Roster, FingerPutsEachAddressOnlyOnItsOwnRow)
{
    // readFingerLine splits a reply line into its id field and the rest of the text, leading space
    // kept.
    EXPECT_EQ(readFingerLine(replyDatagram("  12 10.0.0.12:26015")).idField, "12");
    EXPECT_EQ(readFingerLine(replyDatagram("  12 10.0.0.12:26015")).text, " 10.0.0.12:26015");
    // fingerAddress keeps the text before the ':' with the leading space trimmed; with no ':' the
    // address is empty.
    EXPECT_EQ(fingerAddress(" 10.0.0.12:26015"), "10.0.0.12");
    EXPECT_EQ(fingerAddress(" 10.0.0.12"), "");
    // Control characters come out as Unicode control pictures: CR as U+240D, LF as U+240A, ESC as
    // U+241B.
    EXPECT_EQ(fingerAddress(" 10.0.0.7\r\nforged\x1B[2J:1"), "10.0.0.7\u240D\u240Aforged\u241B[2J")
        << "control characters never reach a cell raw";
    // fingerId takes the number in the field, "#12a" giving 12; a blank field gives no id.
    EXPECT_EQ(fingerId("#12a"), 12);
    EXPECT_EQ(fingerId("  "), std::nullopt);

    RosterRig rig;
    rig.row(ctl::tabelkaigi, 1, "1", "One");
    rig.row(ctl::tabelkaigi, 2, "2", "Two", "before");
    rig.row(ctl::tabelkaconsp, 1, "12", "Twelve");
    rig.row(ctl::tabelkaconsp, 2, "5", "Five", "stale");
    // Replies come in pairs: a line marked -drec with the player's name, then his address line. Id
    // 5's address has no port, and id 2's address follows a line without the marker.
    rig.fingerReply = {
        replyDatagram("   1 -drec One"),       replyDatagram("   1 10.0.0.1:26015"), replyDatagram("  12 -drec Twelve"),
        replyDatagram("  12 10.0.0.12:26015"), replyDatagram("   5 -drec Five"),     replyDatagram("   5 10.0.0.5"),
        replyDatagram("   2 no marker"),       replyDatagram("   2 10.9.9.9:1"),
    };
    rig.engine->roster.FingerPlayers();
    EXPECT_EQ(rig.udp.sentTexts(), (std::vector<std::string>{"/pw", "/sv finger"}));
    // Ids match column 0 exactly: id 12's address lands only in tabelkaconsp row 1. Row 2 of
    // tabelkaigi keeps "before", and id 5's portless address empties "stale".
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaigi, 1, 5), "10.0.0.1");
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaigi, 2, 5), "before") << "12 is not 1 or 2";
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaconsp, 1, 5), "10.0.0.12");
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaconsp, 2, 5), "") << "no ':' gives an empty address";
}

} // namespace
} // namespace vardomir::testing
