#include "sim/sim_server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vardomir::sim {

namespace {

// A fixed game or control port that is still busy is retried for this long, one try per step.
constexpr auto kBindRetry = std::chrono::seconds(5);
constexpr auto kBindRetryStep = std::chrono::milliseconds(100);
// The receive buffer size, enough for the largest UDP payload.
constexpr std::size_t kMaxDatagram = 65536;
// The tool opens a new local port for every exchange; old sessions are
// forgotten once there are this many.
constexpr std::size_t kMaxSessions = 4096;
// Demo joins stop at this many players, or at maxplayers if lower.
constexpr std::size_t kDemoMaxPlayers = 12;

// Self-pipe: the signal handler writes a byte to the write end, so poll() in serve() wakes on the
// read end.
int signalPipe[2] = {-1, -1};
// Set by the handler and read by bindUdp(), so a retry loop ends early on SIGTERM.
volatile std::sig_atomic_t stopRequested = 0;

// Saves and restores errno, since the handler may interrupt code that is about to read it. The
// write end is non-blocking, so a full pipe cannot block the handler.
void onSignal(int)
{
    stopRequested = 1;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Without SA_RESTART, a signal interrupts poll() with EINTR, which serve() accepts. If pipe2
// fails, both ends stay -1: the handler's write just fails and serve() leaves -1 out of its poll
// set.
void installSignals()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        std::perror("igi2sim: pipe");
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (const int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &sa, nullptr);
    // A send to a closed peer then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

std::uint64_t sessionKey(const sockaddr_in& a)
{
    return (std::uint64_t{ntohl(a.sin_addr.s_addr)} << 16) | ntohs(a.sin_port);
}

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

// Reads the port the kernel gave a socket bound to port 0; the getsockname() result is not
// checked.
int boundPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A UDP socket on 127.0.0.1:port; a busy port is tried again for a while,
// since the tool starts a new server right after ending the old one.
int bindUdp(int port, const char* what)
{
    // Only EADDRINUSE on a fixed port is retried, every 100 ms for up to 5 seconds, so about 50
    // tries. Port 0, any other error, the deadline or a stop request all give -1 after one
    // message.
    const auto deadline = std::chrono::steady_clock::now() + kBindRetry;
    bool reported = false;
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            std::perror("igi2sim: socket");
            return -1;
        }
        const sockaddr_in a = loopback(port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE || port == 0 || std::chrono::steady_clock::now() >= deadline || stopRequested) {
            std::fprintf(stderr, "igi2sim: cannot bind the %s 127.0.0.1:%d: %s\n", what, port, std::strerror(error));
            return -1;
        }
        if (!reported) {
            std::fprintf(stderr, "igi2sim: %s 127.0.0.1:%d is busy, retrying\n", what, port);
            reported = true;
        }
        // A new socket is made on each try, since the failed one is already closed.
        std::this_thread::sleep_for(kBindRetryStep);
    }
}

std::string trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// One JSON value of any kind: QJsonDocument only reads arrays and objects.
bool parseJsonValue(const std::string& text, QJsonValue& out, std::string& error)
{
    // Wrapping the text in brackets lets the array parser read a bare value. For example, 5
    // becomes "[5]" with one element, "1,2" gives two elements, and empty text gives "[]"; both of
    // the latter are rejected.
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString("[" + text + "]"), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        error = "not one JSON value";
        return false;
    }
    out = doc.array().at(0);
    return true;
}

const char* const kDemoNames[] = {"Viktor", "Mara",  "Jonas",  "Kestrel", "Dusk",   "Nomad", "Hawk",  "Ivo",
                                  "Lenka",  "Rurik", "Tamsin", "Oskar",   "Brana",  "Cyril", "Edda",  "Falk",
                                  "Greta",  "Hanno", "Ilse",   "Jarek",   "Kalina", "Lutz",  "Milos", "Nadja"};

const char* const kDemoChat[] = {
    "gg",       "nice shot", "who has the keycard?", "rush B",        "lag again...", "anyone for a 2v2?", "brb",
    "cover me", "lol",       "that was close",       "stop camping!", "good game all"};

// bracketedWeapon decides whether a weapon name is chosen for the kill line.
struct KillForm {
    const char* text;
    bool bracketedWeapon;
};

