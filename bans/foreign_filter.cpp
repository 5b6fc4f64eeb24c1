/*
 * Looks up the country of a joining player, kicks players whose country is not on an editable
 * list, and keeps that list in strangers.dat. check builds the lookup URL, hands the request to an
 * HttpWorker it creates on first use, and lets the answer return through the engine's post, where
 * answered compares it with the window's list and kick sends the command; proceed runs afterwards
 * on every path. noAddressSaid_ and lookupFailure_ keep repeated warnings to one line each.
 * Button1Click and loadList move the list between the window and the file, converting non-ASCII
 * lines to and from the code page.
 */
#include "bans/foreign_filter.h"

#include <algorithm>
#include <stdexcept>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace vardomir {

namespace {

constexpr const char* kListFile = "strangers.dat";

bool ascii(std::string_view text)
{
    // Lines of only 7-bit characters are stored as they are; other lines go through the code page
    // conversion.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// An error text with the service key taken out: the key is never shown.
std::string withoutKey(std::string text, const std::string& key)
{
    // The key may appear raw or percent-encoded, as it stands in the URL, so both forms are
    // masked. An empty form is skipped, because an empty text would be found at every position.
    for (const std::string& k : {key, encodeQueryValue(key)}) {
        if (k.empty())
            continue;
        // The search resumes past the three dots just put in, so it moves on beyond each
        // replacement.
        for (auto at = text.find(k); at != std::string::npos; at = text.find(k, at + 3))
            text.replace(at, k.size(), "...");
    }
    return text;
}

} // namespace

std::string countryLookupUrl(std::string_view service, std::string_view address, std::string_view key)
{
    // Both values are encoded, so an & or = inside the address or the key cannot add a parameter.
    return std::string(service) + "?ip=" + encodeQueryValue(address) + "&key=" + encodeQueryValue(key);
}

bool isAllowedCountry(std::string_view answer, const std::vector<std::string>& allowed)
{
    // The comparison is exact: a body with surrounding spaces or a line break matches no line.
    return std::find(allowed.begin(), allowed.end(), answer) != allowed.end();
}

std::vector<std::string> strangersLines(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::string line;
    // open tells whether characters follow the last break; only then is a last line added.
    // Example: "A\n\nB\n" gives A, an empty line and B.
    bool open = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            open = false;
            // A CR LF pair ends one line, not two; a lone CR or a lone LF also ends one line.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open)
        lines.push_back(std::move(line));
    return lines;
}

ForeignFilter::ForeignFilter(Engine& engine) : e_(engine) {}

void ForeignFilter::connect()
{
    e_.on(ctl::Form5Button1, UiEvent::Kind::Click, [this](const UiEvent&) { Button1Click(); });
    e_.ui.onChange(ctl::strangers, [this] { settingsChanged(); });
}

void ForeignFilter::watchStarted()
{
    // Cleared so that a filter without a lookup address says so once more at each start.
    noAddressSaid_ = false;
    settingsChanged();
}

void ForeignFilter::settingsChanged()
{
    // With the box unchecked or an address set there is nothing to say, and the flag is reset so
    // that a later loss of the address is said again.
    if (!e_.ui.checked(ctl::strangers) || !e_.settings.tool.CountryLookupAddress.empty()) {
        noAddressSaid_ = false;
        return;
    }
    if (noAddressSaid_)
        return;
    noAddressSaid_ = true;
    e_.AddLog("Foreign players are not looked up: no country lookup address is set (More settings...)", colors::red);
}

void ForeignFilter::check(int joiningId, Proceed proceed)
{
    // The test hook replaces the whole lookup, the slot check included.
    if (lookup) {
        lookup(joiningId, std::move(proceed));
        return;
    }
    const TPlayerSlot* slot = e_.players.slot(joiningId);
    // With no slot for the id there is nothing to look up, and the join goes on.
    if (!slot) {
        proceed();
        return;
    }
    const std::string address = slot->Address;
    const ToolSettings& tool = e_.settings.tool;
    if (tool.CountryLookupAddress.empty()) {
        // Said once, not at every join.
        settingsChanged();
        proceed();
        return;
    }
    HttpRequest request;
    request.url = countryLookupUrl(tool.CountryLookupAddress, address, tool.CountryLookupKey);
    request.userAgent = "costam";
    request.headers = {"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"};
    request.cookies = true;
    request.timeoutMs = webTimeLimitMs(tool);
    if (!worker_)
        worker_ = std::make_unique<HttpWorker>(e_.platform.http);
    // The answer comes back as an event; the join waits for it, and the log
    // tailer with it.
    Engine& e = e_;
    // Launches is read now and compared when the answer arrives, so a result from before a
    // relaunch is dropped.
    const std::uint64_t launch = e_.server.Launches;
    worker_->get(std::move(request),
                 [this, &e, joiningId, address, launch, proceed = std::move(proceed)](HttpResult result) {
                     // The worker's callback only posts; the handling runs later as an engine
                     // event, with its own copy of proceed.
                     e.post([this, joiningId, address, launch, proceed, result = std::move(result)] {
                         // The join goes on whatever happens here.
                         try {
                             // After a relaunch the id belongs to somebody on the new server.
                             if (launch == e_.server.Launches)
                                 answered(joiningId, address, result);
                         } catch (...) {
                             // proceed runs before the exception is passed on, so it is called
                             // exactly once on this path too.
                             proceed();
                             throw;
                         }
                         proceed();
                     });
                 });
}

void ForeignFilter::answered(int joiningId, const std::string& address, const HttpResult& result)
{
    if (!result.ok) {
        const std::string reason = withoutKey(result.error, e_.settings.tool.CountryLookupKey);
        // The failure is logged only when its reason differs from the last failure's.
        if (lookupFailure_.changed(reason))
            e_.AddLog("Country lookup of " + address + " failed, the player stays: " + reason +
                          " (said once while the lookup fails the same way)",
                      colors::red);
        return;
    }
    // This is said once, when a success follows failures.
    if (lookupFailure_.cleared())
        e_.AddLog("Country lookup answers again", colors::green);
    // The list is the window's text as it stands now, saved or not.
    const std::vector<std::string> allowed = splitLines(e_.ui.text(ctl::Form5Memo1));
    // The kick is tried only for an answer that is not on the list, and the alert is raised only
    // when the kick was sent.
    if (!isAllowedCountry(result.response.body, allowed) && kick(joiningId)) {
        e_.alerts.autokick("[" + std::to_string(joiningId) + "] " + address,
                           "foreign player (" + alertPlayerText(result.response.body) + ")");
    }
}

bool ForeignFilter::kick(int joiningId)
{
    try {
        // Only a NetworkError is caught here; any other exception passes to the caller.
        e_.rcon.SendCommand("sv kick " + std::to_string(joiningId));
        return true;
    } catch (const NetworkError& error) {
        // The game server's address or port is at fault: the watch meets it
        // too. Here it only costs this kick.
        e_.AddLog("Foreign player [" + std::to_string(joiningId) + "] could not be kicked: " + error.what(),
                  colors::red);
    }
    return false;
}

void ForeignFilter::Button1Click()
{
    std::string bytes;
    for (const std::string& line : splitLines(e_.ui.text(ctl::Form5Memo1)))
        bytes += (ascii(line) ? line : toCodePage(line)) + "\r\n";
    std::string error;
    // On failure the exception is thrown before the window is hidden, so the window stays open
    // with its text.
    if (!files::replace(e_.file(kListFile), bytes, files::Access::Normal, &error))
        throw std::runtime_error("Cannot create file \"" + e_.file(kListFile).string() + "\". " + error);
    e_.ui.setVisible(ctl::Form5, false);
}

void ForeignFilter::loadList()
{
    const auto bytes = files::readAll(e_.file(kListFile));
    // Without the file, the window keeps its current text.
    if (!bytes)
        return;
    std::string text;
    for (const std::string& line : strangersLines(*bytes))
        text += (ascii(line) ? line : fromCodePage(line)) + "\n";
    e_.ui.setText(ctl::Form5Memo1, std::move(text));
}

void ForeignFilter::stop()
{
    // Without a worker no lookup was ever started, so there is nothing to stop.
    if (worker_)
        worker_->stop();
}

} // namespace vardomir
