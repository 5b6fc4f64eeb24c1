// The program's windows and a page of its web view show the same questions:
// the first answer, given in either, closes the question in the other. The
// program runs from its entry point on doubles, with its real Qt boxes, and
// the page is a real WebSocket client on loopback.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "shell/settings_record.h"
#include "tests/support/doubles.h"
#include "tests/views/gui_support.h"
#include "views/app.h"
#include "views/forms.h"
#include "web/web_access.h"

namespace vardomir {
namespace {

using testing::shownWindows;

constexpr int kWaitMs = 20000;

bool waitUntil(const std::function<bool()>& done)
{
    return testing::waitUntil(done, kWaitMs);
}

// A page's end of the WebSocket: every message it received, in order.
class PageClient {
public:
    explicit PageClient(const QString& origin) : socket_(origin)
    {
        socket_.setProxy(QNetworkProxy::NoProxy);
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages_.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
    }

    bool open(const QUrl& url, const QByteArray& cookie)
    {
        QNetworkRequest request(url);
        request.setRawHeader("Cookie", cookie);
        socket_.open(request);
        return waitUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; });
    }

    void send(const QJsonObject& message)
    {
        socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    // The first message of type that matches; nullopt when none came.
    std::optional<QJsonObject> waitFor(const QString& type, const std::function<bool(const QJsonObject&)>& matches = {})
    {
        std::optional<QJsonObject> found;
        waitUntil([&] {
            for (const QJsonObject& m : messages_)
                if (m["type"].toString() == type && (!matches || matches(m))) {
                    found = m;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    QWebSocket socket_;
    std::vector<QJsonObject> messages_;
};

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The shown box with that title, if one shows.
QPointer<QMessageBox> waitForBox(const QString& title)
{
    QPointer<QMessageBox> found;
    waitUntil([&] {
        for (QMessageBox* box : shownWindows<QMessageBox>())
            if (box->windowTitle() == title)
                found = box;
        return !found.isNull();
    });
    return found;
}

bool gone(const QPointer<QMessageBox>& box)
{
    return waitUntil([&] { return box.isNull() || !box->isVisible(); });
}

// Runs the program on d, with its web view on a free loopback port and a
// page connected to it; steps runs in the program's event loop once both are
// there. Then the program is ended by Yes to its close question, in the
// window. The program's exit code.
int runWithPage(testing::Doubles& d, const std::function<void(gui::Windows&, PageClient&)>& steps)
{
    files::writeAll(d.dir / "igi2.exe", "MZ");
    files::writeAll(d.dir / "settingona.ini",
                    encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = 26001, .RconPassword = "pw"}));
    const quint16 port = freeLoopbackPort();
    const std::string token = web::loadWebAccess(d.dir.path()).token;
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);

    AppHooks hooks{.workDir = d.dir.path(), .platform = d.hooks(), .webListen = "127.0.0.1:" + std::to_string(port)};
    hooks.started = [&](gui::Windows& windows) {
        QTimer::singleShot(0, windows.form1.get(), [&] {
            [&] {
                ASSERT_TRUE(waitUntil([&] { return windows.form1->isVisible(); }));
                // The token is exchanged for the session's cookie.
                QNetworkAccessManager http;
                http.setProxy(QNetworkProxy::NoProxy);
                QNetworkReply* reply =
                    http.get(QNetworkRequest(QUrl(origin + "/?token=" + QString::fromStdString(token))));
                ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
                const QByteArray cookie = reply->rawHeader("Set-Cookie").split(';').front();
                delete reply;
                PageClient page(origin);
                ASSERT_TRUE(page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)), cookie));
                ASSERT_TRUE(page.waitFor("snapshot"));
                steps(windows, page);
            }();
            windows.form1->close();
            const QPointer<QMessageBox> confirm = waitForBox("Confirmed! ");
            if (confirm)
                confirm->button(QMessageBox::Yes)->click();
            else
                QCoreApplication::exit(2);
        });
    };
    char name[] = "vardomir";
    char* argv[] = {name, nullptr};
    return runApplication(1, argv, hooks);
}

TEST(WindowsAndPage, AnAnswerInThePageClosesTheWindowsBox)
{
    testing::Doubles d;
    d.game.running = 4321; // a server of the folder runs: running it again asks first
    const int code = runWithPage(d, [&](gui::Windows& windows, PageClient& page) {
        auto* run = windows.form1->findChild<QPushButton*>(QStringLiteral("Button1"));
        run->click();
        const QPointer<QMessageBox> box = waitForBox("Are you sure?");
        ASSERT_FALSE(box.isNull());
        EXPECT_EQ(box->text(), "Are you sure to restart server ?");
        const auto question = page.waitFor("question", [](const QJsonObject& m) {
            return m["text"].toString() == "Are you sure to restart server ?";
        });
        ASSERT_TRUE(question);

        page.send({{"type", "answer"}, {"id", (*question)["id"]}, {"button", "yes"}});
        EXPECT_TRUE(gone(box)) << "the window's box closes";
        EXPECT_TRUE(page.waitFor("closed", [&](const QJsonObject& m) { return m["id"] == (*question)["id"]; }));
        // The page's Yes, not the box's closing, reached the engine.
        EXPECT_TRUE(waitUntil([&] { return run->text() == "Restart  server "; })) << run->text().toStdString();
    });
    EXPECT_EQ(code, 0);
}

TEST(WindowsAndPage, AClickInTheWindowsBoxClosesTheQuestionInThePage)
{
    testing::Doubles d;
    const int code = runWithPage(d, [&](gui::Windows& windows, PageClient& page) {
        windows.form1->close();
        const QPointer<QMessageBox> box = waitForBox("Confirmed! ");
        ASSERT_FALSE(box.isNull());
        const auto question = page.waitFor(
            "question", [](const QJsonObject& m) { return m["text"].toString() == "Are u sure to close program. "; });
        ASSERT_TRUE(question);

        box->button(QMessageBox::No)->click();
        EXPECT_TRUE(page.waitFor("closed", [&](const QJsonObject& m) { return m["id"] == (*question)["id"]; }));
        // Too late for the page's own answer.
        page.send({{"type", "answer"}, {"id", (*question)["id"]}, {"button", "yes"}});
        EXPECT_TRUE(page.waitFor("error", [](const QJsonObject& m) { return m["code"].toString() == "not-open"; }));
        EXPECT_TRUE(windows.form1->isVisible()) << "No: the program goes on";
    });
    EXPECT_EQ(code, 0);
}

} // namespace
} // namespace vardomir
