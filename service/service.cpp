#include "service/service.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <QCoreApplication>
#include <QTimer>

#include "engine/controls.h"
#include "engine/engine_host.h"
#include "engine/text.h"
#include "engine/ui_fanout.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/linux_clock.h"
#include "platform/linux_game_process.h"
#include "platform/linux_http.h"
#include "platform/linux_launcher.h"
#include "platform/linux_services.h"
#include "platform/linux_udp.h"
#include "platform/service_notify.h"
#include "platform/stop_signals.h"
#include "service/xvfb.h"
#include "shell/command_line.h"
#include "shell/event_log.h"
#include "shell/settings.h"
#include "shell/settings_command.h"
#include "web/web_access.h"
#include "web/web_view.h"

namespace vardomir::service {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "vardomir-service";
// What the game's window and process are called, as the server control looks
// for them.
constexpr const char* kWindowTitle = "IGI2 - Covert Strike";
constexpr const char* kServerExe = "igi2.exe";
constexpr const char* kGameLog = "multiplayer.log";
// How often the start waits to see whether the settings are loaded (the
// first start's questions answered in a page).
constexpr int kStartCheckMs = 500;

using Output = std::function<void(std::string_view)>;

// One line of the program itself (not an event): "vardomir-service: text".
std::string programLine(std::string_view text)
{
    return std::string(kProgram) + ": " + std::string(text) + "\n";
}

// The service's own face on the board: what the engine shows in a box goes to
// standard error, so that the journal has it. Nothing is answered here.
class JournalFace final : public QuestionBoard::Face {
public:
    explicit JournalFace(Output err) : err_(std::move(err)) {}
    void questionOpened(QuestionBoard::Id, const Question& q) override
    {
        // A form's field values may hold secrets: only titles and texts.
        if (q.icon == MessageIcon::Error)
            err_(eventStderrLine(EventLevel::Error, Trim(q.title) + ": " + q.text));
        else
            err_(eventStderrLine(EventLevel::Info, "waiting for an answer in a page: " + Trim(q.title) +
                                                       (q.text.empty() ? "" : ": " + Trim(q.text))));
    }
    void questionClosed(QuestionBoard::Id) override {}
    void errorShown(const std::string& text) override { err_(eventStderrLine(EventLevel::Error, text)); }

private:
    Output err_;
};

// READY=1 to the service manager once every condition is met. Conditions are
// added on the main thread before its event loop runs; each is met from any
// thread through that event loop, so that one met early cannot make the
// service ready before the others are added.
class Readiness {
public:
    std::function<void()> add()
    {
        ++state_->open;
        auto met = std::make_shared<std::atomic<bool>>(false);
        return [state = state_, met] {
            if (met->exchange(true))
                return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state] {
                    if (--state->open == 0)
                        service_notify::ready();
                },
                Qt::QueuedConnection);
        };
    }

private:
    struct State {
        int open = 0; // main thread only
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// DISPLAY set for the time of the run (the game and the window search take it
// from the environment), as it was afterwards.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::string& display)
    {
        if (const char* old = std::getenv("DISPLAY"))
            old_ = old;
        ::setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayVariable()
    {
        if (old_)
            ::setenv("DISPLAY", old_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

private:
    std::optional<std::string> old_;
};

class Run final : public ServiceRun {
public:
    Run(Platform& platform, EngineOptions options, const ServiceHooks& hooks, std::optional<std::string> web,
        std::string display)
        : board_(static_cast<QuestionBoard&>(platform.dialogs)), workDir_(options.workDir), web_(std::move(web)),
          display_(std::move(display)),
          host_(std::make_unique<EngineHost>(platform, std::move(options), &observers_, hooks.timeScale))
    {
    }

    EngineHost& host() override { return *host_; }
    QuestionBoard& board() override { return board_; }
    void addObserver(UiObserver* observer) override { observers_.add(observer); }
    const fs::path& workDir() const override { return workDir_; }
    const std::optional<std::string>& webListen() const override { return web_; }
    const std::string& ownDisplay() const override { return display_; }
    // Lives on the main thread; what the service does there hangs on it.
    QObject& context() { return context_; }

    std::function<void()> addReadinessCondition() override { return readiness_.add(); }

    void requestStop() override
    {
        stopping();
        host_->dispatch({.kind = UiEvent::Kind::Terminate, .control = std::string(ctl::Form1)});
    }

    // STOPPING=1 to the service manager, once.
    void stopping()
    {
        if (!stopping_.exchange(true))
            service_notify::stopping();
    }

    // Waits for the settings (the first start's questions answered in a
    // page), then counts them towards readiness and, unless manual, runs the
    // server: the watch of the one that runs already, or a new one.
    void startWhenSettingsRead(int checkMs, bool manual)
    {
        manual_ = manual;
        settingsRead_ = readiness_.add();
        auto* timer = new QTimer(&context_);
        QObject::connect(timer, &QTimer::timeout, &context_, [this, timer] {
            if (started_)
                timer->stop();
            else
                host_->post([this](Engine& e) { tryStart(e); });
        });
        timer->start(checkMs);
        host_->post([this](Engine& e) { tryStart(e); });
    }

    // WATCHDOG=1 every interval, sent from the engine's thread: while a job
    // holds the engine, the pings stop. One ping at most waits for the engine.
    void pingWatchdogEvery(std::chrono::milliseconds interval)
    {
        auto* timer = new QTimer(&context_);
        QObject::connect(timer, &QTimer::timeout, &context_, [this] {
            if (pingWaiting_.exchange(true))
                return;
            host_->post([this](Engine&) {
                pingWaiting_ = false;
                service_notify::watchdog();
            });
        });
        timer->start(interval);
    }

private:
    void tryStart(Engine& e)
    {
        if (started_ || e.ending() || !e.settings.loaded())
            return;
        started_ = true;
        settingsRead_();
        if (manual_)
            return;
        if (const auto pid = e.platform.game.find(kWindowTitle, kServerExe)) {
            // What the log holds already happened before this watch: it is
            // read from its end on.
            std::error_code ec;
            const auto size = fs::file_size(e.file(kGameLog), ec);
            e.LogOffset = ec ? 0 : static_cast<std::int64_t>(size);
            e.AddLog("The server of this folder runs already (process " + std::to_string(*pid) +
                         "): its watch starts, its log read from here on",
                     colors::blue);
            e.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button2)});
        } else {
            e.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button1)});
        }
    }

    QuestionBoard& board_;
    QObject context_;
    fs::path workDir_;
    std::optional<std::string> web_;
    std::string display_;
    UiFanOut observers_;
    std::unique_ptr<EngineHost> host_;
    std::atomic<bool> started_ = false;
    bool manual_ = false;
    Readiness readiness_;
    std::function<void()> settingsRead_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> pingWaiting_ = false;
};

