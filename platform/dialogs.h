#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vardomir {

enum class MessageIcon { None, Information, Warning, Error };
enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No };
enum class Echo { Normal, Hidden };

struct FormField {
    std::string label;
    std::string value;
    Echo echo = Echo::Normal;
};

// A box or dialogue shown to the operator.
struct Question {
    enum class Kind {
        Message, // text with an icon and Ok or Yes/No buttons
        Input,   // one-line input dialogue: prompt and default text
        Form,    // several one-line fields
    };
    Kind kind = Kind::Message;
    std::string title{};
    std::string text{}; // message text, or the prompt of an input
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    std::string defaultText{}; // input
    Echo echo = Echo::Normal;  // input
    std::vector<FormField> fields{};
    // The window whose action raised the question, by its control name
    // ("Form2"): the box is shown above it. Empty: the main window (a timer,
    // a reply from the network).
    std::string window{};

    static Question message(std::string text, std::string title, MessageIcon icon, MessageButtons buttons)
    {
        return {.kind = Kind::Message,
                .title = std::move(title),
                .text = std::move(text),
                .icon = icon,
                .buttons = buttons};
    }
    static Question input(std::string title, std::string prompt, std::string defaultText, Echo echo)
    {
        return {.kind = Kind::Input,
                .title = std::move(title),
                .text = std::move(prompt),
                .defaultText = std::move(defaultText),
                .echo = echo};
    }
    static Question form(std::string title, std::vector<FormField> fields)
    {
        return {.kind = Kind::Form, .title = std::move(title), .fields = std::move(fields)};
    }
};

// The operator's answer to a Question.
struct Answer {
    // Ok or Yes when the operator accepted, No when he refused or cancelled.
    MessageResult button = MessageResult::Ok;
    // The text of an accepted input; nullopt when it was cancelled.
    std::optional<std::string> text{};
    // The values of an accepted form, in the order of its fields.
    std::optional<std::vector<std::string>> values{};

    bool yes() const { return button == MessageResult::Yes; }
};

// Boxes and dialogues. Nothing here waits for the operator: ask shows the
// question and returns at once; the answer goes to reply when the operator
// gives it (from any thread, at most once, never after the program began to
// end). The engine turns that into an event of its own.
class Dialogs {
public:
    using Reply = std::function<void(Answer)>;
    virtual ~Dialogs() = default;
    virtual void ask(const Question& question, Reply reply) = 0;
    // An error that escaped a handler. Never blocks: the application shows one
    // non-modal error box, adding to it while it is open, above the main window.
    virtual void showError(const std::string& text) = 0;
    // The same for an error of the handler of an action on window (its
    // control name, "Form2"): the box goes above that window.
    virtual void showError(const std::string& text, const std::string& window)
    {
        (void)window;
        showError(text);
    }
    // Puts plain text on the system clipboard.
    virtual void setClipboardText(const std::string& text) = 0;
};

} // namespace vardomir
