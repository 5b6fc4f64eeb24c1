// The country filter at a join, against a lookup service of the test on
// loopback; the allowed list, its window and strangers.dat.

#include <gtest/gtest.h>

#include "bans/foreign_filter.h"
#include "engine/controls.h"
#include "engine/text.h"
#include "platform/files.h"
#include "tests/support/loopback_http.h"
#include "tests/support/net_rig.h"

namespace vardomir::testing {
namespace {

using Request = LoopbackHttpServer::Request;
using Reply = LoopbackHttpServer::Reply;

// Members are built in declaration order: reply, then service, then rig. The service must exist
// before rig's settings take its URL. The service's handler reads reply at each request, so a test
// may change reply at any time before the lookup runs. In reverse order, rig is destroyed before
// service.
struct FilterRig {
    // The settings point the lookup at the service and give a key with '&', a space and '/' so its
    // encoding can be checked. Extra settings lines are appended after these.
    explicit FilterRig(const std::string& extra = "")
        : service([this](const Request&) { return reply; }),
          rig("PanelPort=0\nCountryLookupAddress=" + service.url("/lookup.php") + "\nCountryLookupKey=K&y 1/2\n" +
              extra)
    {
        // The strangers box is checked, so every join goes through the filter unless a test
        // unchecks it. Baza is checked as well.
        rig.serve();
        rig.engine->ui.setChecked(ctl::strangers, true);
        rig.engine->ui.setChecked(ctl::baza, true);
    }
    Engine& e() { return *rig.engine; }
    // The player id from the join line is used directly as the slot index.
    TPlayerSlot& slot(int id) { return e().players.PlayerSlots[static_cast<std::size_t>(id)]; }
    void allow(const std::string& memo)
    {
        // Stands in for the operator typing the allowed country list into Form5Memo1.
        e().dispatch({.kind = UiEvent::Kind::Text, .control = std::string(ctl::Form5Memo1), .text = memo});
    }
    void line(const std::string& text)
    {
        // Each line is prefixed with a fixed time and handled inside the engine's run, as a line
        // read from the game log would be.
        e().run([&] { e().gamelog.ProcessLogLine("[12:00:00] " + text); });
    }
    void joins(int id, const std::string& name)
    {
        line("Popped new networkID for joining client: [" + std::to_string(id) + "] [10.0.0." + std::to_string(id + 1) +
             ":26015]");
        line(name + " has joined the game[0]");
    }
    // Console commands sent (the password datagrams left out).
    std::vector<std::string> sent() const
    {
        std::vector<std::string> out;
        // Every datagram starts with '/', which substr(1) drops, so "/sv kick 3" is returned as
        // "sv kick 3".
        for (const auto& s : rig.udp.sent)
            if (s.bytes != "/pw")
                out.push_back(s.bytes.substr(1));
        return out;
    }
    // A missing file reads as an empty string, so a find on it simply fails.
    std::string book() const { return files::readAll(rig.dir / "base_ip.txt").value_or(""); }

