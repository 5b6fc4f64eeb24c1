// The interpreter of the game log: connections, joins, leaves, admins, crash
// attempts and chat, and the lines players write to look like them.

#include "gamelog/log_interpreter.h"
#include "tests/gamelog/log_rig.h"

namespace vardomir::testing {
namespace {

// Builds the argv the launcher should receive for a DROP rule on INPUT for target. Every use here
// passes -I.
std::vector<std::string> iptables(const std::string& flag, const std::string& target)
{
    return {"/sbin/iptables", flag, "INPUT", "-s", target, "-j", "DROP"};
}

TEST(Connections, AJoinFillsTheSlotAndIsWelcomedOnceTenSecondsLater)
{
    LogRig rig;
    // LastFrags is set beforehand so the test can show that the join resets it to 0.
    rig.e().players.LastFrags[4] = 9;
    rig.joins(4, "Bob", "10.1.2.3");
    const TPlayerSlot& s = rig.slot(4);
    EXPECT_EQ(s.IdText, "4");
    EXPECT_EQ(s.Nick, "Bob");
    EXPECT_EQ(s.Address, "10.1.2.3");
    EXPECT_EQ(rig.e().players.LastFrags[4], 0);
    EXPECT_EQ(rig.e().gamelog.JoiningId, 4);
    // sent() returns only what was sent since the previous call; a bare rig.sent() is used
    // elsewhere to discard. An empty result here means nothing has gone out yet.
    EXPECT_TRUE(rig.sent().empty()) << "the welcome waits for Timer6";
    EXPECT_EQ(rig.e().Timer6.interval(), 10000);
    ASSERT_TRUE(rig.e().Timer6.enabled());
    EXPECT_EQ(rig.records(), std::vector<std::string>{"14:05:33 Bob Enters th game"});
    EXPECT_EQ(rig.e().ui.lines(ctl::records).back().color, colors::grey);
    // After the grey arrival line, the insert colour of the records pane is back to black, so
    // later lines are not grey.
    EXPECT_EQ(rig.e().ui.insertColor(ctl::records), colors::black);
    EXPECT_EQ(rig.file("base_ip.txt"), "10.1.2.3\tBob\r\n");

    rig.e().fire(rig.e().Timer6);
    EXPECT_EQ(rig.sent(), std::vector<std::string>{announce("Hello  Bob !!")});
    EXPECT_FALSE(rig.e().Timer6.enabled());
    // The welcome disabled Timer6, so a second firing sends no second welcome.
    rig.e().fire(rig.e().Timer6);
    EXPECT_TRUE(rig.sent().empty()) << "announced once";
}

TEST(Connections, TheLineAfterTheGamesElevenCharactersIsWhatCounts)
{
    LogRig rig;
    // The crash key is found even though the line starts with it and lacks the 11-character time
    // stamp that "[12:00:00] " makes.
    rig.raw("Network_Send():sendto:error");
    EXPECT_EQ(rig.e().monitor.RandomCrashCount, 1) << "inside the first 11 characters as well";
    EXPECT_EQ(rig.logged(), std::vector<std::string>{"Crash caused a FATAL ERROR  (Random)        "});
    EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::red);

