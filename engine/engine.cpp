/*
 * Runs the whole program on one thread. It builds every timer and component, routes window events
 * to the handlers registered with on, fires due timers and runs posted jobs. Every entry goes
 * through run, which tracks nesting depth, keeps a handler's errors from reaching the caller,
 * publishes changed metrics and, at the outermost level, drains the jobs that wait without a
 * poster. origin_ names the window whose action is being handled, so questions and error boxes
 * appear above it; runFrom sets and restores it. fatal moves the engine into an ending state that
 * ignores ticks and events until exitProgram throws ProgramExit to the host.
 */
#include "engine/engine.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "engine/controls.h"

namespace vardomir {

namespace {
std::string handlerKey(std::string_view control, UiEvent::Kind kind)
{
    // "Form1.Button3" with Click gives "Form1.Button3#" plus the kind's number, so each control
    // and kind pair holds one handler.
    return std::string(control) + "#" + std::to_string(static_cast<int>(kind));
}

// The window a control belongs to: "Form2.toolSettings" -> "Form2".
std::string windowOf(std::string_view control)
{
    return std::string(control.substr(0, control.find('.')));
}
} // namespace

// Intervals are in milliseconds: Timer1 ticks every 10 ms and Timer5 every 900000 ms, that is 15
// minutes. The timer lambdas name components built later in this list, which is sound only because
// they run after construction.
Engine::Engine(Platform& platform_, EngineOptions options_)
    : platform(platform_), options(std::move(options_)), Timer1("Timer1", 10, [this] { monitor.Timer1Timer(); }),
      Timer2("Timer2", 1000, [this] { console.Timer2Timer(); }),
      Timer3("Timer3", 1000, [this] { items.Timer3Timer(); }), Timer4("Timer4", 1000, [this] { tailer.Timer4Timer(); }),
      Timer5("Timer5", 900000, [this] { censor.Timer5Timer(); }),
      Timer6("Timer6", 10000, [this] { console.Timer6Timer(); }),
      Timer7("Timer7", 10000, [this] { items.Timer7Timer(); }),
      Timer8("Timer8", 1000, [this] { server.Timer8Timer(); }), Timer9("Timer9", 1000, [this] { help.Timer9Timer(); }),
      Timer12("Timer12", 15000, [this] { statistics.Timer12Timer(); }),
      Timer13("Timer13", 3000, [this] { report.Timer13Timer(); }), shell(*this), settings(*this), rcon(*this),
      console(*this), server(*this), monitor(*this), status(*this), roster(*this), tailer(*this), gamelog(*this),
      commands(*this), censor(*this), help(*this), firewall(*this), addressBook(*this), foreign(*this), items(*this),
      weapons(*this), statistics(*this), report(*this), panel(*this), notes(*this), alerts(*this)
{
    // The constructor itself enables only Timer8 and Timer13.
    Timer8.setEnabled(true);
    Timer13.setEnabled(true);
    metrics.startTimeSeconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Engine::~Engine()
{
    // Called before any member is destroyed, so no background work can post into an engine that is
    // being torn down.
    stopBackgroundWork();
}

void Engine::stopBackgroundWork()
{
    foreign.stop();
    report.stop();
    alerts.stop();
    panel.deactivate();
}

std::vector<Timer*> Engine::timers()
{
    // fatal and setTimerDriver walk this list, so a timer left out of it is neither stopped by
    // fatal nor given a driver.
    return {&Timer1, &Timer2, &Timer3,  &Timer4,  &Timer5,           &Timer6,           &Timer7,
            &Timer8, &Timer9, &Timer12, &Timer13, &server.RconCheck, &statistics.Timer1};
}

void Engine::setTimerDriver(TimerDriver* driver)
{
    if (!driver)
        stopBackgroundWork();
    for (Timer* t : timers()) {
        t->setDriver(driver);
        // Enabled timers are reported to the new driver so it schedules the ones already running.
        if (driver && t->enabled())
            driver->timerChanged(*t);
    }
}

void Engine::on(std::string_view control, UiEvent::Kind kind, std::function<void(const UiEvent&)> handler)
{
    // A second registration for the same control and kind replaces the first.
    handlers_[handlerKey(control, kind)] = std::move(handler);
}

void Engine::run(const std::function<void()>& handler)
{
    if (stopped_ || !handler)
        return;
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        // Runs on the way out even when the handler throws ProgramExit, so depth_ always returns
        // to its earlier value.
        ~Depth() { --d; }
    };
    {
        const Depth depth(depth_);
        guarded(handler);
    }
    if (depth_ == 0)
        publishMetrics();
    // Suppose a handler posts job A while there is no poster. After the outer run ends at depth 0,
    // runPending runs A through run. A's own run sees draining_ and does not start a second drain,
    // and the loop then takes the next job.
    if (depth_ == 0 && !draining_)
        runPending();
}

void Engine::publishMetrics()
{
    // Comparing with the copy published last means a handler that changed no count sends nothing.
    if (publishedMetrics_ == metrics)
        return;
    publishedMetrics_ = metrics;
    ui.publishMetrics(std::make_shared<const MetricsSnapshot>(
        MetricsSnapshot{.metrics = metrics, .takenMs = platform.clock.msSinceStart()}));
}

void Engine::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const ProgramExit&) {
        stopped_ = true;
        // Only ProgramExit passes on. HandlerAbort from fatal is swallowed without a box, and any
        // other error is shown above origin_, with empty text when it is not a std::exception.
        throw;
    } catch (const HandlerAbort&) {
    } catch (const std::exception& error) {
        platform.dialogs.showError(error.what(), origin_);
    } catch (...) {
        platform.dialogs.showError("", origin_);
    }
}

