#pragma once

#include <atomic>

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "platform/dialogs.h"

class QWidget;

namespace vardomir::gui {

// The handlers' questions and messages as Qt dialogs. The engine calls from
// its own thread; each call runs its dialog on the GUI thread and waits for
// the answer (a call from the GUI thread runs it directly). Dialogs are modal
// and belong to the main window, or to the program's window that is active
// when it stays on top, so that they are never hidden behind it.
class QtDialogs final : public QObject, public Dialogs {
    Q_OBJECT
public:
    // Must be created on the GUI thread.
    explicit QtDialogs(QObject* parent = nullptr);
    ~QtDialogs() override;

    void setMainWindow(QWidget* window) { mainWindow_ = window; }
    // After the event loop has ended: questions asked from now on (or still
    // waiting to be shown) are answered as cancelled without a dialog.
    void shutDown();

    std::optional<std::string> inputQuery(const std::string& title, const std::string& prompt,
                                          const std::string& defaultText, Echo echo) override;
    std::optional<std::vector<std::string>> formQuery(const std::string& title,
                                                      const std::vector<FormField>& fields) override;
    MessageResult messageBox(const std::string& text, const std::string& title, MessageIcon icon,
                             MessageButtons buttons) override;
    // One non-modal error box; further errors are added to it while it is open.
    void showError(const std::string& text) override;
    void setClipboardText(const std::string& text) override;

    // The open error box, if any (for tests).
    QMessageBox* errorBox() const { return errorBox_; }

private:
    // Runs job on the GUI thread and waits for it.
    template <class Job> void onGuiThread(Job&& job);
    QWidget* owner() const;

    QPointer<QWidget> mainWindow_;
    QPointer<QMessageBox> errorBox_;
    std::atomic<bool> shutDown_{false};
};

} // namespace vardomir::gui
