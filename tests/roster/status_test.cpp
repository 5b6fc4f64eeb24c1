// Status replies: the key lookup, the header labels, the team tables and the
// policing done while parsing.

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "roster/status_board.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

struct Player {
    std::string id;
    std::string name;
    std::string frags = "0";
    std::string deaths = "0";
    std::string ping = "50";
    std::string team = "0";
};

struct Reply {
    std::string hostname = "Vardomir test";
    std::string numplayers; // empty: the number of players
    std::string uptime = "75";
    std::string timeleft = "12:34";
    std::optional<std::string> password = "0";
    std::vector<Player> players;

    std::string text() const
    {
        std::string t = "\\hostname\\" + hostname + "\\gamever\\1.3\\mapname\\level3\\numplayers\\" +
                        (numplayers.empty() ? std::to_string(players.size()) : numplayers) +
                        "\\maxplayers\\16\\uptime\\" + uptime + "\\timeleft\\" + timeleft;
        if (password)
            t += "\\password\\" + *password;
        t += "\\score_t0\\4\\score_t1\\2";
        for (const auto& p : players)
            t += "\\player_" + p.id + "\\" + p.name + "\\frags_" + p.id + "\\" + p.frags + "\\deaths_" + p.id + "\\" +
                 p.deaths + "\\ping_" + p.id + "\\" + p.ping + "\\team_" + p.id + "\\" + p.team;
        return t + "\\queryid\\1.1\\final\\";
    }
};

struct StatusRig : Rig {
    StatusRig() { serve(); }
    void parse(const Reply& reply) { parseText(reply.text()); }
    void parseText(const std::string& text)
    {
        engine->run([&] {
            // The monitoring cycle empties the tables before every parse.
            for (const auto table : {ctl::tabelkaigi, ctl::tabelkaconsp})
                for (int r = 1; r < 15; ++r)
                    for (int c = 0; c < 6; ++c)
                        engine->ui.setCell(table, r, c, "");
            engine->status.ParseStatus(text);
        });
    }
    std::string row(std::string_view table, int r) const
    {
        std::string out;
        for (int c = 0; c < 5; ++c)
            out += engine->ui.cell(table, r, c) + (c < 4 ? "|" : "");
        return out;
    }
    std::string text(std::string_view control) const { return engine->ui.text(control); }
};

