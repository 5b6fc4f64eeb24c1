/*
 * Checks StopSignals, which catches each signal in kStopSignals and hands it to a callback later,
 * from the Qt event loop, never from inside the handler. The tests check single delivery and the
 * stopping() flag. They also check that a second signal before the loop runs ends the process by
 * that signal. Last, they check that the dispositions found are put back, and that only one
 * watcher may exist at a time.
 */
#include "platform/stop_signals.h"

#include <csignal>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>

#include "tests/platform/fixtures.h"

namespace vardomir {
namespace {

using platform_test::waitUntil;

// The handler of sig now.
void (*disposition(int sig))(int)
{
    // A null new action makes sigaction a pure query, so reading the handler changes nothing.
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

TEST(StopSignals, EachReachesTheEventLoopOnceNeverTheHandlerItself)
{
    for (const int sig : kStopSignals) {
        std::vector<int> heard;
        const StopSignals watcher([&](int s) { heard.push_back(s); });
        ::raise(sig);
        EXPECT_TRUE(heard.empty()) << "nothing of ours runs inside the signal handler";
        EXPECT_TRUE(StopSignals::stopping());
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return !heard.empty();
        })) << sig;
        // One more event pass shows the signal is not delivered a second time.
        QCoreApplication::processEvents();
        EXPECT_EQ(heard, std::vector<int>{sig});
    }
}

TEST(StopSignals, ASecondSignalWhileEndingEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No event loop runs between the two: the ending may be stuck.
    const auto twice = [](int first, int second) {
        const StopSignals watcher([](int) { std::_Exit(3); });
        ::raise(first);
        ::raise(second);
        // The callback would exit with 3 only from an event loop, and none runs here; the second
        // raise must kill the process first.
        std::_Exit(0);
    };
    EXPECT_EXIT(twice(SIGTERM, SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(twice(SIGHUP, SIGINT), ::testing::KilledBySignal(SIGINT), "");
}

TEST(StopSignals, PutsBackWhatItFoundWhenNoSignalCame)
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGHUP, SIG_IGN);
    {
        const StopSignals watcher([](int) {});
        for (const int sig : kStopSignals)
            EXPECT_NE(disposition(sig), SIG_DFL);
        EXPECT_THROW(StopSignals([](int) {}), std::logic_error) << "one watcher at a time";
    }
    EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
    EXPECT_EQ(disposition(SIGINT), SIG_DFL);
    EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
    ::signal(SIGHUP, SIG_DFL);
}

} // namespace
} // namespace vardomir
