/*
 * Drives the igi2sim server process from the test side. start() writes the config as JSON into a
 * folder, forks and execs the binary there, then waits until the server's run file names its pid
 * and ports; inotify on the folder and a process descriptor wake the wait. attach() does the same
 * wait for a process launched elsewhere. After that, each control method sends one text datagram
 * from a new loopback UDP socket to the control port and waits for one reply, while journal() and
 * gameLog() read files the server writes into the same folder. The owned_ and reaped_ flags decide
 * whether release(), running() and waitExit() reap a child with waitpid or only probe a pid.
 */
#include "sim/sim_control.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>

// spawnProcess() copies the parent's environment from here into the child's envp before fork().
extern char** environ;

namespace vardomir::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Written by the server once its ports are bound; it holds pid, port and controlPort and is read
// by readRunFile().
constexpr const char* kRunFile = "igi2sim.run";
// How long command() waits for its one reply datagram before it throws.
constexpr auto kCommandTimeout = std::chrono::seconds(2);

// Builds the exception rather than throwing it, so callers write throw failure(...); each message
// thrown in this file gets the same prefix.
std::runtime_error failure(const std::string& what)
{
    return std::runtime_error("SimServer: " + what);
}

// A missing or unreadable file gives an empty string, because the stream then yields no
// characters; the wait predicates treat that as not ready yet.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// getline drops the '\n' and this drops a '\r' before it, so CRLF lines come back bare. A final
// line end does not add an empty entry.
std::vector<std::string> fileLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Truncates to whole milliseconds and clamps at 0, so poll() never gets a negative, endless
// timeout. For example, 1.7 ms left gives 1, and a past deadline gives 0.
int milliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A descriptor that becomes readable when the process ends; -1 when the
// system has none.
int pidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // Flags 0; the syscall returns -1 when the kernel lacks it or the pid is gone, and callers
    // then fall back to polling alive().
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// kill(pid, 0) only probes whether the pid exists; the /proc stat line then tells a zombie apart.
bool alive(pid_t pid)
{
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    // A process that has ended but is not reaped yet still answers kill().
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    // The state letter sits two characters after the last ')', because the command name in
    // parentheses may itself hold ')' or blanks. For "1234 (igi2sim) Z 1 ...", text[close + 2] is
    // 'Z'. An unreadable stat gives empty text and counts as alive.
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// Values from the run file; keys that are missing read as 0.
struct RunInfo {
    pid_t pid = 0;
    std::uint16_t port = 0;
    std::uint16_t controlPort = 0;
};

std::optional<RunInfo> readRunFile(const std::filesystem::path& folder)
{
    // A file that is absent or only half written does not parse as an object, so the waiter simply
    // tries again on the next change.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(folder / kRunFile)));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    RunInfo info;
    info.pid = static_cast<pid_t>(o.value(QStringLiteral("pid")).toInteger());
    info.port = static_cast<std::uint16_t>(o.value(QStringLiteral("port")).toInt());
    info.controlPort = static_cast<std::uint16_t>(o.value(QStringLiteral("controlPort")).toInt());
    // A missing or non-positive pid makes the whole file count as not written yet.
    if (info.pid <= 0)
        return std::nullopt;
    return info;
}

// Waits until ready() holds, waking up whenever something in folder changes
// or the watched process ends. False at the deadline, or when watchPid (if
// given) ended before ready() held.
template <typename Ready>
bool waitInFolder(const std::filesystem::path& folder, Clock::time_point deadline, pid_t watchPid, Ready ready)
{
    // Non-blocking, so the drain loop below stops when no events are left. When the watch cannot
    // be added, notify becomes -1 and the loop falls back to 20 ms polling.
    int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify >= 0 &&
        ::inotify_add_watch(notify, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY) < 0) {
        ::close(notify);
        notify = -1;
    }
    // Only a positive watchPid gets a descriptor; waitForText passes 0 and waits on the folder
    // alone.
    const int processFd = watchPid > 0 ? pidFd(watchPid) : -1;
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        // Without a process descriptor, the only way to notice the process ending is this probe on
        // each pass.
        if (watchPid > 0 && processFd < 0 && !alive(watchPid))
            break;
        const int left = milliseconds(deadline);
        if (left == 0)
            break;
        // The process descriptor is always added last, so fds[count - 1] below is the one to test
        // for it.
        pollfd fds[2];
        nfds_t count = 0;
        if (notify >= 0)
            fds[count++] = pollfd{notify, POLLIN, 0};
        if (processFd >= 0)
            fds[count++] = pollfd{processFd, POLLIN, 0};
        // Without inotify the folder is looked at again every 20 ms.
        ::poll(fds, count, notify >= 0 ? left : std::min(left, 20));
        // A readable process descriptor means the process ended. ready() gets one last look, since
        // the file may have been written just before exit, and the wait ends either way.
        if (processFd >= 0 && (fds[count - 1].revents & POLLIN)) {
            result = ready();
            break;
        }
        if (notify >= 0) {
            char buffer[4096];
            // Drains the queued inotify events so the next poll() blocks until a new change; their
            // contents are not needed because ready() rereads the file.
            while (::read(notify, buffer, sizeof buffer) > 0) {
            }
        }
    }
    if (notify >= 0)
        ::close(notify);
    if (processFd >= 0)
        ::close(processFd);
    return result;
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

} // namespace

