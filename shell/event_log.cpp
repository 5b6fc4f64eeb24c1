#include "shell/event_log.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "engine/text.h"
#include "platform/files.h"

namespace vardomir {

namespace {

bool wordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The end of a URL part: where a blank, a quote or an angle bracket stands.
bool urlEnd(char c)
{
    return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>';
}

// Hides the password of every scheme://user:password@ in text (the whole user
// part when it has no colon: a token alone).
std::string hideUserParts(std::string_view text)
{
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t scheme = text.find("://", from);
        if (scheme == std::string_view::npos)
            break;
        const std::size_t start = scheme + 3;
        std::size_t end = start;
        while (end < text.size() && !urlEnd(text[end]) && text[end] != '/' && text[end] != '?' && text[end] != '#')
            ++end;
        const std::string_view authority = text.substr(start, end - start);
        const std::size_t at = authority.rfind('@');
        out += text.substr(from, start - from);
        if (at == std::string_view::npos) {
            out += authority;
        } else {
            const std::string_view user = authority.substr(0, at);
            const std::size_t colon = user.find(':');
            out += colon == std::string_view::npos ? std::string(kRedacted)
                                                   : std::string(user.substr(0, colon + 1)) + kRedacted;
            out += authority.substr(at);
        }
        from = end;
    }
    out += text.substr(from);
    return out;
}

// Hides the values of the query keys that carry credentials.
std::string hideQueryValues(std::string_view text)
{
    static const char* const keys[] = {"key", "token", "password", "pass"};
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        out += c;
        ++i;
        if (c != '?' && c != '&')
            continue;
        std::size_t eq = i;
        while (eq < text.size() && wordChar(text[eq]))
            ++eq;
        if (eq >= text.size() || text[eq] != '=')
            continue;
        const std::string name = LowerCase(text.substr(i, eq - i));
        bool secret = false;
        for (const char* key : keys)
            secret = secret || name == key;
        if (!secret)
            continue;
        std::size_t end = eq + 1;
        while (end < text.size() && !urlEnd(text[end]) && text[end] != '&' && text[end] != '#')
            ++end;
        out += text.substr(i, eq + 1 - i);
        if (end > eq + 1)
            out += kRedacted;
        i = end;
    }
    return out;
}

std::string hideWhole(std::string_view text, std::string_view secret)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, at + 1)) {
        if (at < from)
            continue;
        const std::size_t end = at + secret.size();
        const bool alone = (at == 0 || !wordChar(text[at - 1]) || !wordChar(secret.front())) &&
                           (end == text.size() || !wordChar(text[end]) || !wordChar(secret.back()));
        if (!alone)
            continue;
        out += text.substr(from, at - from);
        out += kRedacted;
        from = end;
    }
    out += text.substr(from);
    return out;
}

} // namespace

EventLevel eventLevel(Rgb color)
{
    if (color == colors::red)
        return EventLevel::Error;
    if (color == colors::maroon || color == colors::fuchsia)
        return EventLevel::Warning;
    return EventLevel::Info;
}

const char* levelName(EventLevel level)
{
    switch (level) {
    case EventLevel::Error:
        return "error";
    case EventLevel::Warning:
        return "warning";
    case EventLevel::Info:
        break;
    }
    return "info";
}

std::string isoTimestamp(const std::tm& local, long utcOffsetSeconds)
{
    const char sign = utcOffsetSeconds < 0 ? '-' : '+';
    const long offset = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return buf;
}

std::string eventFileName(const std::tm& local)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "events-%04d-%02d-%02d.log", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buf;
}

