#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bans/address_book.h"
#include "bans/firewall.h"
#include "bans/foreign_filter.h"
#include "channel/console.h"
#include "channel/rcon.h"
#include "engine/timers.h"
#include "engine/ui_event.h"
#include "engine/ui_model.h"
#include "gamelog/censor.h"
#include "gamelog/help_broadcast.h"
#include "gamelog/log_interpreter.h"
#include "gamelog/log_tailer.h"
#include "gamelog/player_commands.h"
#include "items/item_control.h"
#include "items/weapons_window.h"
#include "platform/host_addresses.h"
#include "platform/platform.h"
#include "roster/roster.h"
#include "roster/status_board.h"
#include "shell/player_slots.h"
#include "shell/settings.h"
#include "shell/shell.h"
#include "stats/admin_notes.h"
#include "stats/alerts.h"
#include "stats/metrics.h"
#include "stats/panel_listener.h"
#include "stats/statistics.h"
#include "stats/web_report.h"
#include "supervision/monitor.h"
#include "supervision/server_control.h"

namespace vardomir {

// Thrown by a handler that ends the program; the engine host turns it into the
// process's exit code.
struct ProgramExit {
    int code;
};

// Thrown to leave the current handler without an error box: the program is
// ending and the rest of the handler must not run.
struct HandlerAbort {};

class EventLogSink;

struct EngineOptions {
    std::filesystem::path workDir;
    // How long each receive of the rcon channel waits for one datagram.
    int receiveTimeoutMs = 140;
    // The host's own IPv4 addresses, which no firewall ban may cover; nullopt
    // when they cannot be listed.
    std::function<std::optional<std::vector<std::string>>()> hostAddresses = hostIpv4Addresses;
    // Where the event log's lines go besides the pane (its file, standard
    // error); none: the pane alone.
    EventLogSink* eventLog = nullptr;
    // The windows end the program after a fatal condition when the operator
    // has closed its box. A program with nobody to close it (the service)
    // ends at once and leaves the box open for whoever looks.
    bool fatalWaitsForAnswer = true;
    // Why a Windows igi2.exe can have no display for its window (the service
    // on a host without one); empty when it can.
    std::string displayMissing{};
};

// All of the program's state and every handler. It runs on one thread of its
// own: the host calls run, dispatch and fire one at a time, and each handler
// runs to its end before the next starts, so nothing here needs a lock.
class Engine {
public:
    Engine(Platform& platform, EngineOptions options);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Stops the work that runs beside the engine first.
    ~Engine();

    Platform& platform;
    const EngineOptions options;
    UiModel ui;

    // Timers of the main window.
    Timer Timer1;
    Timer Timer2;
    Timer Timer3;
    Timer Timer4;
    Timer Timer5;
    Timer Timer6;
    Timer Timer7;
    Timer Timer8;
    Timer Timer9;
    Timer Timer12;
    Timer Timer13;

    PlayerTable players;
    // Where the log tailer goes on reading multiplayer.log.
    std::int64_t LogOffset = 0;
    // Address of the game's item counter in the server's memory; 0: unknown.
    std::uint32_t ItemCounterAddress = 0;

    Shell shell;
    Settings settings;
    RconChannel rcon;
    OperatorConsole console;
    ServerControl server;
    MonitoringCycle monitor;
    StatusBoard status;
    Roster roster;
    LogTailer tailer;
    LogInterpreter gamelog;
    PlayerCommands commands;
    Censor censor;
    HelpBroadcast help;
    FirewallBans firewall;
    AddressBook addressBook;
    ForeignFilter foreign;
    ItemControl items;
    WeaponsWindow weapons;
    Statistics statistics;
    WebReport report;
    PanelListener panel;
    AdminNotes notes;
    Alerts alerts;
    // Counted where each event happens; published to the faces after each
    // handler that changed them.
    Metrics metrics;

