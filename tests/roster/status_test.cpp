// Status replies: the key lookup, the header labels, the team tables and the
// policing done while parsing.

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "roster/status_board.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

// One player group of a reply; frags, deaths, ping and team have defaults, so a test names only
// the fields it varies.
struct Player {
    std::string id;
    std::string name;
    std::string frags = "0";
    std::string deaths = "0";
    std::string ping = "50";
    // Team "1" puts the player in tabelkaconsp; the other values used here, 0 and 7, land in
    // tabelkaigi.
    std::string team = "0";
};

// Builds a server status reply as backslash-separated key/value pairs.
struct Reply {
    std::string hostname = "Vardomir test";
    std::string numplayers; // empty: the number of players
    std::string uptime = "75";
    std::string timeleft = "12:34";
    // std::nullopt leaves the password key out of the reply altogether.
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
        // Each player adds five keys suffixed with his id, always in this order; tests needing
        // other orders write the text by hand.
        for (const auto& p : players)
            t += "\\player_" + p.id + "\\" + p.name + "\\frags_" + p.id + "\\" + p.frags + "\\deaths_" + p.id + "\\" +
                 p.deaths + "\\ping_" + p.id + "\\" + p.ping + "\\team_" + p.id + "\\" + p.team;
        return t + "\\queryid\\1.1\\final\\";
    }
};

// Parses replies through the engine as the monitoring cycle would and reads labels and rows back.
struct StatusRig : Rig {
    StatusRig() { serve(); }
    void parse(const Reply& reply) { parseText(reply.text()); }
    void parseText(const std::string& text)
    {
        // Clearing rows 1 to 14, columns 0 to 5, first means a row this parse leaves empty reads
        // "||||" rather than an older value.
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
        // Columns 0 to 4 joined by "|": a row reads id|name|frags/deaths|ping|team, and an empty
        // row reads "||||".
        for (int c = 0; c < 5; ++c)
            out += engine->ui.cell(table, r, c) + (c < 4 ? "|" : "");
        return out;
    }
    std::string text(std::string_view control) const { return engine->ui.text(control); }
};

