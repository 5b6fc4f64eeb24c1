#pragma once

// What the stacking tests share with their entry point.

#include <string>

#include "tests/support/x_display.h"

namespace vardomir::testing {

// The display the tests run on; null when there is none.
extern TestDisplay* stackingDisplay;
// Why there is none.
extern std::string noStackingDisplay;

} // namespace vardomir::testing
