#include "views/qt_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>

namespace vardomir::gui {

namespace {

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

QtDialogs::QtDialogs(QObject* parent) : QObject(parent) {}

QtDialogs::~QtDialogs()
{
    delete errorBox_.data();
}

void QtDialogs::shutDown()
{
    shutDown_ = true;
}

template <class Job> void QtDialogs::onGuiThread(Job&& job)
{
    if (QThread::currentThread() == thread()) {
        job();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, &job] {
            if (!shutDown_)
                job();
        },
        Qt::BlockingQueuedConnection);
}

QWidget* QtDialogs::owner() const
{
    // A window that stays on top would cover a dialog of the main window.
    QWidget* active = QApplication::activeWindow();
    if (active && active != mainWindow_ && (active->windowFlags() & Qt::WindowStaysOnTopHint))
        return active;
    return mainWindow_;
}

std::optional<std::string> QtDialogs::inputQuery(const std::string& title, const std::string& prompt,
                                                 const std::string& defaultText, Echo echo)
{
    std::optional<std::string> answer;
    if (shutDown_)
        return answer;
    onGuiThread([&] {
        bool ok = false;
        const QString text =
            QInputDialog::getText(owner(), qs(title), qs(prompt),
                                  echo == Echo::Hidden ? QLineEdit::Password : QLineEdit::Normal, qs(defaultText), &ok);
        if (ok)
            answer = text.toStdString();
    });
    return answer;
}

std::optional<std::vector<std::string>> QtDialogs::formQuery(const std::string& title,
                                                             const std::vector<FormField>& fields)
{
    std::optional<std::vector<std::string>> answer;
    if (shutDown_)
        return answer;
    onGuiThread([&] {
        QDialog dialog(owner());
        dialog.setWindowTitle(qs(title));
        auto* layout = new QFormLayout(&dialog);
        std::vector<QLineEdit*> edits;
        for (const FormField& field : fields) {
            auto* edit = new QLineEdit(qs(field.value), &dialog);
            edit->setEchoMode(field.echo == Echo::Hidden ? QLineEdit::Password : QLineEdit::Normal);
            edit->setMinimumWidth(260);
            layout->addRow(qs(field.label), edit);
            edits.push_back(edit);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        layout->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (dialog.exec() != QDialog::Accepted)
            return;
        std::vector<std::string> values;
        for (const QLineEdit* edit : edits)
            values.push_back(edit->text().toStdString());
        answer = std::move(values);
    });
    return answer;
}

MessageResult QtDialogs::messageBox(const std::string& text, const std::string& title, MessageIcon icon,
                                    MessageButtons buttons)
{
    const MessageResult cancelled = buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
    MessageResult answer = cancelled;
    if (shutDown_)
        return answer;
    onGuiThread([&] {
        QMessageBox box(qtIcon(icon), qs(title), qs(text),
                        buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                        owner());
        box.setTextFormat(Qt::PlainText);
        if (buttons == MessageButtons::YesNo)
            box.setEscapeButton(QMessageBox::No);
        const int result = box.exec();
        if (buttons == MessageButtons::YesNo)
            answer = result == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
    });
    return answer;
}

void QtDialogs::showError(const std::string& text)
{
    QMetaObject::invokeMethod(
        this,
        [this, message = qs(text)] {
            if (shutDown_)
                return;
            if (errorBox_ && errorBox_->isVisible()) {
                errorBox_->setText(errorBox_->text() + QLatin1Char('\n') + message);
                errorBox_->raise();
                return;
            }
            auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), message,
                                        QMessageBox::Ok, owner());
            box->setTextFormat(Qt::PlainText);
            box->setWindowModality(Qt::NonModal);
            box->setAttribute(Qt::WA_DeleteOnClose);
            errorBox_ = box;
            box->show();
        },
        Qt::QueuedConnection);
}

void QtDialogs::setClipboardText(const std::string& text)
{
    QMetaObject::invokeMethod(
        this, [text = qs(text)] { QApplication::clipboard()->setText(text); }, Qt::QueuedConnection);
}

} // namespace vardomir::gui