    // These lines have no time stamp, so dropping their first 11 characters cuts into the key and
    // no connect is read. A stamp alone, with or without its trailing space, changes nothing
    // either.
    rig.raw("Popped new networkID for joining client: [5] [1.2.3.4:1]");
    rig.raw("[12:00:00]");
    rig.raw("[12:00:00] ");
    EXPECT_EQ(rig.slot(5).Address, "") << "without the 11 leading characters the key is cut";
    rig.raw("[12:00:00] Popped new networkID for joining client: [5] [1.2.3.4:1]");
    EXPECT_EQ(rig.slot(5).Address, "1.2.3.4");
    EXPECT_EQ(rig.e().gamelog.JoiningId, 5);
    EXPECT_TRUE(rig.dialogs.errors.empty());
}

TEST(Connections, JoinsGoToTheLastConnectedId)
{
    LogRig rig;
    // JoiningId starts at 0, so a join read before any connect line names slot 0.
    rig.log({"Ann has joined the game[0]"});
    EXPECT_EQ(rig.slot(0).Nick, "Ann") << "before any connect line: id 0";

    // Both joins go to id 5, the last connect. Cid replaces Bea there, and slot 4 stays unnamed
    // even though it connected.
    rig.log({"Popped new networkID for joining client: [4] [10.0.0.4:1]",
             "Popped new networkID for joining client: [5] [10.0.0.5:1]", "Bea has joined the game[0]",
             "Cid has joined the game[1]"});
    EXPECT_EQ(rig.slot(5).Nick, "Cid");
    EXPECT_EQ(rig.slot(4).Nick, "");
    EXPECT_EQ(rig.e().console.PendingAnnouncement, "Hello  Cid !!") << "only the later name is announced";
    rig.e().fire(rig.e().Timer6);
    EXPECT_EQ(rig.sent(), std::vector<std::string>{announce("Hello  Cid !!")});
}

TEST(Connections, LeavesClearTheSlotAndAreRecorded)
{
    LogRig rig;
    rig.joins(3, "Bob");
    rig.e().fire(rig.e().Timer6);
    rig.slot(3).IsAdmin = true;
    rig.slot(3).Warnings = 1;
    // Removing id 9, an empty slot, still records an exit with an empty name. That leaves two
    // spaces between the time and "Exits".
    rig.log({"Client_Deletehandler: Removing [3] Bob", "Client_Deletehandler: Removing [9] x"});
    EXPECT_EQ(rig.slot(3).Nick, "");
    EXPECT_EQ(rig.slot(3).Address, "");
    EXPECT_EQ(rig.slot(3).Warnings, 0);
    EXPECT_FALSE(rig.slot(3).IsAdmin);
    EXPECT_EQ(rig.slot(9).IdText, "9");
    EXPECT_EQ(rig.records(), (std::vector<std::string>{"14:05:33 Bob Enters th game", "14:05:33 Bob Exits the game",
                                                       "14:05:33  Exits the game"}))
        << "a nameless slot leaves two blanks";
    EXPECT_EQ(rig.e().ui.lines(ctl::records).back().color, colors::grey);

    // Welcome off: no arrival record, departures still recorded.
    rig.check(ctl::witaj, false);
    rig.joins(6, "Dan");
    rig.log({"Client_Deletehandler: Removing [6] Dan"});
    EXPECT_EQ(rig.records().back(), "14:05:33 Dan Exits the game");
    EXPECT_EQ(rig.records().size(), 4u);
    EXPECT_FALSE(rig.e().Timer6.enabled());

    // Without wewy nothing is recorded.
    rig.check(ctl::witaj, true);
    // With wewy off, neither the join nor the leave is recorded, so the count stays at four.
    rig.check(ctl::wewy, false);
    rig.joins(7, "Eve");
    rig.log({"Client_Deletehandler: Removing [7] Eve"});
    EXPECT_EQ(rig.records().size(), 4u);
}

TEST(Connections, AddressBookOnlyWithBazaAndNamesOfTwoCharacters)
{
    LogRig rig;
    // "A" has a single character, so it gets no entry even though baza is on. Bob gets none
    // because baza is off. Only Cy's line is written.
    rig.joins(1, "A");
    rig.check(ctl::baza, false);
    rig.joins(2, "Bob");
    rig.check(ctl::baza, true);
    rig.joins(3, "Cy", "10.9.9.9");
    EXPECT_EQ(rig.file("base_ip.txt"), "10.9.9.9\tCy\r\n");
}

TEST(Connections, ACrashAttemptIsBannedWithoutAQuestionAndNeverWelcomed)
{
    LogRig rig;
    // A name like x%Nx (and x%n or x%sx in other tests) is banned at once. He gets no welcome, no
    // record and no address book entry, and the only datagram sent is the ban announcement.
    rig.joins(6, "x%Nx", "10.6.6.6");
    EXPECT_EQ(rig.launcher.launched, std::vector<std::vector<std::string>>{iptables("-I", "10.6.6.6")});
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_EQ(rig.logged(),
              (std::vector<std::string>{"Crasher Detected !! Ban!!!...", "Banned Address10.6.6.6 on firewall"}));
    EXPECT_EQ(rig.e().roster.SelectedAddress, "10.6.6.6");
    EXPECT_EQ(rig.slot(6).Nick, "x%Nx") << "held for him while he stays";
    EXPECT_FALSE(rig.e().Timer6.enabled()) << "no welcome";
    EXPECT_TRUE(rig.records().empty());
    EXPECT_FALSE(files::exists(rig.dir / "base_ip.txt"));
    EXPECT_EQ(rig.sent(), std::vector<std::string>{announce("IP  Banned :: 10.6.6.6")});
}

TEST(Connections, IdsThatAreNoNumberOrHaveNoSlot)
{
    LogRig rig;
    // An id that is not a number goes to an error dialog quoting the bracket's text. A leave line
    // without any bracket quotes the empty text.
    rig.log({"Popped new networkID for joining client: [x] [1.2.3.4:1]"});
    rig.log({"Client_Deletehandler: Removing [3x] Bob"});
    rig.log({"Client_Deletehandler: Removing"});
    EXPECT_EQ(rig.dialogs.errors,
              (std::vector<std::string>{"'x' is not a valid integer value", "'3x' is not a valid integer value",
                                        "'' is not a valid integer value"}));
    // Ids 70 and -1 fall outside the slot array, so they are only logged. The loop below checks
    // that the join after connect 70 named no slot at all.
    rig.joins(70, "Bob");
    rig.log({"Client_Deletehandler: Removing [-1] Bob"});
    EXPECT_EQ(rig.logged(), (std::vector<std::string>{"No player slot for id 70", "No player slot for id -1"}));
    for (int id = 0; id < kPlayerSlotCount; ++id)
        EXPECT_EQ(rig.slot(id).Nick, "") << "the join of a refused id names nobody";
    EXPECT_FALSE(rig.e().Timer6.enabled());
}

TEST(Chat, IsShownWrittenAndPassedOnWithTheTime)
{
    LogRig rig;
    rig.joins(3, "Bob");
    rig.joins(4, "Zezav");
    rig.log({"Bob: hello all", "[4]*Zezav"});
    EXPECT_FALSE(rig.slot(4).IsAdmin) << "Zezav is never taken for an admin";
    EXPECT_EQ(rig.records().back(), "14:05:33 Bob: hello all");
    EXPECT_EQ(rig.file("records.txt"), "14:05:33 Bob: hello all\r\n");
    // With zrozm off, chat still appears in the records pane but is no longer appended to
    // records.txt.
    rig.check(ctl::zrozm, false);
    rig.log({"Bob: not kept"});
    EXPECT_EQ(rig.records().back(), "14:05:33 Bob: not kept");
    EXPECT_EQ(rig.file("records.txt"), "14:05:33 Bob: hello all\r\n");

    // An admin's chat: "whoami" answers whatever the panel, commands need it.
    rig.log({"[3]*Bob"});
    EXPECT_TRUE(rig.slot(3).IsAdmin);
    EXPECT_EQ(rig.logged().back(), "Admin joinned: Bob [10.0.0.4]");
    EXPECT_EQ(rig.sent(), std::vector<std::string>{announce("Admin Arrived")});
    rig.log({"[3]*Bob again"});
    EXPECT_TRUE(rig.logged().empty()) << "reported once per stay";
    // With panel off, "whoami" is still answered with "Admin" but "kick 4" is ignored. With panel
    // on, the same kick is sent.
    rig.check(ctl::panel, false);
    rig.log({"Bob: whoami", "Bob: kick 4"});
    EXPECT_EQ(rig.sent(), std::vector<std::string>{announce("Admin")});
    rig.check(ctl::panel, true);
    rig.log({"Bob: kick 4"});
    EXPECT_EQ(rig.sent(), std::vector<std::string>{"sv kick 4"});
}

TEST(Mends, AnAdminMarkCountsOnlyInALineNoPlayerWrote)
{
    LogRig rig;
    // Ranking is on so that the death line below is read as a death attributed to Eve.
    rig.check(ctl::ranking, true);
    rig.joins(3, "Bob");
    rig.joins(4, "Eve");
    rig.log({"Eve: [3]*Bob"});                                         // chat
    rig.joins(5, "[3]*Bob");                                           // a second client under the mark
    rig.log({"Eve was shot in the head by [3]*Bob [M16] (12:00:01)"}); // a death line attributed to Eve
    rig.log({"[3]*Bob: I am admin now"});                              // chat of that client
    rig.log({"Client_Deletehandler: Removing [5] [3]*Bob"});           // his leave line
    // None of those lines is the bare mark with no player's name opening it, so neither slot 3 nor
    // the second client becomes an admin, and no "Admin joinned" is logged.
    EXPECT_FALSE(rig.slot(3).IsAdmin);
    EXPECT_FALSE(rig.slot(5).IsAdmin);
    for (const auto& line : rig.logged())
        EXPECT_EQ(line.find("Admin joinned"), std::string::npos) << line;

    // Slot 5, named "[3]*Bob", left above, so no present name opens this line and it counts as the
    // game's mark.
    rig.log({"[3]*Bob"});
    EXPECT_TRUE(rig.slot(3).IsAdmin) << "the game's own line";
}

TEST(Mends, ALineBelongsToOnePlayerTheLongestNameThatOpensIt)
{
    LogRig rig;
    rig.check(ctl::ranking, true);
    rig.joins(1, "Bob");
    rig.slot(1).IsAdmin = true;
    rig.joins(2, "Cy");
    // The longest name that opens a line wins: "Bob: kick 3 x" (13 characters) beats "Bob" (3) for
    // the line below, so that line belongs to id 2.
    rig.slot(2).Nick = "Bob: kick 3 x"; // his join reads as Bob's chat: see WhoseLine
    rig.joins(3, "Bob the Great");
    rig.joins(9, "Ann");
    rig.joins(7, "Ann");
    EXPECT_EQ(rig.e().gamelog.attribute("Bob: kick 3 x: hello").id, 2);
    // Ann sits in slots 7 and 9, and the lower id wins. "Bob" only begins the word "Bobby", so
    // that line belongs to nobody (-1).
    EXPECT_EQ(rig.e().gamelog.attribute("Ann: hi").id, 7) << "equal names: the lowest id";
    EXPECT_EQ(rig.e().gamelog.attribute("Bobby: hi").id, -1);

    rig.sent();
    rig.log({"Bob: kick 3 x: hello"});
    EXPECT_TRUE(rig.sent().empty()) << "his line does not make the admin Bob kick anybody";
    EXPECT_EQ(rig.records().back(), "14:05:33 Bob: kick 3 x: hello");

    // The line opens with both "Bob" and "Bob the Great". The longer name wins, giving one record
    // whose victim is "Bob the Great".
    rig.log({"Bob the Great was shot in the head by Ann [M16] (12:00:01)"});
    EXPECT_EQ(rig.file("staty.nie_tykac"), "Bob the Great----------glowa----------Ann----------M16++++++++++")
        << "one record, the text cut once";
}

TEST(Mends, GameKeysInsideAPlayersLineAreJustText)
{
    LogRig rig;
    rig.joins(3, "Bob");
    rig.joins(8, "Cy", "10.0.0.9");
    // Each line opens with "Bob: ", so each is his chat. The server keys inside are not acted on:
    // slot 8 keeps its name and address, no ban is run and the crash count stays 0.
    rig.log({"Bob: Popped new networkID for joining client: [8] [6.6.6.6:1]",
             "Bob: Client_Deletehandler: Removing [8] Cy", "Bob: x%n has joined the game[0]",
             "Bob: Network_Send():sendto:error"});
    EXPECT_EQ(rig.slot(8).Nick, "Cy");
    EXPECT_EQ(rig.slot(8).Address, "10.0.0.9");
    EXPECT_TRUE(rig.launcher.launched.empty()) << "nobody is banned by a chat line";
    EXPECT_EQ(rig.e().monitor.RandomCrashCount, 0);
    const auto records = rig.records();
    EXPECT_EQ(
        std::count_if(records.begin(), records.end(), [](const auto& r) { return r.starts_with("14:05:33 Bob: "); }), 4)
        << "four chat lines";
}

TEST(Mends, PlayerTextNeverReachesAPaneFileOrAnnouncementRaw)
{
    LogRig rig;
    // A name with a control character, a double quote and a Polish letter
    // (Windows-1250 in the log).
    rig.joins(2, "\xB3uk\x01\"z", "10.0.0.2");
    // The name is read as Windows-1250 and kept as UTF-8. The control character and the double
    // quote stay in the slot.
    EXPECT_EQ(rig.slot(2).Nick, "\xC5\x82uk\x01\"z") << "kept as UTF-8";
    // The announcement turns the double quote into a single quote.
    EXPECT_EQ(rig.e().console.PendingAnnouncement, "Hello  \xC5\x82uk'z !!");
    rig.log({"\xB3uk\x01\"z: a\x07 damn\rb"});
    // Every byte of every records pane line is at least 0x20, so control characters never reach
    // the pane.
    for (const auto& line : rig.records())
        for (const unsigned char c : line)
            EXPECT_GE(c, 0x20) << line;
    // The files are written in the log's encoding, with each control character replaced by "?".
    EXPECT_EQ(rig.file("records.txt"), "14:05:33 \xB3uk?\"z: a? damn?b\r\n");
    EXPECT_EQ(rig.file("base_ip.txt"), "10.0.0.2\t\xB3uk?\"z\r\n");
    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 3u);
    // The three datagrams are the censor's announcements for the one swear word. In the name, the
    // quote becomes ' and the non-ASCII letter becomes "?".
    EXPECT_EQ(sent[1], announce("?uk'z")) << "the censor's announcement of the name";
}

