#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vardomir {

// The IPv4 addresses of every network interface of this host (the loopback
// included, up or down), dotted; nullopt when the system cannot list them.
std::optional<std::vector<std::string>> hostIpv4Addresses();

} // namespace vardomir
