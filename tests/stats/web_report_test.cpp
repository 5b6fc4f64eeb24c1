// The web status report: the "sv finger" reply turned into the ranking
// page's query, sent beside the engine to a page of the test on loopback and
// checked as the page receives it.

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/text.h"
#include "platform/files.h"
#include "stats/web_report.h"
#include "tests/support/loopback_http.h"
#include "tests/support/net_rig.h"

namespace vardomir::testing {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// A finger reply as the game writes it: a name line and an address line per
// player, lines ended by line feeds.
std::string finger(const std::vector<std::array<std::string, 4>>& players)
{
    std::string reply;
    for (const auto& [id, name, address, time] : players)
        reply += "[" + id + "] " + name + " -drec 0 0\n[" + id + "] " + address + ":26015 ping 40 -" + time + "m\n";
    return reply;
}

TEST(FingerReply, NamesAddressesAndTimes)
{
    // The name runs from after "] " to "-drec", and the address runs up to the colon. The time
    // lies between the "-" and the "m" of the second line.
    EXPECT_EQ(parseFinger(finger({{"1", "Ann", "10.0.0.2", "12"}, {"12", "*Bob", "10.0.0.13", "3"}})),
              (std::vector<RankingPlayer>{{"Ann ", "12", "10.0.0.2"}, {"Bob ", "3", "10.0.0.13"}}))
        << "the blank before -drec belongs to the name; a leading * does not";
    EXPECT_EQ(parseFinger("[ 4]  Cy  -drec 1\n[ 4] 1.2.3.4:1 -7m\n"),
              (std::vector<RankingPlayer>{{"Cy  ", "7", "1.2.3.4"}}))
        << "blanks after ] are trimmed, those before -drec stay";
    EXPECT_TRUE(parseFinger("").empty());
    EXPECT_TRUE(parseFinger("Unknown command\n").empty()) << "no ]";
    EXPECT_TRUE(parseFinger("[1] Ann without the mark\n[1] 1.2.3.4:1 -2m\n").empty()) << "no -drec: no name";
    // Malformed address lines: the fields that are missing stay empty.
    EXPECT_EQ(parseFinger("[1] Ann-drec\n[1] 1.2.3.4 -2m\n"), (std::vector<RankingPlayer>{{"Ann", "2", ""}}));
    EXPECT_EQ(parseFinger("[1] Ann-drec\nno bracket\n"), (std::vector<RankingPlayer>{{"Ann", "", ""}}));
    EXPECT_EQ(parseFinger("[1] Ann-drec\n[1] 1.2.3.4:1 12m\n"),
              (std::vector<RankingPlayer>{{"Ann", ":1 12", "1.2.3.4"}}))
        << "no -: the window of 10 characters from 5 before the m";
    // A reply that ends after the name line still yields the player, with time and address empty.
    EXPECT_EQ(parseFinger("[1] Ann-drec"), (std::vector<RankingPlayer>{{"Ann", "", ""}})) << "the reply ends";
}

TEST(FingerReply, OnlyTheFirstLineAndTheThousandCharactersAfterItAreRead)
{
    std::string reply;
    for (int i = 0; i < 40; ++i)
        reply += finger({{std::to_string(i), "Player" + std::to_string(i), "10.0.0.1", "5"}});
    const auto players = parseFinger(reply);
    // About 55 characters a player: some 18 players lie within the window.
    EXPECT_GE(players.size(), 15u);
    EXPECT_LE(players.size(), 20u);
    for (std::size_t i = 0; i < players.size(); ++i)
        EXPECT_EQ(players[i].name, "Player" + std::to_string(i) + " ");
}

TEST(RankingQuery, EachValueEncodedTheSeparatorsKept)
{
    // With no players only "?status=1&" remains. Each player adds nick[], czas[] and ip[] in that
    // order, each followed by "&".
    EXPECT_EQ(rankingQuery({}), "?status=1&");
    EXPECT_EQ(rankingQuery({{"A b&c=d", "12", "10.0.0.2"}}), "?status=1&nick[]=A%20b%26c%3Dd&czas[]=12&ip[]=10.0.0.2&");
    // "~", "-", "." and "_" stay as they are, and other bytes become %XX in upper-case hex. The
    // letter ż, two bytes in UTF-8, becomes %C5%BC.
    EXPECT_EQ(encodeQueryValue("#+%*~-._ż"), "%23%2B%25%2A~-._%C5%BC");
}

// The page answers every request with the reply member as it stands at that moment, so a test can
// change the status between ticks. The page is declared before the NetRig, so page.url() already
// works when the rig's settings text is built. PanelPort=0 and RankingAddress point the engine at
// the page's /rank.php.
struct ReportRig {
    ReportRig()
        : page([this](const LoopbackHttpServer::Request&) { return reply; }),
          rig("PanelPort=0\nRankingAddress=" + page.url("/rank.php") + "\n")
    {
        // The game double answers only "/sv finger". It sends fingerReply one console line per
        // datagram, each line converted to the code page. An empty fingerReply sends no datagrams
        // at all.
        rig.serve([this](const std::string& d) -> std::vector<std::string> {
            if (d != "/sv finger")
                return {};
            // One datagram per console line, as the game sends them.
            std::vector<std::string> out;
            std::size_t start = 0;
            while (start < fingerReply.size()) {
                const auto lf = fingerReply.find('\n', start);
                // A last line without a line feed runs to the end of the reply. For example "a\nb"
                // is sent as "a\n" and then "b".
                const auto end = lf == std::string::npos ? fingerReply.size() : lf + 1;
                out.push_back(replyDatagram(toCodePage(fingerReply.substr(start, end - start))));
                start = end;
            }
            return out;
        });
        // With ranking checked, each Timer13 tick asks the game for the players and sends a
        // report.
        rig.engine->ui.setChecked(ctl::ranking, true);
    }
    Engine& e() { return *rig.engine; }
    void tick() { e().fire(e().Timer13); }
    // The report as the page received it: its path and decoded parameters.
    Params received(std::size_t n)
    {
        EXPECT_TRUE(page.waitForRequests(n));
        const auto r = page.requests().at(n - 1);
        EXPECT_EQ(r.path(), "/rank.php");
        return decodeQuery(r.query());
    }
    // The number of times the engine asked the game for its players, counted from the "/sv finger"
    // datagrams it sent.
    std::size_t fingers() const
    {
        std::size_t n = 0;
        for (const auto& s : rig.udp.sent)
            n += s.bytes == "/sv finger";
        return n;
    }

