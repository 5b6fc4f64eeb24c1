#include "bans/firewall.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/files.h"

namespace vardomir {

namespace {

// Written into every command and into each band.txt line; bandEntries accepts it, or a bare
// "iptables", as the first word.
constexpr const char* kFirewallProgram = "/sbin/iptables";
constexpr const char* kBanFile = "band.txt";
// What a restore reads of band.txt: far more than kRestoreLimit lines.
constexpr std::size_t kBandReadLimit = 1 << 20;

// A decimal number of at most maxDigits digits without leading zeros, at most
// maxValue.
bool smallNumber(std::string_view text, std::size_t maxDigits, int maxValue)
{
    // Empty texts, texts that are too long and texts with a leading zero are refused, so "007" and
    // "01" never pass while "0" does; the digit cap also keeps value far from int overflow.
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text[0] == '0'))
        return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    // Example: with maxValue 255, "255" passes and "256" is refused.
    return value <= maxValue;
}

// An address with a prefix length.
struct Range {
    std::uint32_t address = 0;
    int prefix = 32;
};

// A dotted address or range of the form isBanTarget accepts.
std::optional<Range> parseRange(std::string_view text)
{
    // Validating first means every number below is one to three plain digits, so stoi cannot
    // throw.
    if (!isBanTarget(text))
        return std::nullopt;
    Range range;
    const auto slash = text.find('/');
    if (slash != std::string_view::npos)
        range.prefix = std::stoi(std::string(text.substr(slash + 1)));
    std::string_view address = text.substr(0, slash);
    for (int part = 0; part < 4; ++part) {
        const auto dot = address.find('.');
        range.address =
            (range.address << 8) | static_cast<std::uint32_t>(std::stoi(std::string(address.substr(0, dot))));
        // After the fourth part no dot is left and the view is emptied.
        address = dot == std::string_view::npos ? std::string_view() : address.substr(dot + 1);
    }
    return range;
}

// The server's address as the resolver reads a numeric one; nullopt for a
// host name.
std::optional<std::uint32_t> numericServerAddress(std::string_view text)
{
    const std::string trimmed = Trim(text);
    // Spaces and control characters inside the text are refused before inet_aton reads it, so only
    // a text that is one address as a whole counts.
    if (trimmed.empty() || std::any_of(trimmed.begin(), trimmed.end(), [](char c) { return c <= ' '; }))
        return std::nullopt;
    in_addr address{};
    if (::inet_aton(trimmed.c_str(), &address) == 0)
        return std::nullopt;
    // inet_aton gives network byte order; ntohl turns it into the host-order form that Range uses.
    return ntohl(address.s_addr);
}

std::string dotted(std::uint32_t address)
{
    // Example: 0x0A010203 prints as 10.1.2.3.
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Whether two ranges share an address: they agree on the shorter prefix.
bool overlap(Range a, Range b)
{
    const int prefix = std::min(a.prefix, b.prefix);
    // A shift by 32 is undefined for a 32-bit value, so prefix 0 gets the empty mask directly,
    // which matches every address.
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (a.address & mask) == (b.address & mask);
}

// judgeBanTarget refuses any prefix below this one, such as /7 or /0.
constexpr int kWidestPrefix = 8;

BanVerdict refused(std::string reason)
{
    return {.allowed = false, .reason = std::move(reason)};
}

} // namespace

bool isBanTarget(std::string_view target)
{
    const auto slash = target.find('/');
    std::string_view address = target.substr(0, slash);
    // The prefix is checked first; the address before the slash is checked on its own below.
    if (slash != std::string_view::npos && !smallNumber(target.substr(slash + 1), 2, 32))
        return false;
    for (int part = 0; part < 4; ++part) {
        const auto dot = address.find('.');
        // A dot must follow each of the first three parts and must not follow the fourth, so
        // "1.2.3" and "1.2.3.4.5" both fail.
        if ((part < 3) == (dot == std::string_view::npos))
            return false;
        if (!smallNumber(address.substr(0, dot), 3, 255))
            return false;
        address = dot == std::string_view::npos ? std::string_view() : address.substr(dot + 1);
    }
    return true;
}

BanVerdict judgeBanTarget(std::string_view target, const std::vector<std::string>& ownAddresses,
                          std::string_view serverAddress)
{
    const auto range = parseRange(target);
    if (!range)
        return refused("it is not an address or a range");
    if (range->prefix < kWidestPrefix)
        return refused("it is wider than /" + std::to_string(kWidestPrefix));
    if (overlap(*range, {.address = 0x7F000000, .prefix = 8}))
        return refused("it covers the loopback range 127.0.0.0/8");
    if (overlap(*range, {.address = 0, .prefix = 8}))
        return refused("it covers 0.0.0.0/8");
    // The server's address is compared as a single /32; a host name gives nullopt and skips this
    // check.
    if (const auto server = numericServerAddress(serverAddress); server && overlap(*range, {.address = *server}))
        return refused("it covers the server's address " + dotted(*server));
    // Only own addresses that parse as plain dotted addresses without a prefix take part; any
    // other text, such as an IPv6 address, is passed over.
    for (const std::string& own : ownAddresses) {
        const auto address = parseRange(own);
        if (address && address->prefix == 32 && overlap(*range, *address))
            return refused("it covers this host's address " + own);
    }
    // A default BanVerdict is allowed and has an empty reason.
    return {};
}