const KillForm kKillForms[] = {
    {"was killed in his spawn area by ", true},
    {"was shot in the head by ", true},
    {"was cowardly shot in the back and killed by ", true},
    {"was killed by a shot in the groin by ", true},
    {"was killed by a shot in the chest by ", true},
    {"was killed by a shot in the leg by ", true},
    {"was killed by a shot in the arm by ", true},
    {"was stabbed to death by ", false},
    {"was blown to smithereens by ", false},
};

const char* const kDeathForms[] = {"suicided", "fell to his death", "did a close inspection of a sentry gun",
                                   "was blown to smithereens"};

// Now and then a player swears (and the tool's censor warns him).
const char* const kDemoSwearing[] = {"damn lag", "this map is shit", "oh fuck", "damn campers"};

const char* const kWeapons[] = {"M16A2", "AK47", "MP5A3", "SPAS12", "DRAGUNOV", "UZI", "DESERT EAGLE", "G11"};

// Yields the "hh:mm:ss" part of the prefix, for the death lines that carry their own time.
std::string timeOfDay()
{
    // logPrefix() is "[hh:mm:ss] ".
    return logPrefix().substr(1, 8);
}

} // namespace

// Both random engines take the configured seed, so a seeded run repeats the same demo; without a
// seed, each draws its own value from random_device.
Server::Server(Config config, std::filesystem::path folder)
    : config_(std::move(config)), folder_(std::move(folder)), random_(config_.seed.value_or(std::random_device{}())),
      items_(config_.seed.value_or(std::random_device{}()))
{
}

Server::~Server()
{
    // Sockets never opened stay -1 and are skipped.
    for (const int fd : {game_, control_, foreign_})
        if (fd >= 0)
            ::close(fd);
    if (journal_)
        std::fclose(journal_);
}

// Binds the game port now unless it opens late, then the control port and an ephemeral foreign
// port, and records the numbers the run file will report.
bool Server::bindSockets()
{
    // The run file must name the game port before it is bound, so a late-opening game port cannot
    // be left to the kernel to choose.
    if (config_.openAfter != 0 && config_.port == 0) {
        std::fprintf(stderr, "igi2sim: a game port that opens late needs a fixed port number\n");
        return false;
    }
    if (config_.openAfter == 0) {
        game_ = bindUdp(config_.port, "game port");
        if (game_ < 0)
            return false;
    }
    control_ = bindUdp(config_.controlPort, "control port");
    if (control_ < 0)
        return false;
    // The foreign port is always kernel-chosen; sendTo() uses it when foreignReplies is set.
    foreign_ = bindUdp(0, "foreign reply port");
    if (foreign_ < 0)
        return false;
    // Before the game port opens, the configured number is reported, which the check above ensures
    // is fixed.
    boundPort_ = game_ >= 0 ? boundPort(game_) : config_.port;
    boundControlPort_ = boundPort(control_);
    return true;
}

// Repeated calls do nothing once the port is open. It binds now if bindSockets() deferred it, and
// only then sets gameOpen_.
bool Server::openGame()
{
    if (gameOpen_)
        return true;
    if (game_ < 0)
        game_ = bindUdp(config_.port, "game port");
    if (game_ < 0)
        return false;
    window_.open(kWindowTitle, ::getpid());
    gameOpen_ = true;
    return true;
}

// The JSON goes to a temporary file named with the pid and is then renamed over the run file, so a
// reader sees either the old file or the whole new one, never a partly written one.
void Server::writeRunFile() const
{
    QJsonObject o;
    o.insert(QStringLiteral("pid"), static_cast<qint64>(::getpid()));
    o.insert(QStringLiteral("port"), boundPort_);
    o.insert(QStringLiteral("controlPort"), boundControlPort_);
    const auto path = folder_ / kRunFile;
    auto temp = path;
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << "\n";
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec)
        std::fprintf(stderr, "igi2sim: cannot write %s: %s\n", path.c_str(), ec.message().c_str());
}

