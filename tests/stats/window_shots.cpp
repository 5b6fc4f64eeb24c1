// Screenshots of the statistics window after six hours of player-count
// history, of the foreign players window with a list and of the admins'
// notes with date stamps, taken from the program's own windows (QWidget::grab)
// in a prepared game folder.
//
//   stats_window_shots <PC folder> <output folder>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "engine/controls.h"
#include "platform/files.h"
#include "stats/chart.h"
#include "stats/statistics.h"
#include "views/app.h"
#include "views/forms.h"

using namespace vardomir;

namespace {

// Six hours of records every 15 seconds up to now: a server that fills up
// towards the evening, with players coming and going.
std::string history()
{
    constexpr int kRecords = 6 * 60 * 4;
    const double now = localTimeOfDay();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> step(-1, 1);
    std::string bytes;
    int count = 2;
    for (int i = 0; i < kRecords; ++i) {
        double time = now - (kRecords - 1 - i) * 15.0 / 86400.0;
        if (time < 0)
            time += 1;
        const double trend = 3 + 9 * std::pow(static_cast<double>(i) / kRecords, 1.5);
        count += step(random);
        count += count < trend - 2 ? 1 : count > trend + 2 ? -1 : 0;
        count = std::clamp(count, 0, 16);
        bytes += chart::encodeRecord({count, time});
    }
    return bytes;
}

void typeLines(QWidget* widget, const std::vector<QString>& lines)
{
    for (const QString& line : lines) {
        QTest::keyClicks(widget, line);
        QTest::keyClick(widget, Qt::Key_Return);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: stats_window_shots <PC folder> <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const QString out = QString::fromStdString(argv[2]);
    QApplication app(argc, argv);
    AppHooks hooks;
    hooks.workDir = folder;
    std::vector<std::function<void()>> steps;
    hooks.started = [&](gui::Windows& windows) {
        gui::UiBridge& bridge = windows.form1->bridge();
        const auto click = [&bridge](std::string_view control) { bridge.find<QPushButton>(control)->click(); };
        const auto save = [out](QWidget* window, const char* name) {
            const QString file = out + "/" + name;
            if (!window->grab().save(file))
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            window->hide();
        };
        // Each step keeps copies of the helpers: they outlive this function.
        steps = {
            // The main window's creation cleared stats.dat: six hours of it.
            [&folder, click] {
                files::writeAll(folder / "stats.dat", history());
                click(ctl::Button16);
            },
            [&windows, save] { save(windows.form6.get(), "statistics.png"); },
            [click] {
                click(ctl::Button11);
                click(ctl::Form2Button3);
            },
            [&windows, &bridge] {
                windows.form2->hide();
                auto* memo = bridge.find<QPlainTextEdit>(ctl::Form5Memo1);
                memo->setFocus();
                typeLines(memo, {"PL", "DE", "CZ", "SK"});
            },
            [&windows, save] { save(windows.form5.get(), "foreign-players.png"); },
            [click] { click(ctl::Button14); },
            [&bridge] {
                auto* txt = bridge.find<QPlainTextEdit>(ctl::txt);
                txt->setFocus();
                typeLines(txt, {"Ann: map change at nine", "Bob: ok, I stay till then", ""});
                typeLines(txt, {"Ann: new rule, no camping at the bridge", ""});
                QTest::keyClicks(txt, "Bob: noted");
            },
            [&windows, save] { save(windows.form4.get(), "admin-notes.png"); },
            [] { QCoreApplication::exit(0); },
        };
        // One step every 700 ms: each lets the engine answer the one before.
        for (std::size_t i = 0; i < steps.size(); ++i)
            QTimer::singleShot(static_cast<int>(1000 + 700 * i), &app, [&steps, i] { steps[i](); });
    };
    return runApplication(argc, argv, hooks);
}