// Whose line it is: the game log does not say who wrote a line, so players
// try to pass for the server or for each other.

bool loggedRed(LogRig& rig, const std::string& start)
{
    // True if some red log line starts with the fixed time followed by start.
    const auto& lines = rig.e().ui.lines(ctl::log);
    return std::any_of(lines.begin(), lines.end(), [&](const PaneLine& l) {
        return l.color == colors::red && l.text.starts_with("14:05:33 " + start);
    });
}

TEST(WhoseLine, APresentPlayersChatIsNeverAJoin)
{
    // Four runs: each of the two chat texts, tried once while a connect waits for its join and
    // once after the joiner has left.
    for (const bool joinerLeft : {false, true}) {
        for (const std::string chat : {"%s has joined the game[0]", "hi has joined the game[0]"}) {
            const std::string what = chat + (joinerLeft ? " after the joiner left" : " while a join waits");
            LogRig rig;
            // With strangers on, a join calls foreign.lookup. The stub records the id and proceeds
            // at once.
            rig.check(ctl::strangers, true);
            std::vector<int> asked;
            rig.e().foreign.lookup = [&](int id, ForeignFilter::Proceed proceed) {
                asked.push_back(id);
                proceed();
            };
            rig.joins(3, "Bob");
            if (joinerLeft) {
                rig.joins(8, "Cy", "6.6.6.6");
                rig.log({"Client_Deletehandler: Removing [8] Cy"});
            } else {
                rig.log({"Popped new networkID for joining client: [8] [6.6.6.6:26015]"});
            }
            // Firing Timer6 uses up Bob's welcome, so a Timer6 armed later would mean a new
            // welcome. Clearing asked drops the lookups made by the joins above.
            rig.e().fire(rig.e().Timer6);
            asked.clear();
            const std::string book = rig.file("base_ip.txt");

            // Bob's chat ends with the join words. It is kept as his chat and reported in red, and
            // it changes nothing for slot 8: no ban, no lookup, no hold, no name and no address
            // book line.
            rig.log({"Bob: " + chat});
            EXPECT_TRUE(rig.launcher.launched.empty()) << what;
            EXPECT_TRUE(asked.empty()) << what;
            EXPECT_FALSE(rig.e().tailer.held()) << what;
            EXPECT_EQ(rig.slot(8).Nick, "") << what;
            EXPECT_FALSE(rig.e().Timer6.enabled()) << what << ": nobody welcomed";
            EXPECT_EQ(rig.file("base_ip.txt"), book) << what;
            EXPECT_EQ(rig.records().back(), "14:05:33 Bob: " + chat) << what << ": his chat";
            EXPECT_TRUE(loggedRed(rig, "Join not read, the line begins as chat of Bob [3]: Bob: " + chat)) << what;

            // The game's own join still names the slot; one for a slot without
            // an address asks no lookup and writes no address book line.
            rig.log({"Dan has joined the game[0]"});
            EXPECT_EQ(rig.slot(8).Nick, "Dan") << what;
            EXPECT_EQ(asked, joinerLeft ? std::vector<int>{} : std::vector<int>{8}) << what;
            EXPECT_EQ(rig.file("base_ip.txt"), joinerLeft ? book : book + "6.6.6.6\tDan\r\n") << what;
        }
    }
}

