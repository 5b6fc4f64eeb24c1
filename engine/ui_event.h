#pragma once

#include <string>
#include <vector>

namespace vardomir {

// An action of the operator on a window control, passed to the engine.
struct UiEvent {
    enum class Kind {
        Click,      // button, or menu entry (items: what the entry acted on, as the view had it)
        Text,       // text of an edit or memo changed (text)
        Checked,    // check box toggled (number 1 or 0)
        Value,      // spin edit changed (number)
        SelectCell, // grid cell selected (row, column; items: the row's cells as shown)
        KeyDown,    // key pressed in an edit (number: virtual key, 13 for Enter)
        Show,       // window shown for the first time
        CloseQuery, // the operator asked to close the window
        // The system asked the program to end (a stop signal: a service stop,
        // a logout, Ctrl-C; number: the signal). Sent to the main window.
        Terminate,
    };
    Kind kind{};
    std::string control{};
    std::string text{};
    int number = 0;
    int row = 0;
    int column = 0;
    std::vector<std::string> items{};
};

} // namespace vardomir