// Each byte becomes the character with the same code, so arbitrary bytes survive the trip through
// JSON.
QString latin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The address key is written only when set, so an empty address leaves the key out of the JSON.
QJsonObject playerJson(const SimPlayer& p)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), p.id);
    o.insert(QStringLiteral("name"), latin1(p.name));
    o.insert(QStringLiteral("frags"), p.frags);
    o.insert(QStringLiteral("deaths"), p.deaths);
    o.insert(QStringLiteral("ping"), p.ping);
    o.insert(QStringLiteral("team"), p.team);
    if (!p.address.empty())
        o.insert(QStringLiteral("address"), latin1(p.address));
    return o;
}

// port and controlPort are written unconditionally, and each optional only when it holds a value.
// Keys in extra come last and, because QJsonObject::insert replaces, win over a same-named key
// written above.
QJsonObject SimConfig::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("port"), port);
    o.insert(QStringLiteral("controlPort"), controlPort);
    const auto text = [&](const char* key, const std::optional<std::string>& v) {
        if (v)
            o.insert(QLatin1String(key), latin1(*v));
    };
    const auto number = [&](const char* key, const std::optional<int>& v) {
        if (v)
            o.insert(QLatin1String(key), *v);
    };
    const auto flag = [&](const char* key, const std::optional<bool>& v) {
        if (v)
            o.insert(QLatin1String(key), *v);
    };
    text("password", password);
    text("grantedText", grantedText);
    text("refusedText", refusedText);
    text("hostname", hostname);
    text("mapname", mapname);
    number("maxplayers", maxplayers);
    number("uptime", uptime);
    text("timeleft", timeleft);
    flag("passworded", passworded);
    number("numplayers", numplayers);
    // An empty player list or reply map writes no key at all, so it cannot be told apart from
    // leaving it unset.
    if (!players.empty()) {
        QJsonArray list;
        for (const SimPlayer& p : players)
            list.append(playerJson(p));
        o.insert(QStringLiteral("players"), list);
    }
    if (!replies.empty()) {
        QJsonObject map;
        for (const auto& [command, texts] : replies) {
            QJsonArray list;
            for (const std::string& t : texts)
                list.append(latin1(t));
            map.insert(latin1(command), list);
        }
        o.insert(QStringLiteral("replies"), map);
    }
    number("statusChunk", statusChunk);
    text("rawStatus", rawStatus);
    flag("silent", silent);
    flag("foreignReplies", foreignReplies);
    flag("demo", demo);
    number("demoTick", demoTick);
    number("seed", seed);
    number("items", items);
    // timeScale is the one double option, so it does not go through the int helper.
    if (timeScale)
        o.insert(QStringLiteral("timeScale"), *timeScale);
    number("crashEvery", crashEvery);
    flag("freshLog", freshLog);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Binds port 0, reads the port the kernel chose and closes the socket on return, so another
// process may take that port before the caller binds it.
std::uint16_t freeUdpPort()
{
    LoopbackSocket socket;
    return socket.localPort();
}

std::filesystem::path installedOrBuilt(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& installed, const std::filesystem::path& built)
{
    std::error_code ec;
    if (!programFolder.empty()) {
        // lexically_normal folds ".." parts of installed, for example bin/../share/x becomes
        // share/x under programFolder. An error from exists() counts as absent and falls through
        // to built.
        const auto candidate = (programFolder / installed).lexically_normal();
        if (std::filesystem::exists(candidate, ec))
            return candidate;
    }
    return built;
}

