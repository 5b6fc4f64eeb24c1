// The web view under 50 pages: the engine on its own thread with the Linux
// services, watching the simulated game server of a demo folder (launched by
// "Run the Server"), and the web view on a loopback port. A child process of
// this program opens the pages (real WebSocket clients), so that the figures
// of this process are the engine's and the web view's alone.
//
// Every 100 ms the engine changes a label to the moment of the change; each
// page notes when the change arrives. Printed: the delay from the engine's
// change to its arrival at the pages (median and 99th percentile), and this
// process's CPU time (as a share of one core) and resident memory over 20 s
// with no page and with 50 pages.
//
//   web_bench [pages [seconds]]
//
// As a companion of a long run of vardomir-service it keeps pages open
// instead: it exchanges the token of the address the service printed for a
// session cookie, holds count WebSocket clients connected for seconds
// (opening again any that closes) and prints what they received.
//
//   web_bench --clients count URL seconds

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QWebSocket>

#include "bench/proc_status.h"
#include "engine/controls.h"
#include "engine/engine_host.h"
#include "engine/ui_fanout.h"
#include "platform/files.h"
#include "platform/linux_clock.h"
#include "platform/linux_game_process.h"
#include "platform/linux_http.h"
#include "platform/linux_launcher.h"
#include "platform/linux_services.h"
#include "platform/linux_udp.h"
#include "web/web_view.h"

using namespace vardomir;
using Steady = std::chrono::steady_clock;

namespace {

// The control whose text carries the moment of each change.
constexpr std::string_view kMarker = ctl::Form5Label2;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until done or the deadline.
template <class Done> bool spin(Done done, int seconds)
{
    const auto end = Steady::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Steady::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---- the pages (child process) -------------------------------------------------

int pages(int count, int port, const QByteArray& cookie, int seconds)
{
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    std::vector<double> delaysMs;
    int ready = 0;
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QWebSocket>(origin);
        socket->setProxy(QNetworkProxy::NoProxy);
        QWebSocket* s = socket.get();
        QObject::connect(s, &QWebSocket::textMessageReceived, [&](const QString& text) {
            const std::int64_t arrived = nowNs();
            const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
            if (m["type"].toString() == "snapshot") {
                ++ready;
                return;
            }
            if (m["type"].toString() != "updates")
                return;
            for (const QJsonValue& u : m["list"].toArray()) {
                const QJsonObject o = u.toObject();
                if (o["control"].toString().toStdString() == kMarker && o["text"].toString().startsWith("t=")) {
                    const std::int64_t sent = o["text"].toString().mid(2).toLongLong();
                    delaysMs.push_back(static_cast<double>(arrived - sent) / 1e6);
                }
            }
        });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        request.setRawHeader("Cookie", cookie);
        s->open(request);
        sockets.push_back(std::move(socket));
    }
    if (!spin([&] { return ready == count; }, 60)) {
        std::fprintf(stderr, "only %d of %d pages connected\n", ready, count);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    spin([] { return false; }, seconds + 2);
    std::sort(delaysMs.begin(), delaysMs.end());
    const auto at = [&](double q) {
        return delaysMs.empty() ? 0.0
                                : delaysMs[static_cast<std::size_t>(q * static_cast<double>(delaysMs.size() - 1))];
    };
    std::printf("delays %zu %.3f %.3f %.3f\n", delaysMs.size(), at(0.5), at(0.99),
                delaysMs.empty() ? 0.0 : delaysMs.back());
    std::fflush(stdout);
    return 0;
}

// ---- pages held open against a running service ---------------------------------

int heldPages(int count, const QUrl& url, int seconds)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QByteArray cookie;
    // The service may still be starting its web view.
    spin(
        [&] {
            std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
            spin([&] { return reply->isFinished(); }, 10);
            cookie = reply->rawHeader("Set-Cookie").split(';').front();
            if (cookie.isEmpty())
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return !cookie.isEmpty();
        },
        60);
    if (cookie.isEmpty()) {
        std::fprintf(stderr, "web_bench: %s gave no session cookie\n", url.toString().toLocal8Bit().constData());
        return 1;
    }
    const QString origin = QStringLiteral("http://%1:%2").arg(url.host()).arg(url.port());
    QUrl ws = url;
    ws.setScheme(QStringLiteral("ws"));
    ws.setPath(QStringLiteral("/ws"));
    ws.setQuery(QString());

    struct Counts {
        long long snapshots = 0;
        long long updates = 0;
        long long closes = 0;
    } counts;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    const auto open = [&](QWebSocket* s) {
        QNetworkRequest request(ws);
        request.setRawHeader("Cookie", cookie);
        s->open(request);
    };
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QWebSocket>(origin);
        socket->setProxy(QNetworkProxy::NoProxy);
        QWebSocket* s = socket.get();
        QObject::connect(s, &QWebSocket::textMessageReceived, [&counts](const QString& text) {
            const QString type = QJsonDocument::fromJson(text.toUtf8()).object()["type"].toString();
            if (type == QLatin1String("snapshot"))
                ++counts.snapshots;
            else if (type == QLatin1String("updates"))
                ++counts.updates;
        });
        QObject::connect(s, &QWebSocket::disconnected, [&counts, &open, s] {
            ++counts.closes;
            QTimer::singleShot(1000, s, [&open, s] { open(s); });
        });
        open(s);
        sockets.push_back(std::move(socket));
    }
    const auto report = [&] {
        std::printf("web_bench: %d pages: %lld snapshots, %lld update messages, %lld closes\n", count, counts.snapshots,
                    counts.updates, counts.closes);
        std::fflush(stdout);
    };
    QTimer minute;
    QObject::connect(&minute, &QTimer::timeout, report);
    minute.start(60000);
    spin([] { return false; }, seconds);
    report();
    for (auto& s : sockets) {
        QObject::disconnect(s.get(), &QWebSocket::disconnected, nullptr, nullptr);
        s->close();
    }
    return 0;
}