// The text alternates key and value, and StatusValue matches only at key positions, so a key-like
// value such as frags_3x never matches.
TEST(StatusValue, FindsTheValueOfAWholeKeyOnly)
{
    const std::string hundred(100, 'x');
    // Key "player" matches a key player_N and yields its N. A 99-character value is read, but a
    // 100-character one reads empty. A value with no closing backslash reads empty, and a repeated
    // key gives its first value.
    const struct {
        std::string text;
        std::string key;
        std::string value;
    } cases[] = {
        {"\\hostname\\My Server\\numplayers\\3\\", "hostname", "My Server"},
        {"\\hostname\\My Server\\numplayers\\3\\", "numplayers", "3"},
        {"\\player_7\\Bob\\frags_7\\2\\", "player", "7"},
        {"\\player_7\\Bob\\frags_7\\2\\", "player_7", "Bob"},
        {"player_7\\Bob\\frags_7\\2\\", "frags_7", "2"}, // the player list has no leading backslash
        {"\\a\\" + std::string(99, 'v') + "\\", "a", std::string(99, 'v')},
        {"\\a\\" + hundred + "\\", "a", ""},
        {"\\mapname\\level3", "mapname", ""},
        {"\\a\\1\\a\\2\\", "a", "1"},
        {"", "hostname", ""},
        // Never inside a value or another key; a missing key reads empty.
        {"\\hostname\\Srv\\numplayers\\2\\", "password", ""},
        {"\\hostname\\numplayers 9\\numplayers\\2\\", "numplayers", "2"},
        {"\\player_3\\frags_3x\\frags_3\\5\\", "frags_3", "5"},
        {"\\player_3\\frags_3\\deaths_3\\1\\", "frags_3", ""},
        {"\\xhostname\\a\\hostnamex\\b\\hostname\\c\\", "hostname", "c"},
        {"\\hostname\\player_9\\player_2\\Bob\\", "player", "2"},
        {"\\hostname\\Srv\\player\\Bob\\", "player", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusValue(c.text, c.key), c.value) << c.text << " / " << c.key;
}

TEST(StatusLabels, UptimeAndPassword)
{
    // Up to 60 minutes the label shows minutes; above that, whole hours rounded down: 119 gives 1
    // h, 150 gives 2 h.
    const std::pair<int, const char*> uptimes[] = {{0, "Uptime: 0 min."},
                                                   {60, "Uptime: 60 min."},
                                                   {61, "Uptime: 1 h"},
                                                   {119, "Uptime: 1 h"},
                                                   {150, "Uptime: 2 h"}};
    for (const auto& [minutes, text] : uptimes)
        EXPECT_EQ(uptimeText(minutes), text);

    // Only "1" reads as a password; "0", an empty value and a missing key all show No in green.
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
    // CrashCount is only displayed, in the crash label.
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
    // Visits grow by each rise of the count over the previous poll: 0 to 5 adds 5, 5 to 2 adds
    // nothing, 2 to 4 adds 2, giving 5, 5, 7.
    for (const char* count : {"5", "2", "4"}) {
        r.numplayers = count;
        r.players.clear();
        rig.parse(r);
        visits.push_back(rig.engine->status.VisitCount);
    }
    EXPECT_EQ(visits, (std::vector<int>{5, 5, 7}));
    EXPECT_EQ(rig.text(ctl::lodwiedziny), "Visit :     7");
    // PlayerCount keeps the last numplayers, 4, though no groups came.
    EXPECT_EQ(rig.engine->status.PlayerCount, 4);

    Reply longName;
    // A 100-character hostname is past what StatusValue reads and shows as an empty name.
    longName.hostname = std::string(100, 'h');
    rig.parse(longName);
    EXPECT_EQ(rig.text(ctl::nazwa), "");
}

TEST(StatusTables, PlayersGoToTheirTeamsInReplyOrder)
{
    StatusRig rig;
    Reply r;
    // Team 7 is not 1, so Cy goes to tabelkaigi after Ann; each table fills from row 1 in reply
    // order.
    r.players = {
        {"0", "Ann", "5", "2", "40", "0"}, {"3", "Bob", "1", "4", "60", "1"}, {"12", "Cy", "0", "0", "99", "7"}};
    rig.parse(r);
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "0|Ann|5/2|40|IGI");
    EXPECT_EQ(rig.row(ctl::tabelkaconsp, 1), "3|Bob|1/4|60|Consp");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "12|Cy|0/0|99|IGI");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 3), "||||");
    EXPECT_EQ(rig.row(ctl::tabelkaconsp, 2), "||||");
}

TEST(StatusTables, ListEndsAtAQueryidNameTheLastGroupOrTheFourteenthRow)
{
    {
        StatusRig rig;
        Reply r;
        // The first parse records each frag count. The second lowers player 1's from 5 to 3 and
        // renames him " queryid ", which ends the list after his warning but before his row.
        r.players = {{"0", "Ann", "5"}, {"1", "the queryid man", "5"}, {"2", "Cy", "7"}};
        rig.parse(r);
        r.players[1].frags = "3";
        r.players[1].name = " queryid ";
        rig.udp.sent.clear();
        rig.parse(r);
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "0|Ann|5/0|50|IGI");
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "||||") << "neither he nor the players after him";
        EXPECT_EQ(rig.engine->players.PlayerSlots[1].Warnings, 1) << "his pass is policed before the list ends";
        EXPECT_EQ(rig.engine->players.LastFrags[2], 0) << "no pass after his";
    }
    {
        StatusRig rig;
        Reply r;
        // numplayers says 3 but only one group exists; the list ends with the last group found.
        r.numplayers = "3";
        r.players = {{"0", "Ann"}};
        rig.parse(r); // no player key after Ann's group
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "0|Ann|0/0|50|IGI");
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "||||");
    }
    {
        StatusRig rig;
        Reply r;
        // Sixteen players but rows 1 to 14 only: players 14 and 15 are counted, not shown.
        for (int i = 0; i < 16; ++i)
            r.players.push_back({std::to_string(i), "P" + std::to_string(i)});
        rig.parse(r);
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 14), "13|P13|0/0|50|IGI");
        EXPECT_EQ(rig.engine->status.PlayerCount, 16) << "players past the 14th have no row but count";
    }
}

