#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/notice.h"
#include "platform/http.h"

namespace vardomir {

class Engine;

// The lookup request of an address: the service's address, then "?ip=" and
// "&key=" with both values percent-encoded.
std::string countryLookupUrl(std::string_view service, std::string_view address, std::string_view key);
// Whether the service's answer (its whole body, untouched) equals one of the
// lines of the allowed list exactly.
bool isAllowedCountry(std::string_view answer, const std::vector<std::string>& allowed);
// The lines of strangers.dat: a carriage return, a line feed or both end a
// line; the file's last line break starts no further line.
std::vector<std::string> strangersLines(std::string_view bytes);

// The country filter of a joining player.
//
// The log interpreter calls check() for a join line only while the settings
// box "strangers" is checked, with the joining id and `proceed`, the rest of
// that join (crash-attempt check, name, welcome, address book). check() calls
// proceed exactly once:
// - at once, before it returns: the line is processed straight on;
// - later, as a handler of its own (a lookup whose answer arrives as an
//   event): the interpreter then holds the log tailer, so no further line of
//   multiplayer.log is read and LogOffset stays right after the join line;
//   when proceed has run, the tailer resumes and the following lines are read
//   in their order at its next tick. A kick of a foreign player goes before
//   proceed.
// The address is looked up by an HTTP GET that runs beside the engine, with
// the time limit of the settings. A player whose answer is none of the lines
// of the foreign players window's list is kicked. A lookup that fails (no
// answer in time, an error status, no connection) lets the join go on:
// nobody is kicked for a service that is down. The failure is logged in red
// when it begins and when its reason changes, not at every join it meets,
// and a lookup that answers again after it says so once.
//
// With the box checked and no lookup address set, no join is looked up; that
// is said once in red when the watch starts, the box is checked or the
// address is taken away, not at each join.
class ForeignFilter {
public:
    using Proceed = std::function<void()>;
    explicit ForeignFilter(Engine& engine);

    void check(int joiningId, Proceed proceed);

    // Stands in for the lookup (tests): it must call proceed once, now or
    // later. Empty: the service is asked.
    std::function<void(int joiningId, Proceed proceed)> lookup;

    // The foreign players window's "Save and close! ": writes the list to
    // strangers.dat and hides the window.
    void Button1Click();
    // Replaces the list by the lines of strangers.dat when the file exists.
    void loadList();
    // Gives up a lookup under way; no later lookup is made.
    void stop();
    // The watch starts: a filter that cannot look anybody up says so again.
    void watchStarted();
    // The box or the lookup address may have changed.
    void settingsChanged();

    void connect();

private:
    void answered(int joiningId, const std::string& address, const HttpResult& result);
    // Whether the kick was sent.
    bool kick(int joiningId);

    Engine& e_;
    std::unique_ptr<HttpWorker> worker_;
    // "No lookup address" was said and still holds.
    bool noAddressSaid_ = false;
    RepeatNotice lookupFailure_;
};

} // namespace vardomir
