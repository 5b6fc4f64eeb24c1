#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace vardomir::service {

// An X server in memory of the service's own, for the game's window on a host
// without a display: Xvfb on a free display that it picks itself
// (-displayfd), 1280 x 1024, listening on no TCP port. It ends with this
// object, and with the service however that ends (the kernel tells it when
// the service's thread that started it is gone).
class Xvfb {
public:
    struct Started;
    // program: the Xvfb to run, found in PATH when it has no slash. Its own
    // messages go to outputLog. Waits up to timeout for its display number.
    static Started start(const std::filesystem::path& outputLog, const std::string& program = "Xvfb",
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The display, ":N".
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

    Xvfb(Xvfb&& other) noexcept;
    Xvfb& operator=(Xvfb&&) = delete;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // Ends the server and waits for it.
    ~Xvfb();

private:
    Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
    pid_t pid_ = 0;
    std::string display_;
};

struct Xvfb::Started {
    std::optional<Xvfb> server;
    // Why it did not start.
    std::string error;
};

// The display number that Xvfb writes to its -displayfd: digits and a line
// end; nullopt until a whole line is there, or when it is not a number.
std::optional<int> displayNumber(const std::string& written);

} // namespace vardomir::service
