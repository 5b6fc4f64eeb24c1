#include "views/qt_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>

namespace vardomir::gui {

namespace {

// How long a box shown before its window waits, hidden, before it is shown
// again above the window (the window manager withdraws it meanwhile).
constexpr int kWithdrawMs = 200;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QMessageBox::Icon qtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QtDialogs::QtDialogs(QuestionBoard& board, QObject* parent) : QObject(parent), board_(board)
{
    board_.attach(this);
}

QtDialogs::~QtDialogs()
{
    // No callback runs once detach has returned; the ones queued go with this.
    board_.detach(this);
    for (const auto& [id, dialog] : open_)
        delete dialog.data();
    delete errorBox_.data();
}

void QtDialogs::shutDown()
{
    shutDown_ = true;
    const auto open = std::move(open_);
    open_.clear();
    for (const auto& [id, dialog] : open)
        if (dialog)
            dialog->close(); // deleted on close; no answer passes any more
}

std::vector<QDialog*> QtDialogs::openDialogs() const
{
    std::vector<QDialog*> out;
    for (const auto& [id, dialog] : open_)
        if (dialog && dialog->isVisible())
            out.push_back(dialog.data());
    return out;
}

void QtDialogs::setMainWindow(QWidget* window)
{
    if (mainWindow_)
        mainWindow_->removeEventFilter(this);
    mainWindow_ = window;
    if (window)
        window->installEventFilter(this);
}

void QtDialogs::addWindow(const std::string& name, QWidget* window)
{
    windows_[name] = window;
}

QWidget* QtDialogs::owner(const std::string& window) const
{
    const auto it = windows_.find(window);
    if (it != windows_.end() && it->second && it->second != mainWindow_ && it->second->isVisible())
        return it->second;
    return mainWindow_;
}

void QtDialogs::present(QDialog* dialog, QWidget* owner)
{
    // A window that stays on top is above every box that does not.
    if (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (owner) {
        // The box is the owner's transient from its first showing on, even
        // when the owner has not been shown yet.
        owner->winId();
        if (!owner->isVisible())
            beforeMainWindow_.emplace_back(dialog);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

bool QtDialogs::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainWindow_ && !beforeMainWindow_.empty()) {
        if (event->type() == QEvent::Show) {
            // Once the window is on the screen: the window manager has it first.
            QMetaObject::invokeMethod(this, &QtDialogs::presentAgain, Qt::QueuedConnection);
        } else if (event->type() == QEvent::WindowActivate) {
            // The window manager made the new window the active one: the box
            // above it takes that over.
            mainActivated_ = true;
            if (shownAgain_)
                activateBeforeMainWindow();
        }
    }
    return QObject::eventFilter(watched, event);
}

void QtDialogs::presentAgain()
{
    // A box shown before its window became the window manager's window of
    // its own; shown again, it is the window's and goes above it.
    //
    // The box is mapped again only once the window manager has let go of it:
    // a map that follows the unmap at once can reach it before the unmap's
    // notice, and the box then stays on the screen unmanaged, under the window.
    std::vector<QPointer<QDialog>> hidden;
    for (const auto& dialog : beforeMainWindow_) {
        if (dialog && dialog->isVisible()) {
            dialog->hide();
            hidden.push_back(dialog);
        }
    }
    QTimer::singleShot(kWithdrawMs, this, [this, hidden] {
        shownAgain_ = true;
        for (const auto& dialog : hidden)
            if (dialog)
                dialog->show();
        activateBeforeMainWindow();
    });
}

void QtDialogs::activateBeforeMainWindow()
{
    for (const auto& dialog : beforeMainWindow_) {
        if (dialog && dialog->isVisible()) {
            dialog->raise();
            dialog->activateWindow();
        }
    }
    // Done once the window manager has shown and activated the main window;
    // later the operator is free to bring the main window to the front.
    if (shownAgain_ && mainActivated_)
        beforeMainWindow_.clear();
}

void QtDialogs::questionOpened(QuestionBoard::Id id, const Question& question)
{
    if (shutDown_)
        return;
    QMetaObject::invokeMethod(
        this, [this, id, question] { show(id, question); }, Qt::QueuedConnection);
}

void QtDialogs::questionClosed(QuestionBoard::Id id)
{
    QMetaObject::invokeMethod(
        this, [this, id] { closeBox(id); }, Qt::QueuedConnection);
}

void QtDialogs::closeBox(QuestionBoard::Id id)
{
    // Answered in another face: the box goes without an answer of its own.
    const auto it = open_.find(id);
    if (it == open_.end())
        return;
    const QPointer<QDialog> dialog = it->second;
    open_.erase(it);
    if (dialog)
        dialog->close();
}

void QtDialogs::show(QuestionBoard::Id id, const Question& q)
{
    // Answered in another face before the box could be shown.
    if (shutDown_ || !board_.isOpen(id))
        return;
    QDialog* dialog = nullptr;
    // Reads the answer off the dialog when it closes.
    std::function<Answer(int)> answerOf;

    QWidget* const parent = owner(q.window);
    switch (q.kind) {
    case Question::Kind::Message: {
        const bool yesNo = q.buttons == MessageButtons::YesNo;
        auto* box = new QMessageBox(qtIcon(q.icon), qs(q.title), qs(q.text),
                                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
        box->setTextFormat(Qt::PlainText);
        if (yesNo)
            box->setEscapeButton(QMessageBox::No);
        answerOf = [box, yesNo](int) {
            if (!yesNo)
                return Answer{.button = MessageResult::Ok};
            const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
            return Answer{.button = yes ? MessageResult::Yes : MessageResult::No};
        };
        dialog = box;
        break;
    }
    case Question::Kind::Input: {
        auto* input = new QInputDialog(parent);
        input->setWindowTitle(qs(q.title));
        input->setLabelText(qs(q.text));
        input->setTextValue(qs(q.defaultText));
        input->setTextEchoMode(q.echo == Echo::Hidden ? QLineEdit::Password : QLineEdit::Normal);
        answerOf = [input](int result) {
            if (result != QDialog::Accepted)
                return Answer{.button = MessageResult::No};
            return Answer{.button = MessageResult::Ok, .text = input->textValue().toStdString()};
        };
        dialog = input;
        break;
    }
    case Question::Kind::Form: {
        auto* form = new QDialog(parent);
        form->setWindowTitle(qs(q.title));
        auto* layout = new QFormLayout(form);
        std::vector<QLineEdit*> edits;
        for (const FormField& field : q.fields) {
            auto* edit = new QLineEdit(qs(field.value), form);
            edit->setEchoMode(field.echo == Echo::Hidden ? QLineEdit::Password : QLineEdit::Normal);
            edit->setMinimumWidth(260);
            layout->addRow(qs(field.label), edit);
            edits.push_back(edit);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, form);
        layout->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, form, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, form, &QDialog::reject);
        answerOf = [edits](int result) {
            if (result != QDialog::Accepted)
                return Answer{.button = MessageResult::No};
            std::vector<std::string> values;
            for (const QLineEdit* edit : edits)
                values.push_back(edit->text().toStdString());
            return Answer{.button = MessageResult::Ok, .values = std::move(values)};
        };
        dialog = form;
        break;
    }
    }

    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A box that only informs holds nothing: the operator may read it while
    // he goes on working.
    const bool informs = q.kind == Question::Kind::Message && !board_.awaited(id);
    dialog->setWindowModality(informs ? Qt::NonModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, this, [this, id, answerOf = std::move(answerOf)](int result) {
        // Not when the box was closed because the question closed elsewhere,
        // nor once the program ends.
        if (shutDown_ || open_.erase(id) == 0)
            return;
        board_.answer(id, answerOf(result));
    });
    open_[id] = dialog;
    present(dialog, parent);
}

void QtDialogs::errorShown(const std::string& text)
{
    errorShownAbove(text, {});
}

void QtDialogs::errorShownAbove(const std::string& text, const std::string& window)
{
    QMetaObject::invokeMethod(
        this,
        [this, text, window] {
            if (shutDown_)
                return;
            if (!errorBox_ || !errorBox_->isVisible())
                errors_.clear();
            errors_.add(text);
            if (errorBox_ && errorBox_->isVisible()) {
                errorBox_->setText(qs(errors_.text()));
                errorBox_->raise();
                return;
            }
            QWidget* const parent = owner(window);
            auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), qs(errors_.text()),
                                        QMessageBox::Ok, parent);
            box->setTextFormat(Qt::PlainText);
            box->setWindowModality(Qt::NonModal);
            box->setAttribute(Qt::WA_DeleteOnClose);
            errorBox_ = box;
            present(box, parent);
        },
        Qt::QueuedConnection);
}

void QtDialogs::clipboardText(const std::string& text)
{
    QMetaObject::invokeMethod(
        this, [text = qs(text)] { QApplication::clipboard()->setText(text); }, Qt::QueuedConnection);
}

} // namespace vardomir::gui
