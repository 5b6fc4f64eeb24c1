/*
 * Posts alerts about the game server (crash, relaunch, refused password, ban, autokick) to the
 * webhooks named in the tool's settings, which are re-read on each send. AlertRate holds back
 * repeats of one kind within a period and adds the held count to the next one sent; the body is
 * built once and posted to each URL. Ordinary alerts share one HttpWorker whose answers are posted
 * back to the engine and logged once per change of failure. The refused-password alert uses its
 * own workers in a Final, so that afterFinal can run the program's ending once each of those posts
 * has finished; stop, run by the destructor, halts every worker.
 */
#include "stats/alerts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <mutex>

#include "engine/engine.h"
#include "engine/text.h"
#include "shell/event_log.h"

namespace vardomir {

namespace {

QString qt(std::string_view text)
{
    // The length is passed since a string_view need not end in a null byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

const char* alertKindName(AlertKind kind)
{
    switch (kind) {
    case AlertKind::Crash:
        return "crash";
    case AlertKind::Relaunch:
        return "relaunch";
    case AlertKind::WrongPassword:
        return "wrong-password";
    case AlertKind::Ban:
        return "ban";
    case AlertKind::Autokick:
        // Autokick shares the return after the switch, so a value outside the enum is also named
        // "autokick".
        break;
    }
    return "autokick";
}

std::optional<AlertFormat> alertFormat(std::string_view setting)
{
    // Case and surrounding blanks are ignored; an empty setting means Discord, an unknown name
    // gives nullopt, which send also turns into Discord.
    const std::string name = LowerCase(Trim(setting));
    if (name.empty() || name == "discord")
        return AlertFormat::Discord;
    if (name == "slack")
        return AlertFormat::Slack;
    if (name == "json")
        return AlertFormat::Json;
    return std::nullopt;
}

std::string alertBody(AlertFormat format, AlertKind kind, std::string_view isoTime, std::string_view server,
                      std::string_view text)
{
    QJsonObject object;
    // The chat formats carry one text: the server it is about goes in front.
    const QString line = qt("[" + std::string(server) + "] " + std::string(text));
    switch (format) {
    case AlertFormat::Discord:
        object.insert("content", line);
        break;
    case AlertFormat::Slack:
        object.insert("text", line);
        break;
    case AlertFormat::Json:
        object.insert("kind", QString::fromLatin1(alertKindName(kind)));
        // isoTime is filled by send only for this format.
        object.insert("time", qt(isoTime));
        object.insert("server", qt(server));
        object.insert("text", qt(text));
        break;
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::vector<std::string> alertWebhooks(std::string_view setting)
{
    std::vector<std::string> out;
    std::string current;
    const auto flush = [&] {
        // Empty pieces from runs of separators are dropped, and URLs past kAlertWebhooksMax are
        // dropped without notice.
        if (!current.empty() && out.size() < kAlertWebhooksMax)
            out.push_back(current);
        current.clear();
    };
    for (const char c : setting) {
        // Any byte up to 0x20 separates URLs; the cast keeps bytes from 0x80 as part of a URL.
        if (static_cast<unsigned char>(c) <= ' ')
            flush();
        else
            current += c;
    }
    flush();
    return out;
}

std::string alertPlayerText(std::string_view text)
{
    const std::string shown = printable(text);
    // Counted in characters, not bytes; a longer text keeps its first max−3 characters plus "...",
    // so it ends exactly at the maximum.
    if (charCount(shown) <= kAlertPlayerTextMax)
        return shown;
    return leftChars(shown, kAlertPlayerTextMax - 3) + "...";
}

std::optional<std::string> AlertRate::admit(AlertKind kind, std::int64_t nowMs, std::string_view timeText,
                                            std::string text)
{
    State& state = states_[static_cast<std::size_t>(kind)];
    // Within kPeriodMs of the last alert sent of the same kind, the alert is counted and dropped;
    // the first held one records heldSince. Held alerts do not restart the period.
    if (state.lastSent && nowMs - *state.lastSent < kPeriodMs) {
        if (state.held++ == 0)
            state.heldSince = std::string(timeText);
        return std::nullopt;
    }
    state.lastSent = nowMs;
    if (state.held > 0)
        text += " (" + std::to_string(state.held) + " more held back since " + state.heldSince + ")";
    state.held = 0;
    state.heldSince.clear();
    return text;
}

// The wrong-password alert: its own requests, one for each webhook at once,
// and what runs when they are all done.
struct Alerts::Final {
    std::mutex mutex;
    std::size_t left = 0;
    std::function<void()> then;
    std::vector<std::unique_ptr<HttpWorker>> workers;

    void oneDone()
    {
        std::function<void()> run;
        {
            std::lock_guard lock(mutex);
            // The left check keeps a late completion from wrapping below zero; then is moved out
            // so it runs once, outside the lock.
            if (left > 0 && --left == 0)
                run = std::move(then);
        }
        if (run)
            run();
    }
};

Alerts::Alerts(Engine& engine) : e_(engine) {}

Alerts::~Alerts()
{
    stop();
}

void Alerts::crashDetected()
{
    // A crash while a relaunch still awaits its answer first reports that relaunch as unanswered.
    if (awaitingAnswer_)
        relaunchUnanswered("it crashed again before it answered");
    send(AlertKind::Crash, "Crash detected at " + e_.TimeText() + ": the server stopped answering. It is relaunched.");
}

void Alerts::relaunched(bool started)
{
    // Only a started relaunch awaits an answer; the answered and unanswered reports do nothing
    // otherwise, so each relaunch is reported at most once.
    awaitingAnswer_ = started;
    if (!started)
        send(AlertKind::Relaunch, "The server could not be relaunched after a crash: see the event log.");
}

void Alerts::relaunchAnswered()
{
    if (!awaitingAnswer_)
        return;
    awaitingAnswer_ = false;
    send(AlertKind::Relaunch, "The relaunched server answers.");
}

void Alerts::relaunchUnanswered(std::string_view why)
{
    if (!awaitingAnswer_)
        return;
    awaitingAnswer_ = false;
    send(AlertKind::Relaunch, "The relaunched server did not answer: " + std::string(why));
}

void Alerts::banned(std::string_view target)
{
    send(AlertKind::Ban, "Firewall ban of " + alertPlayerText(target));
}

void Alerts::autokick(std::string_view who, std::string_view why)
{
    send(AlertKind::Autokick, "Autokick of " + alertPlayerText(who) + ": " + std::string(why));
}

void Alerts::wrongPassword()
{
    send(AlertKind::WrongPassword,
         "The rcon password is refused: Vardomir ends. Set the right password, then start it again.", true);
}

void Alerts::afterFinal(std::function<void()> then)
{
    if (final_) {
        // Under the lock either posts are still running, and the last to finish runs then, or none
        // are (or none was sent), and then runs here at once.
        std::unique_lock lock(final_->mutex);
        if (final_->left > 0) {
            final_->then = std::move(then);
            return;
        }
    }
    then();
}

void Alerts::stop()
{
    if (worker_)
        worker_->stop();
    if (final_)
        for (auto& worker : final_->workers)
            worker->stop();
}

void Alerts::send(AlertKind kind, std::string text, bool final)
{
    const ToolSettings& tool = e_.settings.tool;
    const std::vector<std::string> urls = alertWebhooks(tool.AlertWebhook);
    // With no webhook nothing is counted as held, and no Final is made, so afterFinal runs its
    // task at once.
    if (urls.empty())
        return;
    const std::optional<std::string> admitted =
        rate_.admit(kind, e_.platform.clock.msSinceStart(), e_.TimeText(), std::move(text));
    if (!admitted)
        return;
    const AlertFormat format = alertFormat(tool.AlertFormat).value_or(AlertFormat::Discord);
    std::string iso;
    if (format == AlertFormat::Json) {
        // now is a replaceable clock; tm_gmtoff supplies the local offset of the ISO time.
        const std::time_t t = now ? now() : std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        iso = isoTimestamp(local, local.tm_gmtoff);
    }
    const std::string server = printable(e_.settings.ServerIP) + ":" + std::to_string(e_.settings.ServerPort);
    const std::string body = alertBody(format, kind, iso, server, *admitted);

    if (final) {
        final_ = std::make_shared<Final>();
        final_->left = urls.size();
    }
    for (std::size_t i = 0; i < urls.size(); ++i) {
        HttpRequest request;
        request.url = urls[i];
        request.userAgent = "Vardomir";
        request.headers = {"Content-Type: application/json"};
        request.cookies = false;
        request.timeoutMs = webTimeLimitMs(tool);
        request.body = body;
        if (final) {
            // The program ends after it: nothing is logged, the end waits.
            final_->workers.push_back(std::make_unique<HttpWorker>(e_.platform.http));
            // Each callback holds the Final by shared pointer, so it lives until the last post
            // finishes even if final_ is replaced.
            final_->workers.back()->get(std::move(request), [f = final_](HttpResult) { f->oneDone(); });
            continue;
        }
        if (!worker_)
            worker_ = std::make_unique<HttpWorker>(e_.platform.http);
        Engine& e = e_;
        worker_->get(std::move(request), [this, &e, i](HttpResult result) {
            // The index tells answered which webhook's failure state to update.
            e.post([this, i, result = std::move(result)] { answered(i, result); });
        });
    }
}

void Alerts::answered(std::size_t webhook, const HttpResult& result)
{
    const std::string which = "Alert webhook " + std::to_string(webhook + 1);
    if (result.ok) {
        // Recovery is logged only when cleared() reports it, a failure only when changed() sees a
        // new reason, so a webhook failing the same way is logged once.
        if (failures_[webhook].cleared())
            e_.AddLog(which + " answers again", colors::green);
        return;
    }
    // The URL is a secret: whatever of it an error text repeats is hidden.
    const std::string reason = printable(redactSecrets(result.error, alertWebhooks(e_.settings.tool.AlertWebhook)));
    if (failures_[webhook].changed(reason))
        e_.AddLog(which + " failed: " + reason + " (said once while it fails the same way)", colors::red);
}

} // namespace vardomir
