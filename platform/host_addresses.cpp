/*
 * Lists the dotted IPv4 address of each interface through getifaddrs, freeing the list before
 * returning.
 */
#include "platform/host_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace vardomir {

std::optional<std::vector<std::string>> hostIpv4Addresses()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<std::string> out;
    for (const ifaddrs* it = list; it; it = it->ifa_next) {
        // Entries with no address or a family other than AF_INET are skipped; an address inet_ntop
        // cannot format is left out.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            out.emplace_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

} // namespace vardomir
