#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vardomir {

class Engine;

// The notes' text after a key press changed it, and where the caret stands.
// Positions are byte offsets into the UTF-8 text; lines end with "\n".
struct NotesEdit {
    std::string text;
    std::size_t caret = 0;
    friend bool operator==(const NotesEdit&, const NotesEdit&) = default;
};

// The date stamps of the admins' notes. Every character typed into the notes
// goes through keyPress before the notes take it: a second Enter in a row
// appends an empty line and a line of the date and time followed by ": ";
// the key after such a stamp first removes the last line (the empty line the
// second Enter added below the stamp), so that what is typed next stands
// right below the stamp line. Lines are added and removed as a multi-line
// edit control's line list does it; the caret ends after the last change,
// where the key is then inserted.
class NotesPad {
public:
    static constexpr int kEnter = '\r';

    // key: the character typed (kEnter for Enter). stamp gives the date, a
    // blank and the time. Returns the edit when the text changes.
    std::optional<NotesEdit> keyPress(std::string_view text, int key, const std::function<std::string()>& stamp);

    bool stampPending() const { return stampPending_; }

private:
    bool stampPending_ = false;
    int previousKey_ = 0;
};

// The notes window's buttons and the main window's button that shows it.
class AdminNotes {
public:
    explicit AdminNotes(Engine& engine);
    void connect();

    void Button14Click();
    void Button1Click();
    void Button2Click();

private:
    Engine& e_;
};

} // namespace vardomir
