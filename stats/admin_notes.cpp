/*
 * Builds the date stamps of the notes pad and wires the notes window's buttons. Lines models the
 * text as a multi-line edit control lists it, keeping the byte offset of each line's start and a
 * caret, and keyPress builds a Lines from the current text only when a pending stamp or a second
 * Enter changes it. AdminNotes turns three button clicks into showing, hiding and clearing the
 * notes.
 */
#include "stats/admin_notes.h"

#include <vector>

#include "engine/controls.h"
#include "engine/engine.h"

namespace vardomir {

namespace {

// The text as an edit control's line list sees it.
class Lines {
public:
    // index runs first so starts_ always holds at least offset 0, which lastEmpty's back() relies
    // on.
    explicit Lines(std::string text) : text_(std::move(text)) { index(); }

    // Lines as the list counts them: an empty last line is not one.
    std::size_t count() const
    {
        // Example: "a\nb\n" has starts {0,2,4}; the last start equals the size, so count is 2.
        const std::size_t all = starts_.size();
        return lastEmpty() ? all - 1 : all;
    }

    // Adds s as a new line after the last one; the caret follows it.
    void add(const std::string& s)
    {
        // With an empty last line, s and a line feed go in its place; otherwise a line feed goes
        // before s. Example: "a\n" becomes "a\nx\n", "a" becomes "a\nx".
        const std::size_t at = count();
        if (at < starts_.size()) {
            insert(starts_[at], s + "\n");
        } else {
            insert(text_.size(), "\n" + s);
        }
    }

    // Removes the last line; the caret stands where it was.
    void removeLast()
    {
        const std::size_t n = count();
        if (n == 0)
            return;
        const std::size_t start = starts_[n - 1];
        // The line is removed with its own line feed; a last line without one ends at the text's
        // end. Example: "a\nb" and "a\nb\n" both become "a\n".
        const std::size_t end = n < starts_.size() ? starts_[n] : text_.size();
        text_.erase(start, end - start);
        caret_ = start;
        index();
    }

    NotesEdit edit() const { return {text_, caret_}; }

private:
    bool lastEmpty() const { return starts_.back() == text_.size(); }
    void insert(std::size_t at, const std::string& s)
    {
        text_.insert(at, s);
        caret_ = at + s.size();
        index();
    }
    void index()
    {
        starts_ = {0};
        for (std::size_t i = 0; i < text_.size(); ++i)
            if (text_[i] == '\n')
                starts_.push_back(i + 1);
    }

    std::string text_;
    std::vector<std::size_t> starts_;
    std::size_t caret_ = 0;
};

} // namespace

std::optional<NotesEdit> NotesPad::keyPress(std::string_view text, int key, const std::function<std::string()>& stamp)
{
    std::optional<Lines> lines;
    // Without a pending stamp or a second Enter, nullopt tells the caller to let the control
    // insert the key unchanged.
    if (stampPending_) {
        lines.emplace(std::string(text));
        lines->removeLast();
        stampPending_ = false;
    }
    // A third Enter in a row first removes the empty line below the previous stamp, then stamps
    // again.
    if (key == kEnter && previousKey_ == kEnter) {
        if (!lines)
            lines.emplace(std::string(text));
        lines->add("");
        // With no stamp function the line is just ": ".
        lines->add((stamp ? stamp() : std::string()) + ": ");
        stampPending_ = true;
    }
    // Recorded for every key, whether or not the text changed.
    previousKey_ = key;
    if (!lines)
        return std::nullopt;
    return lines->edit();
}

AdminNotes::AdminNotes(Engine& engine) : e_(engine) {}

void AdminNotes::connect()
{
    using K = UiEvent::Kind;
    // The handlers keep this pointer, so the object must stay alive while the engine can fire
    // them.
    e_.on(ctl::Button14, K::Click, [this](const UiEvent&) { Button14Click(); });
    e_.on(ctl::Form4Button1, K::Click, [this](const UiEvent&) { Button1Click(); });
    e_.on(ctl::Form4Button2, K::Click, [this](const UiEvent&) { Button2Click(); });
}

void AdminNotes::Button14Click()
{
    e_.ui.setVisible(ctl::Form4, true);
}

void AdminNotes::Button1Click()
{
    e_.ui.setVisible(ctl::Form4, false);
}

void AdminNotes::Button2Click()
{
    e_.ui.setText(ctl::txt, "");
}

} // namespace vardomir
