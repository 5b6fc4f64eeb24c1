// Chat commands of admins.

#include "gamelog/player_commands.h"
#include "tests/gamelog/log_rig.h"

namespace vardomir::testing {
namespace {

using Argv = std::vector<std::string>;

// Drives admin chat commands through AdminRig, where Bob in slot 1 is made an admin and player 5
// has a known address. Each table case starts a fresh rig, has Bob say one message, and compares
// what went to the server, the log and the process launcher. iptables builds the argv expected for
// inserting (-I) or deleting (-D) a drop rule for one address or range. The other tests check that
// commands change the same controls and timers as a click, that cmd passes on a console reply, and
// that only admins with the panel box checked are obeyed.
Argv iptables(const std::string& flag, const std::string& target)
{
    return {"/sbin/iptables", flag, "INPUT", "-s", target, "-j", "DROP"};
}

// Bob (id 1) is an admin; player 5 plays from 10.0.0.6.
struct AdminRig : LogRig {
    // Draining sent and logged after the setup lines means each case compares only the output of
    // its own message.
    AdminRig()
    {
        joins(1, "Bob");
        joins(5, "Eve", "10.0.0.6");
        log({"[1]*Bob"});
        sent();
        logged();
    }
    void says(const std::string& message) { log({"Bob: " + message}); }
};

TEST(PlayerCommands, EachCommandOfTheTable)
{
    struct Case {
        std::string message;
        std::vector<std::string> sent;
        std::vector<std::string> logged;
        std::vector<Argv> launched;
    };
    // Keys are matched without regard to case, and announced text is lowercased. "noo hello
    // player" holds both the disable and the enable trigger, and both fire. An skvalue that is not
    // a number, or is too big, does nothing. An fban suffix that is not a short /prefix falls back
    // to the bare address. A slot out of range, or one with no address, does nothing.
    const std::vector<Case> cases = {
        {"Kick 3", {"sv kick 3"}, {"sv kick 3"}, {}},
        {"announce Hello World", {announce(" hello world")}, {"Announce: hello world"}, {}},
        {"what time is it", {announce("Current Time : 14:05:33 ")}, {}, {}},
        {"noo hello player",
         {announce("Welcoming enabled"), announce("Welcoming disabled")},
         {"Welcome enabled", "Welcome disabled"},
         {}},
        {"skvalue 0", {announce("Max Warnings : 0")}, {"Player will b excavtd AFTR 0 warnings UPss"}, {}},
        {"skvalue", {announce("Max warnings : 2")}, {}, {}},
        {"skvalue 9999", {announce("Max Warnings : 9999")}, {"Player will b excavtd AFTR 9999 warnings UPss"}, {}},
        {"skvalue abc", {}, {}, {}},
        {"skvalue 99999999999", {}, {}, {}},
        {"fban 5 /24",
         {announce("IP  Banned :: 10.0.0.6/24")},
         {"Banned Address10.0.0.6/24 on firewall"},
         {iptables("-I", "10.0.0.6/24")}},
        {"fban 5 x",
         {announce("IP  Banned :: 10.0.0.6")},
         {"Banned Address10.0.0.6 on firewall"},
         {iptables("-I", "10.0.0.6")}},
        {"fban 5",
         {announce("IP  Banned :: 10.0.0.6")},
         {"Banned Address10.0.0.6 on firewall"},
         {iptables("-I", "10.0.0.6")}},
        {"fban 5 /2456", {}, {}, {}},
        {"fban 70 /24", {}, {}, {}},
        {"fban 7 /24", {}, {}, {}}, // a slot without an address
        {"ipban 10.1.2.3",
         {announce("IP  Banned :: 10.1.2.3")},
         {"Banned Address10.1.2.3 on firewall"},
         {iptables("-I", "10.1.2.3")}},
        {"funban 10.1.2.0/24",
         {announce("  Unban  Ranges :: 10.1.2.0/24")},
         {"Unban range  [|] : 10.1.2.0/24"},
         {iptables("-D", "10.1.2.0/24")}},
        {"censors on", {announce("Cencorship ON    ")}, {}, {}},
        {"censors off", {announce("Censorship OFF    ")}, {"Censorship OFF !"}, {}},
        {"items on", {announce("Items control enabled    ")}, {"Item control enabled   "}, {}},
        {"items off", {announce("Items control disabled    ")}, {"Items control disabled !"}, {}},
        {"hello player", {announce("Welcoming enabled")}, {"Welcome enabled"}, {}},
        // A trigger without its key: kick and announce do nothing.
        {"no kick", {}, {}, {}},
        {"kickers announced", {}, {}, {}},
    };
    for (const Case& c : cases) {
        AdminRig rig;
        rig.says(c.message);
        EXPECT_EQ(rig.sent(), c.sent) << c.message;
        EXPECT_EQ(rig.logged(), c.logged) << c.message;
        EXPECT_EQ(rig.launcher.launched, c.launched) << c.message;
        EXPECT_TRUE(rig.dialogs.shown.empty()) << c.message << ": bans from the chat never ask";
        // Only a logged command that launched nothing is checked for a blue log line.
        if (!c.logged.empty() && c.launched.empty()) {
            EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::blue) << c.message;
        }
    }
}

TEST(PlayerCommands, SettingsChangeAsIfClicked)
{
    AdminRig rig;
    Engine& e = rig.e();
    // The announcement repeats the number as given, but tkv and MaxWarnings stay within 1 to 6000,
    // so 0 becomes 1 and 9999 becomes 6000.
    rig.says("skvalue 0");
    EXPECT_EQ(e.ui.value(ctl::tkv), 1);
    EXPECT_EQ(e.settings.MaxWarnings, 1);
    rig.says("skvalue 9999");
    EXPECT_EQ(e.ui.value(ctl::tkv), 6000);
    EXPECT_EQ(e.settings.MaxWarnings, 6000);

    rig.says("noo hello player");
    EXPECT_FALSE(e.ui.checked(ctl::witaj));
    rig.says("hello player");
    EXPECT_TRUE(e.ui.checked(ctl::witaj));
    rig.says("censors off");
    EXPECT_FALSE(e.ui.checked(ctl::cenzuruj));
    rig.says("censors on");
    EXPECT_TRUE(e.ui.checked(ctl::cenzuruj));
    rig.says("items off");
    EXPECT_FALSE(e.ui.checked(ctl::itemchb));
    EXPECT_FALSE(e.Timer3.enabled());
    rig.says("items on");
    EXPECT_TRUE(e.ui.checked(ctl::itemchb));
    EXPECT_TRUE(e.Timer3.enabled());

    // Each ban leaves its target, prefix included, as the roster's selected address.
    rig.says("ipban 10.1.2.3");
    EXPECT_EQ(e.roster.SelectedAddress, "10.1.2.3");
    rig.says("fban 5 /24");
    EXPECT_EQ(e.roster.SelectedAddress, "10.0.0.6/24");
    rig.says("show_help");
    EXPECT_TRUE(e.Timer9.enabled());
    // show_help only arms Timer9 and marks a fill as pending; no line is sent until the timer
    // ticks.
    EXPECT_TRUE(e.help.HelpFillPending);
}

TEST(PlayerCommands, CmdRunsAConsoleCommandAndAnnouncesTheReply)
{
    AdminRig rig;
    // The console reply is announced without its access line, trimmed, with double quotes turned
    // into single ones and the control byte dropped. The log keeps the double quotes and writes
    // that byte as the three bytes shown.
    rig.replies["sv listplayers"] = {"Rcon access granted", " 2 \"pla\x01yers\" "};
    rig.says("cmd listplayers");
    EXPECT_EQ(rig.sent(), (std::vector<std::string>{"sv listplayers", announce("2 'players'")}));
    EXPECT_EQ(rig.logged(),
              (std::vector<std::string>{"Player sent command : sv listplayers", "2 \"pla\xE2\x90\x81yers\""}));
    // A silent server: the announcement goes out empty.
    rig.says("cmd nothing");
    EXPECT_EQ(rig.sent(), (std::vector<std::string>{"sv nothing", announce("")}));
}

TEST(PlayerCommands, OnlyAdminsWithThePanelOn)
{
    AdminRig rig;
    rig.log({"Eve: kick 1"});
    EXPECT_TRUE(rig.sent().empty()) << "Eve is no admin";
    // With the panel box cleared, even an admin's command is ignored.
    rig.check(ctl::panel, false);
    rig.says("kick 5");
    EXPECT_TRUE(rig.sent().empty());
    // commandArgument returns the trimmed text after the key, or nullopt when the key does not
    // appear with a trailing space.
    EXPECT_EQ(commandArgument("14:05:33 bob: kick  3 x ", "kick "), "3 x");
    EXPECT_EQ(commandArgument("bob: kick", "kick "), std::nullopt);
}

} // namespace
} // namespace vardomir::testing