// Resolves the /proc/self/exe link; on failure the empty path makes installedOrBuilt() skip
// straight to built.
std::filesystem::path programFolder()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

LoopbackSocket::LoopbackSocket()
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        throw failure(std::string("cannot open a UDP socket on 127.0.0.1: ") + std::strerror(errno));
}

LoopbackSocket::~LoopbackSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The getsockname() result is not checked; a failed call leaves the zeroed address and returns 0.
std::uint16_t LoopbackSocket::localPort() const
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// One datagram per call; a send error throws with the errno text.
void LoopbackSocket::sendTo(std::uint16_t port, const std::string& bytes)
{
    const sockaddr_in to = loopback(port);
    if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        throw failure(std::string("sendto: ") + std::strerror(errno));
}

// The 64 KiB buffer covers the largest UDP payload. Each poll() gets only the time left until the
// one deadline, so retries never extend the total wait.
std::optional<LoopbackSocket::Datagram> LoopbackSocket::receive(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string buffer(65536, '\0');
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout returns nullopt at once, while an interrupted poll() is tried again as long as
        // time is left.
        if (::poll(&p, 1, milliseconds(deadline)) <= 0) {
            if (errno == EINTR && Clock::now() < deadline)
                continue;
            return std::nullopt;
        }
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // An error here, such as a refusal reported for an earlier send, loops back to poll() with
        // the remaining time instead of ending the wait.
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        // An earlier datagram refused by a closed port shows up as an error.
        if (n < 0)
            continue;
        // The buffer is cut to the received length, so embedded zero bytes are kept.
        return Datagram{buffer.substr(0, static_cast<std::size_t>(n)), ntohs(from.sin_port)};
    }
}

// Watches the file's parent folder and rereads the whole file on each change; no process is
// watched, so only the timeout ends a failed wait.
bool waitForText(const std::filesystem::path& file, const std::string& needle, std::chrono::milliseconds timeout)
{
    return waitInFolder(file.parent_path(), Clock::now() + timeout, 0,
                        [&] { return readFile(file).find(needle) != std::string::npos; });
}

// Builds argv and envp, forks, and in the child redirects stderr, changes into folder and execs
// argv[0] as a path, with no PATH search. A failed chdir exits 126 and a failed exec exits 127;
// waitExit() reports these as exit codes.
pid_t spawnProcess(const std::filesystem::path& folder, const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, const std::filesystem::path& stderrPath)
{
    if (argv.empty())
        throw failure("nothing to start");
    // Everything the child needs is made before fork(): after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    // The pointers refer into the caller's strings, which the child's copy of memory keeps valid
    // until execve.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> envText;
    // Inherited entries whose name is in env are skipped. Names with a value are then appended, so
    // env {"LANG": ""} removes LANG and {"X": "1"} replaces any X.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!env.contains(entry.substr(0, entry.find('='))))
            envText.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty())
            envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (const std::string& e : envText)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Path strings are made before fork(), since the child may only make async-signal-safe calls.
    const std::string dir = folder.string();
    const std::string errPath = stderrPath.string();
    // Kept so the child can tell whether its parent already died before the death signal was
    // armed.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw failure(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between fork() and prctl(), the child has been reparented and would
        // never get SIGKILL, so it leaves at once.
        if (::getppid() != parent)
            ::_exit(127);
        // O_APPEND keeps earlier output in the file; if open fails, the child keeps the inherited
        // stderr.
        if (!errPath.empty()) {
            const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::dup2(fd, STDERR_FILENO);
        }
        // The server is run in folder, where the files read by start() are resolved against its
        // working directory.
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Writes the config, starts the binary and returns only once the run file names this child's pid;
// on a timeout or an early exit it throws with the text of igi2sim.err.
SimServer SimServer::start(const std::filesystem::path& folder, const SimConfig& config, const SimLaunch& launch)
{
    const std::filesystem::path binary = launch.binary.empty() ? VARDOMIR_SIM_BINARY : launch.binary;
    std::error_code ec;
    // Removing an older run file means the wait below only succeeds on a file written after this
    // launch, and the pid check also rejects an older file.
    std::filesystem::remove(folder / kRunFile, ec);
    {
        // The scope closes the stream, flushing it, before the child starts and reads the file.
        std::ofstream out(folder / "igi2sim.json", std::ios::binary | std::ios::trunc);
        out << QJsonDocument(config.toJson()).toJson().toStdString();
        if (!out)
            throw failure("cannot write " + (folder / "igi2sim.json").string());
    }
    std::vector<std::string> argv{binary.string()};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());

    SimServer server;
    server.folder_ = folder;
    // owned_ is set before spawning, so if the wait below throws, the destructor of server still
    // stops the child.
    server.owned_ = true;
    server.pid_ = spawnProcess(folder, argv, launch.env, folder / "igi2sim.err");

    std::optional<RunInfo> info;
    // Watching the child's pid makes a server that exits early end the wait at once, instead of at
    // the timeout.
    const bool up = waitInFolder(folder, Clock::now() + launch.timeout, server.pid_, [&] {
        info = readRunFile(folder);
        return info && info->pid == server.pid_;
    });
    if (!up) {
        const std::string errors = readFile(folder / "igi2sim.err");
        throw failure("igi2sim did not come up in " + folder.string() + (errors.empty() ? "" : ": " + errors));
    }
    // info holds the run file from the predicate's last call, the one that returned true.
    server.port_ = info->port;
    server.controlPort_ = info->controlPort;
    return server;
}