TEST(WhoseLine, ALineEndingWithTheJoinWordsIsNeverACommand)
{
    LogRig rig;
    rig.joins(1, "Bob");
    rig.joins(3, "Eve", "10.0.0.9");
    // Bob becomes the admin and Ann's join fills slot 5, the last connect. The sent datagrams are
    // then discarded.
    rig.log({"[1]*Bob"});
    rig.log({"Popped new networkID for joining client: [4] [10.0.0.5:1]",
             "Popped new networkID for joining client: [5] [10.0.0.6:1]", "Ann has joined the game[0]"});
    rig.sent();
    ASSERT_TRUE(rig.slot(1).IsAdmin);
    // A second name beginning like the admin's chat, and the admin's own
    // lines that end like a join.
    for (const std::string text :
         {"kick 3 has joined the game[1]", "cmd quit has joined the game[0]", "whoami has joined the game[0]",
          "ipban 10.0.0.9 has joined the game[0]  ", "fban 3 x has joined the game[]"}) {
        rig.log({"Bob: " + text});
        EXPECT_TRUE(rig.sent().empty()) << text;
        EXPECT_TRUE(rig.launcher.launched.empty()) << text;
        EXPECT_EQ(rig.records().back(), "14:05:33 Bob: " + text) << text;
        EXPECT_TRUE(loggedRed(rig, "Join not read, the line begins as chat of Bob [1]: Bob: " + text)) << text;
    }
    EXPECT_EQ(rig.slot(5).Nick, "Ann");
    EXPECT_EQ(rig.slot(3).Nick, "Eve");

    // The player whose join that may have been is not the admin either.
    rig.log({"Bob: kick 3: kick 3", "Bob: kick 3 was shot in the head by Eve [M16] (12:00:01)"});
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.records().back(), "14:05:33 Bob: kick 3: kick 3") << "shown as it stands";
    // Plain "Bob: kick 3" opens with no other name, so it is the admin's command.
    rig.log({"Bob: kick 3"});
    EXPECT_EQ(rig.sent(), std::vector<std::string>{"sv kick 3"}) << "the admin's own command";
}