    LoopbackHttpServer::Reply reply{.status = 200, .body = "thanks"};
    LoopbackHttpServer page;
    NetRig rig;
    std::string fingerReply;
};

TEST(WebReport, PlayersReachThePageUnchanged)
{
    ReportRig r;
    r.fingerReply = finger({{"1", "Ann", "10.0.0.2", "12"},
                            {"3", "*Bob", "10.0.0.4", "4"},
                            {"5", "Tom&Jerry=1 #x+y%", "10.0.0.6", "30"},
                            {"6", "Żaneta", "10.0.0.7", "1"}});
    r.tick();
    // Names holding &, =, #, +, % and a non-ASCII letter reach the page decoded exactly as sent,
    // each keeping its blank from before -drec. The leading * of *Bob is dropped.
    EXPECT_EQ(r.received(1), (Params{{"status", "1"},
                                     {"nick[]", "Ann "},
                                     {"czas[]", "12"},
                                     {"ip[]", "10.0.0.2"},
                                     {"nick[]", "Bob "},
                                     {"czas[]", "4"},
                                     {"ip[]", "10.0.0.4"},
                                     {"nick[]", "Tom&Jerry=1 #x+y% "},
                                     {"czas[]", "30"},
                                     {"ip[]", "10.0.0.6"},
                                     {"nick[]", "Żaneta "},
                                     {"czas[]", "1"},
                                     {"ip[]", "10.0.0.7"}}));
    const auto request = r.page.requests().at(0);
    EXPECT_TRUE(request.target.ends_with("&")) << request.target;
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(request.header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    // The address sent, as the log shows it in red.
    const auto& line = r.e().ui.lines(ctl::log).back();
    // The log line is the rig clock's time followed by the page's URL with the full target that
    // was sent.
    EXPECT_EQ(line.text, "14:05:33 " + r.page.url(request.target));
    EXPECT_EQ(line.color, colors::red);
    // Runs the completion posted by the finished request; the page's "thanks" leads to no error
    // dialog.
    ASSERT_TRUE(r.rig.runNextPosted());
    EXPECT_TRUE(r.rig.dialogs.errors.empty()) << "the page's answer is not used";
}

TEST(WebReport, AnEmptyFingerReplyStillSendsTheBareQuery)
{
    ReportRig r;
    // With fingerReply empty the game sends nothing back, so the player list is empty and only the
    // bare query goes out.
    r.tick();
    r.page.waitForRequests(1);
    EXPECT_EQ(r.page.requests().at(0).target, "/rank.php?status=1&");
}

TEST(WebReport, UncheckedNothingIsAskedAndTheTimerStops)
{
    ReportRig r;
    r.e().ui.setChecked(ctl::ranking, false);
    // The tick itself finds the box unchecked and switches Timer13 off before asking anything.
    r.tick();
    EXPECT_FALSE(r.e().Timer13.enabled());
    EXPECT_EQ(r.fingers(), 0u);
    EXPECT_EQ(r.rig.postedCount(), 0u);
    EXPECT_TRUE(r.page.requests().empty());
}

TEST(WebReport, AFailingReportIsLoggedOnceUntilItsFailureChangesOrEnds)
{
    ReportRig r;
    // The report's own lines, without the address each tick logs.
    const auto said = [&r] {
        std::vector<std::string> out;
        for (const auto& line : r.rig.logTexts())
            if (line.starts_with("Ranking report"))
                out.push_back(line);
        return out;
    };
    std::size_t requests = 0;
    // Sets the status the page answers with, ticks, waits for the running total of requests, then
    // runs the posted completion so the result is logged.
    const auto report = [&](int status) {
        r.reply = {.status = status};
        r.tick();
        ASSERT_TRUE(r.page.waitForRequests(++requests));
        ASSERT_TRUE(r.rig.runNextPosted());
    };
    report(500);
    report(500);
    report(500);
    EXPECT_EQ(said().size(), 1u) << "every tick tries again, the failure is said once";
    // 503 differs from 500, so it is logged. The first 200 logs "sent again" and the second 200
    // logs nothing. The final 500 is logged once more because the failure had ended in between.
    report(503);
    report(200);
    report(200);
    report(500);
    EXPECT_EQ(said(), (std::vector<std::string>{
                          "Ranking report failed: HTTP error 500 (said once while it fails the same way)",
                          "Ranking report failed: HTTP error 503 (said once while it fails the same way)",
                          "Ranking report sent again",
                          "Ranking report failed: HTTP error 500 (said once while it fails the same way)"}));
    // Seven ticks, so the game was asked seven times: a failure does not stop the next report.
    EXPECT_EQ(r.fingers(), 7u);
    EXPECT_TRUE(r.rig.dialogs.errors.empty()) << "no box for a fault met every three seconds";
}

TEST(WebReport, AGameServerThatCannotBeAskedSendsNoReportAndIsLoggedOnce)
{
    ReportRig r;
    // Opening the UDP socket fails, so the players cannot be asked. Two ticks log a single red
    // line.
    r.rig.udp.openError = "Host not found: nowhere";
    r.tick();
    r.tick();
    EXPECT_EQ(r.rig.logTexts(), std::vector<std::string>{"Ranking report not sent: the game server could not be asked "
                                                         "(Host not found: nowhere) (said once while it fails the "
                                                         "same way)"});
    EXPECT_EQ(r.e().ui.lines(ctl::log).back().color, colors::red);
    EXPECT_TRUE(r.rig.dialogs.errors.empty());
    EXPECT_EQ(r.rig.postedCount(), 0u);
    EXPECT_TRUE(r.page.requests().empty()) << "without the players there is nothing true to report";
    EXPECT_TRUE(r.e().Timer13.enabled());

    // Once the socket opens again, the next report goes out and ends the failure with "sent
    // again".
    r.rig.udp.openError.reset();
    r.tick();
    ASSERT_TRUE(r.page.waitForRequests(1));
    ASSERT_TRUE(r.rig.runNextPosted());
    EXPECT_EQ(r.rig.logTexts().back(), "Ranking report sent again");
}

TEST(WebReport, ASlowPageHoldsNeitherTheEngineNorMoreReports)
{
    ReportRig r;
    r.reply = {.hold = true}; // never answers
    r.tick();
    ASSERT_TRUE(r.page.waitForRequests(1));
    // The tick has ended with the request under way; further ticks send no
    // report while it is.
    r.tick();
    r.tick();
    EXPECT_EQ(r.fingers(), 1u);
    EXPECT_EQ(r.page.requests().size(), 1u);
    // The engine goes on meanwhile.
    r.e().fire(r.e().Timer8);
    // Ending the engine gives the request up at once (the rig ends here).
}

TEST(WebReport, WithoutAPageAddressNothingIsSent)
{
    NetRig rig;
    // This NetRig has no RankingAddress. The tick neither sends a report nor asks the game, and it
    // says so in one log line across two ticks.
    rig.serve();
    rig.engine->ui.setChecked(ctl::ranking, true);
    rig.engine->fire(rig.engine->Timer13);
    rig.engine->fire(rig.engine->Timer13);
    EXPECT_TRUE(rig.engine->Timer13.enabled()) << "ranking stays on for the combat records";
    EXPECT_EQ(rig.logTexts(),
              std::vector<std::string>{"Ranking: no ranking page address is set (More settings...), no report is sent"})
        << "said once";
    EXPECT_EQ(rig.udp.sent.size(), 0u);
}

TEST(WebTimeLimit, ASettingOfWholeSecondsEditedWithTheOthers)
{
    // A whole number of seconds from 1 to 300, blanks trimmed, becomes milliseconds: " 300 " gives
    // 300000. 0, 301, text and an empty field all give the default 10000.
    for (const auto& [text, ms] : std::vector<std::pair<std::string, int>>{
             {"10", 10000}, {"1", 1000}, {" 300 ", 300000}, {"0", 10000}, {"301", 10000}, {"x", 10000}, {"", 10000}}) {
        ToolSettings settings;
        settings.WebTimeLimit = text;
        EXPECT_EQ(webTimeLimitMs(settings), ms) << text;
    }
    // Ports from 0 to 65535 are kept as written; anything else gives 25001.
    for (const auto& [text, port] : std::vector<std::pair<std::string, int>>{
             {"25001", 25001}, {"0", 0}, {"65535", 65535}, {"65536", 25001}, {"-1", 25001}, {"abc", 25001}}) {
        ToolSettings settings;
        settings.PanelPort = text;
        EXPECT_EQ(panelPort(settings), port) << text;
    }

    Rig rig;
    rig.load();
    const auto& t = rig.engine->settings.tool;
    // The fields of the settings form in order: index 8 is the time limit in seconds and index 9
    // is the panel port.
    std::vector<std::string> form{"127.0.0.1",
                                  "26001",
                                  "pw",
                                  t.LaunchCommand,
                                  t.RankingAddress,
                                  t.PanelAllowList,
                                  t.CountryLookupAddress,
                                  t.CountryLookupKey,
                                  "0",
                                  "25001"};
    std::vector<std::string> good = form;
    good[8] = "4";
    // The dialog double fills in the first form with "0", which is refused, and the next form with
    // "4".
    rig.dialogs.forms = {form, good};
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::toolSettings)});
    // Three dialogs are shown: the form, the message refusing 0, and the form again showing the
    // refused value.
    ASSERT_EQ(rig.dialogs.shown.size(), 3u);
    EXPECT_EQ(rig.dialogs.shown[0].fields.at(8).label, "Web request time limit (seconds)");
    EXPECT_EQ(rig.dialogs.shown[0].fields.at(8).value, "10") << "10 seconds by default";
    EXPECT_EQ(rig.dialogs.shown[0].fields.at(9).value, "25001");
    EXPECT_EQ(rig.dialogs.shown[1].text, "The web request time limit is a number of seconds from 1 to 300.");
    EXPECT_EQ(rig.dialogs.shown[2].fields.at(8).value, "0") << "shown again as typed";
    EXPECT_EQ(webTimeLimitMs(rig.engine->settings.tool), 4000);
    // The accepted 4 takes effect as 4000 ms and is written to the settings file as typed.
    EXPECT_EQ(parseToolSettings(files::readAll(rig.dir / kToolSettingsFile).value_or("")).WebTimeLimit, "4");
}

} // namespace
} // namespace vardomir::testing
