#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

struct MetricsSnapshot;

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace colors {
inline constexpr Rgb black{0, 0, 0};
inline constexpr Rgb red{255, 0, 0};
inline constexpr Rgb green{0, 128, 0};
inline constexpr Rgb blue{0, 0, 255};
inline constexpr Rgb teal{0, 128, 128};
inline constexpr Rgb maroon{128, 0, 0};
inline constexpr Rgb purple{128, 0, 128};
inline constexpr Rgb fuchsia{255, 0, 255};
inline constexpr Rgb grey{128, 128, 128};
} // namespace colors

struct PaneLine {
    std::string text;
    Rgb color;
};

// A pane (event log, records) keeps its most recent lines only: a server that
// runs for weeks must not grow the tool's memory. The files keep everything.
// The windows' panes keep as many, dropping their oldest 500 at a time.
inline constexpr std::size_t kPaneLineLimit = 5000;

// One change of the engine's controls, as the windows receive it.
struct UiUpdate {
    enum class Kind {
        Text,    // caption of a window, label, button or check box; text of an edit or memo
        Checked, // check box state
        Value,   // spin edit value
        Color,   // font colour of a label
        Cell,    // one grid cell (row, column, text)
        Append,  // one line added to a pane (text, color)
        Clear,   // pane emptied
        Visible, // window shown or hidden (number 1 or 0)
        Focus,   // keyboard focus to the control
        Items,   // the items of a list (items)
        Data,    // what a menu entry acts on, passed back with its click (items)
        Enabled, // control or menu entry usable or greyed out (number 1 or 0)
        Metrics, // the engine's counters (metrics); no control, nothing a window shows
    };
    Kind kind{};
    std::string control{};
    std::string text{};
    int number = 0;
    int row = 0;
    int column = 0;
    Rgb color{};
    std::vector<std::string> items{};
    std::shared_ptr<const MetricsSnapshot> metrics{};
};

class UiObserver {
public:
    virtual ~UiObserver() = default;
    virtual void uiChanged(const UiUpdate& update) = 0;
};

// The engine's side of every window control: the state that handlers read and
// write. Each change is reported to the observer (the windows in the
// application, nothing or a recorder in tests). Setting a check box or a spin
// edit to a new value runs its change handler, as the controls of the windows
// do when the operator changes them.
class UiModel {
public:
    void setObserver(UiObserver* observer) { observer_ = observer; }

    const std::string& text(std::string_view id) const;
    void setText(std::string_view id, std::string text);

    bool checked(std::string_view id) const;
    void setChecked(std::string_view id, bool checked);

    // Spin edits clamp their value to the range given by defineSpin.
    void defineSpin(std::string_view id, int minimum, int maximum, int value);
    int value(std::string_view id) const;
    void setValue(std::string_view id, int value);

    Rgb color(std::string_view id) const;
    void setColor(std::string_view id, Rgb color);

    // Grids: rows and columns counted from 0, row 0 being the header.
    void defineGrid(std::string_view id, int rows, int columns);
    int rowCount(std::string_view id) const;
    const std::string& cell(std::string_view id, int row, int column) const;
    void setCell(std::string_view id, int row, int column, std::string text);

    // Panes: lines appended in the pane's current insertion colour; the
    // oldest go once a pane holds kPaneLineLimit.
    void setInsertColor(std::string_view id, Rgb color);
    Rgb insertColor(std::string_view id) const;
    void appendLine(std::string_view id, std::string text);
    void clear(std::string_view id);
    const std::deque<PaneLine>& lines(std::string_view id) const;

    bool visible(std::string_view id) const;
    void setVisible(std::string_view id, bool visible);

    const std::vector<std::string>& items(std::string_view id) const;
    void setItems(std::string_view id, std::vector<std::string> items);

    // What a menu entry acts on: the view keeps it with the entry and sends it
    // back with the entry's click, so that the click acts on what the entry's
    // caption named when the operator chose it.
    const std::vector<std::string>& data(std::string_view id) const;
    void setData(std::string_view id, std::vector<std::string> data);

    // Controls are usable until set otherwise.
    bool enabled(std::string_view id) const;
    void setEnabled(std::string_view id, bool enabled);

    void focus(std::string_view id);

    // The engine's counters, to the faces that show them (the web view's
    // metrics); the windows pass them by.
    void publishMetrics(std::shared_ptr<const MetricsSnapshot> metrics);

    // Registers the handler run when the check box or spin edit changes.
    void onChange(std::string_view id, std::function<void()> handler);

private:
    struct Control {
        std::string text;
        bool checked = false;
        int value = 0;
        int minimum = INT32_MIN;
        int maximum = INT32_MAX;
        Rgb color;
        Rgb insertColor;
        int rows = 0;
        int columns = 0;
        std::vector<std::string> cells;
        std::deque<PaneLine> lines;
        std::vector<std::string> items;
        std::vector<std::string> data;
        bool visible = false;
        bool enabled = true;
        std::function<void()> onChange;
    };
    Control& at(std::string_view id);
    const Control* find(std::string_view id) const;
    void notify(UiUpdate update);
    void changed(Control& control);

    std::map<std::string, Control, std::less<>> controls_;
    UiObserver* observer_ = nullptr;
};

} // namespace vardomir