// ---- the engine and the web view (this process) ------------------------------------

struct Figures {
    double cpuShare = 0; // of one core
    long rssKiB = 0;
};

// Changes the marker every 100 ms for seconds; the CPU share over that time.
Figures measure(EngineHost& host, int seconds)
{
    QTimer marker;
    QObject::connect(&marker, &QTimer::timeout, [&host] {
        host.post([](Engine& engine) { engine.ui.setText(kMarker, "t=" + std::to_string(nowNs())); });
    });
    marker.start(100);
    const double cpu0 = cpuSeconds();
    const auto t0 = Steady::now();
    spin([] { return false; }, seconds);
    const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
    marker.stop();
    return {(cpuSeconds() - cpu0) / wall, bench::statusKiB("VmRSS")};
}

int service(const char* self, int count, int seconds)
{
    char pattern[] = "/tmp/web-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::filesystem::path top = pattern;
    const std::filesystem::path folder = top / "PC";
    QProcess setup;
    setup.start(QStringLiteral(VARDOMIR_DEMO_SETUP), {QString::fromStdString(folder.string())});
    if (!setup.waitForFinished(30000) || setup.exitCode() != 0) {
        std::fprintf(stderr, "the demo folder could not be made\n");
        return 1;
    }
    files::writeAll(folder / "vardomir.conf", "PanelPort=0\n");

    LinuxServices services(folder);
    QuestionBoard board;
    Platform platform = services.platform({}, board);
    const std::string token = web::makeToken();
    web::WebView view(board, {{"127.0.0.1", 0}, token, folder, nullptr});
    UiFanOut faces;
    faces.add(&view);
    int code = 0;
    {
        EngineHost host(platform, EngineOptions{.workDir = folder}, &faces);
        view.attach(web::engineLink(host));
        std::string error;
        if (!view.listen(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const int port = view.port();
        host.start();
        host.dispatch({.kind = UiEvent::Kind::Show, .control = std::string(ctl::Form1)});
        host.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button1)});
        // The server's players in the table: the watch is on.
        std::atomic<bool> watching{false};
        auto asked = Steady::now() - std::chrono::seconds(1);
        spin(
            [&] {
                if (Steady::now() - asked > std::chrono::milliseconds(200)) {
                    asked = Steady::now();
                    host.post([&](Engine& e) { watching = !e.ui.cell(ctl::tabelkaigi, 1, 1).empty(); });
                }
                return watching.load();
            },
            60);
        if (!watching) {
            std::fprintf(stderr, "the simulated server's players never showed\n");
            code = 1;
        }

        const Figures idle = measure(host, seconds);

        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply* reply = manager.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/?token=%2").arg(port).arg(token.c_str()))));
        spin([&] { return reply->isFinished(); }, 30);
        const QByteArray cookie = reply->rawHeader("Set-Cookie").split(';').front();
        delete reply;

        QProcess clients;
        clients.start(QString::fromLocal8Bit(self),
                      {QStringLiteral("--pages"), QString::number(count), QString::number(port),
                       QString::fromLatin1(cookie), QString::number(seconds)});
        QByteArray out;
        spin(
            [&] {
                out += clients.readAllStandardOutput();
                return out.contains("ready\n") || clients.state() == QProcess::NotRunning;
            },
            90);
        const Figures busy = measure(host, seconds);
        spin(
            [&] {
                out += clients.readAllStandardOutput();
                return clients.state() == QProcess::NotRunning;
            },
            60);
        out += clients.readAllStandardOutput();
        std::fputs(clients.readAllStandardError().constData(), stderr);

        std::size_t samples = 0;
        double median = 0, p99 = 0, worst = 0;
        const int at = out.indexOf("delays ");
        if (at < 0 || std::sscanf(out.constData() + at, "delays %zu %lf %lf %lf", &samples, &median, &p99, &worst) != 4)
            code = 1;
        std::printf("web view, %d pages, %d s each, on %s\n", count, seconds, "the simulated server of a demo folder");
        std::printf("  delay from an engine change to a page: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms "
                    "(%zu arrivals)\n",
                    median, p99, worst, samples);
        std::printf("  CPU of the engine and web view: %.2f %% of a core with no page, %.2f %% with %d pages "
                    "(+%.2f %%)\n",
                    idle.cpuShare * 100, busy.cpuShare * 100, count, (busy.cpuShare - idle.cpuShare) * 100);
        std::printf("  resident memory: %.1f MB with no page, %.1f MB with %d pages (+%.1f MB)\n",
                    static_cast<double>(idle.rssKiB) / 1024, static_cast<double>(busy.rssKiB) / 1024, count,
                    static_cast<double>(busy.rssKiB - idle.rssKiB) / 1024);
        view.stop();
    }
    // The simulated server that "Run the Server" launched.
    if (const auto run = files::readAll(folder / "igi2sim.run")) {
        const auto pid = QJsonDocument::fromJson(QByteArray::fromStdString(*run)).object()["pid"].toInteger();
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0)
            // Gone before its folder is.
            spin([pid] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 10);
    }
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 6 && std::strcmp(argv[1], "--pages") == 0)
        return pages(std::atoi(argv[2]), std::atoi(argv[3]), QByteArray(argv[4]), std::atoi(argv[5]));
    if (argc == 5 && std::strcmp(argv[1], "--clients") == 0)
        return heldPages(std::max(1, std::atoi(argv[2])), QUrl(QString::fromLocal8Bit(argv[3])),
                         std::max(1, std::atoi(argv[4])));
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    return service(argv[0], count, seconds);
}
