#pragma once

// Test doubles of the platform layer and a rig that builds an engine on them.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/linux_udp.h"
#include "platform/platform.h"

namespace vardomir::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

class FakeClock : public Clock {
public:
    std::string time = "14:05:33";
    std::string date = "12.09.2013";
    std::int64_t ms = 0;
    std::string timeText() override { return time; }
    std::string dateText() override { return date; }
    std::int64_t msSinceStart() override { return ms; }
};

// Records every wait instead of waiting.
class FakeSleeper : public Sleeper {
public:
    std::vector<int> sleeps;
    std::function<void(int)> onSleep;
    void sleepMs(int ms) override
    {
        sleeps.push_back(ms);
        if (onSleep)
            onSleep(ms);
    }
};

// Answers the handlers' questions from a script and records what was shown.
// A question whose scripted answers have run out stays open until a test
// answers it with answerOpen; Ok boxes are closed at once unless holdOk.
// Answers go to the engine as events, never inside the asking handler.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        std::string kind{}; // "input", "form", "message"
        std::string title{};
        std::string text{}; // prompt, message text, or the form's labels
        std::string defaultText{};
        Echo echo = Echo::Normal;
        MessageIcon icon = MessageIcon::None;
        MessageButtons buttons = MessageButtons::Ok;
        std::vector<FormField> fields{};
        std::string window{}; // the window it is shown above; empty: the main window
    };
    // Answers of input dialogues in order; nullopt is Cancel.
    std::deque<std::optional<std::string>> inputs;
    // Answers of Yes/No boxes in order.
    std::deque<MessageResult> answers;
    // Answers of forms in order; nullopt is Cancel.
    std::deque<std::optional<std::vector<std::string>>> forms;
    bool holdOk = false;
    std::vector<Shown> shown;
    std::vector<std::string> errors;
    // The window each error box goes above, as errors.
    std::vector<std::string> errorWindows;
    std::string clipboard;

    struct Open {
        Shown shown;
        Reply reply;
    };
    // Questions still waiting for the operator, oldest first.
    std::deque<Open> open;
    // The operator answers the oldest open question.
    void answerOpen(Answer answer);

    void ask(const Question& question, Reply reply) override;
    void showError(const std::string& text) override { showError(text, {}); }
    void showError(const std::string& text, const std::string& window) override
    {
        errors.push_back(text);
        errorWindows.push_back(window);
    }
    void setClipboardText(const std::string& text) override { clipboard = text; }
};

// A game server reached without a network: every datagram the engine sends is
// recorded, and the replies that `respond` gives are read back at once.
// A receive with nothing queued returns "nothing arrived" without waiting.
class FakeUdp : public UdpClient {
public:
    struct Sent {
        std::string host;
        std::uint16_t port;
        std::string bytes;
    };
    std::vector<Sent> sent;
    // Replies to one datagram: each string is one datagram.
    std::function<std::vector<std::string>(const std::string& datagram)> respond;
    // Opening fails with this message when set.
    std::optional<std::string> openError;

    std::unique_ptr<UdpSocket> open(const std::string& host, std::uint16_t port) override;
    // The texts of the datagrams sent, in order.
    std::vector<std::string> sentTexts() const;
};

// A rcon reply datagram: 24-byte header, then text.
std::string replyDatagram(std::string_view text);

// Binds to nothing: the admin-panel service gets a port that never receives.
class NoUdpServer : public UdpServerFactory {
public:
    std::unique_ptr<UdpServerSocket> bind(const std::string& address, std::uint16_t port) override;
};

class NoHttp : public HttpClient {
public:
    HttpResponse get(const HttpRequest& request) override;
};

class FakeLauncher : public ProgramLauncher {
public:
    std::vector<std::vector<std::string>> launched;
    std::vector<std::filesystem::path> folders;
    bool result = true;
    std::function<void(const std::vector<std::string>&)> onLaunch;
    // The exit code run reports for argv; unset: 0, or -1 without result.
    std::function<int(const std::vector<std::string>&)> exitCode;
    bool launch(const std::vector<std::string>& argv, const std::filesystem::path& workingDir) override;
    int run(const std::vector<std::string>& argv, const std::filesystem::path& workingDir) override;
};

class FakeGameProcess : public GameProcess {
public:
    std::optional<pid_t> running;
    bool terminateResult = true;
    bool hasWindow = false;
    std::vector<pid_t> terminated;
    int minimised = 0;
    std::optional<pid_t> find(const std::string& title, const std::string& name) override;
    bool terminate(pid_t pid) override;
    bool minimiseWindow(const std::string& title) override;
    std::vector<std::uint8_t> readMemory(pid_t pid, std::uint64_t address, std::size_t size) override;
};

// Records every control change the engine reports.
class RecordingObserver : public UiObserver {
public:
    std::vector<UiUpdate> updates;
    void uiChanged(const UiUpdate& update) override { updates.push_back(update); }
};

enum class Network { Fake, Loopback };

// Doubles for every platform service, real files in a temporary folder. With
// Network::Loopback the engine speaks real UDP (to a simulated server).
struct Doubles {
    explicit Doubles(Network network = Network::Fake)
        : platform{clock,     sleeper, network == Network::Fake ? static_cast<UdpClient&>(udp) : realUdp,
                   udpServer, http,    launcher,
                   game,      dialogs}
    {
    }
    TempDir dir;
    FakeClock clock;
    FakeSleeper sleeper;
    FakeUdp udp;
    LinuxUdpClient realUdp;
    NoUdpServer udpServer;
    NoHttp http;
    FakeLauncher launcher;
    FakeGameProcess game;
    ScriptedDialogs dialogs;
    Platform platform;
    // The same doubles, for a program's hooks (dialogs aside).
    PlatformHooks hooks() { return {&clock, &sleeper, &platform.udp, &udpServer, &http, &launcher, &game}; }
    // The host's own addresses as a Rig's engine sees them; nullopt: they
    // cannot be listed.
    std::optional<std::vector<std::string>> hostAddresses = std::vector<std::string>{"127.0.0.1", "172.16.5.4"};
};

// An engine on doubles, started in a folder holding igi2.exe, with its
// controls built and the main window created (settings not yet loaded).
struct Rig : Doubles {
    explicit Rig(bool withGameFile = true, Network network = Network::Fake, int receiveTimeoutMs = 140);
    std::unique_ptr<Engine> engine;
    // The event log's texts without their time stamps.
    std::vector<std::string> logTexts() const;
    // Writes settingona.ini from a record.
    void writeSettings(const SettingsRecord& record);
    // Answers the oldest open question and runs what the answer starts.
    void answer(vardomir::Answer answer);
    void answer(MessageResult button) { answer(vardomir::Answer{.button = button}); }
    // Loads settings (writing a record first when given) as showing the
    // main window does.
    void load(const std::optional<SettingsRecord>& record = SettingsRecord{});
    // Loads the settings of a server at 127.0.0.1:26001 with the rcon
    // password "pw", played by the double: it grants that password and
    // answers every other datagram with what `answer` gives (nothing when empty).
    using Responder = std::function<std::vector<std::string>(const std::string& datagram)>;
    void serve(Responder answer = {});
};

} // namespace vardomir::testing
