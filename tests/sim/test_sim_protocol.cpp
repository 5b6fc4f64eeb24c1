// The game port of igi2sim as the tool meets it: login, console commands,
// finger lines, the status reply, the journal, silence and foreign replies.

#include <map>

#include "roster/roster.h"
#include "stats/web_report.h"
#include "tests/sim/sim_fixture.h"

namespace vardomir::sim::testing {
namespace {

SimConfig twoPlayers()
{
    SimConfig c;
    c.password = "secret";
    // The tests read each player entry as id, name, two numbers shown as a/b in the status rows,
    // two numbers after them, and the address the finger reply prints. Ids 1 and 12 have different
    // widths, so the finger lines show their padding ("  1]" against " 12]").
    c.players = {{1, "Bob", 3, 1, 40, 0, "10.0.0.7:2001"}, {12, "Alice", 5, 2, 80, 1, "10.0.0.5:1234"}};
    return c;
}

// The fixture's start() launches a server from a SimConfig. Each test reaches it only through its
// UDP port and control calls such as set, setReply and setSilent.
class Igi2simProtocolTest : public SimFixture {};

TEST_F(Igi2simProtocolTest, LoginIsPerSourceAndUsesTheConfiguredTexts)
{
    SimServer server = start(twoPlayers());

    GameClient stranger(server.port());
    // Before a source logs in, every datagram is checked as a password, whatever command it holds.
    EXPECT_EQ(stranger.ask("sv finger"), "Bad rcon password") << "a command before login is a password attempt";
    EXPECT_EQ(stranger.ask("wrong"), "Bad rcon password");
    EXPECT_EQ(stranger.ask("sv restartmap"), "Bad rcon password");

    GameClient admin(server.port());
    EXPECT_EQ(admin.ask("secret"), "Rcon access granted");
    // Login is held per GameClient source, so admin's grant never reaches stranger.
    EXPECT_EQ(admin.ask("secret"), "Rcon access granted") << "the password logs in again at any time";
    EXPECT_EQ(admin.ask("nope"), "Unknown command: nope");
    EXPECT_EQ(stranger.ask("nope"), "Bad rcon password") << "logging in one source leaves the others out";

    // set changes a setting while the server runs; a fresh client logging in afterwards gets the
    // new granted text.
    server.set("grantedText", QStringLiteral("You are authorized"));
    EXPECT_EQ(GameClient(server.port()).ask("secret"), "You are authorized");
    // refusedText is rejected by set with runtime_error, unlike grantedText.
    EXPECT_THROW(server.set("refusedText", QStringLiteral("not granted")), std::runtime_error);
}

TEST_F(Igi2simProtocolTest, ConsoleRepliesComeOneTextToADatagram)
{
    SimConfig c = twoPlayers();
    // Each string in a configured reply list goes out as its own datagram, so "say hi" answers
    // twice.
    c.replies["say hi"] = {"abc", "def"};
    SimServer server = start(c);
    // setReply does at run time what replies does in the config; the empty list here makes the
    // announce answer nothing.
    server.setReply("lo announce (\"quiet\")", {});
    server.setReply("sv kick 1", {"Kicked!", "Bye"});

    GameClient client(server.port());
    ASSERT_EQ(client.ask("secret"), "Rcon access granted");
    EXPECT_EQ(client.ask("say hi"), "abc");
    EXPECT_EQ(client.reply(), "def");

    // No reply: the next datagram answers the command sent after it.
    client.send("/lo announce (\"quiet\")");
    client.send("/lo announce (\"Hello Bob!!\")");
    EXPECT_EQ(client.ask("what"), "Unknown command: what");

    // A configured reply replaces the text, not the kick.
    EXPECT_EQ(client.ask("sv kick 1"), "Kicked!");
    EXPECT_EQ(client.reply(), "Bye");
    // Bob (id 1) is gone from the status rows, so the kick itself still happened.
    EXPECT_EQ(statusRows(client.status()), std::vector<std::string>{"12 Alice 5/2 80 1"});
}

TEST_F(Igi2simProtocolTest, KickAndRestartChangeTheNextStatus)
{
    SimConfig c = twoPlayers();
    c.timeleft = "03:00";
    SimServer server = start(c);
    GameClient client(server.port());
    ASSERT_EQ(client.ask("secret"), "Rcon access granted");

    // An unknown id gets an error text and removes no one, so numplayers below drops by one only.
    EXPECT_EQ(client.ask("sv kick 5"), "No player with id 5");
    EXPECT_EQ(client.ask("sv kick 1"), "Player 1 kicked");
    std::string status = client.status();
    EXPECT_EQ(StatusValue(status, "numplayers"), "1");
    EXPECT_EQ(statusRows(status), std::vector<std::string>{"12 Alice 5/2 80 1"});
    // substr(11) skips an eleven-character prefix of the game log line and keeps the removal text
    // that the kick writes.
    EXPECT_EQ(server.gameLog().back().substr(11), "Client_Deletehandler: Removing [1] Bob");

    EXPECT_EQ(client.ask("sv restartmap"), "Map restarted");
    status = client.status();
    // Restarting zeroes Alice's a/b pair but leaves the two values after it.
    EXPECT_EQ(statusRows(status), std::vector<std::string>{"12 Alice 0/0 80 1"});
    EXPECT_EQ(StatusValue(status, "score_t1"), "0");
    const std::string clock = StatusValue(status, "timeleft");
    // The restart sets the clock to 15:00 rather than the configured 03:00. It may tick a few
    // seconds before status is read, so any 14:5x also passes.
    EXPECT_TRUE(clock == "15:00" || clock.starts_with("14:5")) << clock;
}

TEST_F(Igi2simProtocolTest, FingerLinesAreReadByTheRoster)
{
    SimServer server = start(twoPlayers());
    GameClient client(server.port());
    ASSERT_EQ(client.ask("secret"), "Rcon access granted");
    // The finger reply comes back one datagram per line, so the loop reads datagrams instead of
    // using ask.
    client.send("/sv finger");

    // The roster's reading: a line holding "-drec" announces an address line.
    std::map<long long, std::string> addresses;
    std::vector<std::string> texts;
    bool expectAddress = false;
    // The loop also ends when datagram() yields nothing, before four lines have come.
    while (const auto d = client.datagram()) {
        const FingerLine line = readFingerLine(d->bytes);
        texts.push_back(rcon::replyText(d->bytes));
        // expectAddress was set by the previous line, so a line counts as an address only when it
        // follows a -drec line, and it is keyed by its own id field.
        if (expectAddress)
            addresses[fingerId(line.idField).value_or(-1)] = fingerAddress(line.text);
        expectAddress = line.text.find("-drec") != std::string::npos;
        // Two players give two lines each, so reading stops once all four are in.
        if (texts.size() == 4)
            break;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"  1]Bob -drec\n", "  1]10.0.0.7:2001 -0m\n", " 12]Alice -drec\n",
                                               " 12]10.0.0.5:1234 -0m\n"}));
    EXPECT_EQ(addresses, (std::map<long long, std::string>{{1, "10.0.0.7"}, {12, "10.0.0.5"}}));