    // Unless a test changes it, the service answers status 200 with "PL".
    Reply reply{.status = 200, .body = "PL"};
    LoopbackHttpServer service;
    NetRig rig;
};

TEST(ForeignFilter, TheAnswerMustEqualALineOfTheListExactly)
{
    struct Case {
        const char* list;
        const char* answer;
        bool kicked;
    };
    // The answer is compared whole with each line of the list. "de", "DE\n", "DE\r\n" and " DE"
    // are all kicked against "PL\nDE\n". An empty list kicks even PL. A repeated line is harmless.
    // "PL\n\n" holds an empty line, so an empty answer passes, but the final newline of "PL\n"
    // makes no empty line, so there an empty answer is kicked.
    for (const Case c :
         {Case{"PL\nDE\n", "DE", false}, Case{"PL\nDE", "PL", false}, Case{"PL\nDE\n", "de", true},
          Case{"PL\nDE\n", "DE\n", true}, Case{"PL\nDE\n", "DE\r\n", true}, Case{"PL\nDE\n", " DE", true},
          Case{"", "PL", true}, Case{"PL\nPL\n", "PL", false}, Case{"PL\n\n", "", false}, Case{"PL\n", "", true}}) {
        // A new rig for each case keeps sent datagrams, logs and slots from carrying over.
        FilterRig f;
        f.allow(c.list);
        f.reply.body = c.answer;
        f.joins(3, "Ann");
        // Until the posted lookup runs, the join is held: the slot has no name and the tailer
        // stays held.
        EXPECT_EQ(f.slot(3).Nick, "") << "the join waits for the answer";
        EXPECT_TRUE(f.e().tailer.held());
        // The lookup runs as a posted task; runNextPosted runs exactly one of them.
        ASSERT_TRUE(f.rig.runNextPosted());
        // A kick names the slot id from the join line, here 3.
        EXPECT_EQ(f.sent(), c.kicked ? std::vector<std::string>{"sv kick 3"} : std::vector<std::string>{})
            << "list " << c.list << " answer " << c.answer;
        // Kicked or not, the join goes on: name, welcome, address book.
        EXPECT_EQ(f.slot(3).Nick, "Ann");
        EXPECT_EQ(f.e().console.PendingAnnouncement, "Hello  Ann !!");
        EXPECT_TRUE(f.e().Timer6.enabled());
        EXPECT_NE(f.book().find("Ann"), std::string::npos);
        EXPECT_FALSE(f.e().tailer.held());
        // A lookup that answers is never logged, whether or not the player is kicked.
        EXPECT_TRUE(f.rig.logTexts().empty()) << "nothing is logged for a lookup";
    }
}

TEST(ForeignFilter, TheRequestCarriesTheAddressAndTheKeyEncoded)
{
    FilterRig f;
    // Id 4 joins from 10.0.0.5.
    f.joins(4, "Bob");
    ASSERT_TRUE(f.rig.runNextPosted());
    ASSERT_EQ(f.service.requests().size(), 1u);
    const Request r = f.service.requests()[0];
    // The key "K&y 1/2" from the settings is percent-encoded: '&' becomes %26, the space %20 and
    // '/' %2F.
    EXPECT_EQ(r.target, "/lookup.php?ip=10.0.0.5&key=K%26y%201%2F2");
    // Decoding the query gives back the plain address and key.
    EXPECT_EQ(decodeQuery(r.query()),
              (std::vector<std::pair<std::string, std::string>>{{"ip", "10.0.0.5"}, {"key", "K&y 1/2"}}));
    // Both headers are compared as exact strings.
    EXPECT_EQ(r.header("User-Agent"), "costam");
    EXPECT_EQ(r.header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
}

TEST(ForeignFilter, UncheckedNoRequestAndTheJoinGoesStraightOn)
{
    // With the box unchecked, the join completes inside the line handler itself, and no task is
    // posted.
    FilterRig f;
    f.e().ui.setChecked(ctl::strangers, false);
    f.joins(5, "Cy");
    EXPECT_EQ(f.slot(5).Nick, "Cy");
    EXPECT_FALSE(f.e().tailer.held());
    EXPECT_EQ(f.rig.postedCount(), 0u);
    EXPECT_TRUE(f.service.requests().empty());
    EXPECT_TRUE(f.sent().empty());
}

TEST(ForeignFilter, AServiceThatFailsKicksNobodyAndLosesNobody)
{
    // Both a client error and a server error must leave the player in.
    for (const int status : {404, 503}) {
        FilterRig f;
        f.reply = {.status = status, .body = "PL"};
        f.joins(6, "Dan");
        ASSERT_TRUE(f.rig.runNextPosted());
        EXPECT_TRUE(f.sent().empty()) << status;
        EXPECT_EQ(f.slot(6).Nick, "Dan") << status;
        EXPECT_TRUE(f.e().Timer6.enabled()) << "welcomed";
        EXPECT_NE(f.book().find("Dan"), std::string::npos);
        ASSERT_EQ(f.rig.logTexts(), std::vector<std::string>{"Country lookup of 10.0.0.7 failed, the player stays: "
                                                             "HTTP error " +
                                                             std::to_string(status) +
                                                             " (said once while the lookup fails the same way)"});
        // The failure line is logged in red, and no dialog is shown.
        EXPECT_EQ(f.e().ui.lines(ctl::log).back().color, colors::red);
        EXPECT_TRUE(f.rig.dialogs.errors.empty()) << "no error box";
    }
}

TEST(ForeignFilter, AServiceThatIsDownKicksNobody)
{
    std::string url;
    {
        LoopbackHttpServer gone([](const Request&) { return Reply{}; });
        url = gone.url("/lookup.php");
    } // nobody listens on that port any more
    // A bare NetRig is used here so the key can be checked against the log text.
    NetRig rig("PanelPort=0\nCountryLookupAddress=" + url + "\nCountryLookupKey=SECRETKEY\n");
    rig.serve();
    // Only the strangers box is checked; the join still completes.
    rig.engine->ui.setChecked(ctl::strangers, true);
    rig.engine->run([&] {
        rig.engine->gamelog.ProcessLogLine("[12:00:00] Popped new networkID for joining client: [2] [10.0.0.3:1]");
        rig.engine->gamelog.ProcessLogLine("[12:00:00] Eve has joined the game[0]");
    });
    ASSERT_TRUE(rig.runNextPosted());
    EXPECT_EQ(rig.engine->players.PlayerSlots[2].Nick, "Eve");
    const auto log = rig.logTexts();
    ASSERT_EQ(log.size(), 1u);
    // rfind at position 0 checks only the prefix, because the rest is whatever connection error
    // occurred.
    EXPECT_EQ(log[0].rfind("Country lookup of 10.0.0.3 failed, the player stays: ", 0), 0u) << log[0];
    // The configured key must never appear in the logged error.
    EXPECT_EQ(log[0].find("SECRETKEY"), std::string::npos) << "the key is never shown";
}

TEST(ForeignFilter, AFailingServiceIsLoggedOnceUntilItsFailureChangesOrEnds)
{
    FilterRig f;
    f.allow("PL\n");
    // Each call sets the answer, joins player id from 10.0.0.(id + 1), runs the lookup and checks
    // the join completed.
    const auto lookup = [&f](int id, int status, const std::string& answer) {
        f.reply = {.status = status, .body = answer};
        f.joins(id, "P" + std::to_string(id));
        ASSERT_TRUE(f.rig.runNextPosted());
        EXPECT_EQ(f.slot(id).Nick, "P" + std::to_string(id)) << "the join goes on";
    };
    lookup(1, 503, "");
    lookup(2, 503, "");
    lookup(3, 503, "");
    EXPECT_EQ(f.rig.logTexts().size(), 1u) << "three joins, one failure";
    lookup(4, 500, "");
    lookup(5, 200, "PL");
    lookup(6, 200, "DE");
    lookup(7, 503, "");
    EXPECT_EQ(f.rig.logTexts(),
              (std::vector<std::string>{
                  "Country lookup of 10.0.0.2 failed, the player stays: HTTP error 503 (said once while the lookup "
                  "fails the same way)",
                  "Country lookup of 10.0.0.5 failed, the player stays: HTTP error 500 (said once while the lookup "
                  "fails the same way)",
                  "Country lookup answers again",
                  "Country lookup of 10.0.0.8 failed, the player stays: HTTP error 503 (said once while the lookup "
                  "fails the same way)"}));
    // The third log line is the recovery notice, shown in green.
    EXPECT_EQ(f.e().ui.lines(ctl::log).at(2).color, colors::green);
    // Only id 6, answered DE against the list "PL", is kicked.
    EXPECT_EQ(f.sent(), std::vector<std::string>{"sv kick 6"});
    EXPECT_TRUE(f.rig.dialogs.errors.empty());
}

TEST(ForeignFilter, AKickTheGameServerCannotBeSentIsLoggedNotBoxed)
{
    FilterRig f;
    f.allow("DE\n");
    f.joins(3, "Ann");
    // The open error is set after the join but before the lookup runs, so only the kick datagram
    // fails.
    f.rig.udp.openError = "Host not found: nowhere";
    ASSERT_TRUE(f.rig.runNextPosted());
    EXPECT_TRUE(f.rig.dialogs.errors.empty());
    EXPECT_EQ(f.rig.logTexts(),
              std::vector<std::string>{"Foreign player [3] could not be kicked: Host not found: nowhere"});
    EXPECT_EQ(f.slot(3).Nick, "Ann") << "the join goes on";
    EXPECT_FALSE(f.e().tailer.held());
}

TEST(ForeignFilter, WithoutAServiceAddressItIsSaidOnceNotAtEveryJoin)
{
    // This rig has no lookup address in its settings.
    NetRig rig;
    rig.serve();
    Engine& e = *rig.engine;
    const std::string notice = "Foreign players are not looked up: no country lookup address is set (More settings...)";
    const auto join = [&](int id) {
        e.run([&] {
            e.gamelog.ProcessLogLine("[12:00:00] Popped new networkID for joining client: [" + std::to_string(id) +
                                     "] [10.0.0.3:1]");
            e.gamelog.ProcessLogLine("[12:00:00] P" + std::to_string(id) + " has joined the game[0]");
        });
        EXPECT_EQ(e.players.PlayerSlots[static_cast<std::size_t>(id)].Nick, "P" + std::to_string(id));
    };
    const auto click = [&](std::string_view control) {
        e.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(control)});
    };
    // The box checked: said at once.
    e.dispatch({.kind = UiEvent::Kind::Checked, .control = std::string(ctl::strangers), .number = 1});
    EXPECT_EQ(rig.logTexts(), std::vector<std::string>{notice});
    join(1);
    join(2);
    // Joins with no address set add nothing to the log.
    EXPECT_EQ(rig.logTexts().size(), 1u) << "not at each join";
    // The watch starts (resumed): said again, once.
    click(ctl::Button2);
    join(3);
    EXPECT_EQ(rig.logTexts(), (std::vector<std::string>{notice, "Resuming controls...", notice}));
    // An address given and taken away again in the settings form.
    const auto form = [&](const std::string& lookup) {
        const auto& t = e.settings.tool;
        // The form's answers are ten fields. The lookup address is seventh and the key eighth. The
        // others repeat the current settings or fixed values, so only the address changes.
        rig.dialogs.forms = {std::vector<std::string>{"127.0.0.1", "26001", "pw", t.LaunchCommand, t.RankingAddress,
                                                      t.PanelAllowList, lookup, t.CountryLookupKey, "10", "0"}};
        click(ctl::toolSettings);
        rig.runPosted();
    };
    // Setting an address logs nothing, so the count stays at 3.
    form("http://127.0.0.1:9/lookup.php");
    EXPECT_EQ(rig.logTexts().size(), 3u);
    // Removing the address logs the notice again.
    form("");
    EXPECT_EQ(rig.logTexts().size(), 4u);
    EXPECT_EQ(rig.logTexts().back(), notice);
    // Submitting the same empty address again counts as no change.
    form("");
    EXPECT_EQ(rig.logTexts().size(), 4u) << "the form answered with no change says nothing new";
    // The box unchecked and checked again.
    e.dispatch({.kind = UiEvent::Kind::Checked, .control = std::string(ctl::strangers), .number = 0});
    // Unchecking and rechecking logs the notice once more, in red.
    e.dispatch({.kind = UiEvent::Kind::Checked, .control = std::string(ctl::strangers), .number = 1});
    EXPECT_EQ(rig.logTexts().size(), 5u);
    EXPECT_EQ(e.ui.lines(ctl::log).back().color, colors::red);
}

TEST(ForeignFilter, ASilentServiceHoldsNeitherTheEngineNorItsEnd)
{
    FilterRig f;
    // A held reply keeps the service from ever answering.
    f.reply = {.hold = true};
    f.joins(7, "Fay");
    // Waiting for the request ensures the lookup has started before the timers fire.
    ASSERT_TRUE(f.service.waitForRequests(1));
    // The join's handler has ended; the engine goes on with the lines after
    // the join held back.
    EXPECT_TRUE(f.e().tailer.held());
    // Both timers return while the lookup hangs, and the player stays unnamed.
    f.e().fire(f.e().Timer8);
    f.e().fire(f.e().Timer4);
    EXPECT_EQ(f.slot(7).Nick, "");
    // Ending the tool gives the lookup up at once (the rig ends here).
}

TEST(ForeignFilter, TheLinesAfterAJoinWaitForItsLookup)
{
    FilterRig f;
    f.allow("DE\n");
    f.reply.body = "PL";
    const std::string head = "[12:00:00] Popped new networkID for joining client: [8] [10.0.0.9:1]\r\n"
                             "[12:00:01] Gus has joined the game[0]\r\n";
    // The chat line follows the join in the same file, with CRLF line ends.
    files::writeAll(f.rig.dir / "multiplayer.log", head + "[12:00:02] Gus: hi\r\n");
    f.e().Timer4.setEnabled(true);
    f.e().fire(f.e().Timer4);
    // Reading stops right after the join line, so the offset equals head's length and the chat
    // line is left unread.
    EXPECT_EQ(f.e().LogOffset, static_cast<std::int64_t>(head.size()));
    // The answer PL is not on the list "DE", so player 8 is kicked.
    ASSERT_TRUE(f.rig.runNextPosted());
    EXPECT_EQ(f.sent(), std::vector<std::string>{"sv kick 8"});
    // This read takes the chat line, which the record now shows under the joined name.
    f.e().fire(f.e().Timer4);
    const auto& records = f.e().ui.lines(ctl::records);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().text, "14:05:33 Gus: hi") << "his chat after his join, named";
}