// Deletes the run file only when its pid is this process's, so a server that replaced this one
// keeps its file.
void Server::removeRunFile() const
{
    // A newer server of the same folder may have written its own already.
    const auto path = folder_ / kRunFile;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text.str()));
    if (doc.object().value(QStringLiteral("pid")).toInteger() == ::getpid()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

// Order matters: sockets first, so the log and run file name the bound ports; the journal before
// any datagram is served; and the run file last, so a waiting client only sees it once the server
// can answer. Setup failures return 1.
int Server::run()
{
    installSignals();
    if (!bindSockets())
        return 1;
    // Append mode keeps the journals of earlier servers in the same folder.
    journal_ = std::fopen((folder_ / kJournalFile).c_str(), "ab");
    if (!journal_) {
        std::fprintf(stderr, "igi2sim: cannot open the journal: %s\n", std::strerror(errno));
        return 1;
    }
    // A failed item table is only reported; the "items" control request later answers that no
    // table exists.
    if (const std::string error = items_.map(); !error.empty())
        std::fprintf(stderr, "igi2sim: %s\n", error.c_str());
    items_.setUnbought(config_.items);
    if (config_.openAfter == 0)
        openGame();
    // A negative openAfter is clamped to 0.
    openAt_ = Clock::now() + std::chrono::milliseconds(std::max(config_.openAfter, 0));

    // freshLog removes the old log before the start line, so the new log begins with it.
    if (config_.freshLog) {
        std::error_code ec;
        std::filesystem::remove(folder_ / kLogFile, ec);
    }
    appendLog(logline::started(config_, boundPort_));
    // The players are moved out and added back one at a time, so each gets connect and join lines;
    // clear() leaves the moved-from vector defined as empty.
    std::vector<Player> initial = std::move(config_.players);
    config_.players.clear();
    for (Player& p : initial)
        addPlayer(std::move(p));
    if (config_.demo) {
        populateTeams();
        scheduleDemo();
    }

    // Written only after setup, so the run file signals that the server is ready.
    writeRunFile();
    serve();
    removeRunFile();
    return 0;
}

// The next demo step is one demoTick of play away, converted to wall time by the time scale.
void Server::scheduleDemo()
{
    nextDemoStep_ = Clock::now() + std::chrono::milliseconds(wallMs(config_.demoTick, config_.timeScale));
}

// Each pass polls, then handles the signal pipe, the late open, every queued datagram, the window,
// and the timed events, in that order. stop_ ends the loop after the pass that set it.
void Server::serve()
{
    std::string buffer(kMaxDatagram, '\0');
    // MSG_DONTWAIT makes each drain loop end when its queue is empty. A socket of -1, such as a
    // game port not yet open, also gives nullopt.
    const auto receive = [&](int fd, sockaddr_in& from) -> std::optional<std::string> {
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return std::nullopt;
        return buffer.substr(0, static_cast<std::size_t>(n));
    };

    while (!stop_) {
        std::array<pollfd, 5> fds{};
        std::size_t count = 0;
        for (const int fd : {signalPipe[0], game_, control_, foreign_, window_.fd()})
            if (fd >= 0)
                fds[count++] = pollfd{fd, POLLIN, 0};
        // -1 means wait with no limit; each until() lowers it to its own deadline, clamped to
        // 0..60000 ms. For example, a demo step due in 250 ms and a map end in 90 s give 250, and
        // the map end alone gives 60000.
        int timeout = -1;
        const auto until = [&](Clock::time_point when) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
            const int ms = static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        };
        if (config_.demo)
            until(nextDemoStep_);
        const bool opening = game_ < 0 && config_.openAfter > 0;
        if (opening)
            until(openAt_);
        // Map ends are always scheduled, so poll() never waits past the current map.
        const auto mapEnd = afterPlay(mapStarted_, kMapSeconds);
        until(mapEnd);
        const auto crashAt = afterPlay(started_, config_.crashEvery);
        if (config_.crashEvery > 0)
            until(crashAt);
        // EINTR from a signal continues to the pipe check below; any other poll() error ends
        // serving.
        if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR) {
            std::perror("igi2sim: poll");
            return;
        }

        // Any byte from the signal handler ends serve(), after which run() removes the run file
        // and returns 0.
        char drain[64];
        if (::read(signalPipe[0], drain, sizeof drain) > 0)
            return;
        // Once openAt_ has passed, a game port that still cannot be bound ends the server.
        if (opening && Clock::now() >= openAt_ && !openGame())
            return;
        // Every datagram already waiting on the game port is handled before
        // the control port's, so a control request sees their effects.
        sockaddr_in from{};
        while (auto datagram = receive(game_, from))
            onGameDatagram(*datagram, from);
        // After a quit request, the rest of the queued control datagrams are left unread.
        while (!stop_) {
            auto request = receive(control_, from);
            if (!request)
                break;
            onControlDatagram(*request, from);
        }
        // Whatever arrives at the foreign port is read and dropped, so its queue cannot fill.
        while (receive(foreign_, from)) {
        }
        // pump() returning false stops the server, like a quit request.
        if (!window_.pump())
            stop_ = true;
        // crash() does not return.
        if (config_.crashEvery > 0 && Clock::now() >= crashAt)
            crash();
        if (Clock::now() >= afterPlay(mapStarted_, kMapSeconds))
            startMap();
        if (config_.demo && Clock::now() >= nextDemoStep_) {
            demoStep();
            scheduleDemo();
        }
    }
}