void Engine::runFrom(const std::string& origin, const std::function<void()>& handler)
{
    // The outer origin is restored on both the normal path and the rethrow path, so nested calls
    // unwind to the right window.
    const std::string outer = std::exchange(origin_, origin);
    try {
        guarded(handler);
    } catch (...) {
        origin_ = outer;
        throw;
    }
    origin_ = outer;
}

void Engine::runPending()
{
    if (depth_ != 0 || draining_)
        return;
    // Each job runs to its end before the next; a job may post more.
    draining_ = true;
    try {
        // Stops as soon as a job ends the program, and leaves the rest of the queue unrun.
        while (!pending_.empty() && !stopped_) {
            auto job = std::move(pending_.front());
            pending_.pop_front();
            run(job);
        }
    } catch (...) {
        // Clearing the flag on the error path lets a later run drain again.
        draining_ = false;
        throw;
    }
    draining_ = false;
}

void Engine::postAlways(std::function<void()> job)
{
    if (poster_)
        poster_(std::move(job));
    else
        pending_.push_back(std::move(job));
}

void Engine::post(std::function<void()> job)
{
    // The ending check happens when the job runs, not when it is posted, so a job posted before
    // fatal is dropped as well.
    postAlways([this, job = std::move(job)] {
        if (!ending_)
            job();
    });
}

Question Engine::placed(const Question& question) const
{
    Question q = question;
    // A question that names no window goes above the window being handled. For a timer or a job
    // that window is empty.
    if (q.window.empty())
        q.window = origin_;
    return q;
}

void Engine::ask(const Question& question, AnswerHandler then)
{
    const Question q = placed(question);
    platform.dialogs.ask(q, [this, window = q.window, then = std::move(then)](Answer answer) {
        // The answer runs as a posted job with the question's window as origin. Once the program
        // is ending, the answer is dropped.
        if (then)
            post([this, window, then, answer = std::move(answer)] { runFrom(window, [&] { then(answer); }); });
    });
}

void Engine::inform(const std::string& text, const std::string& title, MessageIcon icon)
{
    platform.dialogs.ask(placed(Question::message(text, title, icon, MessageButtons::Ok)), nullptr);
}