std::optional<long> eventFileDay(std::string_view name)
{
    constexpr std::string_view kStart = "events-";
    constexpr std::string_view kEnd = ".log";
    // events-YYYY-MM-DD.log and nothing else.
    if (name.size() != kStart.size() + 10 + kEnd.size() || !name.starts_with(kStart) || !name.ends_with(kEnd))
        return std::nullopt;
    const std::string_view date = name.substr(kStart.size(), 10);
    int parts[3] = {};
    const std::size_t at[3] = {0, 5, 8};
    const std::size_t len[3] = {4, 2, 2};
    if (date[4] != '-' || date[7] != '-')
        return std::nullopt;
    for (int p = 0; p < 3; ++p)
        for (std::size_t i = at[p]; i < at[p] + len[p]; ++i) {
            if (date[i] < '0' || date[i] > '9')
                return std::nullopt;
            parts[p] = parts[p] * 10 + (date[i] - '0');
        }
    const std::chrono::year_month_day ymd{std::chrono::year(parts[0]),
                                          std::chrono::month(static_cast<unsigned>(parts[1])),
                                          std::chrono::day(static_cast<unsigned>(parts[2]))};
    if (!ymd.ok())
        return std::nullopt;
    return static_cast<long>(std::chrono::sys_days(ymd).time_since_epoch().count());
}

long dayNumber(const std::tm& local)
{
    const std::chrono::year_month_day ymd{std::chrono::year(local.tm_year + 1900),
                                          std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                          std::chrono::day(static_cast<unsigned>(local.tm_mday))};
    return static_cast<long>(std::chrono::sys_days(ymd).time_since_epoch().count());
}

std::vector<std::string> expiredEventFiles(const std::vector<std::string>& names, long today, int keepDays)
{
    std::vector<std::string> out;
    if (keepDays <= 0)
        return out;
    for (const std::string& name : names)
        if (const auto day = eventFileDay(name); day && today - *day >= keepDays)
            out.push_back(name);
    return out;
}

std::string eventFileLine(std::string_view timestamp, EventLevel level, std::string_view text)
{
    return std::string(timestamp) + " " + levelName(level) + " " + printable(text) + "\n";
}

std::string eventStderrLine(EventLevel level, std::string_view text)
{
    return std::string(levelName(level)) + ": " + printable(text) + "\n";
}

std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets)
{
    std::string out(text);
    for (const std::string& secret : secrets)
        if (secret.size() >= 3)
            out = hideWhole(out, secret);
    return hideQueryValues(hideUserParts(out));
}

EventLogFile::EventLogFile(std::filesystem::path logsFolder, AlsoTo alsoTo, Now now)
    : folder_(std::move(logsFolder)), alsoTo_(std::move(alsoTo)), now_(std::move(now))
{
    if (!now_)
        now_ = [] { return std::time(nullptr); };
}

void EventLogFile::event(std::string_view text, Rgb color)
{
    const EventLevel level = eventLevel(color);
    if (alsoTo_)
        alsoTo_(level, text);
    const std::time_t t = now_();
    std::tm local{};
    ::localtime_r(&t, &local);
    if (eventFileName(local) != sweptFor_)
        sweep(local);
    write(local, level, text);
}

void EventLogFile::write(const std::tm& local, EventLevel level, std::string_view text)
{
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    files::append(folder_ / eventFileName(local), eventFileLine(isoTimestamp(local, local.tm_gmtoff), level, text));
}

void EventLogFile::keepDays(int days)
{
    const bool changed = days != keepDays_;
    keepDays_ = days;
    if (!changed)
        return;
    const std::time_t t = now_();
    std::tm local{};
    ::localtime_r(&t, &local);
    sweep(local);
}

void EventLogFile::sweep(const std::tm& local)
{
    sweptFor_ = eventFileName(local);
    if (keepDays_ <= 0)
        return;
    // The folder holds a file a day, and little else; a crowded one is looked
    // at no further than this.
    constexpr std::size_t kMostEntries = 100000;
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder_, ec), end;
    for (std::size_t seen = 0; !ec && it != end && seen < kMostEntries; it.increment(ec), ++seen)
        names.push_back(it->path().filename().string());
    std::size_t removed = 0;
    for (const std::string& name : expiredEventFiles(names, dayNumber(local), keepDays_)) {
        std::error_code removeError;
        if (std::filesystem::remove(folder_ / name, removeError))
            ++removed;
    }
    if (removed == 0)
        return;
    const std::string text =
        "Event log files older than " + std::to_string(keepDays_) + " days removed: " + std::to_string(removed);
    if (alsoTo_)
        alsoTo_(EventLevel::Info, text);
    write(local, EventLevel::Info, text);
}

} // namespace vardomir
