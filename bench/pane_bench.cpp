// What appending a line costs the windows' rich-text pane, small and once it
// holds as many lines as it keeps (the oldest then go), and the resident
// memory meanwhile. Runs on the offscreen platform unless a display is
// chosen. Prints figures; asserts nothing.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <QApplication>

#include "engine/ui_model.h"
#include "views/widgets.h"

using Steady = std::chrono::steady_clock;

namespace {
long residentKiB()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vardomir::gui::RichPane pane;
    pane.resize(460, 300);
    pane.show();
    const auto appendLines = [&](int count) {
        const auto start = Steady::now();
        for (int i = 0; i < count; ++i) {
            pane.appendLine(
                QStringLiteral("14:05:33 Player%1: a chat line of ordinary length, number %2").arg(i % 20).arg(i),
                i % 3 ? Qt::black : Qt::red);
            if (i % 100 == 0)
                app.processEvents();
        }
        app.processEvents();
        return std::chrono::duration<double, std::micro>(Steady::now() - start).count() / count;
    };
    const int limit = static_cast<int>(vardomir::kPaneLineLimit);
    const double small = appendLines(200);
    std::printf("rich-text pane keeping %d lines: %.1f us per append to the first 200\n", limit, small);
    appendLines(limit);
    for (int round = 1; round <= 6; ++round) {
        const double full = appendLines(limit);
        std::printf("  %d more lines: %.1f us per append, %d lines held, resident %ld KiB\n", limit, full,
                    pane.document()->blockCount(), residentKiB());
    }
    return 0;
}
