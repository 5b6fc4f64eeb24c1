// Entry point of the stacking tests: a display of their own, Xvfb with openbox
// as the window manager, and a QApplication on it through Qt's X11 platform.
// Where Xvfb or openbox is missing, every test is skipped and says why.
#include <clocale>
#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

#include "tests/support/doubles.h"
#include "tests/views/stacking.h"

namespace vardomir::testing {
TestDisplay* stackingDisplay = nullptr;
std::string noStackingDisplay;
} // namespace vardomir::testing

int main(int argc, char** argv)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    vardomir::testing::TempDir folder;
    vardomir::testing::TestDisplay display;
    vardomir::testing::noStackingDisplay = display.start(folder.path());
    if (!vardomir::testing::noStackingDisplay.empty())
        return RUN_ALL_TESTS();
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    vardomir::testing::stackingDisplay = &display;
    return RUN_ALL_TESTS();
}