    // The same reply, joined as the console returns it, is what the ranking
    // report reads.
    std::string joined;
    for (const auto& t : texts)
        joined += t;
    // parseFinger keeps the space that ends each name and gives "0" as the second field of both
    // players.
    EXPECT_EQ(parseFinger(joined),
              (std::vector<RankingPlayer>{{"Bob ", "0", "10.0.0.7"}, {"Alice ", "0", "10.0.0.5"}}));
}

TEST_F(Igi2simProtocolTest, StatusIsReadByTheStatusBoardWholeOrInChunks)
{
    SimConfig c = twoPlayers();
    c.hostname = "Night Ops";
    c.mapname = "sandstorm";
    c.maxplayers = 24;
    c.uptime = 61;
    c.timeleft = "12:34";
    c.passworded = true;
    SimServer server = start(c);
    GameClient client(server.port());

    // No password was sent: the status query is answered without login.
    const std::string whole = client.status();
    EXPECT_TRUE(whole.starts_with("\\hostname\\Night Ops\\gamever\\")) << whole;
    const std::map<std::string, std::string> expected = {
        {"hostname", "Night Ops"}, {"mapname", "sandstorm"}, {"numplayers", "2"},
        {"maxplayers", "24"},      {"uptime", "61"},         {"timeleft", "12:34"},
        {"password", "1"},         {"score_t0", "3"},        {"score_t1", "5"}};
    for (const auto& [key, value] : expected)
        EXPECT_EQ(StatusValue(whole, key), value) << key;
    EXPECT_EQ(statusRows(whole), (std::vector<std::string>{"1 Bob 3/1 40 0", "12 Alice 5/2 80 1"}));
    // The reply ends with one team_<id> entry per player, then queryid and the final marker.
    EXPECT_TRUE(whole.ends_with("\\team_12\\1\\queryid\\1.1\\final\\")) << whole;

    for (const int chunk : {7, 100}) {
        server.set("statusChunk", chunk);
        const std::vector<std::string> pieces = client.statusDatagrams();
        std::string joined;
        for (const std::string& piece : pieces) {
            EXPECT_LE(piece.size(), static_cast<std::size_t>(chunk));
            joined += piece;
        }
        // The piece count is the ceiling of size/chunk; for example, a 250-byte reply at chunk 100
        // gives (250 + 99) / 100 = 3 datagrams.
        EXPECT_EQ(pieces.size(), (whole.size() + chunk - 1) / chunk);
        EXPECT_EQ(joined, whole) << "chunk " << chunk;
    }

    server.set("statusChunk", 0);
    // numplayers can be overridden apart from the player list: the reply shows 5 while two players
    // stay configured.
    server.set("numplayers", 5);
    EXPECT_EQ(StatusValue(client.status(), "numplayers"), "5");
    // rawStatus replaces the whole reply as given, even with a non-numeric numplayers.
    server.set("rawStatus", QStringLiteral("\\hostname\\x\\numplayers\\abc\\final\\"));
    EXPECT_EQ(client.status(), "\\hostname\\x\\numplayers\\abc\\final\\");
}

