/*
 * Implements the test doubles that stand in for the platform layer, so an engine runs with no
 * network, no real dialogs and no game. The scripted dialogs answer each question from queues a
 * test fills, and park any question without a scripted answer in open until answerOpen is called.
 * The fake UDP client records each datagram sent and queues the replies its respond hook returns,
 * and the socket's receive reads them back. Rig builds an engine in a temporary folder. Its load
 * runs the main window's FormShow, which reads settingona.ini, and serve loads a fixed server's
 * settings and then installs a responder that grants its password.
 */
#include "tests/support/doubles.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "engine/controls.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "shell/settings_record.h"

namespace vardomir::testing {

TempDir::TempDir()
{
    // mkdtemp replaces the trailing six X characters in place, so the pattern must be a writable
    // buffer that ends in exactly those six characters.
    std::string pattern = (std::filesystem::temp_directory_path() / "vardomir-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // canonical resolves any symlink in the temporary folder's path, so paths the engine builds
    // under it compare equal to paths the test builds.
    path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScriptedDialogs::ask(const Question& q, Reply reply)
{
    Shown seen{.title = q.title,
               .text = q.text,
               .defaultText = q.defaultText,
               .echo = q.echo,
               .icon = q.icon,
               .buttons = q.buttons,
               .fields = q.fields,
               .window = q.window};
    // Stays empty when the script has no answer left, which leaves the question open below.
    std::optional<Answer> answer;
    switch (q.kind) {
    case Question::Kind::Input:
        seen.kind = "input";
        if (!inputs.empty()) {
            const auto text = inputs.front();
            inputs.pop_front();
            // A nullopt input stands for Cancel and is answered as No, with no text.
            answer = Answer{.button = text ? MessageResult::Ok : MessageResult::No, .text = text};
        }
        break;
    case Question::Kind::Form:
        seen.kind = "form";
        // The labels are appended to the question's text, one per line; e.g. text "Edit" with
        // labels "Name" and "Port" is recorded as "EditName\nPort\n".
        for (const auto& f : q.fields)
            seen.text += f.label + "\n";
        if (!forms.empty()) {
            const auto values = forms.front();
            forms.pop_front();
            answer = Answer{.button = values ? MessageResult::Ok : MessageResult::No, .values = values};
        }
        break;
    case Question::Kind::Message:
        seen.kind = "message";
        // Ok-only boxes need no scripted answer; any other message box takes the next scripted
        // button, in order.
        if (q.buttons == MessageButtons::Ok) {
            if (!holdOk)
                answer = Answer{.button = MessageResult::Ok};
        } else if (!answers.empty()) {
            answer = Answer{.button = answers.front()};
            answers.pop_front();
        }
        break;
    }
    // Recorded whether answered or left open, so shown lists every question in the order asked.
    shown.push_back(seen);
    if (!answer) {
        open.push_back({seen, std::move(reply)});
        return;
    }
    // A null reply is allowed, and the answer is then dropped.
    if (reply)
        reply(*answer);
}

void ScriptedDialogs::answerOpen(Answer answer)
{
    if (open.empty())
        throw std::logic_error("no question is open");
    // Oldest first, so open questions are answered in the order they were asked.
    auto question = std::move(open.front());
    open.pop_front();
    if (question.reply)
        question.reply(std::move(answer));
}

std::string replyDatagram(std::string_view text)
{
    // The header is 24 copies of the byte 0xFE; e.g. the text "ok" gives a 26-byte datagram.
    std::string d(24, '\xFE');
    d += text;
    return d;
}

namespace {
class FakeUdpSocket : public UdpSocket {
public:
    FakeUdpSocket(FakeUdp& owner, std::string host, std::uint16_t port)
        : owner_(owner), host_(std::move(host)), port_(port)
    {
    }
    void send(std::string_view bytes) override
    {
        owner_.sent.push_back({host_, port_, std::string(bytes)});
        // Replies are queued during send, so a receive right after it finds them at once; with no
        // respond hook nothing ever arrives.
        if (owner_.respond)
            for (auto& reply : owner_.respond(std::string(bytes)))
                queue_.push_back(std::move(reply));
    }
    std::optional<std::string> receive(int, std::size_t maxBytes) override
    {
        if (queue_.empty())
            return std::nullopt;
        std::string d = std::move(queue_.front());
        queue_.pop_front();
        // A reply longer than maxBytes is cut to maxBytes, and the rest is dropped.
        if (d.size() > maxBytes)
            d.resize(maxBytes);
        return d;
    }

private:
    FakeUdp& owner_;
    std::string host_;
    std::uint16_t port_;
    std::deque<std::string> queue_;
};
} // namespace

std::unique_ptr<UdpSocket> FakeUdp::open(const std::string& host, std::uint16_t port)
{
    if (openError)
        throw NetworkError(*openError);
    return std::make_unique<FakeUdpSocket>(*this, host, port);
}

std::vector<std::string> FakeUdp::sentTexts() const
{
    std::vector<std::string> out;
    for (const auto& s : sent)
        out.push_back(s.bytes);
    return out;
}

namespace {
// A port that nothing ever reaches: a receive waits until its time is up or
// the socket is cancelled.
class InertUdpServerSocket : public UdpServerSocket {
public:
    std::uint16_t localPort() const override { return 0; }
    std::optional<UdpDatagram> receive(int timeoutMs) override
    {
        std::unique_lock lock(mutex_);
        // A negative timeout waits until cancel; in either case the result is nothing received.
        if (timeoutMs < 0)
            woken_.wait(lock, [this] { return cancelled_; });
        else
            woken_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return cancelled_; });
        return std::nullopt;
    }
    void sendTo(std::string_view, const std::string&, std::uint16_t) override {}
    void cancel() override
    {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        // The flag is set under the mutex so that a waiter's predicate sees it once woken.
        woken_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool cancelled_ = false;
};
} // namespace

std::unique_ptr<UdpServerSocket> NoUdpServer::bind(const std::string&, std::uint16_t)
{
    return std::make_unique<InertUdpServerSocket>();
}

HttpResponse NoHttp::get(const HttpRequest&)
{
    throw NetworkError("no HTTP in this test");
}

bool FakeLauncher::launch(const std::vector<std::string>& argv, const std::filesystem::path& workingDir)
{
    launched.push_back(argv);
    folders.push_back(workingDir);
    if (onLaunch)
        onLaunch(argv);
    return result;
}

int FakeLauncher::run(const std::vector<std::string>& argv, const std::filesystem::path& workingDir)
{
    // run goes through launch, so launched and folders list runs too.
    launch(argv, workingDir);
    if (exitCode)
        return exitCode(argv);
    return result ? 0 : -1;
}

std::optional<pid_t> FakeGameProcess::find(const std::string&, const std::string&)
{
    return running;
}

bool FakeGameProcess::terminate(pid_t pid)
{
    terminated.push_back(pid);
    // Only a successful terminate clears running, after which find reports no game.
    if (terminateResult)
        running.reset();
    return terminateResult;
}

bool FakeGameProcess::minimiseWindow(const std::string&)
{
    if (!hasWindow)
        return false;
    ++minimised;
    return true;
}

std::vector<std::uint8_t> FakeGameProcess::readMemory(pid_t, std::uint64_t, std::size_t)
{
    throw SystemError("no game memory in this test");
}

Rig::Rig(bool withGameFile, Network network, int receiveTimeoutMs) : Doubles(network)
{
    if (withGameFile)
        files::writeAll(dir / "igi2.exe", "MZ");
    engine = std::make_unique<Engine>(platform,
                                      EngineOptions{dir.path(), receiveTimeoutMs, [this] { return hostAddresses; }});
    engine->start();
}

std::vector<std::string> Rig::logTexts() const
{
    std::vector<std::string> out;
    for (const auto& line : engine->ui.lines(ctl::log)) {
        // Only lines stamped with the clock's current time lose their prefix; any other line is
        // kept whole.
        const auto prefix = clock.time + " ";
        out.push_back(line.text.rfind(prefix, 0) == 0 ? line.text.substr(prefix.size()) : line.text);
    }
    return out;
}

void Rig::answer(vardomir::Answer a)
{
    dialogs.answerOpen(std::move(a));
    // The answer reaches the engine as an event, so runPending is needed to run what it starts.
    engine->runPending();
}

void Rig::writeSettings(const SettingsRecord& record)
{
    files::writeAll(dir / "settingona.ini", encodeSettingsRecord(record));
}

void Rig::load(const std::optional<SettingsRecord>& record)
{
    if (record)
        writeSettings(*record);
    engine->run([this] { engine->shell.FormShow(); });
}

void Rig::serve(Responder answer)
{
    load(SettingsRecord{.ServerIP = "127.0.0.1", .ServerPort = 26001, .RconPassword = "pw"});
    // The password datagram is granted before the test's responder sees anything, so answer is
    // only handed the other datagrams.
    udp.respond = [answer = std::move(answer)](const std::string& d) -> std::vector<std::string> {
        if (d == "/pw")
            return {replyDatagram("Rcon access granted")};
        return answer ? answer(d) : std::vector<std::string>{};
    };
}

} // namespace vardomir::testing