TEST(StatusValue, FindsTheValueBehindTheFirstOccurrenceOfTheKey)
{
    const std::string hundred(100, 'x');
    const struct {
        std::string text;
        std::string key;
        std::string value;
    } cases[] = {
        {"\\hostname\\My Server\\numplayers\\3\\", "hostname", "My Server"},
        {"\\hostname\\My Server\\numplayers\\3\\", "numplayers", "3"},
        {"\\player_7\\Bob\\frags_7\\2\\", "player", "7"},
        {"\\player_7\\Bob\\frags_7\\2\\", "player_7", "Bob"},
        {"\\a\\" + std::string(99, 'v') + "\\", "a", std::string(99, 'v')},
        {"\\a\\" + hundred + "\\", "a", ""},
        {"\\mapname\\level3", "mapname", ""},
        // A missing key reads from position length(key) + 1.
        {"\\hostname\\Srv\\numplayers\\2\\", "password", "e"},
        {"", "hostname", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusValue(c.text, c.key), c.value) << c.text << " / " << c.key;
}

TEST(StatusLabels, UptimeAndPassword)
{
    const std::pair<int, const char*> uptimes[] = {{0, "Uptime: 0 min."},
                                                   {60, "Uptime: 60 min."},
                                                   {61, "Uptime: 1 h"},
                                                   {119, "Uptime: 1 h"},
                                                   {150, "Uptime: 2 h"}};
    for (const auto& [minutes, text] : uptimes)
        EXPECT_EQ(uptimeText(minutes), text);

    const struct {
        std::optional<std::string> value;
        const char* text;
        Rgb color;
    } passwords[] = {{"1", "Pass : Yes", colors::red},
                     {"0", "Pass : No ", colors::green},
                     {"", "Pass : No ", colors::green},
                     {std::nullopt, "Pass : No ", colors::green}};
    for (const auto& p : passwords) {
        StatusRig rig;
        Reply r;
        r.password = p.value;
        rig.parse(r);
        EXPECT_EQ(rig.text(ctl::haslo), p.text) << p.value.value_or("<missing>");
        EXPECT_EQ(rig.engine->ui.color(ctl::haslo), p.color);
    }
}

TEST(StatusLabels, HeaderLabelsAndVisits)
{
    StatusRig rig;
    rig.engine->monitor.CrashCount = 2;
    Reply r;
    r.players = {{"0", "Ann"}, {"1", "Bob"}, {"2", "Cy"}};
    rig.parse(r);
    EXPECT_EQ(rig.text(ctl::nazwa), "Vardomir test");
    EXPECT_EQ(rig.text(ctl::graczel), "Player: 3/16");
    EXPECT_EQ(rig.text(ctl::mapa), "Map : level3");
    EXPECT_EQ(rig.text(ctl::uptime), "Uptime: 1 h");
    EXPECT_EQ(rig.text(ctl::czas), "Map  time: 12:34");
    EXPECT_EQ(rig.text(ctl::lcrashe), "Number crashs: 2");

    std::vector<int> visits;
    for (const char* count : {"5", "2", "4"}) {
        r.numplayers = count;
        r.players.clear();
        rig.parse(r);
        visits.push_back(rig.engine->status.VisitCount);
    }
    EXPECT_EQ(visits, (std::vector<int>{5, 5, 7}));
    EXPECT_EQ(rig.text(ctl::lodwiedziny), "Visit :     7");
    EXPECT_EQ(rig.engine->status.PlayerCount, 4);

    Reply longName;
    longName.hostname = std::string(100, 'h');
    rig.parse(longName);
    EXPECT_EQ(rig.text(ctl::nazwa), "");
}

TEST(StatusTables, PlayersGoToTheirTeamsInReplyOrder)
{
    StatusRig rig;
    Reply r;
    r.players = {
        {"0", "Ann", "5", "2", "40", "0"}, {"3", "Bob", "1", "4", "60", "1"}, {"12", "Cy", "0", "0", "99", "7"}};
    rig.parse(r);
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "0|Ann|5/2|40|IGI");
    EXPECT_EQ(rig.row(ctl::tabelkaconsp, 1), "3|Bob|1/4|60|Consp");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "12|Cy|0/0|99|IGI");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 3), "||||");
    EXPECT_EQ(rig.row(ctl::tabelkaconsp, 2), "||||");
}

TEST(StatusTables, ListEndsAtABadIdAQueryidNameOrTheFourteenthRow)
{
    {
        StatusRig rig;
        Reply r;
        r.players = {{"0", "Ann"}, {"x", "Bad"}, {"2", "Cy"}};
        rig.parse(r);
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "0|Ann|0/0|50|IGI");
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "||||") << "the passes keep finding the bad id";
    }
    {
        StatusRig rig;
        Reply r;
        r.numplayers = "3";
        r.players = {{"0", "Ann"}};
        rig.parse(r); // the passes after the last player meet the queryid field
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "0|Ann|0/0|50|IGI");
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "||||");
    }
    {
        StatusRig rig;
        Reply r;
        for (int i = 0; i < 16; ++i)
            r.players.push_back({std::to_string(i), "P" + std::to_string(i)});
        rig.parse(r);
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 14), "13|P13|0/0|50|IGI");
        EXPECT_EQ(rig.engine->status.PlayerCount, 16) << "players past the 14th have no row but count";
    }
}

TEST(StatusPolicing, AFragDropWarnsInSmallGamesOnly)
{
    for (const int players : {14, 15}) {
        SCOPED_TRACE(players);
        StatusRig rig;
        Reply r;
        for (int i = 0; i < players; ++i)
            r.players.push_back({std::to_string(i), "P" + std::to_string(i), "5"});
        rig.parse(r);
        r.players[4].frags = "3";
        r.players[4].name = "Bo\"b";
        rig.udp.sent.clear();
        rig.parse(r);
        const auto& slot = rig.engine->players.PlayerSlots[4];
        if (players == 14) {
            EXPECT_EQ(rig.logTexts().back(), "Warninh  for    Bo\"b (SK)");
            EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().color, colors::red);
            EXPECT_EQ(rig.udp.sentTexts(),
                      (std::vector<std::string>{"/pw", "/lo announce (\" Warning ! for  Bo'b (SK)\")"}));
            EXPECT_EQ(slot.Warnings, 1);
            EXPECT_EQ(rig.engine->players.LastFrags[4], 3);
        } else {
            EXPECT_TRUE(rig.udp.sent.empty());
            EXPECT_EQ(slot.Warnings, 0);
        }
    }
}

