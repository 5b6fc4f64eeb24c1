// The program from its entry point, on doubles, in a folder of its own.

#include <filesystem>

#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "shell/settings_record.h"
#include "tests/support/doubles.h"
#include "views/app.h"
#include "views/forms.h"

namespace vardomir {
namespace {

// Points the application at the doubles' temporary folder and at their platform and dialog
// doubles. The dialog double records every message shown and hands out the queued inputs and
// answers in order.
AppHooks hooksOn(testing::Doubles& d)
{
    return {.workDir = d.dir.path(), .platform = d.hooks(), .dialogs = &d.dialogs, .webListen = std::string()};
}

// Calls the entry point the way main would. argv holds one writable name and ends with a null
// pointer, so argc is 1.
int run(const AppHooks& hooks)
{
    char name[] = "vardomir";
    char* argv[] = {name, nullptr};
    return runApplication(1, argv, hooks);
}

// The temporary folder starts empty and holds no executable. The error dialog is the only effect:
// no logs folder is made and nothing else is written.
TEST(RunApplicationTest, WithoutTheGameItSaysSoAndEndsWithCodeOne)
{
    testing::Doubles d;
    EXPECT_EQ(run(hooksOn(d)), 1);

    ASSERT_EQ(d.dialogs.shown.size(), 1u);
    EXPECT_EQ(d.dialogs.shown[0].text, "IGI2.exe not found, Please paste Vardomir in *PC*  ");
    EXPECT_EQ(d.dialogs.shown[0].title, "Error");
    EXPECT_EQ(d.dialogs.shown[0].icon, MessageIcon::Error);
    EXPECT_FALSE(std::filesystem::exists(d.dir / "logs"));
    EXPECT_TRUE(std::filesystem::is_empty(d.dir.path()));
}

TEST(RunApplicationTest, EndsWhenTheOperatorConfirmsTheClose)
{
    testing::Doubles d;
    files::writeAll(d.dir / "igi2.exe", "MZ");
    // The three inputs feed the input prompts of the first start, in order. The two answers go to
    // the two close confirmations: No first, then Yes.
    d.dialogs.inputs = {"127.0.0.1", "26001", "pw"};
    d.dialogs.answers = {MessageResult::No, MessageResult::Yes};

    AppHooks hooks = hooksOn(d);
    // The windows exist by the time this hook runs, but the first start's prompts still come
    // later. A 5 ms timer parented to form1 therefore polls until the window is shown and the
    // settings file exists.
    hooks.started = [dir = d.dir.path()](gui::Windows& windows) {
        auto* closing = new QTimer(windows.form1.get());
        QObject::connect(closing, &QTimer::timeout, windows.form1.get(), [closing, &windows, dir] {
            // Once the first start's questions are answered.
            if (!windows.form1->isVisible() || !std::filesystem::exists(dir / "settingona.ini"))
                return;
            // The timer stops before closing, so a later tick cannot close the window again.
            closing->stop();
            windows.form1->close(); // "No": the program goes on
            windows.form1->close(); // "Yes"
        });
        closing->start(5);
    };
    // After the confirmed close the program returns 0.
    EXPECT_EQ(run(hooks), 0);

    // Each close attempt showed the confirmation, so exactly two dialogs carry that title.
    int questions = 0;
    for (const auto& shown : d.dialogs.shown)
        questions += shown.title == "Confirmed! " ? 1 : 0;
    EXPECT_EQ(questions, 2);
    // The size of the settings file the first start writes is checked against a fixed value.
    EXPECT_EQ(std::filesystem::file_size(d.dir / "settingona.ini"), 4744u);
    EXPECT_TRUE(std::filesystem::is_directory(d.dir / "logs" / "plyers"));
}

TEST(RunApplicationTest, EventLogLinesGoToTheFileOfTheDay)
{
    testing::Doubles d;
    files::writeAll(d.dir / "igi2.exe", "MZ");
    // A settings record is already present and no inputs are queued, so this start runs without
    // the first-start prompts. The single answer is for the close.
    files::writeAll(d.dir / "settingona.ini", encodeSettingsRecord({.RconPassword = "pw"}));
    d.dialogs.answers = {MessageResult::Yes};

    AppHooks hooks = hooksOn(d);
    hooks.started = [](gui::Windows& windows) {
        auto* steps = new QTimer(windows.form1.get());
        QObject::connect(steps, &QTimer::timeout, windows.form1.get(), [steps, &windows] {
            if (!windows.form1->isVisible())
                return;
            steps->stop();
            // "  Resume/Stops  " logs that the watch goes on.
            windows.form1->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
            windows.form1->close();
        });
        steps->start(5);
    };
    EXPECT_EQ(run(hooks), 0);

    // The log file's name carries the day, so every file whose name starts with events- is read
    // instead of building the name.
    std::string events;
    for (const auto& entry : std::filesystem::directory_iterator(d.dir / "logs"))
        if (entry.path().filename().string().starts_with("events-"))
            events += files::readAll(entry.path()).value_or("");
    // Streaming the collected text prints the whole log when the line is missing.
    EXPECT_NE(events.find(" info Resuming controls...\n"), std::string::npos) << events;
}

} // namespace
} // namespace vardomir