// Writes the first run's answers into settingona.ini (the other settings as
// the file has them, or their start values). Empty, or what went wrong.
std::string writeFirstRun(const fs::path& folder, const ServiceCommandLine::FirstRun& first)
{
    std::string error;
    const auto secret = files::readAll(first.passwordFile, &error);
    if (!secret)
        return "--rcon-password-file: " + first.passwordFile + " could not be read (" + error + ")";
    std::string password = *secret;
    // The file's first line, its line end left out.
    password = password.substr(0, password.find('\n'));
    if (password.ends_with('\r'))
        password.pop_back();
    if (auto problem = passwordProblem(password))
        return "--rcon-password-file: " + *problem;

    for (const auto& [key, value] : {std::pair<std::string, std::string>{"ServerIP", first.server},
                                     {"ServerPort", std::to_string(first.port)},
                                     {"RconPassword", password}}) {
        std::string out;
        std::string err;
        if (setSettingCommand(folder, key, value, out, err) != 0)
            return Trim(err);
    }
    return {};
}

int runEngine(const fs::path& folder, const ServiceCommandLine& line, const ServiceHooks& hooks, const Output& err,
              const std::string& display, const std::string& displayMissing)
{
    LinuxServices services(folder);
    EventLogFile sink(folder / "logs",
                      [err](EventLevel level, std::string_view text) { err(eventStderrLine(level, text)); });
    EngineOptions options{
        .workDir = folder, .eventLog = &sink, .fatalWaitsForAnswer = false, .displayMissing = displayMissing};

    // The board is the engine's Dialogs; it outlives the engine.
    QuestionBoard board;
    Platform platform = services.platform(hooks.platform, board);
    JournalFace journal(err);
    board.attach(&journal);
    // The web view: a face of the board and an observer of the engine, made
    // before the engine starts so that it sees every update, and outliving it.
    const std::optional<std::string> listen = hooks.webListen ? hooks.webListen : line.web;
    const web::WebAccess access = web::loadWebAccess(folder, listen);
    if (!access.problem.empty()) {
        err(programLine(access.problem));
        return 1;
    }
    std::unique_ptr<web::WebView> webView;
    if (access.listen) {
        for (const std::string& note : access.notes)
            err(programLine(note));
        webView = std::make_unique<web::WebView>(board, web::webViewOptions(access, folder));
    }

    auto run = std::make_unique<Run>(platform, std::move(options), hooks, line.web, display);
    if (webView) {
        run->addObserver(webView.get());
        webView->attach(web::engineLink(run->host()));
        std::string problem;
        if (!webView->listen(&problem)) {
            err(programLine(problem));
            webView->stop();
            return 1;
        }
        web::ListenAddress bound = *access.listen;
        bound.port = webView->port();
        err(web::webViewLine(bound, access.token) + "\n");
    }

    const int grace = hooks.fatalGraceMs;
    QObject::connect(
        &run->host(), &EngineHost::exitRequested, &run->context(),
        [grace, &run](int code) {
            run->stopping();
            // After a fatal condition the pages have a moment to show it.
            QTimer::singleShot(code == 0 ? 0 : std::max(0, grace), QCoreApplication::instance(),
                               [code] { QCoreApplication::exit(code); });
        },
        Qt::QueuedConnection);

    run->host().start();
    // As the main window's first showing: the settings are loaded, or the
    // first start's questions asked.
    run->host().dispatch({.kind = UiEvent::Kind::Show, .control = std::string(ctl::Form1)});
    run->startWhenSettingsRead(std::max(1, static_cast<int>(kStartCheckMs * hooks.timeScale)), line.manual);
    if (const auto interval = service_notify::watchdogInterval())
        run->pingWatchdogEvery(*interval);
    // A service stop, a logout or Ctrl-C ends the service as a confirmed
    // close does; a second one while it ends, at once.
    std::unique_ptr<StopSignals> stopSignals;
    try {
        stopSignals = std::make_unique<StopSignals>([&run](int) { run->requestStop(); });
    } catch (const std::exception& error) {
        err(std::string("Stop signals are not watched: ") + error.what() + "\n");
    }
    if (hooks.started)
        hooks.started(*run);
    const int code = QCoreApplication::exec();
    run->stopping();

    // No answer reaches the engine any more; the engine stops before the
    // board and the services it uses go.
    if (webView)
        webView->stop();
    board.close();
    run.reset();
    board.detach(&journal);
    return code;
}

} // namespace

