// The admin-panel service on a real UDP port of loopback: who gets the rcon
// password, and for which requests; a port held by another program; the
// service closed when the operator confirms the end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "platform/files.h"
#include "stats/panel_listener.h"
#include "tests/support/net_rig.h"

namespace vardomir::testing {
namespace {

// A panel program: a UDP socket of its own on a loopback address.
class Panel {
public:
    explicit Panel(const char* address = "127.0.0.1", std::uint16_t port = 0)
        : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("the panel's socket could not be bound");
    }
    ~Panel() { ::close(fd_); }
    std::uint16_t port() const
    {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void send(std::uint16_t port, std::string_view bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The datagrams that have arrived, without waiting.
    std::vector<std::string> arrived() const
    {
        std::vector<std::string> out;
        char buffer[2048];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0)
                return out;
            out.emplace_back(buffer, static_cast<std::size_t>(n));
        }
    }
    // Waits for one datagram (a fault when none comes for long).
    std::optional<std::string> next() const
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            return std::nullopt;
        char buffer[2048];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<std::size_t>(n)));
    }

private:
    int fd_;
};

struct PanelRig : NetRig {
    explicit PanelRig(const std::string& allowList) : NetRig("PanelPort=0\nPanelAllowList=" + allowList + "\n")
    {
        serve();
    }
    std::uint16_t port() const { return engine->panel.localPort(); }
    // Sends a datagram and lets the engine handle it.
    void ask(const Panel& panel, std::string_view bytes)
    {
        panel.send(port(), bytes);
        ASSERT_TRUE(runNextPosted()) << "the datagram reached the engine";
    }
};

TEST(PanelRequest, TextUpToZeroCutTo51BytesTrimmed)
{
    EXPECT_EQ(panelRequestText(" \t//status//\r\n"), "//status//");
    EXPECT_EQ(panelRequestText(std::string("//status//\0tail", 15)), "//status//");
    EXPECT_EQ(panelRequestText(std::string("\0//status//", 11)), "");
    EXPECT_EQ(panelRequestText(std::string(45, 'x') + "//status//"), std::string(45, 'x') + "//stat");
    EXPECT_EQ(panelRequestText(std::string(60, 'y')).size(), kPanelRequestBytes);
    EXPECT_TRUE(isPanelRequest("panel//status//v2"));
    for (const char* no : {"status", "//STATUS//", "/status/", ""})
        EXPECT_FALSE(isPanelRequest(no)) << no;
}

TEST(PanelListener, AnAllowedAddressGetsExactlyThePassword)
{
    PanelRig rig("10.9.9.9, 127.0.0.1");
    ASSERT_TRUE(rig.engine->panel.active());
    ASSERT_NE(rig.port(), 0);
    const Panel panel;
    for (const std::string& request :
         {std::string("//status//"), std::string(" \t//status//\r\n"), std::string("//status//") + std::string(60, ' '),
          std::string("//status//\0junk", 15), std::string("who //status// now")}) {
        rig.ask(panel, request);
        EXPECT_EQ(panel.next(), "pw") << "one datagram with the password alone, to the request's port";
    }
    EXPECT_TRUE(panel.arrived().empty()) << "nothing more";
    EXPECT_TRUE(rig.logTexts().empty()) << "nothing is logged";
}

TEST(PanelListener, NobodyElseAndNothingElseIsAnswered)
{
    PanelRig rig("127.0.0.1");
    const Panel allowed;
    const Panel stranger("127.0.0.2");
    rig.ask(stranger, "//status//");
    rig.ask(allowed, "status");
    rig.ask(allowed, std::string(45, 'x') + "//status//"); // cut before the end of the request
    rig.ask(allowed, "//STATUS//");
    // The datagrams are handled in order: when this one is answered, the
    // ones before it have been handled.
    rig.ask(allowed, "//status//");
    EXPECT_EQ(allowed.next(), "pw");
    EXPECT_TRUE(allowed.arrived().empty());
    EXPECT_TRUE(stranger.arrived().empty());
}

TEST(PanelListener, TheDefaultEmptyListAnswersNobody)
{
    PanelRig rig("");
    const Panel panel;
    rig.ask(panel, "//status//");
    // Allowing the address now shows that the first request was handled and
    // refused, not lost.
    rig.engine->settings.tool.PanelAllowList = "127.0.0.1";
    rig.ask(panel, "//status// again");
    EXPECT_EQ(panel.next(), "pw");
    EXPECT_TRUE(panel.arrived().empty());
}

TEST(PanelListener, APortHeldByAnotherProgramIsReportedAndTheServiceStaysOff)
{
    const Panel holder("0.0.0.0");
    const int held = holder.port();

    NetRig rig("PanelPort=" + std::to_string(held) + "\nPanelAllowList=127.0.0.1\n");
    EXPECT_FALSE(rig.engine->panel.active());
    ASSERT_EQ(rig.dialogs.errors.size(), 1u);
    EXPECT_EQ(rig.dialogs.errors[0].rfind(
                  "The admin panel service is off: UDP port " + std::to_string(held) + " could not be opened (", 0),
              0u)
        << rig.dialogs.errors[0];
    // The box goes when the operator closes it; the red line stays.
    EXPECT_EQ(rig.logTexts(), std::vector<std::string>{rig.dialogs.errors[0]});
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().color, colors::red);
    // The rest of the main window's creation went on.
    EXPECT_TRUE(files::exists(rig.dir / "logs" / "plyers"));
    EXPECT_TRUE(rig.engine->ui.visible(ctl::Form1));
}

TEST(PanelListener, ClosedWhenTheOperatorConfirmsTheEnd)
{
    PanelRig rig("127.0.0.1");
    const std::uint16_t port = rig.port();
    rig.dialogs.answers = {MessageResult::No};
    rig.engine->dispatch({.kind = UiEvent::Kind::CloseQuery, .control = std::string(ctl::Form1)});
    rig.runPosted();
    EXPECT_TRUE(rig.engine->panel.active()) << "a refused close leaves it open";

    rig.dialogs.answers = {MessageResult::Yes};
    rig.engine->dispatch({.kind = UiEvent::Kind::CloseQuery, .control = std::string(ctl::Form1)});
    EXPECT_THROW(rig.runPosted(), ProgramExit);
    EXPECT_FALSE(rig.engine->panel.active());
    EXPECT_NO_THROW(Panel("0.0.0.0", port)) << "the port is free again";
}

TEST(PanelListener, ANewPortFromTheSettingsFormIsOpenedAtOnce)
{
    PanelRig rig("127.0.0.1");
    const std::uint16_t before = rig.port();
    // A port free a moment ago.
    const std::uint16_t wanted = Panel("127.0.0.1").port();
    const auto& t = rig.engine->settings.tool;
    rig.dialogs.forms = {std::vector<std::string>{"127.0.0.1", "26001", "pw", t.LaunchCommand, t.RankingAddress,
                                                  t.PanelAllowList, t.CountryLookupAddress, t.CountryLookupKey, "10",
                                                  std::to_string(wanted)}};
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::toolSettings)});
    rig.runPosted();
    ASSERT_TRUE(rig.engine->panel.active());
    EXPECT_EQ(rig.port(), wanted);
    EXPECT_EQ(rig.engine->settings.tool.PanelPort, std::to_string(wanted));
    EXPECT_NO_THROW(Panel("0.0.0.0", before)) << "the old port is closed";
    const Panel panel;
    rig.ask(panel, "//status//");
    EXPECT_EQ(panel.next(), "pw");
}

} // namespace
} // namespace vardomir::testing
