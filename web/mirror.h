#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui_model.h"

namespace vardomir::web {

// The web view's copy of the engine's controls, built only from the stream
// of updates that the windows get: what a page that connects is shown
// before the changes that follow. A field is set once an update set it.
struct MirrorControl {
    std::optional<std::string> text;
    std::optional<bool> checked;
    std::optional<int> value;
    std::optional<Rgb> color;
    std::optional<bool> visible;
    std::optional<bool> enabled;
    // Grid cells by row, each row as wide as its widest update.
    std::vector<std::vector<std::string>> cells;
    std::deque<PaneLine> lines; // at most kPaneLineLimit, as the engine's panes
    std::optional<std::vector<std::string>> items;
    std::optional<std::vector<std::string>> data;
};

struct Mirror {
    std::map<std::string, MirrorControl, std::less<>> controls;
    const MirrorControl* find(std::string_view id) const;
};

// The largest grid the mirror keeps; cells beyond it are dropped (the
// engine's team tables have 15 rows of 6 columns).
inline constexpr int kMirrorGridRows = 64;
inline constexpr int kMirrorGridColumns = 16;

// Applies one update as a window applies it. Focus changes nothing.
void applyUpdate(Mirror& mirror, const UiUpdate& update);

} // namespace vardomir::web