TEST(StatusPolicing, AFragDropWarnsInSmallGamesOnly)
{
    // With 14 players a frag drop warns; with 15 it does not.
    for (const int players : {14, 15}) {
        SCOPED_TRACE(players);
        StatusRig rig;
        Reply r;
        for (int i = 0; i < players; ++i)
            r.players.push_back({std::to_string(i), "P" + std::to_string(i), "5"});
        rig.parse(r);
        // Player 4's frags fall from 5 to 3, and his quoted name shows the log keeps the double
        // quote while the announcement turns it into a single one.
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
            // The lower count becomes the new reference.
            EXPECT_EQ(rig.engine->players.LastFrags[4], 3);
        } else {
            EXPECT_TRUE(rig.udp.sent.empty());
            EXPECT_EQ(slot.Warnings, 0);
        }
    }
}

TEST(StatusPolicing, TheFragCountIsRememberedWhenItRisesToo)
{
    StatusRig rig;
    Reply r;
    r.players = {{"3", "Ann"}};
    std::vector<std::pair<int, int>> seen; // warnings, remembered frags
    // A rise is remembered without a warning (5 then 8); the drop from 8 to 6 warns once and
    // becomes the reference; an equal 6 does nothing.
    for (const char* frags : {"5", "8", "6", "6"}) {
        r.players[0].frags = frags;
        rig.parse(r);
        seen.emplace_back(rig.engine->players.PlayerSlots[3].Warnings, rig.engine->players.LastFrags[3]);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 5}, {0, 8}, {1, 6}, {1, 6}}));
}

TEST(StatusPolicing, NoWarningForAdminsAtMapStartOrWithTkOff)
{
    // Each run records 12 frags, then drops them to 0 under the given setup and timeleft, and
    // returns the slot's warnings and remembered frags.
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
    // A timeleft of 14:55 counts as map start, so the drop warns nobody.
    EXPECT_EQ(dropFor([](Engine&) {}, "14:55"), std::pair(0, 0)) << "frag records are zeroed at map start";
    // Admins and an unchecked tk box skip the warning, while the remembered count still ends at 0.
    EXPECT_EQ(dropFor([](Engine& e) { e.players.PlayerSlots[2].IsAdmin = true; }, "12:00"), std::pair(0, 0));
    EXPECT_EQ(dropFor([](Engine& e) { e.ui.setChecked(ctl::tk, false); }, "12:00"), std::pair(0, 0));
}

TEST(StatusPolicing, NamelessPlayersAreKickedOnEveryPoll)
{
    StatusRig rig;
    Reply r;
    // A name of spaces only counts as no name; the kick is announced, then sent, each after "/pw",
    // and repeats on every poll.
    r.players = {{"0", "Ann"}, {"9", "   "}};
    for (int poll = 0; poll < 2; ++poll) {
        rig.udp.sent.clear();
        rig.parse(r);
        EXPECT_EQ(rig.udp.sentTexts(),
                  (std::vector<std::string>{"/pw", "/lo announce (\" No Nick   - kick\")", "/pw", "/sv kick 9"}));
        EXPECT_EQ(rig.logTexts().back(), "Dugs players, with nonick [9]");
    }
    // Unchecking puste stops both the announcement and the kick.
    rig.engine->ui.setChecked(ctl::puste, false);
    rig.udp.sent.clear();
    rig.parse(r);
    EXPECT_TRUE(rig.udp.sent.empty());
}

TEST(StatusPolicing, IdsOutsideTheSlotTableAreShownButNeverTouchTheSlots)
{
    StatusRig rig;
    Reply r;
    // Ids 64, -1 and one beyond 32 bits all drop from 9 to 1 frags; the first two still get rows,
    // yet no slot gets a warning.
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
    // The bad uptime lies between hostname and timeleft in the reply, so the parse stops between
    // those two labels.
    bad.uptime = "abc";
    bad.timeleft = "10:00";
    rig.parse(bad);
    ASSERT_EQ(rig.dialogs.errors, std::vector<std::string>{"'abc' is not a valid integer value"});
    EXPECT_EQ(rig.text(ctl::nazwa), "Renamed") << "labels before the error keep their new texts";
    EXPECT_EQ(rig.text(ctl::czas), "Map  time: 12:34") << "labels after it keep their old texts";
    // The rows stay as the rig cleared them, since the parse stopped before the player list.
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "||||");

    Reply badCount = good;
    // A non-numeric numplayers also ends its parse with an error dialog.
    badCount.numplayers = "two";
    rig.parse(badCount);
    EXPECT_EQ(rig.dialogs.errors.size(), 2u);

    rig.parse(good);
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "0|Ann|0/0|50|IGI") << "the next poll parses normally";
}

