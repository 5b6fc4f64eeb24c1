// Through the real windows and the real Qt dialogs: a box or a question that
// the operator leaves open never stops the watch. The engine's timers run on
// Qt timers shortened a hundredfold (a poll every 30 ms).

#include <atomic>
#include <memory>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/engine_host.h"
#include "platform/files.h"
#include "shell/settings_record.h"
#include "tests/support/doubles.h"
#include "tests/views/gui_support.h"
#include "views/forms.h"
#include "views/qt_dialogs.h"
#include "views/ui_bridge.h"
#include "views/widgets.h"

namespace vardomir::gui {
namespace {

using testing::shownWindows;
using testing::waitUntil;

// The shown message box with that title, if any.
QMessageBox* box(const QString& title)
{
    for (QMessageBox* b : shownWindows<QMessageBox>())
        if (b->windowTitle() == title)
            return b;
    return nullptr;
}

TEST(WatchGoesOn, WhileHelpOrTheCloseQuestionIsOpen)
{
    testing::Doubles d;
    files::writeAll(d.dir / "igi2.exe", "MZ");
    files::writeAll(d.dir / "settingona.ini",
                    encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = 26001, .RconPassword = "pw"}));
    // The server grants the password, then falls silent: every poll fails.
    std::atomic<int> polls{0};
    std::atomic<bool> silent{false};
    d.udp.respond = [&](const std::string& datagram) -> std::vector<std::string> {
        if (datagram == "\\status\\")
            ++polls;
        if (!silent && datagram == "/pw")
            return {testing::replyDatagram("Rcon access granted")};
        return {};
    };

    QuestionBoard board;
    QtDialogs dialogs(board);
    Platform platform{d.clock, d.sleeper, d.udp, d.udpServer, d.http, d.launcher, d.game, board};
    UiBridge bridge;
    EngineHost host(platform, EngineOptions{.workDir = d.dir.path()}, &bridge, 0.01);
    bridge.attach(host);
    Windows windows(bridge);
    dialogs.setMainWindow(windows.form1.get());
    std::atomic<int> exitCode{-1};
    QObject::connect(&host, &EngineHost::exitRequested, [&](int code) { exitCode = code; });
    host.start();
    ASSERT_TRUE(waitUntil([&] { return windows.form1->isVisible(); }));
    const auto logHas = [&](const QString& text) { return windows.form1->log()->toPlainText().contains(text); };

    QTest::mouseClick(bridge.find<QPushButton>(ctl::Button1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logHas("Rcon is valid!"); }));
    silent = true;

    // Help stays open; five silent polls make a crash, and the server is
    // launched again, all while the box is shown.
    QTest::mouseClick(bridge.find<QPushButton>(ctl::Button13), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return box("Help ") != nullptr; }));
    const int before = polls;
    EXPECT_TRUE(waitUntil([&] { return polls >= before + 5 && logHas("Crash!"); }));
    EXPECT_TRUE(waitUntil([&] { return windows.form1->log()->toPlainText().count("Running server") >= 2; }));
    ASSERT_NE(box("Help "), nullptr) << "the box is still open";
    box("Help ")->button(QMessageBox::Ok)->click();

    // The close question stays open for the time of several polls.
    windows.form1->close();
    ASSERT_TRUE(waitUntil([&] { return box("Confirmed! ") != nullptr; }));
    EXPECT_TRUE(box("Confirmed! ")->isModal());
    const int asked = polls;
    EXPECT_TRUE(waitUntil([&] { return polls >= asked + 4; })) << "ten seconds of polls with the question open";
    box("Confirmed! ")->button(QMessageBox::No)->click();
    const int answered = polls;
    EXPECT_TRUE(waitUntil([&] { return polls >= answered + 2; })) << "No: the tool goes on";
    EXPECT_TRUE(windows.form1->isVisible());
    EXPECT_EQ(exitCode, -1);

    windows.form1->close();
    ASSERT_TRUE(waitUntil([&] { return box("Confirmed! ") != nullptr; }));
    box("Confirmed! ")->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(waitUntil([&] { return exitCode == 0; })) << "Yes ends the program";
    dialogs.shutDown();
}

} // namespace
} // namespace vardomir::gui