TEST(StrangersFile, SavedWholeAndReadAtTheStart)
{
    FilterRig f;
    f.e().ui.setVisible(ctl::Form5, true);
    // The list has an empty line and no final newline.
    f.allow("PL\nDE\n\nUS");
    f.e().dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Form5Button1)});
    // Each line, the empty one and the last included, is written with CRLF.
    EXPECT_EQ(files::readAll(f.rig.dir / "strangers.dat"), "PL\r\nDE\r\n\r\nUS\r\n");
    EXPECT_FALSE(f.e().ui.visible(ctl::Form5));

    // Read when the settings are loaded, whatever its line ends.
    files::writeAll(f.rig.dir / "strangers.dat", "CZ\rSK\nAT\r\n\r\nHU");
    // A new rig copies the file and loads its settings, which fills the memo.
    Rig next;
    files::copy(f.rig.dir / "strangers.dat", next.dir / "strangers.dat");
    next.load();
    EXPECT_EQ(splitLines(next.engine->ui.text(ctl::Form5Memo1)),
              (std::vector<std::string>{"CZ", "SK", "AT", "", "HU"}));
    // No file: the list stays as it is.
    Rig none;
    none.engine->ui.setText(ctl::Form5Memo1, "PL\n");
    none.load();
    EXPECT_EQ(none.engine->ui.text(ctl::Form5Memo1), "PL\n");
}

