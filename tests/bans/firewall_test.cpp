// Firewall bans and unbans: the target check, the question, /sbin/iptables
// and what follows from its answer.

#include <gtest/gtest.h>

#include "bans/firewall.h"
#include "engine/controls.h"
#include "platform/files.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

using Argv = std::vector<std::string>;

// Builds the argument vector expected in launcher.launched for one rule. The flag is -I to insert,
// -D to delete or -C to check.
Argv iptables(const std::string& flag, const std::string& target)
{
    return {"/sbin/iptables", flag, "INPUT", "-s", target, "-j", "DROP"};
}

// sent() drops each "/pw" text and the first character of every other one, so the tests compare
// the rest. bands() reads band.txt and yields an empty string when the file does not exist.
struct BanRig : Rig {
    BanRig() { serve(); }
    Engine& e() { return *engine; }
    std::vector<std::string> sent() const
    {
        std::vector<std::string> out;
        for (const auto& s : udp.sentTexts())
            if (s != "/pw")
                out.push_back(s.substr(1));
        return out;
    }
    std::string bands() const { return files::readAll(dir / "band.txt").value_or(""); }
    // "Firewall Ban   " on the row the operator saw.
    void menuBan(const std::string& id, const std::string& name, const std::string& address)
    {
        engine->dispatch(
            {.kind = UiEvent::Kind::Click, .control = std::string(ctl::Bannafirewalu1), .items = {id, name, address}});
    }
};

// The good targets are four dotted parts from 0 to 255, with an optional prefix from /0 to /32.
// Rejected are leading zeros in a part or a prefix ("010", "/024"), trailing blanks or text, a
// sign, a missing or extra part, an empty prefix, a second prefix, and any word that is not an
// address.
TEST(BanTargets, OnlyDottedAddressesAndRanges)
{
    for (const char* good : {"10.1.2.3", "0.0.0.0", "255.255.255.255", "10.1.2.0/24", "10.1.2.3/0", "10.1.2.3/32"})
        EXPECT_TRUE(isBanTarget(good)) << good;
    for (const char* bad : {"", "300.1.2.3", "10.1.2.3/33", "10.1.2", "10.1.2.3 ", "10.1.2.3x", "10.1.2.3/",
                            "10.1.2.3/24/8", "/24", "10.1.2.3.4", "10..2.3", "+1.2.3.4", "010.1.2.3", "10.1.2.3/024",
                            "1.2.3.4; reboot", "-h", "10.1.2.3/2a", "1000.1.2.3"})
        EXPECT_FALSE(isBanTarget(bad)) << bad;
}

