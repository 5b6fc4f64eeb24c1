/*
 * Builds an engine in a temp game folder with the real HTTP client and UDP server factory, and
 * swaps its poster for a queue. Jobs posted from other threads wait in jobs_ under mutex_ and run
 * only when the test calls runPosted or runNextPosted, each through engine->run on the calling
 * thread. serve loads one fixed server's settings, shows the shell, drains the queue and then
 * installs the UDP responder.
 */
#include "tests/support/net_rig.h"

#include "engine/controls.h"
#include "platform/files.h"
#include "shell/settings_record.h"

namespace vardomir::testing {

NetRig::NetRig(const std::string& toolSettings)
    : net{clock, sleeper, udp, realUdpServer, realHttp, launcher, game, dialogs}
{
    // Written before the engine is made, so it sees the game file and the tool settings from its
    // start.
    files::writeAll(dir / "igi2.exe", "MZ");
    if (!toolSettings.empty())
        files::writeAll(dir / kToolSettingsFile, toolSettings);
    engine = std::make_unique<Engine>(net, EngineOptions{dir.path(), 140});
    // May be called from other threads; notify_all wakes a waiting runNextPosted.
    engine->setPoster([this](std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        posted_.notify_all();
    });
    engine->start();
}

NetRig::~NetRig()
{
    // The work beside the engine stops before the queue goes.
    engine.reset();
}

void NetRig::runPosted()
{
    // The lock is released before each job runs, so a job may post more; those run in the same
    // call, which returns once the queue is found empty.
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        engine->run(job);
    }
}

bool NetRig::runNextPosted()
{
    std::function<void()> job;
    {
        std::unique_lock lock(mutex_);
        // Gives up after 30 seconds with an empty queue; the predicate covers spurious wakeups.
        if (!posted_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty(); }))
            return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    engine->run(job);
    return true;
}

std::size_t NetRig::postedCount()
{
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

std::vector<std::string> NetRig::logTexts() const
{
    std::vector<std::string> out;
    for (const auto& line : engine->ui.lines(ctl::log)) {
        // The prefix is clock.time now plus a blank, so only lines stamped with the current time
        // lose it; other lines pass unchanged.
        const auto prefix = clock.time + " ";
        out.push_back(line.text.rfind(prefix, 0) == 0 ? line.text.substr(prefix.size()) : line.text);
    }
    return out;
}

void NetRig::serve(Rig::Responder answer)
{
    files::writeAll(dir / "settingona.ini",
                    encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = 26001, .RconPassword = "pw"}));
    engine->run([this] { engine->shell.FormShow(); });
    runPosted();
    // "/pw" is answered here with the rcon grant; other datagrams go to answer, or get no reply
    // when answer is empty. The responder is set only after the form is shown and the posted jobs
    // have run.
    udp.respond = [answer = std::move(answer)](const std::string& d) -> std::vector<std::string> {
        if (d == "/pw")
            return {replyDatagram("Rcon access granted")};
        return answer ? answer(d) : std::vector<std::string>{};
    };
}

} // namespace vardomir::testing
