#pragma once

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

// Questions and messages of the handlers. The engine calls these synchronously;
// the application shows the real dialog on the GUI thread and waits for the
// answer, tests answer from a script.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // One-line input dialogue. nullopt when cancelled.
    virtual std::optional<std::string> inputQuery(const std::string& title, const std::string& prompt,
                                                  const std::string& defaultText, Echo echo) = 0;
    // A dialogue of several one-line fields. The edited values in the order
    // of the fields, nullopt when cancelled.
    virtual std::optional<std::vector<std::string>> formQuery(const std::string& title,
                                                              const std::vector<FormField>& fields) = 0;
    virtual MessageResult messageBox(const std::string& text, const std::string& title, MessageIcon icon,
                                     MessageButtons buttons) = 0;
    // An error that escaped a handler. Never blocks: the application shows one
    // non-modal error box (adding to it when one is already open).
    virtual void showError(const std::string& text) = 0;
    // Puts plain text on the system clipboard.
    virtual void setClipboardText(const std::string& text) = 0;
};

} // namespace vardomir