TEST_F(Igi2simProtocolTest, JournalHoldsEveryDatagramWithUnprintableBytesEscaped)
{
    SimServer server = start(twoPlayers());
    GameClient client(server.port());
    client.send("/secret");
    client.send("/lo announce (\"Hello Bob!!\")");
    // The length constructor keeps the embedded NUL. 0xFF, 0x00, CR and LF are journaled as \xHH,
    // while the backslash, y and ~ stay as they are.
    client.send(std::string("x\xff\0\\y\r\n~", 8));
    // An empty datagram is still journaled, as an empty entry.
    client.send("");
    client.send("/sv kick 3");
    // status() waits for its reply, and the server handles datagrams in arrival order, so every
    // earlier send is journaled by then.
    client.status(); // everything before it has been handled

    EXPECT_EQ(server.journal(),
              (std::vector<std::string>{"/secret", "/lo announce (\"Hello Bob!!\")", "x\\xFF\\x00\\y\\x0D\\x0A~", "",
                                        "/sv kick 3", "\\status\\"}));
}

TEST_F(Igi2simProtocolTest, SilentServerJournalsButNeverAnswers)
{
    SimConfig c = twoPlayers();
    c.silent = true;
    SimServer server = start(c);
    GameClient client(server.port());
    client.send("/secret");
    // Both datagrams are journaled while silent, but neither gets an answer.
    client.send("\\status\\");
    // The control request is handled after the datagrams already waiting.
    server.setSilent(false);

    client.send("\\status\\");
    // The first datagram read is the reply to the status query sent after silence ended, not the
    // grant for /secret.
    const auto first = client.datagram();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->bytes.starts_with("\\hostname\\")) << "the silent server answered the password";
    EXPECT_EQ(server.journal(), (std::vector<std::string>{"/secret", "\\status\\", "\\status\\"}));
}

TEST_F(Igi2simProtocolTest, ForeignRepliesComeFromAnotherPort)
{
    SimConfig c = twoPlayers();
    // With foreignReplies, answers leave from a socket other than the one the client sent to.
    c.foreignReplies = true;
    SimServer server = start(c);
    GameClient client(server.port());

    client.send("/secret");
    const auto granted = client.datagram();
    client.send("\\status\\");
    const auto status = client.datagram();
    ASSERT_TRUE(granted && status);
    EXPECT_EQ(rcon::replyText(granted->bytes), "Rcon access granted");
    EXPECT_TRUE(status->bytes.starts_with("\\hostname\\"));
    EXPECT_NE(granted->fromPort, server.port());
    EXPECT_NE(status->fromPort, server.port());

    // Turning foreignReplies off at run time makes replies come from the server port again.
    server.set("foreignReplies", false);
    client.send("\\status\\");
    const auto own = client.datagram();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->fromPort, server.port());
}

} // namespace
} // namespace vardomir::sim::testing