TEST(BanTargets, NoneThatCutsTheHostOff)
{
    const std::vector<std::string> own = {"127.0.0.1", "10.1.2.3", "", "fe80::1", "10.1.2.300"};
    const std::string server = "192.168.1.100";
    struct Case {
        const char* target;
        const char* refusal; // empty: allowed
    };
    const Case cases[] = {
        {"0.0.0.0/0", "it is wider than /8"},
        {"6.6.6.6/1", "it is wider than /8"},
        {"12.0.0.0/7", "it is wider than /8"},
        {"12.0.0.0/8", ""},
        {"10.0.0.0/8", "it covers this host's address 10.1.2.3"},
        {"10.9.9.9/8", "it covers this host's address 10.1.2.3"}, // the packet filter masks the address
        {"10.1.0.0/16", "it covers this host's address 10.1.2.3"},
        {"10.1.2.3", "it covers this host's address 10.1.2.3"},
        {"10.1.2.4", ""},
        {"10.1.2.4/31", ""},
        {"10.2.0.0/16", ""},
        {"127.0.0.1", "it covers the loopback range 127.0.0.0/8"},
        {"127.5.5.5/32", "it covers the loopback range 127.0.0.0/8"},
        {"127.0.0.0/8", "it covers the loopback range 127.0.0.0/8"},
        {"126.255.255.255/8", ""},
        {"128.0.0.0/8", ""},
        {"0.1.2.3", "it covers 0.0.0.0/8"},
        {"0.0.0.0", "it covers 0.0.0.0/8"},
        {"1.0.0.0/8", ""},
        {"192.168.1.100", "it covers the server's address 192.168.1.100"},
        {"192.168.1.0/24", "it covers the server's address 192.168.1.100"},
        {"192.168.1.101", ""},
        {"192.168.0.0/24", ""},
        {"6.6.6.6", ""},
        {"6.6.6.0/24", ""},
        {"255.255.255.255", ""},
        {"300.1.2.3", "it is not an address or a range"},
    };
    for (const Case& c : cases) {
        const BanVerdict verdict = judgeBanTarget(c.target, own, server);
        // An empty refusal text means allowed. *c.refusal == 0 tests for that empty string, and
        // the reason must then be empty too.
        EXPECT_EQ(verdict, (BanVerdict{.allowed = *c.refusal == 0, .reason = c.refusal})) << c.target;
    }

    // The server's address counts in every numeric form the resolver reads;
    // a host name is not resolved, and IPv6 is no matter of this firewall.
    struct ServerCase {
        const char* server;
        bool refused;
    };
    // 3232235876 is 192·2^24 + 168·2^16 + 1·2^8 + 100, so it reads as 192.168.1.100. In
    // "192.168.356" the last part 356 is 1·256 + 100, which gives the same address. Blanks around
    // the address are trimmed.
    const ServerCase servers[] = {
        {"192.168.1.100", true}, {" 192.168.1.100 ", true},  {"3232235876", true}, {"192.168.356", true},
        {"192.168.1.1", false},  {"igi.example.org", false}, {"", false},          {"fd00::2", false},
    };
    for (const ServerCase& c : servers)
        EXPECT_EQ(judgeBanTarget("192.168.1.100/32", {}, c.server).allowed, !c.refused) << c.server;
    // The reason names the server's address in dotted form even when the setting gives it as one
    // number.
    EXPECT_EQ(judgeBanTarget("192.168.1.0/24", {}, "3232235876").reason,
              "it covers the server's address 192.168.1.100");
}

// A menu ban first asks a Yes/No warning question and runs nothing before the answer. Yes inserts
// the rule, logs in red, announces the ban and appends the command to band.txt.
TEST(Bans, FromTheMenuAfterYes)
{
    BanRig rig;
    rig.menuBan("7", "Bob", "10.1.2.3");
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    const auto& q = rig.dialogs.shown[0];
    EXPECT_EQ(q.title, "Pytanie");
    EXPECT_EQ(q.text, "Are you sure to add a rule to the firewal:\niptables -I INPUT -s 10.1.2.3 -j DROP");
    EXPECT_EQ(q.icon, MessageIcon::Warning);
    EXPECT_EQ(q.buttons, MessageButtons::YesNo);
    EXPECT_TRUE(rig.launcher.launched.empty()) << "nothing before the answer";

    rig.answer(MessageResult::Yes);
    EXPECT_EQ(rig.launcher.launched, std::vector<Argv>{iptables("-I", "10.1.2.3")});
    EXPECT_EQ(rig.logTexts().back(), "Banned Address10.1.2.3 on firewall");
    EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::red);
    EXPECT_EQ(rig.sent(), std::vector<std::string>{"lo announce (\"IP  Banned :: 10.1.2.3\")"});
    EXPECT_EQ(rig.bands(), "/sbin/iptables -I INPUT -s 10.1.2.3 -j DROP\r\n");

    // No: nothing at all. A range is passed on as it is; twice is twice.
    rig.menuBan("7", "Bob", "10.1.2.3");
    rig.answer(MessageResult::No);
    EXPECT_EQ(rig.launcher.launched.size(), 1u);
    for (int i = 0; i < 2; ++i) {
        rig.menuBan("8", "Cy", "10.1.2.0/24");
        rig.answer(MessageResult::Yes);
    }
    EXPECT_EQ(rig.launcher.launched.back(), iptables("-I", "10.1.2.0/24"));
    EXPECT_EQ(rig.bands(), "/sbin/iptables -I INPUT -s 10.1.2.3 -j DROP\r\n"
                           "/sbin/iptables -I INPUT -s 10.1.2.0/24 -j DROP\r\n"
                           "/sbin/iptables -I INPUT -s 10.1.2.0/24 -j DROP\r\n");
}

