#include "bans/firewall.h"

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/files.h"

namespace vardomir {

namespace {

constexpr const char* kFirewallProgram = "/sbin/iptables";
constexpr const char* kBanFile = "band.txt";

// A decimal number of at most maxDigits digits without leading zeros, at most
// maxValue.
bool smallNumber(std::string_view text, std::size_t maxDigits, int maxValue)
{
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text[0] == '0'))
        return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= maxValue;
}

} // namespace

bool isBanTarget(std::string_view target)
{
    const auto slash = target.find('/');
    std::string_view address = target.substr(0, slash);
    if (slash != std::string_view::npos && !smallNumber(target.substr(slash + 1), 2, 32))
        return false;
    for (int part = 0; part < 4; ++part) {
        const auto dot = address.find('.');
        if ((part < 3) == (dot == std::string_view::npos))
            return false;
        if (!smallNumber(address.substr(0, dot), 3, 255))
            return false;
        address = dot == std::string_view::npos ? std::string_view() : address.substr(dot + 1);
    }
    return true;
}

std::vector<std::string> firewallCommand(std::string_view target, bool ban)
{
    return {kFirewallProgram, ban ? "-I" : "-D", "INPUT", "-s", std::string(target), "-j", "DROP"};
}

std::string firewallFailure(int exitCode)
{
    const std::string program = kFirewallProgram;
    if (exitCode < 0)
        return program + " could not be started or was ended by a signal";
    std::string why = program + " ended with status " + std::to_string(exitCode);
    if (exitCode == 2)
        why += " (the rule was refused)";
    else if (exitCode == 4)
        why += " (no rights to change the firewall, or it is busy)";
    return why;
}

FirewallBans::FirewallBans(Engine& engine) : e_(engine) {}

void FirewallBans::BanAddress(const std::string& target, bool askFirst)
{
    if (!isBanTarget(target))
        return;
    if (!askFirst) {
        ban(target);
        return;
    }
    // The watch goes on while the question is open; the answer runs the ban.
    e_.ask(Question::message("Are you sure to add a rule to the firewal:\niptables -I INPUT -s " + target + " -j DROP",
                             "Pytanie", MessageIcon::Warning, MessageButtons::YesNo),
           [this, target](const Answer& answer) {
               if (answer.yes())
                   ban(target);
           });
}

void FirewallBans::ban(const std::string& target)
{
    const int code = e_.platform.launcher.run(firewallCommand(target, true), e_.options.workDir);
    if (code != 0) {
        // Nothing may claim the address banned: no announcement, no band.txt line.
        e_.AddLog("Firewall ban of " + target + " failed: " + firewallFailure(code), colors::red);
        return;
    }
    e_.AddLog("Banned Address" + target + " on firewall", colors::red);
    e_.rcon.SendCommand(announceCommand("IP  Banned :: " + target));
    files::append(e_.file(kBanFile), std::string(kFirewallProgram) + " -I INPUT -s " + target + " -j DROP\r\n");
}

void FirewallBans::UnbanAddress(const std::string& target)
{
    if (!isBanTarget(target))
        return;
    const int code = e_.platform.launcher.run(firewallCommand(target, false), e_.options.workDir);
    if (code != 0) {
        e_.AddLog("Firewall unban of " + target + " failed: " + firewallFailure(code), colors::red);
        return;
    }
    e_.AddLog("Unban range  [|] : " + target, colors::blue);
    e_.rcon.SendCommand(announceCommand("  Unban  Ranges :: " + target));
}

} // namespace vardomir
