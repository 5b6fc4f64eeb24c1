#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/ui_model.h"

namespace vardomir {

class Engine;

// The text of the Help button.
extern const std::string HelpText;

// The one line that AddRecord appends for text of at most 55 characters, or
// the two lines it appends for a longer one.
std::vector<std::string> recordLines(std::string_view text);

// Start-up, the main window's panes and buttons.
class Shell {
public:
    explicit Shell(Engine& engine);

    // The controls of all six windows in their start state.
    void createControls();
    // Main window creation: refuses to run without igi2.exe (ends the program),
    // clears the player-count history, creates the logs folders.
    void FormCreate();
    // The main window is shown for the first time.
    void FormShow();

    // One line of the event log: the time, a blank and the text, in colour.
    void AddLog(std::string_view text, Rgb color);
    // Appends text to the records pane, breaking it once after 55 characters.
    void AddRecord(std::string_view text);

    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button13Click();

private:
    Engine& e_;
};

} // namespace vardomir
