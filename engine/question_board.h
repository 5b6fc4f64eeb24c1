#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"

namespace vardomir {

// The questions and boxes of the engine, open to every face at once: the
// windows and each connected web page. The engine asks through the board (it
// is the Dialogs that the engine sees); a face that attaches is shown every
// question still open, then each one asked later, and any face may answer any
// of them. The first answer wins: it goes to the engine, and every face is
// told that the question closed. With no face attached a question stays open
// and the watch goes on; the next face to attach shows it.
class QuestionBoard : public Dialogs {
public:
    using Id = std::uint64_t;

    // A face's callbacks run on the thread that asked or answered, with the
    // board's lock held, so that each face sees the questions open and close
    // in one order. They must only queue work to the face's own thread and
    // never call back into the board.
    class Face {
    public:
        virtual ~Face() = default;
        virtual void questionOpened(Id id, const Question& question) = 0;
        virtual void questionClosed(Id id) = 0;
        // An error that escaped a handler.
        virtual void errorShown(const std::string& /*text*/) {}
        // The same for an error of the handler of an action on window (its
        // control name, "Form2"; empty: none). By default as errorShown.
        virtual void errorShownAbove(const std::string& text, const std::string& /*window*/) { errorShown(text); }
        // Text the engine put on the clipboard (a face with no clipboard
        // ignores it).
        virtual void clipboardText(const std::string& /*text*/) {}
    };

    void ask(const Question& question, Reply reply) override;
    void showError(const std::string& text) override;
    void showError(const std::string& text, const std::string& window) override;
    void setClipboardText(const std::string& text) override;

    // Subscribes face; questionOpened runs for each open question, oldest
    // first, before attach returns.
    void attach(Face* face);
    void detach(Face* face);

    // The answer to question id. False when it is no longer open (another
    // face answered first); the reply runs on the calling thread.
    bool answer(Id id, Answer answer);

    // Whether question id is still open, and whether something waits for
    // its answer (a box that only informs has nothing waiting).
    bool isOpen(Id id) const;
    bool awaited(Id id) const;

    // The open questions, oldest first.
    std::vector<std::pair<Id, Question>> open() const;

    // Once the program ends no answer reaches the engine any more.
    void close();

private:
    struct Entry {
        Question question;
        Reply reply;
    };
    mutable std::mutex mutex_;
    std::map<Id, Entry> open_;
    std::vector<Face*> faces_;
    Id next_ = 1;
    bool closed_ = false;
};

} // namespace vardomir
