#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/udp.h"

namespace vardomir {

class Engine;

// The longest request text read from a datagram, in bytes.
inline constexpr std::size_t kPanelRequestBytes = 51;
// The request text of a datagram: its bytes up to the first zero byte, at
// most 51 of them (a longer datagram is cut), blanks and control characters
// removed at both ends.
std::string panelRequestText(std::string_view datagram);
// Whether the text asks for the password: it holds "//status//".
bool isPanelRequest(std::string_view text);

// The admin-panel service: a UDP port (25001 unless the settings say
// otherwise) on which a panel program asks with "//status//" and, from an
// address of PanelAllowList, receives the rcon password. Datagrams are
// received on a thread of its own and each is handed to the engine as an
// event; the thread takes the next one once the engine has handled it. The
// engine is never held by the service.
class PanelListener {
public:
    explicit PanelListener(Engine& engine);
    ~PanelListener();
    PanelListener(const PanelListener&) = delete;
    PanelListener& operator=(const PanelListener&) = delete;

    // Opens the port of the settings and starts receiving. A port that cannot
    // be opened is shown in the error box and logged in red; the service then
    // stays inactive.
    void activate();
    // Stops receiving and closes the port.
    void deactivate();
    // Closes the port and opens the one the settings give now.
    void restart();
    bool active() const { return socket_ != nullptr; }
    // The port received on; 0 while inactive.
    std::uint16_t localPort() const { return socket_ ? socket_->localPort() : 0; }

    // One datagram, on the engine thread.
    void udpsUDPRead(const UdpDatagram& datagram);

private:
    void receive(UdpServerSocket* socket, std::uint64_t generation);

    Engine& e_;
    std::unique_ptr<UdpServerSocket> socket_;
    std::thread thread_;
    // Which opening of the port a datagram came through: one that arrives
    // after the port was closed is not answered.
    std::uint64_t generation_ = 0;

    std::mutex mutex_;
    std::condition_variable handled_;
    bool stopping_ = false;
    bool waiting_ = false;
};

} // namespace vardomir
