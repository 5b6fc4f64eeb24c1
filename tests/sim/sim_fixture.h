#pragma once

// A temporary folder per test, and a client of the game port that reads the
// replies the way the tool does.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "channel/rcon.h"
#include "roster/status_board.h"
#include "sim/sim_control.h"

namespace vardomir::sim::testing {

using namespace std::chrono_literals;

class SimFixture : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return dir_.path().toStdString(); }
    SimServer start(const SimConfig& config, const SimLaunch& launch = {})
    {
        return SimServer::start(folder(), config, launch);
    }

private:
    QTemporaryDir dir_;
};

// One local port talking to a server's game port.
class GameClient {
public:
    explicit GameClient(std::uint16_t port) : port_(port) {}

    void send(const std::string& bytes) { socket_.sendTo(port_, bytes); }

    // The next datagram, or nullopt when none comes within two seconds.
    std::optional<LoopbackSocket::Datagram> datagram() { return socket_.receive(2s); }

    // The reply text of the next console datagram, checked to carry the
    // header the tool skips.
    std::optional<std::string> reply()
    {
        const auto d = datagram();
        if (!d)
            return std::nullopt;
        EXPECT_GT(d->bytes.size(), rcon::kHeaderSize);
        EXPECT_NE(d->bytes[0], '\0') << "a first byte of zero ends the tool's exchange";
        return rcon::replyText(d->bytes);
    }

    // Sends a console command and returns the next reply text.
    std::optional<std::string> ask(const std::string& command)
    {
        send("/" + command);
        return reply();
    }

    // A status query: its datagrams, up to the one that ends the reply.
    std::vector<std::string> statusDatagrams()
    {
        send("\\status\\");
        std::vector<std::string> pieces;
        std::string all;
        while (all.size() < 9 || all.substr(all.size() - 7) != "\\final\\") {
            const auto d = datagram();
            if (!d) {
                ADD_FAILURE() << "status reply incomplete: " << all;
                break;
            }
            pieces.push_back(d->bytes);
            all += d->bytes;
        }
        return pieces;
    }

    std::string status()
    {
        std::string all;
        for (const std::string& piece : statusDatagrams())
            all += piece;
        return all;
    }

private:
    std::uint16_t port_;
    LoopbackSocket socket_;
};

// The players of a status reply as the tool's status board walks them:
// "id name frags/deaths ping team".
inline std::vector<std::string> statusRows(const std::string& reply)
{
    std::vector<std::string> rows;
    const int count = std::stoi(StatusValue(reply, "numplayers"));
    for (const StatusPass& p : readPlayerList(reply, count)) {
        if (!p.number || p.name.find("queryid") != std::string::npos)
            break;
        rows.push_back(p.id + " " + p.name + " " + p.frags + "/" + p.deaths + " " + p.ping + " " + p.team);
    }
    return rows;
}

} // namespace vardomir::sim::testing