TEST(StatusPolicing, NoWarningForAdminsAtMapStartOrWithTkOff)
{
    const auto dropFor = [](auto prepare, const std::string& timeleft) {
        StatusRig rig;
        prepare(*rig.engine);
        Reply r;
        r.players = {{"2", "Ann", "12"}};
        rig.parse(r);
        r.players[0].frags = "0";
        r.timeleft = timeleft;
        rig.parse(r);
        return std::pair{rig.engine->players.PlayerSlots[2].Warnings, rig.engine->players.LastFrags[2]};
    };
    EXPECT_EQ(dropFor([](Engine&) {}, "12:00"), std::pair(1, 0));
    EXPECT_EQ(dropFor([](Engine&) {}, "14:55"), std::pair(0, 0)) << "frag records are zeroed at map start";
    EXPECT_EQ(dropFor([](Engine& e) { e.players.PlayerSlots[2].IsAdmin = true; }, "12:00"), std::pair(0, 0));
    EXPECT_EQ(dropFor([](Engine& e) { e.ui.setChecked(ctl::tk, false); }, "12:00"), std::pair(0, 0));
}

TEST(StatusPolicing, NamelessPlayersAreKickedOnEveryPoll)
{
    StatusRig rig;
    Reply r;
    r.players = {{"0", "Ann"}, {"9", "   "}};
    for (int poll = 0; poll < 2; ++poll) {
        rig.udp.sent.clear();
        rig.parse(r);
        EXPECT_EQ(rig.udp.sentTexts(),
                  (std::vector<std::string>{"/pw", "/lo announce (\" No Nick   - kick\")", "/pw", "/sv kick 9"}));
        EXPECT_EQ(rig.logTexts().back(), "Dugs players, with nonick [9]");
    }
    rig.engine->ui.setChecked(ctl::puste, false);
    rig.udp.sent.clear();
    rig.parse(r);
    EXPECT_TRUE(rig.udp.sent.empty());
}

TEST(StatusPolicing, IdsOutsideTheSlotTableAreShownButNeverTouchTheSlots)
{
    StatusRig rig;
    Reply r;
    r.players = {{"64", "Far", "9"}, {"-1", "Neg", "9"}, {"99999999999", "Huge", "9"}};
    rig.parse(r);
    r.players[0].frags = r.players[1].frags = r.players[2].frags = "1";
    rig.parse(r);
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "64|Far|1/0|50|IGI");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "-1|Neg|1/0|50|IGI");
    for (const auto& slot : rig.engine->players.PlayerSlots)
        EXPECT_EQ(slot.Warnings, 0);
}

TEST(StatusErrors, ANonNumericValueEndsThatParseOnly)
{
    StatusRig rig;
    Reply good;
    good.players = {{"0", "Ann"}};
    rig.parse(good);

    Reply bad = good;
    bad.hostname = "Renamed";
    bad.uptime = "abc";
    bad.timeleft = "10:00";
    rig.parse(bad);
    ASSERT_EQ(rig.dialogs.errors, std::vector<std::string>{"'abc' is not a valid integer value"});
    EXPECT_EQ(rig.text(ctl::nazwa), "Renamed") << "labels before the error keep their new texts";
    EXPECT_EQ(rig.text(ctl::czas), "Map  time: 12:34") << "labels after it keep their old texts";
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "||||");

    Reply badCount = good;
    badCount.numplayers = "two";
    rig.parse(badCount);
    EXPECT_EQ(rig.dialogs.errors.size(), 2u);

    rig.parse(good);
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "0|Ann|0/0|50|IGI") << "the next poll parses normally";
}

TEST(StatusRestart, AnEmptyServerIsRestartedWhenAsked)
{
    StatusRig rig;
    rig.engine->ui.setChecked(ctl::restartuj, true);
    Reply r;
    r.numplayers = "0";
    rig.parse(r);
    EXPECT_EQ(rig.launcher.launched.size(), 1u);
    EXPECT_TRUE(rig.dialogs.shown.empty()) << "no question";
    EXPECT_FALSE(rig.engine->ui.checked(ctl::restartuj));
    EXPECT_EQ(rig.logTexts().back(), "Restarted the server");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "||||");

    Reply one;
    one.players = {{"0", "Ann"}};
    rig.engine->ui.setChecked(ctl::restartuj, true);
    rig.parse(one);
    EXPECT_EQ(rig.launcher.launched.size(), 1u) << "not while someone plays";
}

} // namespace
} // namespace vardomir::testing