std::vector<std::string> firewallCommand(std::string_view target, bool ban)
{
    return {kFirewallProgram, ban ? "-I" : "-D", "INPUT", "-s", std::string(target), "-j", "DROP"};
}

std::vector<std::string> firewallCheckCommand(std::string_view target)
{
    return {kFirewallProgram, "-C", "INPUT", "-s", std::string(target), "-j", "DROP"};
}

BandEntries bandEntries(std::string_view text, std::size_t maxTargets)
{
    BandEntries out;
    std::unordered_set<std::string> seen;
    for (const std::string& line : splitLines(text)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty())
            continue;
        // Program, -I, INPUT, -s, target, -j, DROP: a line of more words is
        // not one of ours.
        std::vector<std::string> words;
        std::string word;
        // Splitting stops once an eighth word is taken, which is enough to show the line is not
        // ours; the extra step at i == size flushes the last word.
        for (std::size_t i = 0; i <= trimmed.size() && words.size() <= 7; ++i) {
            if (i == trimmed.size() || trimmed[i] == ' ' || trimmed[i] == '\t') {
                if (!word.empty())
                    words.push_back(std::move(word));
                word.clear();
            } else {
                word += trimmed[i];
            }
        }
        // The program may be the full path or a bare "iptables"; the target must also pass
        // isBanTarget.
        if (words.size() != 7 || !(words[0] == kFirewallProgram || words[0] == "iptables") || words[1] != "-I" ||
            words[2] != "INPUT" || words[3] != "-s" || !isBanTarget(words[4]) || words[5] != "-j" ||
            words[6] != "DROP") {
            ++out.malformed;
            continue;
        }
        const std::string& target = words[4];
        // A repeated target is skipped without being counted, so beyond counts distinct targets
        // only.
        if (!seen.insert(target).second)
            continue;
        // Example: with maxTargets 2, the targets A, B, A, C give targets A and B and beyond 1.
        if (out.targets.size() < maxTargets)
            out.targets.push_back(target);
        else
            ++out.beyond;
    }
    return out;
}

std::string restoreCountsText(const RestoreCounts& counts)
{
    // Example: restored 3, held 2, refused 1 gives "Bans restored from band.txt: 3 (2 held
    // already, 1 refused)"; the other zero counts are left out.
    std::string text = "Bans restored from band.txt: " + std::to_string(counts.restored) + " (" +
                       std::to_string(counts.held) + " held already";
    if (counts.refused > 0)
        text += ", " + std::to_string(counts.refused) + " refused";
    if (counts.failed > 0)
        text += ", " + std::to_string(counts.failed) + " failed";
    if (counts.unchecked > 0)
        text += ", " + std::to_string(counts.unchecked) + " not checked";
    if (counts.beyond > 0)
        text += ", " + std::to_string(counts.beyond) + " beyond the first " +
                std::to_string(FirewallBans::kRestoreLimit) + " not checked";
    return text + ")";
}

std::string firewallFailure(int exitCode)
{
    const std::string program = kFirewallProgram;
    // A negative code stands for a launch failure or a signal, as the launcher reports it.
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

void FirewallBans::connect()
{
    // Only the first selected item is unbanned; a click with nothing selected does nothing.
    e_.on(ctl::unban, UiEvent::Kind::Click, [this](const UiEvent& event) {
        if (!event.items.empty())
            UnbanAddress(event.items.front());
    });
}

void FirewallBans::BanAddress(const std::string& target, bool askFirst)
{
    // The target is judged before asking, so a refused target is logged at once and no question is
    // shown.
    if (!isBanTarget(target) || !mayBan(target, false))
        return;
    if (!askFirst) {
        ban(target);
        return;
    }
    // The watch goes on while the question is open; the answer runs the ban,
    // judged again against the addresses of that moment.
    e_.ask(Question::message("Are you sure to add a rule to the firewal:\niptables -I INPUT -s " + target + " -j DROP",
                             "Pytanie", MessageIcon::Warning, MessageButtons::YesNo),
           [this, target](const Answer& answer) {
               // target is captured by value because the answer may come after this call has
               // returned.
               if (answer.yes() && mayBan(target, false))
                   ban(target);
           });
}

void FirewallBans::BanForAdmin(const std::string& target)
{
    // announce is true here, so a refusal also goes to game chat.
    if (isBanTarget(target) && mayBan(target, true))
        ban(target);
}

BanVerdict FirewallBans::verdict(const std::string& target)
{
    // A missing hostAddresses function, or one that returns nullopt, refuses every target, because
    // then nothing can show that the ban spares this host.
    const auto own = e_.options.hostAddresses ? e_.options.hostAddresses() : std::nullopt;
    return own ? judgeBanTarget(target, *own, e_.settings.ServerIP)
               : BanVerdict{.allowed = false, .reason = "this host's addresses cannot be listed"};
}

bool FirewallBans::mayBan(const std::string& target, bool announce)
{
    const BanVerdict judged = verdict(target);
    if (judged.allowed)
        return true;
    e_.AddLog("Firewall ban of " + target + " refused: " + judged.reason, colors::red);
    if (announce)
        e_.rcon.SendCommand(announceCommand(sanitizeQuoted("Ban refused :: " + target + " - " + judged.reason)));
    return false;
}

std::string bandWithout(std::string_view text, std::string_view target)
{
    std::string kept;
    kept.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        // end includes the line feed, so a kept line is appended with its own ending, CR LF or LF,
        // untouched.
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::string_view line = text.substr(start, end - start);
        const BandEntries entry = bandEntries(line, 1);
        if (entry.targets.size() != 1 || entry.targets[0] != target)
            kept.append(line);
        start = end;
    }
    return kept;
}