TEST(Bans, TheMenuActsOnTheRowTheOperatorSaw)
{
    BanRig rig;
    rig.e().ui.setCell(ctl::tabelkaigi, 1, 0, "7");
    rig.e().ui.setCell(ctl::tabelkaigi, 1, 1, "Bob");
    rig.e().ui.setCell(ctl::tabelkaigi, 1, 5, "10.1.2.3");
    rig.engine->dispatch({.kind = UiEvent::Kind::SelectCell, .control = std::string(ctl::tabelkaigi), .row = 1});
    // A poll puts another player into the row before the click.
    rig.e().ui.setCell(ctl::tabelkaigi, 1, 5, "10.9.9.9");
    rig.menuBan("7", "Bob", "10.1.2.3");
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_NE(rig.dialogs.shown[0].text.find("10.1.2.3"), std::string::npos);
    // Before any selection, with an empty address: nothing is asked.
    BanRig fresh;
    fresh.menuBan("", "", "");
    EXPECT_TRUE(fresh.dialogs.shown.empty());
}

TEST(Bans, ATargetOfAnotherFormDoesNothingAtAll)
{
    BanRig rig;
    for (const char* bad : {"", "300.1.2.3", "10.1.2.3/33", "10.1.2", "10.1.2.3 -j ACCEPT"}) {
        rig.e().firewall.BanAddress(bad, true);
        rig.e().firewall.BanAddress(bad, false);
        rig.e().firewall.UnbanAddress(bad);
    }
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_TRUE(rig.launcher.launched.empty());
    EXPECT_TRUE(rig.logTexts().empty());
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(files::exists(rig.dir / "band.txt"));
}

// With false, BanAddress launches without a question. That does not change the next menu ban,
// which still asks.
TEST(Bans, WithoutAskingAndTheNextMenuBanAsksAgain)
{
    BanRig rig;
    rig.e().run([&] { rig.e().firewall.BanAddress("10.1.2.3", false); });
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_EQ(rig.launcher.launched.size(), 1u);
    rig.menuBan("7", "Bob", "10.4.4.4");
    EXPECT_EQ(rig.dialogs.shown.size(), 1u);
}

// launcher.result = false makes the launch itself fail. The failure is logged in red, and neither
// the ban nor the unban announces anything or writes band.txt. firewallFailure adds a hint only
// for status 4.
TEST(Bans, AFailedBanClaimsNothing)
{
    BanRig rig;
    rig.launcher.result = false;
    rig.e().run([&] { rig.e().firewall.BanAddress("10.1.2.3", false); });
    EXPECT_EQ(rig.launcher.launched, std::vector<Argv>{iptables("-I", "10.1.2.3")});
    EXPECT_EQ(rig.logTexts(), std::vector<std::string>{"Firewall ban of 10.1.2.3 failed: /sbin/iptables could not "
                                                       "be started or was ended by a signal"});
    EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::red);
    EXPECT_TRUE(rig.sent().empty()) << "no announcement";
    EXPECT_FALSE(files::exists(rig.dir / "band.txt")) << "band.txt lists the bans that were made";

    rig.e().run([&] { rig.e().firewall.UnbanAddress("10.1.2.3"); });
    EXPECT_EQ(rig.logTexts().back(), "Firewall unban of 10.1.2.3 failed: /sbin/iptables could not be started or was "
                                     "ended by a signal");
    EXPECT_TRUE(rig.sent().empty());

    EXPECT_EQ(firewallFailure(4),
              "/sbin/iptables ended with status 4 (no rights to change the firewall, or it is busy)");
    EXPECT_EQ(firewallFailure(1), "/sbin/iptables ended with status 1");
}

// Admin Bob's chat as the log interpreter hands it over.
void adminSays(BanRig& rig, const std::string& message)
{
    // Prefixes the time and the player's name, as a chat line appears in the game log.
    rig.e().run([&] { rig.e().commands.ProcessPlayerCommand("14:05:33 Bob: " + message); });
}

