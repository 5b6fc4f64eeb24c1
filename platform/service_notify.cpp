#include "platform/service_notify.h"

#include <algorithm>

#include <systemd/sd-daemon.h>

namespace vardomir {

std::chrono::milliseconds watchdogPingInterval(std::uint64_t usec)
{
    return std::chrono::milliseconds(std::max<std::uint64_t>(1, usec / 2 / 1000));
}

namespace service_notify {

namespace {

bool send(const char* state)
{
    // The variables stay: the watchdog and the later messages need them.
    return sd_notify(0, state) > 0;
}

} // namespace

bool ready()
{
    return send("READY=1");
}

bool stopping()
{
    return send("STOPPING=1");
}

bool watchdog()
{
    return send("WATCHDOG=1");
}

std::optional<std::chrono::milliseconds> watchdogInterval()
{
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return std::nullopt;
    return watchdogPingInterval(usec);
}

} // namespace service_notify

} // namespace vardomir