void FirewallBans::RestoreBans()
{
    // A missing or unreadable band.txt ends the restore without a log line.
    const auto text = files::readHead(e_.file(kBanFile), kBandReadLimit);
    if (!text)
        return;
    const BandEntries entries = bandEntries(*text, kRestoreLimit);
    // With nothing to do, no count line is logged at all.
    if (entries.targets.empty() && entries.beyond == 0)
        return;
    RestoreCounts counts{.beyond = entries.beyond};
    for (std::size_t i = 0; i < entries.targets.size(); ++i) {
        const std::string& target = entries.targets[i];
        // A restored ban gets the same verdict as a new one, because band.txt may hold a line that
        // today's addresses would refuse.
        if (const BanVerdict judged = verdict(target); !judged.allowed) {
            e_.AddLog("Firewall ban of " + target + " from band.txt refused: " + judged.reason, colors::red);
            ++counts.refused;
            continue;
        }
        // Exit 0 of -C means the rule is already in place, so it is not inserted twice.
        const int held = e_.platform.launcher.run(firewallCheckCommand(target), e_.options.workDir);
        if (held == 0) {
            ++counts.held;
            continue;
        }
        if (held != 1) {
            // The firewall cannot be asked (no rights, no program): the other
            // addresses would fail alike, each with a red line of its own.
            e_.AddLog("Firewall check of " + target + " from band.txt failed: " + firewallFailure(held) +
                          "; band.txt is checked no further",
                      colors::red);
            ++counts.failed;
            // Example: with 10 targets and a failed check at i = 3, 6 targets are left unchecked.
            counts.unchecked = entries.targets.size() - i - 1;
            break;
        }
        const int code = e_.platform.launcher.run(firewallCommand(target, true), e_.options.workDir);
        if (code != 0) {
            e_.AddLog("Firewall ban of " + target + " from band.txt failed: " + firewallFailure(code), colors::red);
            ++counts.failed;
            continue;
        }
        ++counts.restored;
    }
    // The line is red when any target was refused or failed; a restore with only beyond set stays
    // blue.
    e_.AddLog(restoreCountsText(counts), counts.refused + counts.failed > 0 ? colors::red : colors::blue);
}

void FirewallBans::ban(const std::string& target)
{
    const int code = e_.platform.launcher.run(firewallCommand(target, true), e_.options.workDir);
    if (code != 0) {
        // Nothing may claim the address banned: no announcement, no band.txt line.
        e_.AddLog("Firewall ban of " + target + " failed: " + firewallFailure(code), colors::red);
        return;
    }
    // From here on the rule is in place.
    ++e_.metrics.bans;
    e_.AddLog("Banned Address" + target + " on firewall", colors::red);
    e_.alerts.banned(target);
    e_.rcon.SendCommand(announceCommand("IP  Banned :: " + target));
    // The line has the exact form bandEntries accepts, so the next RestoreBans reads it back.
    files::append(e_.file(kBanFile), std::string(kFirewallProgram) + " -I INPUT -s " + target + " -j DROP\r\n");
}

void FirewallBans::UnbanAddress(const std::string& target)
{
    // Unlike a ban, an unban is not judged; only the form of target is checked.
    if (!isBanTarget(target))
        return;
    const int code = e_.platform.launcher.run(firewallCommand(target, false), e_.options.workDir);
    if (code != 0) {
        e_.AddLog("Firewall unban of " + target + " failed: " + firewallFailure(code), colors::red);
        return;
    }
    e_.AddLog("Unban range  [|] : " + target, colors::blue);
    // A missing band.txt leaves nothing to rewrite; the announcement still goes out.
    if (const auto text = files::readAll(e_.file(kBanFile))) {
        const std::string kept = bandWithout(*text, target);
        // The file is rewritten only when bandWithout removed something, which shows as a changed
        // size.
        if (kept.size() != text->size() && !files::replace(e_.file(kBanFile), kept))
            e_.AddLog("band.txt could not be rewritten: " + target + " is banned again when the watch starts",
                      colors::red);
    }
    e_.rcon.SendCommand(announceCommand("  Unban  Ranges :: " + target));
}

} // namespace vardomir