TEST(StatusRestart, AnEmptyServerIsRestartedWhenAsked)
{
    StatusRig rig;
    // With restartuj checked and numplayers 0, the server is launched again without a question,
    // the box is unchecked and the restart is logged.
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
    // Checked again, the box does nothing while a player is present.
    rig.engine->ui.setChecked(ctl::restartuj, true);
    rig.parse(one);
    EXPECT_EQ(rig.launcher.launched.size(), 1u) << "not while someone plays";
}

// Replies a player can shape through his name, and malformed replies: each
// case once made a poll fail, hid players, showed junk or ran away.
TEST(StatusHostile, KeysInsideNamesNeitherFailThePollNorHidePlayers)
{
    StatusRig rig;
    Reply r;
    // Names spelling keys sit at value positions, so the lookups ignore them: the count stays 3
    // and every player keeps his row.
    r.players = {
        {"3", "frags_3x", "2"}, {"4", "deaths_4 ping_5 player_6", "1"}, {"5", "numplayers", "0", "0", "50", "1"}};
    rig.parse(r);
    EXPECT_TRUE(rig.dialogs.errors.empty());
    EXPECT_EQ(rig.text(ctl::graczel), "Player: 3/16");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "3|frags_3x|2/0|50|IGI");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "4|deaths_4 ping_5 player_6|1/0|50|IGI");
    EXPECT_EQ(rig.row(ctl::tabelkaconsp, 1), "5|numplayers|0/0|50|Consp");

    // This reply lacks maxplayers, mapname and any players; the missing keys show as empty label
    // parts.
    rig.parseText("\\hostname\\Hostile test\\numplayers\\0\\uptime\\5\\");
    EXPECT_EQ(rig.text(ctl::graczel), "Player: 0/") << "a missing key reads empty";
    EXPECT_EQ(rig.text(ctl::mapa), "Map : ");
}

TEST(StatusHostile, AnUnreadableGroupIsSkippedAndNoGroupIsReadTwice)
{
    StatusRig rig;
    Reply r;
    // "1e9" and "x" are not usable ids. Their groups are skipped, and reading goes on to Cy
    // without reading Ann again.
    r.players = {{"0", "Ann"}, {"1e9", "Big"}, {"x", "Bad"}, {"2", "Cy", "4"}};
    rig.parse(r);
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "0|Ann|0/0|50|IGI");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "2|Cy|4/0|50|IGI");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 3), "||||");

    // The same fields in other orders: every player once, with his own values.
    rig.parseText("\\numplayers\\3\\uptime\\5\\score_t1\\0"
                  "\\team_0\\1\\ping_0\\40\\player_0\\Ann\\deaths_0\\2\\frags_0\\5"
                  "\\player_1\\Bob\\team_1\\0\\frags_1\\3\\ping_1\\60\\deaths_1\\4"
                  "\\frags_2\\9\\player_2\\Cy\\team_2\\1\\queryid\\1.1\\final\\");
    // Fields may come in any order; each value is found by its key with the player's id, and
    // player 2's missing deaths and ping read empty.
    EXPECT_EQ(rig.row(ctl::tabelkaconsp, 1), "0|Ann|5/2|40|Consp");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 1), "1|Bob|3/4|60|IGI");
    EXPECT_EQ(rig.row(ctl::tabelkaconsp, 2), "2|Cy|9/||Consp") << "a missing field reads empty";
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "||||");
}