void Engine::fatal(const std::string& text, const std::string& title, int code)
{
    // Setting ending_ first makes fire and dispatch ignore everything from this point on.
    ending_ = true;
    endingCode_ = code;
    for (Timer* t : timers())
        t->setEnabled(false);
    const Question box = placed(Question::message(text, title, MessageIcon::Error, MessageButtons::Ok));
    // The program ends once the box is closed (when somebody will close it)
    // and the alert of its end is sent or has run into the web time limit.
    auto left = std::make_shared<std::atomic<int>>(options.fatalWaitsForAnswer ? 2 : 1);
    auto oneDone = [this, code, left] {
        if (--*left == 0)
            postAlways([this, code] { exitProgram(code); });
    };
    if (options.fatalWaitsForAnswer) {
        platform.dialogs.ask(box, [oneDone](const Answer&) { oneDone(); });
    } else {
        platform.dialogs.ask(box, nullptr);
    }
    alerts.afterFinal(oneDone);
    // guarded swallows this, so the rest of the calling handler is skipped without an error box.
    throw HandlerAbort{};
}

void Engine::dispatch(const UiEvent& event)
{
    if (ending_) {
        // The box of a condition that ends the program is open: a stop
        // signal does not wait for its click.
        if (event.kind == UiEvent::Kind::Terminate)
            run([this] { exitProgram(endingCode_); });
        return;
    }
    // "Form2.toolSettings" makes "Form2" the origin for any question or error that comes out of
    // its handler.
    run([&] { runFrom(windowOf(event.control), [&] { handle(event); }); });
}

void Engine::handle(const UiEvent& event)
{
    switch (event.kind) {
    case UiEvent::Kind::Text:
        // Text, Checked and Value only update the model; they never reach a registered handler.
        ui.setText(event.control, event.text);
        return;
    case UiEvent::Kind::Checked:
        ui.setChecked(event.control, event.number != 0);
        return;
    case UiEvent::Kind::Value:
        ui.setValue(event.control, event.number);
        return;
    default:
        break;
    }
    const auto it = handlers_.find(handlerKey(event.control, event.kind));
    if (it != handlers_.end())
        it->second(event);
}

void Engine::fire(Timer& timer)
{
    // The enabled check happens at firing time, so a tick that is already due does nothing once
    // its timer is disabled.
    if (timer.enabled() && !ending_)
        run(timer.handler());
}

void Engine::start()
{
    run([this] {
        // Controls are created before any handler is bound. FormCreate runs after every
        // connection, and the main window is shown last.
        shell.createControls();
        settings.connect();
        console.connect();
        server.connect();
        roster.connect();
        weapons.connect();
        on(ctl::Form1, UiEvent::Kind::Show, [this](const UiEvent&) { shell.FormShow(); });
        on(ctl::Button5, UiEvent::Kind::Click, [this](const UiEvent&) { shell.Button5Click(); });
        on(ctl::Button6, UiEvent::Kind::Click, [this](const UiEvent&) { shell.Button6Click(); });
        on(ctl::Button7, UiEvent::Kind::Click, [this](const UiEvent&) { shell.Button7Click(); });
        on(ctl::Button13, UiEvent::Kind::Click, [this](const UiEvent&) { shell.Button13Click(); });
        on(ctl::Button12, UiEvent::Kind::Click, [this](const UiEvent&) { addressBook.Button12Click(); });
        // A secondary window closed from its title bar is hidden, not destroyed.
        for (const auto form : {ctl::Form2, ctl::Form3, ctl::Form4, ctl::Form5, ctl::Form6})
            on(form, UiEvent::Kind::CloseQuery, [this, form](const UiEvent&) { ui.setVisible(form, false); });
        foreign.connect();
        firewall.connect();
        statistics.connect();
        notes.connect();
        shell.FormCreate();
        weapons.FormCreate();
        ui.setVisible(ctl::Form1, true);
    });
}

void Engine::exitProgram(int code)
{
    // Marking the engine stopped makes every later run return at once.
    stopped_ = true;
    throw ProgramExit{code};
}

} // namespace vardomir
