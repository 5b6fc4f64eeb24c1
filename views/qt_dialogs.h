#pragma once

#include <atomic>
#include <vector>

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "platform/dialogs.h"
#include "views/error_digest.h"

class QDialog;
class QWidget;

namespace vardomir::gui {

// The handlers' questions and messages as Qt dialogs. The engine asks from its
// own thread and goes on at once; the dialog is built on the GUI thread and
// shown without a nested event loop, and its answer goes back through the
// reply when the operator gives it. Questions are application-modal, as
// message boxes are: the operator answers before he acts on the windows again,
// while the engine's timers go on. A box that only informs (Ok, nothing
// waiting) is not modal. Dialogs belong to the main window, or to the
// program's window that is active when it stays on top, so that they are
// never hidden behind it.
class QtDialogs final : public QObject, public Dialogs {
    Q_OBJECT
public:
    // Must be created on the GUI thread.
    explicit QtDialogs(QObject* parent = nullptr);
    ~QtDialogs() override;

    void setMainWindow(QWidget* window) { mainWindow_ = window; }
    // After the event loop has ended: nothing more is shown, open dialogs are
    // closed and no answer is passed on any more.
    void shutDown();

    void ask(const Question& question, Reply reply) override;
    // One non-modal error box; further errors are added to it while it is open.
    void showError(const std::string& text) override;
    void setClipboardText(const std::string& text) override;

    // The open error box, if any, and the open dialogs (for tests).
    QMessageBox* errorBox() const { return errorBox_; }
    std::vector<QDialog*> openDialogs() const;

private:
    void show(const Question& question, Reply reply);
    QWidget* owner() const;

    QPointer<QWidget> mainWindow_;
    QPointer<QMessageBox> errorBox_;
    ErrorDigest errors_;
    std::vector<QPointer<QDialog>> open_;
    std::atomic<bool> shutDown_{false};
};

} // namespace vardomir::gui