// The returned server has owned_ false, so it is never killed by release() and is only probed by
// pid.
SimServer SimServer::attach(const std::filesystem::path& folder, pid_t previousPid, std::chrono::milliseconds timeout)
{
    std::optional<RunInfo> info;
    const bool found = waitInFolder(folder, Clock::now() + timeout, 0, [&] {
        info = readRunFile(folder);
        // The liveness check rejects a run file left by a server that has already died but was not
        // cleaned up.
        return info && info->pid != previousPid && alive(info->pid);
    });
    if (!found)
        throw failure("no igi2sim other than process " + std::to_string(previousPid) + " came up in " +
                      folder.string());
    SimServer server;
    server.folder_ = folder;
    server.pid_ = info->pid;
    server.port_ = info->port;
    server.controlPort_ = info->controlPort;
    return server;
}

// The source gets pid 0 and owned_ false, so its destructor leaves the process alone.
SimServer::SimServer(SimServer&& other) noexcept
    : folder_(std::move(other.folder_)), pid_(other.pid_), owned_(other.owned_), reaped_(other.reaped_),
      exitCode_(other.exitCode_), port_(other.port_), controlPort_(other.controlPort_)
{
    other.owned_ = false;
    other.pid_ = 0;
}

SimServer& SimServer::operator=(SimServer&& other) noexcept
{
    // The process this object already holds is stopped before it takes over the other's.
    if (this != &other) {
        release();
        folder_ = std::move(other.folder_);
        pid_ = other.pid_;
        owned_ = other.owned_;
        reaped_ = other.reaped_;
        exitCode_ = other.exitCode_;
        port_ = other.port_;
        controlPort_ = other.controlPort_;
        other.owned_ = false;
        other.pid_ = 0;
    }
    return *this;
}

SimServer::~SimServer()
{
    release();
}

