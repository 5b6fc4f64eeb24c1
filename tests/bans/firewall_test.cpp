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

Argv iptables(const std::string& flag, const std::string& target)
{
    return {"/sbin/iptables", flag, "INPUT", "-s", target, "-j", "DROP"};
}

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

TEST(BanTargets, OnlyDottedAddressesAndRanges)
{
    for (const char* good : {"10.1.2.3", "0.0.0.0", "255.255.255.255", "10.1.2.0/24", "10.1.2.3/0", "10.1.2.3/32"})
        EXPECT_TRUE(isBanTarget(good)) << good;
    for (const char* bad : {"", "300.1.2.3", "10.1.2.3/33", "10.1.2", "10.1.2.3 ", "10.1.2.3x", "10.1.2.3/",
                            "10.1.2.3/24/8", "/24", "10.1.2.3.4", "10..2.3", "+1.2.3.4", "010.1.2.3", "10.1.2.3/024",
                            "1.2.3.4; reboot", "-h", "10.1.2.3/2a", "1000.1.2.3"})
        EXPECT_FALSE(isBanTarget(bad)) << bad;
}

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

TEST(Bans, WithoutAskingAndTheNextMenuBanAsksAgain)
{
    BanRig rig;
    rig.e().run([&] { rig.e().firewall.BanAddress("10.1.2.3", false); });
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_EQ(rig.launcher.launched.size(), 1u);
    rig.menuBan("7", "Bob", "10.4.4.4");
    EXPECT_EQ(rig.dialogs.shown.size(), 1u);
}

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

TEST(Bans, AnUnbanDeletesTheRuleAndLeavesBandTxtAlone)
{
    BanRig rig;
    rig.e().run([&] { rig.e().firewall.BanAddress("10.1.2.0/24", false); });
    const std::string bands = rig.bands();
    rig.e().run([&] { rig.e().firewall.UnbanAddress("10.1.2.0/24"); });
    EXPECT_EQ(rig.launcher.launched.back(), iptables("-D", "10.1.2.0/24"));
    EXPECT_EQ(rig.logTexts().back(), "Unban range  [|] : 10.1.2.0/24");
    EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::blue);
    EXPECT_EQ(rig.sent().back(), "lo announce (\"  Unban  Ranges :: 10.1.2.0/24\")");
    EXPECT_EQ(rig.bands(), bands);
    EXPECT_TRUE(rig.dialogs.shown.empty()) << "an unban is not confirmed";
}

} // namespace
} // namespace vardomir::testing
