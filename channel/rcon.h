#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/udp.h"

namespace vardomir {

class Engine;

// Framing of the remote console's datagrams.
namespace rcon {
// Bytes of a reply datagram before its text.
inline constexpr std::size_t kHeaderSize = 24;
// Each receive copies the datagram into a cleared text area of this size.
inline constexpr std::size_t kAreaSize = 1000;
// Each receive offers the network layer this many bytes.
inline constexpr std::size_t kReceiveBuffer = 2048;

// The datagram that carries a password or a command: "/" + text, with every
// character outside ASCII sent as "?".
std::string commandDatagram(std::string_view text);
// The datagram cut to the text area.
std::string_view area(std::string_view datagram);
// The reply text of a datagram: from byte 24 of the area up to its first zero
// byte; empty for a datagram of 24 bytes or less.
std::string replyText(std::string_view datagram);
// A receive ends the exchange when nothing arrived or the area begins with a
// zero byte.
bool endsExchange(const std::optional<std::string>& datagram);
} // namespace rcon

// How a server answered the rcon check.
enum class RconAnswer {
    Granted,
    // Nothing came back: the server is not up (yet).
    None,
};

// The one client of the game server's remote console.
class RconChannel {
public:
    explicit RconChannel(Engine& engine);

    // Sends a console command and drains its replies.
    void SendCommand(std::string_view command);
    // Sends a console command and returns its reply texts joined, leaving out
    // the ones that contain "granted".
    std::string SendCommandWithReply(std::string_view command);
    // Checks once that the rcon password is accepted. An answer without
    // "granted" or "authorized" is a refused password and ends the program;
    // no answer at all gives None, and nothing is logged for it.
    RconAnswer VerifyRcon();

    // Opens an exchange: a socket connected to ServerIP:ServerPort that has
    // sent the password datagram.
    std::unique_ptr<UdpSocket> openExchange();
    // Opens a socket to ServerIP:ServerPort without sending anything.
    std::unique_ptr<UdpSocket> openSocket();
    // One receive of the exchange into the text area; receive errors count as
    // silence. nullopt when nothing arrived.
    std::optional<std::string> receiveArea(UdpSocket& socket);

private:
    Engine& e_;
    // When the open exchange sent its password, until its first datagram
    // back gives the round trip.
    std::optional<std::int64_t> exchangeSentUs_;
};

} // namespace vardomir
