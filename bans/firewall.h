#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

class Engine;

// A firewall ban target: a dotted IPv4 address (four numbers 0 to 255, no
// leading zeros) or such an address with "/" and a prefix length 0 to 32.
bool isBanTarget(std::string_view target);

// Whether a ban may be made; when not, why (a phrase such as "it is wider
// than /8").
struct BanVerdict {
    bool allowed = true;
    std::string reason{};
    bool operator==(const BanVerdict&) const = default;
};

// The rule that keeps a ban from cutting the host off: target (a text that
// isBanTarget accepts) is refused when it is wider than /8, or covers any
// part of 127.0.0.0/8 or 0.0.0.0/8, the server's address or one of the
// host's own addresses (dotted IPv4 texts; others are ignored). The server's
// address counts when it is a numeric IPv4 address as the resolver reads one
// (10.1.2.3, but also 10.258 or 0x0a010203); a host name is not resolved and
// adds nothing.
BanVerdict judgeBanTarget(std::string_view target, const std::vector<std::string>& ownAddresses,
                          std::string_view serverAddress);

// The argument vector of the packet filter program for a ban ("-I") or an
// unban ("-D") of target.
std::vector<std::string> firewallCommand(std::string_view target, bool ban);
// Why the packet filter program did not report success, for its exit code
// (-1: it could not be started or was ended by a signal).
std::string firewallFailure(int exitCode);

// The targets of the ban lines of band.txt ("/sbin/iptables -I INPUT -s
// TARGET -j DROP", as a ban writes them), each once, in the order of their
// first line; blank and malformed lines are skipped and counted. At most
// maxTargets are taken; the distinct targets beyond them are counted.
struct BandEntries {
    std::vector<std::string> targets;
    std::size_t malformed = 0;
    std::size_t beyond = 0;
    bool operator==(const BandEntries&) const = default;
};
BandEntries bandEntries(std::string_view text, std::size_t maxTargets);

// band.txt without the ban lines of target (an unban lifts it for good, so
// that the next restore does not bring it back); every other line, ours or
// not, is kept as it stands.
std::string bandWithout(std::string_view text, std::string_view target);

// The argument vector that asks the packet filter program whether the ban
// rule of target is in place ("-C": exit 0 held, 1 not held).
std::vector<std::string> firewallCheckCommand(std::string_view target);

// What a restore of the bans did, and its line for the event log.
struct RestoreCounts {
    std::size_t restored = 0;
    std::size_t held = 0;
    std::size_t refused = 0;
    std::size_t failed = 0;
    // Left after a check that failed.
    std::size_t unchecked = 0;
    std::size_t beyond = 0;
};
std::string restoreCountsText(const RestoreCounts& counts);

// Drops all traffic from an address or range on the host's packet filter,
// and lifts such a drop again.
class FirewallBans {
public:
    explicit FirewallBans(Engine& engine);

    // Bans target. askFirst: the operator confirms first (a question that
    // does not hold the engine). A target of another form does nothing at all.
    // A target that judgeBanTarget refuses (with this host's addresses and the
    // configured server address), or any target while the host's addresses
    // cannot be listed, is refused in red and nothing is run. The ban is
    // logged, announced and written to band.txt only when /sbin/iptables
    // reports success; otherwise the log says why, in red.
    void BanAddress(const std::string& target, bool askFirst);
    // A ban asked for in game chat: as BanAddress without asking, and a
    // refusal is also announced, so that the admin who asked learns why.
    void BanForAdmin(const std::string& target);
    // Registers the operator's unban of a listed ban (ctl::unban).
    void connect();
    // Deletes the ban rule of target; logged and announced on success only.
    void UnbanAddress(const std::string& target);
    // Bans again every target of band.txt that the packet filter does not
    // hold (after a restart of the host its rules are gone), with the checks
    // of BanAddress; band.txt is not written. One line tells the counts.
    // Runs the packet filter program twice at most for each of the first
    // kRestoreLimit targets, waiting for each as a ban does.
    void RestoreBans();
    static constexpr std::size_t kRestoreLimit = 500;

private:
    // Whether target may be banned now; a refusal is logged in red and, with
    // announce, told in game chat.
    bool mayBan(const std::string& target, bool announce);
    BanVerdict verdict(const std::string& target);
    void ban(const std::string& target);
    Engine& e_;
};

} // namespace vardomir
