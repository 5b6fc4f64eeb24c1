/*
 * Keeps the web view's mirror in step with the engine by applying each UiUpdate to the entry of
 * the control it names, and creates that entry the first time an update reaches it. Each update
 * kind sets only its own field, so a later snapshot sends only what some update has set. find
 * reads an entry back without creating one.
 */
#include "web/mirror.h"

namespace vardomir::web {

const MirrorControl* Mirror::find(std::string_view id) const
{
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : &it->second;
}

void applyUpdate(Mirror& mirror, const UiUpdate& update)
{
    using K = UiUpdate::Kind;
    // Focus and Metrics return before the lookup, so a control that gets only these never gains an
    // entry.
    if (update.kind == K::Focus || update.kind == K::Metrics)
        return;
    auto it = mirror.controls.find(update.control);
    if (it == mirror.controls.end())
        it = mirror.controls.emplace(update.control, MirrorControl{}).first;
    MirrorControl& c = it->second;
    switch (update.kind) {
    case K::Text:
        c.text = update.text;
        break;
    case K::Checked:
        c.checked = update.number != 0;
        break;
    case K::Value:
        c.value = update.number;
        break;
    case K::Color:
        c.color = update.color;
        break;
    case K::Enabled:
        c.enabled = update.number != 0;
        break;
    case K::Cell: {
        // A cell outside the kept grid is dropped, but the control's entry created above stays:
        // row 63 is kept, row 64 is not.
        if (update.row < 0 || update.column < 0 || update.row >= kMirrorGridRows || update.column >= kMirrorGridColumns)
            break;
        const auto row = static_cast<std::size_t>(update.row);
        const auto column = static_cast<std::size_t>(update.column);
        // Rows and cells grow on demand: with empty cells, row 3 column 2 gives four rows, of
        // which row 3 alone holds three cells.
        if (c.cells.size() <= row)
            c.cells.resize(row + 1);
        auto& cells = c.cells[row];
        if (cells.size() <= column)
            cells.resize(column + 1);
        cells[column] = update.text;
        break;
    }
    case K::Append:
        c.lines.push_back({update.text, update.color});
        // Drops the oldest line after the push, so the pane never holds more than kPaneLineLimit
        // lines.
        if (c.lines.size() > kPaneLineLimit)
            c.lines.pop_front();
        break;
    case K::Clear:
        c.lines.clear();
        break;
    case K::Visible:
        c.visible = update.number != 0;
        break;
    case K::Items:
        c.items = update.items;
        break;
    case K::Data:
        c.data = update.items;
        break;
    case K::Focus:
    case K::Metrics:
        break;
    }
}

} // namespace vardomir::web