TEST(WhoseLine, ACrashAttemptIsHeldUnderHisName)
{
    LogRig rig;
    rig.launcher.result = false; // no root: the ban fails and he stays
    rig.joins(1, "Bob");
    rig.joins(4, "Eve");
    rig.log({"[1]*Bob"});
    rig.e().fire(rig.e().Timer6);
    rig.joins(6, "x%sx", "10.6.6.6");
    EXPECT_EQ(rig.launcher.launched, std::vector<std::vector<std::string>>{iptables("-I", "10.6.6.6")});
    EXPECT_EQ(rig.slot(6).Nick, "x%sx") << "held for him";
    EXPECT_FALSE(rig.e().Timer6.enabled()) << "no welcome";
    EXPECT_EQ(rig.file("base_ip.txt"), "10.0.0.2\tBob\r\n10.0.0.5\tEve\r\n") << "no address book entry";
    rig.sent();

    // His chat cannot mark Eve as admin, run a command or get his name announced. Even "damn"
    // earns no warning.
    rig.log({"x%sx: [4]*Eve", "x%sx: cmd quit", "x%sx: whoami", "x%sx: damn"});
    EXPECT_FALSE(rig.slot(4).IsAdmin) << "his chat is no line of the server's";
    EXPECT_TRUE(rig.sent().empty()) << "no command, and his name is never announced";
    EXPECT_EQ(rig.slot(6).Warnings, 0);
    EXPECT_EQ(rig.records().back(), "14:05:33 x%sx: damn");

    // A crash attempt whose name begins like the admin's chat: his join reads
    // as the admin's chat (said in red), and his lines are nobody's command.
    rig.launcher.launched.clear();
    // A join that would name slot 7 "%s" opens as Bob's chat. It is reported in red and no ban is
    // launched.
    rig.log({"Popped new networkID for joining client: [7] [10.7.7.7:1]", "Bob: %s has joined the game[0]"});
    EXPECT_TRUE(loggedRed(rig, "Join not read, the line begins as chat of Bob [1]: Bob: %s has joined the game[0]"));
    // These lines may be chat of a player named "Bob: %s", so neither the ipban nor the cmd is
    // run.
    rig.log({"Bob: %s: ipban 0.0.0.0/0", "Bob: %s: cmd quit"});
    EXPECT_TRUE(rig.launcher.launched.empty());
    EXPECT_TRUE(rig.sent().empty());

    // His leave frees the slot.
    rig.log({"Client_Deletehandler: Removing [6] x%sx"});
    EXPECT_EQ(rig.slot(6).Nick, "");
}