// Wall time since when, converted to seconds of play by the time scale.
double Server::playSince(Clock::time_point when) const
{
    return playSeconds(std::chrono::duration<double>(Clock::now() - when).count(), config_.timeScale);
}

// Play seconds are divided by timeScale, so 60 s of play at timeScale 4 is 15 s of wall time.
Server::Clock::time_point Server::afterPlay(Clock::time_point when, double seconds) const
{
    return when +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / config_.timeScale));
}

// A new map zeroes every player's frags and deaths, restarts the map clock, and puts the
// configured number of items back on sale.
void Server::startMap()
{
    for (Player& p : config_.players) {
        p.frags = 0;
        p.deaths = 0;
    }
    mapStarted_ = Clock::now();
    items_.setUnbought(config_.items);
}

// SIGKILL to itself ends the process with no cleanup, so the run file stays behind as after a real
// crash; _Exit is reached only if the kill does not take effect.
void Server::crash() const
{
    std::fprintf(stderr, "igi2sim: crashing after %d seconds of play, as crashEvery says\n", config_.crashEvery);
    std::fflush(stderr);
    ::kill(::getpid(), SIGKILL);
    // Ends the process with status 134 if the SIGKILL has not ended it first.
    std::_Exit(134);
}

// With foreignReplies, game answers come from the foreign port, a different source port than the
// one the client sent to.
void Server::sendTo(const std::string& bytes, const sockaddr_in& to)
{
    const int fd = config_.foreignReplies ? foreign_ : game_;
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Each datagram becomes one line, flushed at once so a reader of the journal sees it without
// delay.
void Server::journal(std::string_view datagram)
{
    const std::string line = journalLine(datagram) + "\n";
    std::fwrite(line.data(), 1, line.size(), journal_);
    std::fflush(journal_);
}

// Opening and closing the file per line puts each line on disk when the call returns. Lines end in
// CRLF, and timed lines get the log prefix.
void Server::appendLog(const std::string& line, bool timed)
{
    std::FILE* f = std::fopen((folder_ / kLogFile).c_str(), "ab");
    if (!f) {
        std::fprintf(stderr, "igi2sim: cannot append to %s: %s\n", kLogFile, std::strerror(errno));
        return;
    }
    // The "log" control request passes timed false, so its text is written exactly as given.
    const std::string text = (timed ? logPrefix() : std::string()) + line + "\r\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Every datagram is journaled, even in silent mode; silent only stops the answers.
void Server::onGameDatagram(const std::string& datagram, const sockaddr_in& from)
{
    journal(datagram);
    if (config_.silent)
        return;
    // The status text is split into pieces no larger than statusChunk, one datagram each.
    if (startsWith(datagram, "\\status\\")) {
        for (const std::string& piece : chunks(statusText(config_, live()), config_.statusChunk))
            sendTo(piece, from);
        return;
    }
    // Only datagrams starting with "/" count as rcon; anything else is journaled and ignored.
    if (startsWith(datagram, "/"))
        onRcon(std::string_view(datagram).substr(1), from);
}

void Server::onRcon(std::string_view text, const sockaddr_in& from)
{
    // Logins are held per sender address and port, not per client.
    const std::uint64_t key = sessionKey(from);
    // The password always logs in again: the system may hand a later exchange
    // of the tool a local port that an earlier one used.
    if (text == config_.password || !loggedIn_.contains(key)) {
        if (text == config_.password) {
            // Past kMaxSessions, every login is forgotten at once, and the sender that just logged
            // in is added to the emptied set.
            if (loggedIn_.size() >= kMaxSessions)
                loggedIn_.clear();
            loggedIn_.insert(key);
            // sequence_ goes up by one for each reply datagram, across all senders.
            sendTo(replyDatagram(sequence_++, config_.grantedText), from);
        } else {
            sendTo(replyDatagram(sequence_++, config_.refusedText), from);
        }
        return;
    }
    for (const std::string& reply : consoleCommand(std::string(text)))
        sendTo(replyDatagram(sequence_++, reply), from);
}

// Runs the built-in command first, so a kick or map restart takes effect even when a configured
// reply then replaces the output.
std::vector<std::string> Server::consoleCommand(const std::string& command)
{
    std::vector<std::string> out;
    if (command == "sv kick" || startsWith(command, "sv kick ")) {
        // substr(7) skips "sv kick", so "sv kick 12" leaves "12" after trimming.
        const std::string idText = trim(std::string_view(command).substr(7));
        // At most nine digits, so stoi cannot overflow an int; a non-number matches no player.
        const bool number =
            !idText.empty() && idText.size() <= 9 && idText.find_first_not_of("0123456789") == std::string::npos;
        const auto it = std::find_if(config_.players.begin(), config_.players.end(),
                                     [&](const Player& p) { return number && p.id == std::stoi(idText); });
        if (it != config_.players.end()) {
            removePlayer(static_cast<std::size_t>(it - config_.players.begin()));
            out.push_back("Player " + idText + " kicked");
        } else {
            out.push_back("No player with id " + idText);
        }
    } else if (command == "sv restartmap") {
        startMap();
        config_.timeleft.reset();
        out.push_back("Map restarted");
    } else if (startsWith(command, "lo announce")) {
        // Shown to the players; nothing comes back.
    } else if (command == "sv finger") {
        const auto minutes = static_cast<int>(playSince(started_) / 60);
        for (const Player& p : config_.players) {
            out.push_back(fingerNameLine(p));
            out.push_back(fingerAddressLine(p, minutes));
        }
    } else {
        out.push_back("Unknown command: " + command);
    }
    // A configured reply for the exact command text replaces the output, and an empty reply list
    // makes the command answer nothing.
    if (const auto it = config_.replies.find(command); it != config_.replies.end())
        out = it->second;
    return out;
}

// The reply goes back to the sender from the control socket, one datagram per request.
void Server::onControlDatagram(const std::string& datagram, const sockaddr_in& from)
{
    const std::string reply = controlCommand(datagram);
    ::sendto(control_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
}

// The verb is the text up to the first space and arg is everything after it. Every outcome is
// "ok", another reply text, or a text starting "error: ".
std::string Server::controlCommand(const std::string& request)
{
    const auto space = request.find(' ');
    const std::string verb = request.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : request.substr(space + 1);
    std::string error;
    QJsonValue value;

    if (verb == "ping")
        return "ok";
    if (verb == "quit") {
        stop_ = true;
        return "ok";
    }
    if (verb == "silent") {
        if (arg != "1" && arg != "0")
            return "error: silent takes 1 or 0";
        config_.silent = arg == "1";
        return "ok";
    }
    if (verb == "open") {
        if (!openGame())
            return "error: the game port is taken";
        return "ok";
    }
    if (verb == "log") {
        appendLog(arg, false);
        return "ok";
    }
    // Accepts at most three digits, which are then compared with kItemRecords.
    if (verb == "items") {
        // items N: N items are for sale now.
        const bool number = !arg.empty() && arg.size() <= 3 && arg.find_first_not_of("0123456789") == std::string::npos;
        if (!number || std::atoi(arg.c_str()) > kItemRecords)
            return "error: items takes a number from 0 to 254";
        if (!items_.mapped())
            return "error: there is no item table";
        items_.setUnbought(std::atoi(arg.c_str()));
        return "ok";
    }
    if (verb == "tick") {
        // A missing argument means one step; non-numeric text gives 0 and is refused.
        const int steps = arg.empty() ? 1 : std::atoi(arg.c_str());
        if (steps < 1 || steps > 100000)
            return "error: tick takes a number of steps";
        for (int i = 0; i < steps; ++i)
            demoStep();
        return "ok";
    }
    if (verb == "players" || (verb == "set" && startsWith(arg, "players "))) {
        // substr(8) skips "players ", so "set players [...]" and "players [...]" take the same
        // path.
        const std::string json = verb == "players" ? arg : arg.substr(8);
        std::vector<Player> players;
        if (!parseJsonValue(json, value, error) || !(error = parsePlayers(value, players)).empty())
            return "error: " + error;
        replacePlayers(std::move(players));
        return "ok";
    }
    if (verb == "set") {
        const auto gap = arg.find(' ');
        const std::string key = arg.substr(0, gap);
        if (gap == std::string::npos || !parseJsonValue(arg.substr(gap + 1), value, error))
            return "error: set takes a key and a JSON value" + (error.empty() ? "" : ": " + error);
        // The sockets are already bound, so these keys are refused.
        if (key == "port" || key == "controlPort")
            return "error: " + key + " is fixed while the server runs";
        const bool demoBefore = config_.demo;
        error = applyKey(config_, QString::fromStdString(key), value);
        if (!error.empty())
            return "error: " + error;
        // Turning demo on fills both teams and schedules the first step, as run() does at start.
        if (key == "demo" && config_.demo && !demoBefore) {
            populateTeams();
            scheduleDemo();
        }
        if (key == "demoTick" || key == "timeScale")
            scheduleDemo();
        // Only random_ is reseeded; items_ keeps the engine it was built with.
        if (key == "seed" && config_.seed)
            random_.seed(*config_.seed);
        return "ok";
    }
    // Sets or, with a JSON null, removes the reply texts for one rcon command text.
    if (verb == "reply") {
        const auto tab = arg.find('\t');
        if (tab == std::string::npos)
            return "error: reply takes a command text, a tab and a JSON array of texts";
        if (!parseJsonValue(arg.substr(tab + 1), value, error))
            return "error: " + error;
        const std::string command = arg.substr(0, tab);
        if (value.isNull()) {
            config_.replies.erase(command);
            return "ok";
        }
        QJsonObject one;
        one.insert(QString::fromLatin1(command.data(), static_cast<qsizetype>(command.size())), value);
        // The texts are checked through applyKey() on a scratch Config, so a bad list leaves
        // config_.replies untouched.
        Config check;
        error = applyKey(check, QStringLiteral("replies"), one);
        if (!error.empty())
            return "error: " + error;
        // After a successful applyKey() the scratch map holds exactly this one command.
        config_.replies[command] = check.replies.begin()->second;
        return "ok";
    }
    // say, admin, neterror and kill are handled there; any other verb is unknown.
    if (auto reply = logEvent(verb, arg))
        return *reply;
    return "error: unknown command \"" + verb + "\"";
}

// Connect and join lines are written before the player enters the list.
void Server::addPlayer(Player player)
{
    appendLog(logline::connect(player));
    appendLog(logline::join(player));
    config_.players.push_back(std::move(player));
}

// The leave line is written while the player is still in the list.
void Server::removePlayer(std::size_t index)
{
    appendLog(logline::leave(config_.players[index]));
    config_.players.erase(config_.players.begin() + static_cast<std::ptrdiff_t>(index));
}

// Players are matched on id, name and address, so a change of ping or score writes no line. For
// example, player 3 under a new name logs a leave for the old name and then connect and join for
// the new one.
void Server::replacePlayers(std::vector<Player> players)
{
    const auto same = [](const Player& a, const Player& b) {
        return a.id == b.id && a.name == b.name && a.address == b.address;
    };
    // Departures first, then arrivals; a player whose name or address
    // changed leaves and comes back.
    for (const Player& old : config_.players)
        if (std::none_of(players.begin(), players.end(), [&](const Player& p) { return same(p, old); }))
            appendLog(logline::leave(old));
    // Arrivals are checked against the old list, which is replaced only after both passes.
    for (const Player& p : players) {
        if (std::none_of(config_.players.begin(), config_.players.end(),
                         [&](const Player& old) { return same(p, old); })) {
            appendLog(logline::connect(p));
            appendLog(logline::join(p));
        }
    }
    config_.players = std::move(players);
}

// Uptime in whole minutes since start, and the map clock from the play seconds since the map
// began.
LiveValues Server::live() const
{
    LiveValues v;
    v.uptimeMinutes = static_cast<int>(playSince(started_) / 60);
    v.timeleft = mapClock(static_cast<long long>(playSince(mapStarted_)));
    return v;
}

// True with probability p, for p between 0 and 1.
bool Server::chance(double p)
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p;
}

int Server::uniform(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random_);
}

// size must be at least 1; the result lies in 0..size - 1.
std::size_t Server::index(std::size_t size)
{
    return std::uniform_int_distribution<std::size_t>(0, size - 1)(random_);
}

// Gets the lowest id not in use, counting up from the default, and a random name not yet taken.
Player Server::newDemoPlayer(int team)
{
    Player p;
    std::set<int> ids;
    std::set<std::string> names;
    for (const Player& q : config_.players) {
        ids.insert(q.id);
        names.insert(q.name);
    }
    // Counts up from the default id until an unused one is found.
    while (ids.contains(p.id))
        ++p.id;
    constexpr int kNames = static_cast<int>(std::size(kDemoNames));
    const int first = uniform(0, kNames - 1);
    p.name = kDemoNames[first];
    // Walks on from a random start through the whole name table; if every name is taken, the id is
    // appended to keep names unique.
    for (int i = 0; i < kNames && names.contains(p.name); ++i)
        p.name = kDemoNames[(first + i) % kNames];
    if (names.contains(p.name))
        p.name += std::to_string(p.id);
    p.team = team;
    p.ping = uniform(30, 140);
    p.address = "10.0." + std::to_string(uniform(0, 255)) + "." + std::to_string(uniform(1, 254)) + ":" +
                std::to_string(uniform(1025, 65000));
    return p;
}

// Adds demo players until team 0 and team 1 each have at least two.
void Server::populateTeams()
{
    for (int team : {0, 1})
        while (std::count_if(config_.players.begin(), config_.players.end(),
                             [&](const Player& p) { return p.team == team; }) < 2)
            addPlayer(newDemoPlayer(team));
}

// One demo step: pings drift, players may join or leave, up to two kills, an item step, maybe
// chat, the admin mark on the first step, and rarely a network error line.
void Server::demoStep()
{
    auto& players = config_.players;
    const auto teamSize = [&](int team) {
        return std::count_if(players.begin(), players.end(), [&](const Player& p) { return p.team == team; });
    };

    // Each ping moves by up to 12 either way and stays within 15..300.
    for (Player& p : players)
        p.ping = std::clamp(p.ping + uniform(-12, 12), 15, 300);

    // Joins stop at 12 players or at maxplayers, whichever is lower.
    const std::size_t cap = std::min<std::size_t>(kDemoMaxPlayers, static_cast<std::size_t>(config_.maxplayers));
    // A new player joins the smaller team, with team 0 on a tie.
    if (players.size() < cap && chance(0.12))
        addPlayer(newDemoPlayer(teamSize(0) <= teamSize(1) ? 0 : 1));
    // A leave needs more than two players, and the leaver's team must keep at least one.
    if (players.size() > 2 && chance(0.10)) {
        const std::size_t i = index(players.size());
        if (teamSize(players[i].team) > 1)
            removePlayer(i);
    }
    // Refills any team that the leave left under two.
    populateTeams();

    // Zero to two kills per step; team 1 fights everyone else.
    for (int k = uniform(0, 2); k > 0; --k) {
        std::vector<std::size_t> igi;
        std::vector<std::size_t> consp;
        for (std::size_t i = 0; i < players.size(); ++i)
            (players[i].team == 1 ? consp : igi).push_back(i);
        if (igi.empty() || consp.empty())
            break;
        // Each side is equally likely to score.
        const bool igiKills = chance(0.5);
        const auto& killers = igiKills ? igi : consp;
        const auto& victims = igiKills ? consp : igi;
        Player& killer = players[pick(killers)];
        Player& victim = players[pick(victims)];
        if (chance(0.08)) {
            // A death of his own costs the player a frag.
            --victim.frags;
            ++victim.deaths;
            appendLog(logline::death(victim, pick(kDeathForms), timeOfDay()));
            continue;
        }
        // Only a kill by another player gives a frag; deaths of one's own subtract one above.
        ++killer.frags;
        ++victim.deaths;
        const KillForm& form = pick(kKillForms);
        appendLog(logline::kill(victim, form.text, killer, form.bracketedWeapon ? pick(kWeapons) : "", timeOfDay()));
    }

    // The item table steps only while someone is playing.
    if (!players.empty())
        items_.demoStep();

    // Chat comes in 30% of steps, and 15% of those lines are swearing.
    if (!players.empty() && chance(0.3)) {
        const Player& speaker = pick(players);
        appendLog(logline::chat(speaker, chance(0.15) ? pick(kDemoSwearing) : pick(kDemoChat)));
    }
    // The first player of the demo logs in as an admin at its first step.
    if (!demoAdmin_ && !players.empty()) {
        appendLog(logline::adminMark(players.front()));
        demoAdmin_ = true;
    }
    // A network error line is written in about one step in 200.
    if (chance(0.005))
        appendLog(logline::networkError());
}

// Only one to nine digits are accepted, so stoi stays within int range. The pointer refers into
// config_.players and is valid until that list next changes.
Player* Server::playerById(std::string_view idText)
{
    // An empty, too long or non-digit id gives nullptr, which callers report as an unknown player.
    if (idText.empty() || idText.size() > 9 || idText.find_first_not_of("0123456789") != std::string_view::npos)
        return nullptr;
    const int id = std::stoi(std::string(idText));
    const auto it =
        std::find_if(config_.players.begin(), config_.players.end(), [&](const Player& p) { return p.id == id; });
    return it == config_.players.end() ? nullptr : &*it;
}

// Handles the control verbs that write player lines to the log, returning nullopt for any other
// verb so controlCommand() can report it.
std::optional<std::string> Server::logEvent(const std::string& verb, const std::string& arg)
{
    // The words of arg: the first one, and the rest after its blank.
    const auto split = [](std::string_view text) {
        const auto space = text.find(' ');
        return std::pair{text.substr(0, space),
                         space == std::string_view::npos ? std::string_view() : text.substr(space + 1)};
    };
    // For example, "3 hello there" gives first "3" and rest "hello there"; with no space, rest is
    // empty.
    const auto [first, rest] = split(arg);
    if (verb == "say") {
        // say ID TEXT: a chat line of the player.
        Player* p = playerById(first);
        if (!p)
            return "error: no player with id " + std::string(first);
        appendLog(logline::chat(*p, rest));
        return "ok";
    }
    if (verb == "admin") {
        // admin ID: the player logs in as an admin.
        Player* p = playerById(first);
        if (!p)
            return "error: no player with id " + std::string(first);
        appendLog(logline::adminMark(*p));
        return "ok";
    }
    if (verb == "neterror") {
        appendLog(logline::networkError());
        return "ok";
    }
    if (verb == "kill") {
        // kill VICTIM FORM [KILLER [WEAPON]]: a death line of form 1 to 12.
        const auto [formText, more] = split(rest);
        // The weapon is everything after the killer id, so it may contain spaces, as in DESERT
        // EAGLE.
        const auto [killerText, weapon] = split(more);
        const Player* victim = playerById(first);
        const Player* killer = killerText.empty() ? nullptr : playerById(killerText);
        // Only a one- or two-digit form is parsed; any other length becomes 0 and is refused.
        const int form = formText.size() == 1 || formText.size() == 2 ? std::atoi(std::string(formText).c_str()) : 0;
        // A killer id that is given but not found is refused, while a missing killer passes
        // nullptr to deathLine().
        if (!victim || (!killerText.empty() && !killer) || form < 1 ||
            form > static_cast<int>(logline::deathForms().size()))
            return "error: kill takes a victim id, a form 1 to 12, and a killer id and weapon as the form needs";
        appendLog(logline::deathLine(*victim, form, killer, weapon, timeOfDay()));
        return "ok";
    }
    return std::nullopt;
}

} // namespace vardomir::sim