int serviceMain(const std::vector<std::string>& args, const ServiceHooks& hooks)
{
    const Output out = hooks.out ? hooks.out : Output([](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    });
    const Output err = hooks.err ? hooks.err : Output([](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    });
    const auto fail = [&](std::string_view text, int code) {
        err(programLine(text));
        return code;
    };

    const ParsedServiceCommandLine parsed = parseServiceCommandLine(args);
    if (!parsed.error.empty())
        return fail(parsed.error + " (see " + kProgram + " --help)", 2);
    const ServiceCommandLine& line = parsed.line;
    using Action = ServiceCommandLine::Action;
    if (line.action == Action::Help) {
        out(serviceHelpText());
        return 0;
    }
    if (line.action == Action::Version) {
        out(std::string(kProgram) + " " + programVersion() + "\n");
        return 0;
    }

    std::error_code ec;
    const fs::path folder = fs::absolute(line.dir ? fs::path(*line.dir) : fs::current_path(ec), ec).lexically_normal();
    if (!fs::is_directory(folder, ec))
        return fail(printable(folder.string()) + " is not a folder", 1);

    if (line.action == Action::ListSettings || line.action == Action::SetSetting) {
        std::string text;
        std::string problems;
        int code = 0;
        if (line.action == Action::ListSettings) {
            code = listSettingsCommand(folder, text, problems);
        } else if (const auto holder = FolderLock::holder(folder)) {
            // The tool that runs would write its own values over the file.
            return fail(FolderLock::refusal(folder, *holder) + ": change the setting there, or end it first", 1);
        } else {
            code = setSettingCommand(folder, line.key, line.value, text, problems);
        }
        out(text);
        for (const std::string& problem : splitLines(problems))
            err(programLine(problem));
        return code;
    }

    if (!files::exists(folder / kServerExe))
        return fail("there is no igi2.exe in " + printable(folder.string()) +
                        ": run it in the game's PC folder, or give that folder with --dir",
                    1);
    FolderLock::Outcome locked = FolderLock::take(folder);
    if (locked.holder)
        return fail(FolderLock::refusal(folder, *locked.holder), 1);
    if (!locked.lock)
        return fail(locked.error, 1);

    if (line.firstRun) {
        if (const std::string problem = writeFirstRun(folder, *line.firstRun); !problem.empty())
            return fail(problem, 1);
    }

    // The game's window needs a display: an Xvfb of our own when there is none.
    std::optional<Xvfb> xvfb;
    std::optional<DisplayVariable> displayVariable;
    std::string displayMissing;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        fs::create_directories(folder / "logs", ec);
        Xvfb::Started started = Xvfb::start(folder / "logs" / "xvfb.log", hooks.xvfbProgram);
        if (started.server) {
            xvfb.emplace(std::move(*started.server));
            displayVariable.emplace(xvfb->display());
            err(eventStderrLine(EventLevel::Info, "DISPLAY is not set: the game's display is " + xvfb->display() +
                                                      ", an Xvfb of the service's own (process " +
                                                      std::to_string(xvfb->pid()) + ")"));
        } else {
            displayMissing =
                "a Windows igi2.exe needs a display for its window, and DISPLAY is not set: " + started.error;
            err(eventStderrLine(EventLevel::Warning, displayMissing));
        }
    }
    return runEngine(folder, line, hooks, err, xvfb ? xvfb->display() : std::string(), displayMissing);
}

} // namespace vardomir::service