TEST(Bans, AnAdminCannotCutTheHostOff)
{
    BanRig rig; // the host has 127.0.0.1 and 172.16.5.4; the server is at 127.0.0.1
    rig.e().players.slot(5)->Address = "10.0.0.6";
    struct Case {
        const char* message;
        const char* target;
        const char* reason;
    };
    const Case cases[] = {
        {"fban 5 /0", "10.0.0.6/0", "it is wider than /8"},
        {"ipban 0.0.0.0/0", "0.0.0.0/0", "it is wider than /8"},
        {"ipban 127.0.0.1", "127.0.0.1", "it covers the loopback range 127.0.0.0/8"},
        {"ipban 172.16.0.0/12", "172.16.0.0/12", "it covers this host's address 172.16.5.4"},
    };
    for (const Case& c : cases) {
        adminSays(rig, c.message);
        EXPECT_TRUE(rig.launcher.launched.empty()) << c.message;
        EXPECT_EQ(rig.logTexts().back(), std::string("Firewall ban of ") + c.target + " refused: " + c.reason)
            << c.message;
        EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::red) << c.message;
        EXPECT_EQ(rig.sent().back(),
                  std::string("lo announce (\"Ban refused :: ") + c.target + " - " + c.reason + "\")")
            << c.message;
    }
    EXPECT_EQ(rig.sent().size(), std::size(cases));
    EXPECT_FALSE(files::exists(rig.dir / "band.txt"));

    // An ordinary ban still goes through; lifting a rule, however wide, is
    // never refused: it is how a wrong one is undone.
    adminSays(rig, "fban 5 /24");
    adminSays(rig, "funban 0.0.0.0/0");
    EXPECT_EQ(rig.launcher.launched, (std::vector<Argv>{iptables("-I", "10.0.0.6/24"), iptables("-D", "0.0.0.0/0")}));
}

// The menu ban and the direct BanAddress refuse with the same log format and ask nothing.
TEST(Bans, TheMenuAndTheCrasherBanAreJudgedAlike)
{
    BanRig rig;
    rig.e().settings.ServerIP = "10.20.30.40";
    // Refused at once: no question, no announcement, nothing run or written.
    rig.menuBan("7", "Bob", "10.20.30.0/24");
    rig.e().run([&] { rig.e().firewall.BanAddress("172.16.5.4", false); });
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_EQ(rig.logTexts(), (std::vector<std::string>{
                                  "Firewall ban of 10.20.30.0/24 refused: it covers the server's address 10.20.30.40",
                                  "Firewall ban of 172.16.5.4 refused: it covers this host's address 172.16.5.4"}));
    EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::red);

    // The answer is judged again: the host took the address meanwhile.
    rig.menuBan("8", "Cy", "10.9.9.9");
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    rig.hostAddresses->push_back("10.9.9.9");
    rig.answer(MessageResult::Yes);
    EXPECT_EQ(rig.logTexts().back(), "Firewall ban of 10.9.9.9 refused: it covers this host's address 10.9.9.9");

    // A server named by a host name: its name is not resolved.
    rig.e().settings.ServerIP = "igi.example.org";
    rig.e().run([&] { rig.e().firewall.BanAddress("10.20.30.40", false); });
    EXPECT_EQ(rig.launcher.launched, std::vector<Argv>{iptables("-I", "10.20.30.40")});

    // Without the host's addresses nothing is banned.
    rig.hostAddresses.reset();
    rig.e().run([&] { rig.e().firewall.BanAddress("6.6.6.6", false); });
    adminSays(rig, "ipban 6.6.6.6");
    EXPECT_EQ(rig.launcher.launched.size(), 1u);
    EXPECT_EQ(rig.logTexts().back(), "Firewall ban of 6.6.6.6 refused: this host's addresses cannot be listed");
    EXPECT_EQ(rig.sent().back(), "lo announce (\"Ban refused :: 6.6.6.6 - this host's addresses cannot be listed\")");
    EXPECT_EQ(rig.dialogs.shown.size(), 1u);
}

