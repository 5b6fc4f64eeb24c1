#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

class Engine;

// A firewall ban target: a dotted IPv4 address (four numbers 0 to 255, no
// leading zeros) or such an address with "/" and a prefix length 0 to 32.
bool isBanTarget(std::string_view target);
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
    // The ban is logged, announced and written to band.txt only when
    // /sbin/iptables reports success; otherwise the log says why, in red.
    void BanAddress(const std::string& target, bool askFirst);
    // Deletes the ban rule of target; logged and announced on success only.
    void UnbanAddress(const std::string& target);

private:
    void ban(const std::string& target);
    Engine& e_;
};

} // namespace vardomir