    // Shared helpers.
    void AddLog(std::string_view text, Rgb color) { shell.AddLog(text, color); }
    void AddRecord(std::string_view text) { shell.AddRecord(text); }
    std::string TimeText() { return platform.clock.timeText(); }
    std::string DateText() { return platform.clock.dateText(); }
    // A file of the working folder.
    std::filesystem::path file(std::string_view name) const { return options.workDir / name; }

    // Runs one handler to its end. An error that escapes it skips the rest of
    // the handler and is shown to the operator without blocking; ProgramExit
    // stops the engine and passes on to the host. Jobs posted meanwhile while
    // no host runs the engine (tests) run after it, each as a handler of its own.
    void run(const std::function<void()>& handler);

    // Questions never hold the engine. ask shows the question and returns at
    // once; the watch goes on while it is open. When the operator answers,
    // then runs as a handler of its own, one at a time like every other event.
    // A question goes above the window whose action is being handled (see
    // originWindow) unless it names its window itself; what then asks in its
    // turn goes above the same window.
    using AnswerHandler = std::function<void(const Answer&)>;
    void ask(const Question& question, AnswerHandler then);
    // A box that nothing waits for, above the same window as a question.
    void inform(const std::string& text, const std::string& title, MessageIcon icon);
    // A condition that ends the program: every timer stops and no event or
    // tick is handled any more; the box is shown, and when the operator closes
    // it (or at once, when the options say that nobody will, or on a stop
    // signal) the program ends with code. Leaves the current handler.
    [[noreturn]] void fatal(const std::string& text, const std::string& title, int code);
    bool ending() const { return ending_; }
    // The window ("Form2") of the operator action being handled, or of the
    // question whose answer is being handled; empty for a timer or a job.
    const std::string& originWindow() const { return origin_; }

    // Runs job later as a handler of its own. May be called from any thread.
    void post(std::function<void()> job);
    // How posted jobs reach the engine's thread: the host queues them to it.
    // Without a poster they wait in the engine until the outermost run ends
    // or runPending is called.
    using Poster = std::function<void(std::function<void()>)>;
    void setPoster(Poster poster) { poster_ = std::move(poster); }
    // Runs the jobs that wait in the engine (tests).
    void runPending();
    // An operator action from the windows.
    void dispatch(const UiEvent& event);
    // A timer is due.
    void fire(Timer& timer);
    // Start-up: the windows' controls in their start state, then FormCreate.
    // Throws ProgramExit when the program must end.
    void start();

    std::vector<Timer*> timers();
    // Without a driver (the host is going away) the work beside the engine
    // stops: nothing may post to the host any more.
    void setTimerDriver(TimerDriver* driver);
    // Gives up the web requests under way (alerts too) and closes the
    // admin-panel port.
    void stopBackgroundWork();

    // Registers the handler of an operator action on a control.
    void on(std::string_view control, UiEvent::Kind kind, std::function<void(const UiEvent&)> handler);

    [[noreturn]] void exitProgram(int code);
    bool stopped() const { return stopped_; }

private:
    void postAlways(std::function<void()> job);
    // Runs handler; an error that escapes it is shown above the origin window.
    void guarded(const std::function<void()>& handler);
    // Runs handler, guarded, with origin as the origin window.
    void runFrom(const std::string& origin, const std::function<void()>& handler);
    void handle(const UiEvent& event);
    Question placed(const Question& question) const;
    // Sends the metrics to the faces when they differ from those sent last.
    void publishMetrics();

    std::map<std::string, std::function<void(const UiEvent&)>, std::less<>> handlers_;
    bool stopped_ = false;
    bool ending_ = false;
    int endingCode_ = 0;
    Poster poster_;
    std::deque<std::function<void()>> pending_;
    int depth_ = 0;
    bool draining_ = false;
    std::string origin_;
    std::optional<Metrics> publishedMetrics_;
};

} // namespace vardomir
