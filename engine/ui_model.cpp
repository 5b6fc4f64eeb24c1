/*
 * Keeps the engine's copy of every window control in a map keyed by id, and reports each change as
 * a UiUpdate to the single observer. Setters reach a control through at, which creates a default
 * control on first use, so a setter never fails on an unknown id. Getters go through find and fall
 * back on shared empty values or defaults without creating anything. The text, check, value,
 * colour and cell setters return early when nothing changes; the others notify every time.
 * setChecked and setValue also run the control's change handler, after the observer has been told.
 */
#include "engine/ui_model.h"

#include <algorithm>
#include <stdexcept>

namespace vardomir {

namespace {
// Returned by reference from getters of absent controls, so the references they hand out stay
// valid for the program's life.
const std::string kEmpty;
const std::deque<PaneLine> kNoLines;
const std::vector<std::string> kNoItems;
} // namespace

// The map's transparent comparator lets a string_view look up without building a string. A new id
// gets a default Control: empty, unchecked, value 0, range the whole int range, invisible and
// enabled.
UiModel::Control& UiModel::at(std::string_view id)
{
    auto it = controls_.find(id);
    if (it == controls_.end())
        it = controls_.emplace(std::string(id), Control{}).first;
    return it->second;
}

const UiModel::Control* UiModel::find(std::string_view id) const
{
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

// With no observer set, a change is kept in the model only.
void UiModel::notify(UiUpdate update)
{
    if (observer_)
        observer_->uiChanged(update);
}

// Runs after notify in its callers, so a handler that sets other controls reports those changes
// after this one.
void UiModel::changed(Control& control)
{
    if (control.onChange) {
        // Copy: the handler may replace itself.
        const auto handler = control.onChange;
        handler();
    }
}

const std::string& UiModel::text(std::string_view id) const
{
    const Control* c = find(id);
    return c ? c->text : kEmpty;
}

void UiModel::setText(std::string_view id, std::string text)
{
    Control& c = at(id);
    if (c.text == text)
        return;
    c.text = std::move(text);
    notify({.kind = UiUpdate::Kind::Text, .control = std::string(id), .text = c.text});
}

bool UiModel::checked(std::string_view id) const
{
    const Control* c = find(id);
    // An absent control reads as unchecked.
    return c && c->checked;
}

void UiModel::setChecked(std::string_view id, bool checked)
{
    Control& c = at(id);
    if (c.checked == checked)
        return;
    c.checked = checked;
    notify({.kind = UiUpdate::Kind::Checked, .control = std::string(id), .number = checked ? 1 : 0});
    changed(c);
}

void UiModel::defineSpin(std::string_view id, int minimum, int maximum, int value)
{
    Control& c = at(id);
    c.minimum = minimum;
    c.maximum = maximum;
    // Unlike setValue, this always notifies and never runs the handler. An out-of-range value is
    // clamped: defineSpin(id, 1, 10, 25) stores 10.
    c.value = std::clamp(value, minimum, maximum);
    notify({.kind = UiUpdate::Kind::Value, .control = std::string(id), .number = c.value});
}

int UiModel::value(std::string_view id) const
{
    const Control* c = find(id);
    return c ? c->value : 0;
}

void UiModel::setValue(std::string_view id, int value)
{
    Control& c = at(id);
    // Clamps before comparing. With range 1..10, asking for 12 on a control already at 10 is no
    // change, so it neither notifies nor runs the handler.
    value = std::clamp(value, c.minimum, c.maximum);
    if (c.value == value)
        return;
    c.value = value;
    notify({.kind = UiUpdate::Kind::Value, .control = std::string(id), .number = value});
    changed(c);
}

Rgb UiModel::color(std::string_view id) const
{
    const Control* c = find(id);
    return c ? c->color : Rgb{};
}

void UiModel::setColor(std::string_view id, Rgb color)
{
    Control& c = at(id);
    if (c.color == color)
        return;
    c.color = color;
    notify({.kind = UiUpdate::Kind::Color, .control = std::string(id), .color = color});
}

void UiModel::defineGrid(std::string_view id, int rows, int columns)
{
    Control& c = at(id);
    c.rows = rows;
    c.columns = columns;
    // Blanks every cell and drops the old contents without notifying. Cells are row-major, so (r,
    // c) sits at r * columns + c; in a 3-column grid, (2, 1) is index 7.
    c.cells.assign(static_cast<std::size_t>(rows * columns), std::string());
}

int UiModel::rowCount(std::string_view id) const
{
    const Control* c = find(id);
    return c ? c->rows : 0;
}

const std::string& UiModel::cell(std::string_view id, int row, int column) const
{
    const Control* c = find(id);
    // An absent grid or an index outside the defined size throws std::out_of_range rather than
    // returning an empty cell.
    if (!c || row < 0 || column < 0 || row >= c->rows || column >= c->columns)
        throw std::out_of_range("Grid index out of range");
    return c->cells[static_cast<std::size_t>(row * c->columns + column)];
}

void UiModel::setCell(std::string_view id, int row, int column, std::string text)
{
    Control& c = at(id);
    // at runs first, so setting a cell of an undefined grid leaves an empty 0 by 0 control behind
    // and then throws.
    if (row < 0 || column < 0 || row >= c.rows || column >= c.columns)
        throw std::out_of_range("Grid index out of range");
    std::string& slot = c.cells[static_cast<std::size_t>(row * c.columns + column)];
    if (slot == text)
        return;
    slot = std::move(text);
    notify({.kind = UiUpdate::Kind::Cell, .control = std::string(id), .text = slot, .row = row, .column = column});
}

void UiModel::setInsertColor(std::string_view id, Rgb color)
{
    // Not reported and changes no existing line; it only colours later appends.
    at(id).insertColor = color;
}

Rgb UiModel::insertColor(std::string_view id) const
{
    const Control* c = find(id);
    return c ? c->insertColor : Rgb{};
}

void UiModel::appendLine(std::string_view id, std::string text)
{
    Control& c = at(id);
    c.lines.push_back({std::move(text), c.insertColor});
    // Checked after every push, so a pane never holds more than kPaneLineLimit lines: the 5001st
    // append drops the first.
    if (c.lines.size() > kPaneLineLimit)
        c.lines.pop_front();
    // The text is read back from the deque because the argument was moved into it.
    notify({.kind = UiUpdate::Kind::Append,
            .control = std::string(id),
            .text = c.lines.back().text,
            .color = c.insertColor});
}

void UiModel::clear(std::string_view id)
{
    Control& c = at(id);
    c.lines.clear();
    // Reported even when the pane was already empty.
    notify({.kind = UiUpdate::Kind::Clear, .control = std::string(id)});
}

const std::deque<PaneLine>& UiModel::lines(std::string_view id) const
{
    const Control* c = find(id);
    return c ? c->lines : kNoLines;
}

bool UiModel::visible(std::string_view id) const
{
    const Control* c = find(id);
    return c && c->visible;
}

void UiModel::setVisible(std::string_view id, bool visible)
{
    Control& c = at(id);
    c.visible = visible;
    // Always reported: showing a shown window brings it to the front.
    notify({.kind = UiUpdate::Kind::Visible, .control = std::string(id), .number = visible ? 1 : 0});
}

const std::vector<std::string>& UiModel::items(std::string_view id) const
{
    const Control* c = find(id);
    return c ? c->items : kNoItems;
}

void UiModel::setItems(std::string_view id, std::vector<std::string> items)
{
    Control& c = at(id);
    c.items = std::move(items);
    notify({.kind = UiUpdate::Kind::Items, .control = std::string(id), .items = c.items});
}

const std::vector<std::string>& UiModel::data(std::string_view id) const
{
    const Control* c = find(id);
    return c ? c->data : kNoItems;
}

void UiModel::setData(std::string_view id, std::vector<std::string> data)
{
    Control& c = at(id);
    c.data = std::move(data);
    notify({.kind = UiUpdate::Kind::Data, .control = std::string(id), .items = c.data});
}

bool UiModel::enabled(std::string_view id) const
{
    const Control* c = find(id);
    // An absent control reads as enabled, matching the Control default.
    return !c || c->enabled;
}

void UiModel::setEnabled(std::string_view id, bool enabled)
{
    Control& c = at(id);
    c.enabled = enabled;
    notify({.kind = UiUpdate::Kind::Enabled, .control = std::string(id), .number = enabled ? 1 : 0});
}

void UiModel::focus(std::string_view id)
{
    // Nothing is stored and no control is created; focus is only an instruction to the observer.
    notify({.kind = UiUpdate::Kind::Focus, .control = std::string(id)});
}

void UiModel::publishMetrics(std::shared_ptr<const MetricsSnapshot> metrics)
{
    // Carries no control id. All observers share the one snapshot through the shared pointer.
    notify({.kind = UiUpdate::Kind::Metrics, .metrics = std::move(metrics)});
}

void UiModel::onChange(std::string_view id, std::function<void()> handler)
{
    // Replaces any earlier handler; registering for a new id creates the control.
    at(id).onChange = std::move(handler);
}

} // namespace vardomir