TEST(StatusHostile, AHugePlayerCountIsBoundedAndVisitsStayInRange)
{
    Reply r;
    for (int i = 0; i < 70; ++i)
        r.players.push_back({std::to_string(i), "P" + std::to_string(i)});
    r.numplayers = "2147483647";
    // readPlayerList reads at most the given count of groups, never more than kMaxPlayerPasses,
    // and none for a negative count.
    EXPECT_EQ(readPlayerList(r.text(), INT32_MAX).size(), std::size_t{kMaxPlayerPasses});
    EXPECT_EQ(readPlayerList(r.text(), 3).size(), 3u);
    EXPECT_TRUE(readPlayerList(r.text(), -5).empty());

    // countVisits(visits, previous, count) adds count minus previous when that is positive. The
    // sum saturates at INT32_MAX, even when the difference itself overflows 32 bits (INT32_MAX
    // minus INT32_MIN). A drop or an equal count leaves visits as they are.
    const struct {
        std::int32_t visits, previous, count, result;
    } visits[] = {
        {0, 0, 3, 3},
        {3, 3, 5, 5},
        {5, 5, 2, 5},
        {5, 2, 4, 7},
        {500, -500, INT32_MAX, INT32_MAX},
        {INT32_MAX, 0, 1, INT32_MAX},
        {0, INT32_MIN, INT32_MAX, INT32_MAX},
        {7, INT32_MAX, INT32_MIN, 7},
    };
    for (const auto& v : visits)
        EXPECT_EQ(countVisits(v.visits, v.previous, v.count), v.result)
            << v.visits << " " << v.previous << " " << v.count;

    StatusRig rig;
    Reply low;
    low.numplayers = "-500";
    // A count of -500 then INT32_MAX saturates the visit counter, while the 70 groups still fill
    // only 14 rows.
    rig.parse(low);
    rig.parse(r);
    EXPECT_EQ(rig.engine->status.VisitCount, INT32_MAX);
    EXPECT_EQ(rig.text(ctl::lodwiedziny), "Visit :     2147483647");
    EXPECT_EQ(rig.row(ctl::tabelkaigi, 14), "13|P13|0/0|50|IGI");
}

TEST(StatusHostile, LongNamesShowCutAndAreNeverTakenForNoName)
{
    // Names of 95 to 5000 characters show as their first 99 characters, unlike the 100-character
    // hostname that reads empty, and never count as nameless.
    for (const std::size_t length : {95u, 99u, 100u, 150u, 5000u}) {
        SCOPED_TRACE(length);
        StatusRig rig;
        Reply r;
        // The final Z shows only for names of at most 99 characters.
        r.players = {{"4", std::string(length - 1, 'n') + "Z"}, {"5", "Bob"}};
        rig.udp.sent.clear();
        rig.parse(r);
        EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaigi, 1, 1), r.players[0].name.substr(0, 99));
        EXPECT_EQ(rig.row(ctl::tabelkaigi, 2), "5|Bob|0/0|50|IGI");
        EXPECT_TRUE(rig.udp.sent.empty()) << "no nameless kick";
    }
    EXPECT_EQ(shownName(std::string(150, 'n')), std::string(99, 'n'));
}

TEST(StatusHostile, ControlCharactersNeverReachACellOrAPaneRaw)
{
    using namespace std::string_literals;
    // CR, LF, NUL and tab inside a name; the s suffix keeps the NUL in the string.
    const std::string name = "Bob\r\n12:00:00 Crash!\0\t"s;
    StatusRig rig;
    Reply r;
    r.hostname = "Srv\nX";
    r.players = {{"2", name, "5"}};
    rig.parse(r);
    r.players[0].frags = "3";
    rig.parse(r);
    // Cells, labels and log lines show control characters as Unicode control pictures; the
    // announcement drops them instead.
    const std::string shown = "Bob\u240D\u240A12:00:00 Crash!\u2400\u2409";
    EXPECT_EQ(rig.engine->ui.cell(ctl::tabelkaigi, 1, 1), shown);
    EXPECT_EQ(rig.text(ctl::nazwa), "Srv\u240AX");
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().text, "14:05:33 Warninh  for    " + shown + " (SK)");
    EXPECT_EQ(rig.udp.sentTexts().back(), "/lo announce (\" Warning ! for  Bob12:00:00 Crash! (SK)\")");

    // AddRecord breaks after 55 input characters: the 19 of "chat\r\n14:00:00 fake" plus 36 dots
    // fill the first line. The other 14 dots go to a second line starting with a tab.
    rig.engine->AddRecord("chat\r\n14:00:00 fake" + std::string(50, '.'));
    const auto& records = rig.engine->ui.lines(ctl::records);
    ASSERT_EQ(records.size(), 2u) << "only the break AddRecord makes itself";
    EXPECT_EQ(records[0].text, "chat\u240D\u240A14:00:00 fake" + std::string(36, '.'));
    EXPECT_EQ(records[1].text, "\t" + std::string(14, '.'));
}

} // namespace
} // namespace vardomir::testing
