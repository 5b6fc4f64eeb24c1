#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "engine/question_board.h"
#include "platform/dialogs.h"
#include "views/error_digest.h"

class QDialog;
class QWidget;

namespace vardomir::gui {

// The handlers' questions and messages as Qt dialogs: the windows' face of the
// question board. The engine asks the board from its own thread and goes on at
// once; the dialog is built on the GUI thread and shown without a nested event
// loop, and the operator's answer goes to the board when he gives it. A
// question answered first in another face (a web page) is closed here.
// Questions are application-modal, as message boxes are: the operator answers
// before he acts on the windows again, while the engine's timers go on. A box
// that only informs (Ok, nothing waiting) is not modal.
//
// A box belongs to the window whose action raised it (the question's window),
// or to the main window when nothing did (a timer) or when that window is
// hidden: it is shown above that window, raised and activated, and the window
// manager keeps it there. The box of a window that stays on top stays on top
// too. A box shown before the main window (at start-up) is shown again above
// it once the main window is on the screen, and made the active window once
// the main window has been.
class QtDialogs final : public QObject, public QuestionBoard::Face {
    Q_OBJECT
public:
    // Must be created on the GUI thread; attaches itself to board, which
    // must outlive it, and detaches when it goes.
    explicit QtDialogs(QuestionBoard& board, QObject* parent = nullptr);
    ~QtDialogs() override;

    void setMainWindow(QWidget* window);
    // A window that boxes may belong to, by its control name ("Form2").
    void addWindow(const std::string& name, QWidget* window);
    // After the event loop has ended: nothing more is shown, open dialogs are
    // closed and no answer is passed on any more.
    void shutDown();

    // Board callbacks: any thread; queued to the GUI thread.
    void questionOpened(QuestionBoard::Id id, const Question& question) override;
    void questionClosed(QuestionBoard::Id id) override;
    // One non-modal error box; further errors are added to it while it is open.
    void errorShown(const std::string& text) override;
    void errorShownAbove(const std::string& text, const std::string& window) override;
    void clipboardText(const std::string& text) override;

    // The open error box, if any, and the open dialogs (for tests).
    QMessageBox* errorBox() const { return errorBox_; }
    std::vector<QDialog*> openDialogs() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(QuestionBoard::Id id, const Question& question);
    void closeBox(QuestionBoard::Id id);
    QWidget* owner(const std::string& window) const;
    // Shows dialog, built as a child of owner, above it.
    void present(QDialog* dialog, QWidget* owner);
    void presentAgain();
    void activateBeforeMainWindow();

    QuestionBoard& board_;
    QPointer<QWidget> mainWindow_;
    std::map<std::string, QPointer<QWidget>, std::less<>> windows_;
    // Boxes shown while the main window was not: shown again above it.
    std::vector<QPointer<QDialog>> beforeMainWindow_;
    bool shownAgain_ = false;
    bool mainActivated_ = false;
    QPointer<QMessageBox> errorBox_;
    ErrorDigest errors_;
    // The boxes of the questions still open here.
    std::map<QuestionBoard::Id, QPointer<QDialog>> open_;
    std::atomic<bool> shutDown_{false};
};

} // namespace vardomir::gui