// Only a child that start() made and that is not yet reaped is stopped. SIGTERM gets 2 seconds;
// then SIGKILL and a second wait reap it.
void SimServer::release()
{
    if (!owned_ || reaped_ || pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    if (!waitExit(std::chrono::seconds(2))) {
        ::kill(pid_, SIGKILL);
        waitExit(std::chrono::seconds(2));
    }
}

// Each call binds a new socket, so a late reply to an earlier request goes to a port that is now
// closed rather than into this reply.
std::string SimServer::command(const std::string& text)
{
    LoopbackSocket socket;
    socket.sendTo(controlPort_, text);
    const auto reply = socket.receive(kCommandTimeout);
    if (!reply)
        throw failure("no answer to \"" + text + "\" from the control port " + std::to_string(controlPort_));
    // rfind at position 0 tests for the prefix "error"; the whole reply then becomes the exception
    // text.
    if (reply->bytes.rfind("error", 0) == 0)
        throw failure("\"" + text + "\": " + reply->bytes);
    return reply->bytes;
}

void SimServer::setSilent(bool silent)
{
    command(silent ? "silent 1" : "silent 0");
}

void SimServer::setPlayers(const std::vector<SimPlayer>& players)
{
    QJsonArray list;
    for (const SimPlayer& p : players)
        list.append(playerJson(p));
    // Compact JSON keeps the array on one line after the verb, which the server splits from it at
    // the first space.
    command("players " + QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString());
}

void SimServer::setReply(const std::string& commandText, const std::vector<std::string>& texts)
{
    QJsonArray list;
    for (const std::string& t : texts)
        list.append(latin1(t));
    // A tab separates the command text from the JSON, because the command text may hold spaces.
    command("reply " + commandText + "\t" + QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString());
}

void SimServer::set(const std::string& key, const QJsonValue& value)
{
    // QJsonDocument writes only arrays and objects, so the value is wrapped and the brackets cut
    // off. For example, 5 gives "[5]" and then "5"; "a" gives "[\"a\"]" and then "\"a\"".
    const std::string json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
    // The one element of "[value]".
    command("set " + key + " " + json.substr(1, json.size() - 2));
}

void SimServer::log(const std::string& line)
{
    command("log " + line);
}

void SimServer::say(int id, const std::string& text)
{
    command("say " + std::to_string(id) + " " + text);
}

// The killer id is sent only when non-negative, and the weapon only after a killer.
void SimServer::kill(int victim, int form, int killer, const std::string& weapon)
{
    std::string request = "kill " + std::to_string(victim) + " " + std::to_string(form);
    if (killer >= 0)
        request += " " + std::to_string(killer) + (weapon.empty() ? "" : " " + weapon);
    command(request);
}

void SimServer::admin(int id)
{
    command("admin " + std::to_string(id));
}

void SimServer::netError()
{
    command("neterror");
}

void SimServer::tick(int steps)
{
    command("tick " + std::to_string(steps));
}

void SimServer::quit()
{
    command("quit");
    // A reply of "ok" only means the request was taken; the process may still take a moment to
    // exit, so the method waits for the exit.
    if (!waitExit(std::chrono::seconds(5)))
        throw failure("process " + std::to_string(pid_) + " did not end after quit");
}

std::vector<std::string> SimServer::journal() const
{
    return fileLines(folder_ / "igi2sim.journal");
}

std::vector<std::string> SimServer::gameLog() const
{
    return fileLines(folder_ / "multiplayer.log");
}

// Neither this nor waitExit() returns true for a process that has already been reaped.
bool SimServer::running() const
{
    if (reaped_ || pid_ <= 0)
        return false;
    if (owned_) {
        // Looks without reaping, so that waitExit() still gets the status.
        siginfo_t info{};
        // WNOWAIT leaves a zombie unreaped, so waitExit() still collects its status. si_pid stays
        // 0 while the child has not changed state. A waitid() error counts as not running.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return false;
        return info.si_pid == 0;
    }
    return alive(pid_);
}

// The result is cached in reaped_ and exitCode_, so later calls return at once.
std::optional<int> SimServer::waitExit(std::chrono::milliseconds timeout)
{
    if (reaped_)
        return exitCode_;
    if (pid_ <= 0)
        return -1;
    const auto deadline = Clock::now() + timeout;
    const int fd = pidFd(pid_);
    for (;;) {
        if (owned_) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            // An error from waitpid(), such as the child having been reaped elsewhere, also counts
            // as gone, with code -1.
            if (r == pid_ || r < 0) {
                reaped_ = true;
                // Death by a signal gives -1, as does an error; only a normal exit yields its
                // status byte.
                exitCode_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
        } else if (!alive(pid_)) {
            // For a process that is not a child no status can be read, so exitCode_ keeps its -1.
            reaped_ = true;
            break;
        }
        // The pidfd wakes poll() when the process ends; without one, poll() on no descriptors
        // works as a sleep of at most 20 ms.
        const int left = milliseconds(deadline);
        if (left == 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // Without a process descriptor the process is looked at every 20 ms.
        ::poll(&p, fd >= 0 ? 1 : 0, fd >= 0 ? left : std::min(left, 20));
    }
    if (fd >= 0)
        ::close(fd);
    if (!reaped_)
        return std::nullopt;
    return exitCode_;
}

// After reaping the pid may belong to another process, so no signal is sent then.
void SimServer::signal(int sig) const
{
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, sig);
}

} // namespace vardomir::sim
