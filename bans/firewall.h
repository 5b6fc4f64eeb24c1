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
    // Deletes the ban rule of target; logged and announced on success only.
    void UnbanAddress(const std::string& target);

private:
    // Whether target may be banned now; a refusal is logged in red and, with
    // announce, told in game chat.
    bool mayBan(const std::string& target, bool announce);
    void ban(const std::string& target);
    Engine& e_;
};

} // namespace vardomir
