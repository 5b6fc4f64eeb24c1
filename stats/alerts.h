#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/notice.h"
#include "platform/http.h"

namespace vardomir {

class Engine;

// What an alert is about. Each kind has its own rate.
enum class AlertKind { Crash, Relaunch, WrongPassword, Ban, Autokick };
inline constexpr std::size_t kAlertKinds = 5;
// "crash", "relaunch", "wrong-password", "ban", "autokick".
const char* alertKindName(AlertKind kind);

// The body of the webhook's request: discord {"content": text}, slack
// {"text": text}, json {"kind", "time", "server", "text"}.
enum class AlertFormat { Discord, Slack, Json };
// The format named by the AlertFormat setting (any case, blanks around it
// ignored); discord when it is empty, nullopt when it names none.
std::optional<AlertFormat> alertFormat(std::string_view setting);
std::string alertBody(AlertFormat format, AlertKind kind, std::string_view isoTime, std::string_view server,
                      std::string_view text);

// The URLs of the AlertWebhook setting: separated by blanks, at most
// kAlertWebhooksMax of them.
inline constexpr std::size_t kAlertWebhooksMax = 8;
std::vector<std::string> alertWebhooks(std::string_view setting);

// Player text (a name, a ban target) as an alert holds it: printable and at
// most kAlertPlayerTextMax characters, "..." ending a longer one.
inline constexpr std::size_t kAlertPlayerTextMax = 48;
std::string alertPlayerText(std::string_view text);

// One alert of each kind a minute at most. An alert that comes sooner is held
// back and counted; the next one let through says how many were held back
// since when.
class AlertRate {
public:
    static constexpr std::int64_t kPeriodMs = 60000;
    // The text to send now, or nullopt when the alert is held back. nowMs is
    // a monotonic clock; timeText the local time that a note of held-back
    // alerts names.
    std::optional<std::string> admit(AlertKind kind, std::int64_t nowMs, std::string_view timeText, std::string text);

private:
    struct State {
        std::optional<std::int64_t> lastSent;
        int held = 0;
        std::string heldSince;
    };
    std::array<State, kAlertKinds> states_{};
};

// Alerts to the webhooks of vardomir.conf, sent beside the engine as the
// country lookup is, with the web time limit. A failure is logged in red
// once for each webhook (by its number, never its URL), again when its reason
// changes, and its end once.
class Alerts {
public:
    explicit Alerts(Engine& engine);
    ~Alerts();

    void crashDetected();
    // The monitor relaunched the server after a crash; started: the launch
    // itself went through.
    void relaunched(bool started);
    // The launched server's first answer (a poll, the rcon check) or the
    // check giving up (why says how). Sent only while a relaunch waits for it.
    void relaunchAnswered();
    void relaunchUnanswered(std::string_view why);
    void banned(std::string_view target);
    void autokick(std::string_view who, std::string_view why);
    // The rcon password is refused: the program ends. The alert goes out on
    // its own, not behind the others.
    void wrongPassword();
    // Calls then (on any thread) once the wrong-password alert has been
    // answered or has failed, which the time limit bounds; at once when none
    // is under way.
    void afterFinal(std::function<void()> then);

    // Gives up the alerts under way.
    void stop();

    // The local date and time of an alert's json body (tests).
    std::function<std::time_t()> now;

private:
    void send(AlertKind kind, std::string text, bool final = false);
    void answered(std::size_t webhook, const HttpResult& result);

    struct Final;
    Engine& e_;
    std::unique_ptr<HttpWorker> worker_;
    std::shared_ptr<Final> final_;
    AlertRate rate_;
    std::array<RepeatNotice, kAlertWebhooksMax> failures_{};
    bool awaitingAnswer_ = false;
};

} // namespace vardomir
