/*
 * Runs the engine on a thread of its own. start, post, dispatch, the engine's own posted jobs and
 * timer ticks are all queued with QMetaObject::invokeMethod to a context object living on that
 * thread, and each passes through runGuarded. runGuarded drops work once the engine is stopped,
 * and turns a ProgramExit into stopped timers and an exitRequested signal. QtTimerDriver backs
 * each engine Timer with one QTimer parented to the context.
 */
#include "engine/engine_host.h"

#include <algorithm>
#include <map>

#include <QTimer>

namespace vardomir {

// Qt timers on the engine thread, one per engine timer.
class QtTimerDriver final : public TimerDriver {
public:
    QtTimerDriver(QObject* context, std::function<void(Timer&)> fire, double scale)
        : context_(context), fire_(std::move(fire)), scale_(scale)
    {
    }

    void timerChanged(Timer& timer) override
    {
        // operator[] inserts a null slot for a timer seen the first time, and the reference lets
        // the new QTimer be stored in that slot.
        QTimer*& qt = timers_[&timer];
        if (!qt) {
            qt = new QTimer(context_);
            qt->setTimerType(Qt::PreciseTimer);
            // The timer is captured by reference and looked up by address, so a Timer must keep
            // its address while its QTimer exists.
            QObject::connect(qt, &QTimer::timeout, context_, [this, &timer] { fire_(timer); });
        }
        // The scaled interval is at least 1 ms: 50 ms at scale 0.01 gives 0.5, truncated to 0, so
        // it runs as 1.
        if (timer.enabled())
            qt->start(std::max(1, static_cast<int>(timer.interval() * scale_)));
        else
            qt->stop();
    }

    void stopAll()
    {
        for (auto& [timer, qt] : timers_)
            qt->stop();
    }

private:
    QObject* context_;
    std::function<void(Timer&)> fire_;
    double scale_;
    std::map<Timer*, QTimer*> timers_;
};

EngineHost::EngineHost(Platform& platform, EngineOptions options, UiObserver* observer, double timeScale)
    : engine_(std::make_unique<Engine>(platform, std::move(options))), timeScale_(timeScale)
{
    engine_->ui.setObserver(observer);
    // Created without a parent so it can be moved to the engine thread; it is deleted there when
    // the thread finishes.
    context_ = new QObject;
    // Answers to questions and other posted jobs run on the engine thread,
    // each as a handler of its own.
    engine_->setPoster([this](std::function<void()> job) {
        QMetaObject::invokeMethod(context_, [this, job = std::move(job)] { runGuarded([&] { engine_->run(job); }); });
    });
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.setObjectName("engine");
    thread_.start();
}

EngineHost::~EngineHost()
{
    QMetaObject::invokeMethod(context_, [this] {
        engine_->setTimerDriver(nullptr);
        if (timers_)
            timers_->stopAll();
    });
    thread_.quit();
    thread_.wait();
    // The timers' QTimer objects were children of the context, deleted with it.
    timers_.reset();
}

void EngineHost::runGuarded(const std::function<void()>& job)
{
    if (engine_->stopped())
        return;
    try {
        job();
    } catch (const ProgramExit& exit) {
        if (timers_)
            timers_->stopAll();
        emit exitRequested(exit.code);
    }
}

void EngineHost::start()
{
    QMetaObject::invokeMethod(context_, [this] {
        runGuarded([this] {
            // Built on the engine thread so its QTimers share the context's thread; the driver is
            // installed only after engine_->start() returns, so a ProgramExit from start leaves no
            // driver installed.
            timers_ = std::make_unique<QtTimerDriver>(
                context_, [this](Timer& timer) { runGuarded([this, &timer] { engine_->fire(timer); }); }, timeScale_);
            engine_->start();
            engine_->setTimerDriver(timers_.get());
        });
    });
}

void EngineHost::post(std::function<void(Engine&)> job)
{
    QMetaObject::invokeMethod(
        context_, [this, job = std::move(job)] { runGuarded([&] { engine_->run([&] { job(*engine_); }); }); });
}

void EngineHost::dispatch(UiEvent event)
{
    QMetaObject::invokeMethod(context_,
                              [this, event = std::move(event)] { runGuarded([&] { engine_->dispatch(event); }); });
}

} // namespace vardomir