TEST(WhoseLine, ANameOfTheGamesWordsChangesNoOtherSlot)
{
    struct Case {
        std::string name;
        std::vector<std::string> chat; // after the name and ": "
        bool readsAsServer;            // his chat can read as the server's line (said in red)
        bool hidesBobsLeave;           // the server's leave line of Bob reads as his chat
    };
    // Each name copies a whole server line or its start. Only the names that stop at a key word
    // let his chat complete a server line.
    const std::vector<Case> cases = {
        {"Client_Deletehandler: Removing [1]", {"hi", "Removing [1] Bob"}, false, false},
        {"Client_Deletehandler: Removing [1] Bob", {"hi"}, false, false},
        {"Client_Deletehandler", {"Removing [1] Bob", "Removing [1]"}, true, true},
        {"Popped new networkID for joining client: [1] [6.6.6.6:1]", {"hi"}, false, false},
        {"Popped new networkID for joining client", {"[1] [6.6.6.6:1]"}, true, false},
    };
    // Each case starts a fresh rig: Bob is admin in slot 1, and the named player joins in slot 7.
    for (const Case& c : cases) {
        LogRig rig;
        rig.joins(1, "Bob", "10.0.0.2");
        rig.log({"[1]*Bob"});
        rig.joins(7, c.name, "10.0.0.8");
        EXPECT_EQ(rig.slot(7).Nick, c.name) << "his own slot is named";
        for (const auto& text : c.chat)
            rig.log({c.name + ": " + text});
        rig.log({c.name + " suicided (12:00:01)"});
        EXPECT_EQ(rig.slot(1).Nick, "Bob") << c.name;
        EXPECT_EQ(rig.slot(1).Address, "10.0.0.2") << c.name;
        EXPECT_TRUE(rig.slot(1).IsAdmin) << c.name;
        EXPECT_EQ(rig.slot(7).Nick, c.name);
        // JoiningId stays 7, so none of his lines was read as a connect.
        EXPECT_EQ(rig.e().gamelog.JoiningId, 7) << c.name;
        // The suicide line adds nothing to records.txt, so the file still ends with his last chat.
        EXPECT_TRUE(rig.file("records.txt").ends_with("14:05:33 " + c.name + ": " + c.chat.back() + "\r\n")) << c.name;

        EXPECT_EQ(loggedRed(rig, "Server line not read, the line begins as chat of " + c.name + " [7]: "),
                  c.readsAsServer)
            << c.name;

        // The leave opens as "Client_Deletehandler: " only for the name "Client_Deletehandler". In
        // that case it reads as his chat and Bob stays.
        rig.log({"Client_Deletehandler: Removing [1] Bob"});
        EXPECT_EQ(rig.slot(1).Nick, c.hidesBobsLeave ? "Bob" : "") << c.name;
    }
}

