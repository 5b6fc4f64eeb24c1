#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vardomir {

// How often a watchdog that wants a sign of life within usec microseconds is
// pinged: at half of it, one millisecond at least.
std::chrono::milliseconds watchdogPingInterval(std::uint64_t usec);

// The program's messages to the service manager that started it (systemd's
// notify protocol, through libsystemd). Outside a unit that listens for them
// (NOTIFY_SOCKET not set) nothing is sent. Each returns whether the message
// went out; any thread may call them.
namespace service_notify {

// READY=1: the start is complete.
bool ready();
// STOPPING=1: the program is ending.
bool stopping();
// WATCHDOG=1: the program is alive.
bool watchdog();
// The ping interval that the manager's watchdog asks of this process (from
// WATCHDOG_USEC, when WATCHDOG_PID is unset or names this process); nullopt
// when there is no watchdog.
std::optional<std::chrono::milliseconds> watchdogInterval();

} // namespace service_notify

} // namespace vardomir
