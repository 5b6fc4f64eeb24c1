/*
 * Carries the game server's remote-console exchanges over UDP. Each command opens a fresh socket,
 * sends the password datagram and then the command datagram, and reads replies until one ends the
 * exchange. receiveArea is the only receive path: it clips each datagram to the text area, treats
 * network errors as silence and stores the round trip from the password send to the first datagram
 * back in the engine's metrics. The framing functions in rcon hold no state. exchangeSentUs_ is
 * shared by openExchange and receiveArea, so every new exchange restarts the round-trip clock.
 */
#include "channel/rcon.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/text.h"
#include "platform/errors.h"

namespace vardomir {

namespace rcon {

std::string commandDatagram(std::string_view text)
{
    return "/" + toWireAscii(text);
}

std::string_view area(std::string_view datagram)
{
    return datagram.substr(0, kAreaSize);
}

std::string replyText(std::string_view datagram)
{
    const std::string_view a = area(datagram);
    // A datagram of 30 bytes gives bytes 24 to 29, cut at their first zero byte. A datagram of 24
    // bytes or fewer has no text.
    if (a.size() <= kHeaderSize)
        return {};
    const std::string_view text = a.substr(kHeaderSize);
    return std::string(text.substr(0, text.find('\0')));
}

bool endsExchange(const std::optional<std::string>& datagram)
{
    // nullopt covers both a receive timeout and a swallowed NetworkError.
    return !datagram || datagram->empty() || (*datagram)[0] == '\0';
}

} // namespace rcon

RconChannel::RconChannel(Engine& engine) : e_(engine) {}

std::unique_ptr<UdpSocket> RconChannel::openSocket()
{
    return e_.platform.udp.open(e_.settings.ServerIP, e_.settings.port());
}

std::unique_ptr<UdpSocket> RconChannel::openExchange()
{
    auto socket = openSocket();
    // The clock starts before the password send, so the round trip includes the send itself.
    exchangeSentUs_ = e_.platform.clock.usSinceStart();
    socket->send(rcon::commandDatagram(e_.settings.RconPassword));
    return socket;
}

std::optional<std::string> RconChannel::receiveArea(UdpSocket& socket)
{
    try {
        auto datagram = socket.receive(e_.options.receiveTimeoutMs, rcon::kReceiveBuffer);
        // Clipping here means every caller sees at most kAreaSize bytes, even though up to
        // kReceiveBuffer bytes are read.
        if (datagram && datagram->size() > rcon::kAreaSize)
            datagram->resize(rcon::kAreaSize);
        if (datagram && exchangeSentUs_) {
            // Clamped at zero. Resetting afterwards means only the first datagram of an exchange
            // is timed.
            e_.metrics.rconRoundTripUs = std::max<std::int64_t>(0, e_.platform.clock.usSinceStart() - *exchangeSentUs_);
            exchangeSentUs_.reset();
        }
        return datagram;
    } catch (const NetworkError&) {
        return std::nullopt;
    }
}

void RconChannel::SendCommand(std::string_view command)
{
    auto socket = openExchange();
    socket->send(rcon::commandDatagram(command));
    // The drain returns after the first receive that times out, fails, or brings an empty datagram
    // or one that starts with a zero byte. Any text in the replies is dropped.
    while (!rcon::endsExchange(receiveArea(*socket))) {
    }
}

std::string RconChannel::SendCommandWithReply(std::string_view command)
{
    auto socket = openExchange();
    socket->send(rcon::commandDatagram(command));
    std::string result;
    for (;;) {
        const auto datagram = receiveArea(*socket);
        if (datagram) {
            const std::string text = rcon::replyText(*datagram);
            // A reply containing "granted" is skipped. The datagram that ends the exchange still
            // adds its text when it has some past byte 24.
            if (text.find("granted") == std::string::npos)
                result += text;
        }
        if (rcon::endsExchange(datagram))
            break;
    }
    return fromCodePage(result);
}

RconAnswer RconChannel::VerifyRcon()
{
    std::optional<std::string> answer;
    {
        // The socket lives only in this block, so it is closed before anything is logged. Only the
        // password datagram is sent, and only one receive is made.
        auto socket = openExchange();
        if (const auto datagram = receiveArea(*socket))
            answer = Trim(rcon::replyText(*datagram));
    }
    if (!answer)
        return RconAnswer::None;
    if (answer->find("granted") != std::string::npos || answer->find("authorized") != std::string::npos) {
        e_.AddLog("Rcon is valid!  ", colors::green);
        return RconAnswer::Granted;
    }
    e_.AddLog("Rcon  is not valid!! Re-enter the Rcon in configuration file, then restart program !", colors::red);
    e_.alerts.wrongPassword();
    // fatal never returns; it throws HandlerAbort, so nothing needs to be returned after it.
    e_.fatal("Rcon is not valid!! Re-enter the rcon in configuration file, then restart program!  ", "Fatal Error!", 1);
}

} // namespace vardomir
