#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vardomir::web {

// The controls the page shows, in the order it shows them, with the
// windows' own captions. The page is built from this table, and what a
// page may send to the engine is read from it: only controls the windows
// let the operator change, each with the events its widget sends.
struct PageControl {
    enum class Kind {
        Label,  // text (and colour) only
        Button, // Click
        Check,  // Checked
        Spin,   // Value, from minimum to maximum
        Edit,   // one-line Text, and KeyDown 13 (Enter)
        Memo,   // multi-line Text
        Pane,   // coloured lines (event log, records)
        Grid,   // a team table: SelectCell of a player row
        Menu,   // an entry of the team tables' row menu: Click on the row seen
        Chart,  // the statistics image, drawn from its operations
        Copy,   // copies a pane or memo (target) in the page itself
    };
    std::string id; // the control's name ("Form1.Button1"); for Copy, the copy button's
    Kind kind = Kind::Label;
    std::string section; // the window it belongs to ("Form1" ...)
    std::string caption; // the window's caption of the control, as it stands
    int minimum = 0;     // Spin
    int maximum = 0;     // Spin
    int maxLength = 0;   // Edit: at most this many characters (0: 32767, as a window's edit)
    std::string target;  // Copy: the control copied; Button: the page section it also opens
    bool group = false;  // starts a new row of controls in its section
};

// Every control of the page.
const std::vector<PageControl>& pageControls();
// The control of the page named id, or null.
const PageControl* pageControl(std::string_view id);

// Team table geometry: rows 1 to kGridPlayerRows hold players, row 0 the header.
inline constexpr int kGridPlayerRows = 14;
inline constexpr int kGridColumns = 6;
// The longest edit text a window takes.
inline constexpr int kEditMaxLength = 32767;

} // namespace vardomir::web