TEST(Bans, AnUnbanDeletesTheRuleAndItsBandTxtLinesSoNoRestoreBringsItBack)
{
    BanRig rig;
    rig.e().run([&] { rig.e().firewall.BanAddress("10.1.2.0/24", false); });
    rig.e().run([&] { rig.e().firewall.BanAddress("6.6.6.6", false); });
    rig.e().run([&] { rig.e().firewall.BanAddress("10.1.2.0/24", false); });
    rig.e().run([&] { rig.e().firewall.UnbanAddress("10.1.2.0/24"); });
    EXPECT_EQ(rig.launcher.launched.back(), iptables("-D", "10.1.2.0/24"));
    EXPECT_EQ(rig.logTexts().back(), "Unban range  [|] : 10.1.2.0/24");
    EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::blue);
    EXPECT_EQ(rig.sent().back(), "lo announce (\"  Unban  Ranges :: 10.1.2.0/24\")");
    EXPECT_EQ(bandEntries(rig.bands(), 10).targets, std::vector<std::string>{"6.6.6.6"});
    EXPECT_TRUE(rig.dialogs.shown.empty()) << "an unban is not confirmed";

    // The next watch restores the ban that stands, not the lifted one.
    rig.launcher.launched.clear();
    rig.launcher.exitCode = [](const Argv& argv) { return argv[1] == "-C" ? 1 : 0; };
    rig.e().run([&] { rig.e().firewall.RestoreBans(); });
    EXPECT_EQ(rig.launcher.launched, (std::vector<Argv>{iptables("-C", "6.6.6.6"), iptables("-I", "6.6.6.6")}));

    // A failed unban keeps its line.
    rig.launcher.exitCode = [](const Argv&) { return 4; };
    rig.e().run([&] { rig.e().firewall.UnbanAddress("6.6.6.6"); });
    EXPECT_EQ(bandEntries(rig.bands(), 10).targets, std::vector<std::string>{"6.6.6.6"});
}

TEST(BanRestore, AnUnbanKeepsEveryLineButThoseOfItsTarget)
{
    const std::string text = "/sbin/iptables -I INPUT -s 10.1.2.3 -j DROP\r\n"
                             "# the operator's note 10.1.2.3\r\n"
                             "/sbin/iptables -I INPUT -s 10.1.2.30 -j DROP\r\n"
                             "iptables -I INPUT -s 10.1.2.3 -j DROP\n"
                             "/sbin/iptables -I INPUT -s 10.1.2.3 -j DROP";
    EXPECT_EQ(bandWithout(text, "10.1.2.3"), "# the operator's note 10.1.2.3\r\n"
                                             "/sbin/iptables -I INPUT -s 10.1.2.30 -j DROP\r\n");
    EXPECT_EQ(bandWithout(text, "9.9.9.9"), text);
    EXPECT_EQ(bandWithout("", "10.1.2.3"), "");
}