TEST(StrangersFile, LineEnds)
{
    // CR, LF and CRLF each end one line. An end at the very end adds no empty line, while
    // "\r\n\r\n" gives two empty lines.
    EXPECT_EQ(strangersLines("PL\r\nDE\r\n"), (std::vector<std::string>{"PL", "DE"}));
    EXPECT_EQ(strangersLines("PL\rDE\nUS"), (std::vector<std::string>{"PL", "DE", "US"}));
    EXPECT_EQ(strangersLines("\r\n\r\n"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(strangersLines("PL\n\rDE"), (std::vector<std::string>{"PL", "", "DE"})) << "LF CR is two line ends";
    // Empty text gives no lines.
    EXPECT_TRUE(strangersLines("").empty());
}

TEST(StrangersFile, ThatCannotBeWrittenShowsTheErrorAndTheWindowStays)
{
    Rig rig;
    // A directory with the file's name makes the write fail.
    std::filesystem::create_directory(rig.dir / "strangers.dat");
    rig.engine->ui.setVisible(ctl::Form5, true);
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Form5Button1)});
    ASSERT_EQ(rig.dialogs.errors.size(), 1u);
    EXPECT_NE(rig.dialogs.errors[0].find("strangers.dat"), std::string::npos);
    // After a failed write, the error box names the file and Form5 stays open.
    EXPECT_TRUE(rig.engine->ui.visible(ctl::Form5));
}

} // namespace
} // namespace vardomir::testing
