#include "views/app.h"

#include <clocale>
#include <exception>
#include <memory>

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>

#include "engine/controls.h"
#include "engine/engine_host.h"
#include "engine/question_board.h"
#include "engine/ui_fanout.h"
#include "platform/files.h"
#include "platform/linux_clock.h"
#include "platform/linux_game_process.h"
#include "platform/linux_http.h"
#include "platform/linux_launcher.h"
#include "platform/linux_services.h"
#include "platform/linux_udp.h"
#include "platform/stop_signals.h"
#include "shell/event_log.h"
#include "views/forms.h"
#include "views/qt_dialogs.h"
#include "views/ui_bridge.h"
#include "web/web_view.h"

namespace vardomir {

namespace {

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0, 96, 64));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        QFont font = gui::Form::defaultFont();
        font.setBold(true);
        font.setPixelSize(size * 3 / 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("V"));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Dialogs given in place of the Qt boxes (a test's), as the windows' face of
// the board: asked on the GUI thread, their answers given to the board.
class DialogsFace final : public QObject, public QuestionBoard::Face {
public:
    DialogsFace(QuestionBoard& board, Dialogs& dialogs) : board_(board), dialogs_(dialogs) { board_.attach(this); }
    ~DialogsFace() override { board_.detach(this); }

    void questionOpened(QuestionBoard::Id id, const Question& question) override
    {
        QMetaObject::invokeMethod(
            this,
            [this, id, question] {
                QuestionBoard* board = &board_;
                dialogs_.ask(question, [board, id](Answer answer) { board->answer(id, std::move(answer)); });
            },
            Qt::QueuedConnection);
    }
    void questionClosed(QuestionBoard::Id) override {}
    void errorShownAbove(const std::string& text, const std::string& window) override
    {
        QMetaObject::invokeMethod(
            this, [this, text, window] { dialogs_.showError(text, window); }, Qt::QueuedConnection);
    }
    void clipboardText(const std::string& text) override
    {
        QMetaObject::invokeMethod(
            this, [this, text] { dialogs_.setClipboardText(text); }, Qt::QueuedConnection);
    }

private:
    QuestionBoard& board_;
    Dialogs& dialogs_;
};

int runEventLoop(QApplication& app, const AppHooks& hooks)
{
    const std::filesystem::path workDir = hooks.workDir.value_or(std::filesystem::current_path());
    LinuxServices services(workDir);
    // The engine asks the board; the windows' boxes and every web page are
    // its faces, and the first answer closes a question in all of them. It
    // outlives the engine host and the faces.
    QuestionBoard board;
    Platform platform = services.platform(hooks.platform, board);
    std::unique_ptr<gui::QtDialogs> qtDialogs;
    std::unique_ptr<DialogsFace> givenDialogs;
    if (hooks.dialogs)
        givenDialogs = std::make_unique<DialogsFace>(board, *hooks.dialogs);
    else
        qtDialogs = std::make_unique<gui::QtDialogs>(board);

    // The event log's lines also go to logs/events-YYYY-MM-DD.log.
    EventLogFile eventLog(workDir / "logs");
    // The bridge outlives the engine host, which outlives the windows' use of it.
    gui::UiBridge bridge;
    // The web view, a face beside the windows, sees the same updates; it
    // outlives the engine host.
    UiFanOut faces;
    faces.add(&bridge);
    // Not for a folder that the program refuses (nothing is written there).
    const std::unique_ptr<web::WebView> webView =
        files::exists(workDir / "igi2.exe") ? web::startWebView(workDir, board, hooks.webListen) : nullptr;
    if (webView)
        faces.add(webView.get());
    EngineHost host(platform, EngineOptions{.workDir = workDir, .eventLog = &eventLog}, &faces);
    bridge.attach(host);
    if (webView)
        webView->attach(web::engineLink(host));
    gui::Windows windows(bridge);
    if (qtDialogs) {
        qtDialogs->setMainWindow(windows.form1.get());
        for (gui::Form* form :
             std::initializer_list<gui::Form*>{windows.form1.get(), windows.form2.get(), windows.form3.get(),
                                               windows.form4.get(), windows.form5.get(), windows.form6.get()})
            qtDialogs->addWindow(form->controlName(), form);
    }
    QObject::connect(
        &host, &EngineHost::exitRequested, &app, [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);

    // A service stop, a logout or Ctrl-C ends the program as Yes to the close
    // question does, without asking; a second one while it ends, at once.
    const StopSignals stopSignals([&host](int signal) {
        host.dispatch({.kind = UiEvent::Kind::Terminate, .control = std::string(ctl::Form1), .number = signal});
    });

    host.start();
    if (hooks.started)
        hooks.started(windows);
    const int code = QApplication::exec();

    // Nothing is shown or answered any more.
    if (qtDialogs)
        qtDialogs->shutDown();
    if (webView)
        webView->stop();
    board.close();
    QCoreApplication::processEvents();
    return code;
}

} // namespace

int runApplication(int argc, char** argv, const AppHooks& hooks)
{
    // Time and date texts follow the operator's locale.
    std::setlocale(LC_ALL, "");

    int qtArgc = argc;
    std::unique_ptr<QApplication> ownApp;
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QApplication>(qtArgc, argv);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return 1;
    QApplication::setApplicationName(QStringLiteral("Vardomir"));
    QApplication::setWindowIcon(applicationIcon());
    // The program ends when a handler says so, never because a window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    // Nothing runs any more when this box shows: it may wait for its click.
    const auto fail = [&](const std::string& text) {
        if (hooks.dialogs)
            hooks.dialogs->ask(Question::message(text, "Vardomir", MessageIcon::Error, MessageButtons::Ok), nullptr);
        else
            QMessageBox::critical(nullptr, QStringLiteral("Vardomir"), QString::fromStdString(text));
    };
    try {
        return runEventLoop(*app, hooks);
    } catch (const std::exception& error) {
        fail(error.what());
    } catch (...) {
        fail("");
    }
    return 1;
}

} // namespace vardomir