TEST(BanRestore, BandTxtLinesAreReadTolerantly)
{
    const std::string line = "/sbin/iptables -I INPUT -s 10.1.2.3 -j DROP\r\n";
    struct Case {
        std::string text;
        std::size_t max;
        BandEntries expected;
    };
    const Case cases[] = {
        {"", 10, {}},
        {line, 10, {.targets = {"10.1.2.3"}}},
        // LF only, blanks, a line without its end, the same address twice.
        {"\r\n\n  \n/sbin/iptables -I INPUT -s 10.1.2.0/24 -j DROP\n" + line + line +
             "/sbin/iptables  -I INPUT -s 6.6.6.6 -j DROP",
         10,
         {.targets = {"10.1.2.0/24", "10.1.2.3", "6.6.6.6"}}},
        // Not ours: another rule, a bad target, more words, a bare word.
        {"/sbin/iptables -D INPUT -s 1.2.3.4 -j DROP\n/sbin/iptables -I INPUT -s 1.2.3 -j DROP\n"
         "/sbin/iptables -I INPUT -s 1.2.3.4 -j DROP; reboot now\n"
         "/sbin/iptables -I INPUT -s 1.2.3.4 -j ACCEPT\nrm -rf /\n/sbin/iptables -I INPUT -s -j DROP\n" +
             line,
         10,
         {.targets = {"10.1.2.3"}, .malformed = 6}},
        // The bound: distinct targets beyond it are counted, repeats are not.
        {"/sbin/iptables -I INPUT -s 1.1.1.1 -j DROP\n/sbin/iptables -I INPUT -s 2.2.2.2 -j DROP\n"
         "/sbin/iptables -I INPUT -s 1.1.1.1 -j DROP\n/sbin/iptables -I INPUT -s 3.3.3.3 -j DROP\n"
         "/sbin/iptables -I INPUT -s 3.3.3.3 -j DROP\n/sbin/iptables -I INPUT -s 4.4.4.4 -j DROP\n",
         2,
         {.targets = {"1.1.1.1", "2.2.2.2"}, .beyond = 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bandEntries(c.text, c.max), c.expected) << c.text;

    // In the first text the zero counts for failed, not checked and beyond are left out of the
    // parenthesis.
    EXPECT_EQ(restoreCountsText({.restored = 3, .held = 12, .refused = 1}),
              "Bans restored from band.txt: 3 (12 held already, 1 refused)");
    EXPECT_EQ(restoreCountsText({.restored = 0, .held = 2, .failed = 1, .unchecked = 4, .beyond = 7}),
              "Bans restored from band.txt: 0 (2 held already, 1 failed, 4 not checked, 7 beyond the first 500 not "
              "checked)");
}

TEST(BanRestore, TheWatchBansAgainWhatTheFirewallLacks)
{
    BanRig rig;
    const std::string bands = "/sbin/iptables -I INPUT -s 6.6.6.6 -j DROP\r\n"       // held
                              "/sbin/iptables -I INPUT -s 7.7.7.0/24 -j DROP\r\n"    // not held
                              "/sbin/iptables -I INPUT -s 172.16.5.0/24 -j DROP\r\n" // covers the host
                              "/sbin/iptables -I INPUT -s 8.8.8.8 -j DROP\r\n"       // the check fails
                              "garbage\r\n"
                              "/sbin/iptables -I INPUT -s 7.7.7.0/24 -j DROP\r\n"
                              "/sbin/iptables -I INPUT -s 9.9.9.9 -j DROP\r\n"; // not checked
    files::writeAll(rig.dir / "band.txt", bands);
    rig.launcher.exitCode = [](const Argv& argv) {
        if (argv[1] == "-C")
            return argv[4] == "6.6.6.6" ? 0 : argv[4] == "8.8.8.8" ? 3 : 1;
        return 0;
    };
    // The operator resumes the watch.
    rig.e().Timer1.setEnabled(false);
    rig.e().dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button2)});
    EXPECT_EQ(rig.launcher.launched, (std::vector<Argv>{iptables("-C", "6.6.6.6"), iptables("-C", "7.7.7.0/24"),
                                                        iptables("-I", "7.7.7.0/24"), iptables("-C", "8.8.8.8")}));
    const auto log = rig.logTexts();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{
                  "Firewall ban of 172.16.5.0/24 from band.txt refused: it covers this host's address 172.16.5.4",
                  "Firewall check of 8.8.8.8 from band.txt failed: /sbin/iptables ended with status 3; band.txt is "
                  "checked no further",
                  "Bans restored from band.txt: 1 (1 held already, 1 refused, 1 failed, 1 not checked)"}));
    EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::red);
    // Restoring runs iptables only. band.txt keeps its bytes and nothing is sent to the server.
    EXPECT_EQ(rig.bands(), bands) << "restored bans are not written again";
    EXPECT_TRUE(rig.sent().empty()) << "nothing is announced";

    // Without band.txt nothing is run and nothing said.
    std::filesystem::remove(rig.dir / "band.txt");
    rig.launcher.launched.clear();
    const std::size_t lines = rig.logTexts().size();
    rig.e().run([&] { rig.e().firewall.RestoreBans(); });
    EXPECT_TRUE(rig.launcher.launched.empty());
    EXPECT_EQ(rig.logTexts().size(), lines);
}

} // namespace
} // namespace vardomir::testing