TEST(WhoseLine, ALeaveLineEndingLikeAJoinIsALeaveOnlyForThePlayerItNames)
{
    LogRig rig;
    rig.joins(4, "x has joined the game[0]");
    rig.joins(5, "Bob");
    EXPECT_EQ(rig.slot(4).Nick, "x has joined the game[0]");
    // Slot 5 holds Bob, not "has joined the game[0]", so this is no leave. It is read as a join
    // for the connected id 6, with the text before " has joined the game[0]" as the name.
    rig.log({"Popped new networkID for joining client: [6] [10.0.0.7:1]",
             "Client_Deletehandler: Removing [5] has joined the game[0]"});
    EXPECT_EQ(rig.slot(5).Nick, "Bob");
    EXPECT_EQ(rig.slot(6).Nick, "Client_Deletehandler: Removing [5]") << "a join";
    // This leave names slot 4's player exactly, so it clears slot 4 and leaves slot 6 alone.
    rig.log({"Client_Deletehandler: Removing [4] x has joined the game[0]"});
    EXPECT_EQ(rig.slot(4).Nick, "") << "the leave of the player it names";
    EXPECT_EQ(rig.slot(6).Nick, "Client_Deletehandler: Removing [5]");
}

} // namespace
} // namespace vardomir::testing
