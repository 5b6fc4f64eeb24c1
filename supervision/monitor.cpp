/*
 * Runs the periodic watch cycle and the crash recovery. Timer1Timer kicks players who reach the
 * warning limit, sets a 3-second period and polls the server's status over UDP. It counts
 * consecutive polls whose reply has at most two bytes. At five such polls, recoverCrash copies
 * multiplayer.log, writes the team tables as a player list under logs/plyers, prunes old crash
 * copies and starts the server again. The free functions build the gauge, file names and texts and
 * pick the copies to remove, so these rules can be checked apart from the engine.
 */
#include "supervision/monitor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace vardomir {

namespace {
constexpr int kCrashPolls = 5;
constexpr int kCyclePeriodMs = 3000;
// Receive buffer of the status poll: the largest UDP datagram over IPv4, so
// that no datagram of a reply is ever cut.
constexpr std::size_t kStatusBuffer = 65507;
// A reply is read until a receive brings nothing, but never beyond this many
// bytes: a peer that never stops sending cannot hold the cycle.
constexpr std::size_t kStatusReplyLimit = 1 << 20;
} // namespace

// For example, 2 failed polls give "[==+++]". Both 0 and 7 give "[=====]".
std::string gaugeText(int failedPolls)
{
    // A usable reply (no failed poll) shows a full gauge, as does the fifth
    // failed poll that declares the crash.
    const int filled = failedPolls <= 0 ? kCrashPolls : std::min(failedPolls, kCrashPolls);
    std::string gauge(static_cast<std::size_t>(filled), '=');
    gauge.resize(kCrashPolls, '+');
    return "[" + gauge + "]";
}

Rgb gaugeColor(int failedPolls)
{
    // Clamped to 0..5, so 3 polls give a red of 153 and 5 or more give 255.
    return Rgb{static_cast<std::uint8_t>(51 * std::clamp(failedPolls, 0, kCrashPolls)), 0, 0};
}

std::string crashFileName(std::string_view date, std::string_view time, std::string_view suffix)
{
    // For example, date "d/m", time "h:m" and suffix ".log" give "d-m_h-m_.log". The suffix ".log"
    // is what produces the "_.log" ending that isCrashCopyName requires.
    std::string name = std::string(date) + "_" + std::string(time) + "_" + std::string(suffix);
    for (char& c : name)
        if (c == ':' || c == '/' || c == '\\')
            c = '-';
    // The clock's texts are the only outside part of the name; a zero byte
    // would cut the path short.
    std::erase(name, '\0');
    return name;
}

bool isCrashCopyName(std::string_view name)
{
    constexpr std::string_view kEnd = "_.log";
    if (!name.ends_with(kEnd))
        return false;
    const std::string_view stamp = name.substr(0, name.size() - kEnd.size());
    const auto underscore = stamp.find('_');
    // The stamp must hold exactly one "_". For example, "1-2_3-4 PM_.log" passes, while
    // "a_b_c_.log" fails.
    if (underscore == std::string_view::npos || stamp.find('_', underscore + 1) != std::string_view::npos)
        return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto separator = [](char c) { return c == '.' || c == '-' || c == ' '; };
    const std::string_view date = stamp.substr(0, underscore);
    const std::string_view time = stamp.substr(underscore + 1);
    if (date.empty() || time.empty() || !digit(date.front()) || !digit(time.front()))
        return false;
    if (!std::all_of(date.begin(), date.end(), [&](char c) { return digit(c) || separator(c); }))
        return false;
    return std::all_of(time.begin(), time.end(), [&](char c) { return digit(c) || separator(c) || letter(c); });
}

std::vector<CrashCopy> crashCopiesOverLimit(std::vector<CrashCopy> copies, std::uint64_t limit)
{
    // 0 means no bound.
    if (limit == 0)
        return {};
    std::uint64_t total = 0;
    for (const CrashCopy& c : copies)
        total += c.size;
    std::sort(copies.begin(), copies.end(), [](const CrashCopy& a, const CrashCopy& b) {
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    std::vector<CrashCopy> out;
    // Copies go from the oldest until the rest fits. For example, sizes 4, 3 and 2 (oldest first)
    // with limit 5 give a total of 9. Removing the 4 leaves 5, which fits, so only the oldest is
    // returned.
    for (CrashCopy& c : copies) {
        if (total <= limit)
            break;
        total -= c.size;
        out.push_back(std::move(c));
    }
    return out;
}

std::string sizeText(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at TiB, so larger sizes show values above 1024 TiB. For example, 1536 bytes give "1.5
    // KiB".
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", value, units[unit]);
    return buf;
}

std::string crashCopiesRemovedText(const std::vector<CrashCopy>& removed, std::uint64_t limit)
{
    constexpr std::size_t kNamesShown = 5;
    std::uint64_t freed = 0;
    std::string names;
    for (std::size_t i = 0; i < removed.size(); ++i) {
        freed += removed[i].size;
        if (i < kNamesShown)
            names += (i == 0 ? "" : ", ") + printable(removed[i].path);
    }
    // With more than five removed, the first five are named, followed by "and N more".
    if (removed.size() > kNamesShown)
        names += " and " + std::to_string(removed.size() - kNamesShown) + " more";
    return "Crash copies over " + sizeText(limit) + " removed, oldest first: " + std::to_string(removed.size()) +
           (removed.size() == 1 ? " file, " : " files, ") + sizeText(freed) + " freed (" + names + ")";
}

std::string crashListText(std::string_view time, const TableRows& igi, const TableRows& consp)
{
    // Cells hold player text: through printable, none of it can add a line.
    std::string out = "Crash Time : " + printable(time) + "\r\n\r\n";
    for (const TableRows* table : {&igi, &consp}) {
        // Row 0, the header, is skipped. Rows with fewer than six cells are skipped, as are rows
        // whose second cell has at most one character. Each kept row writes its six cells one per
        // line, followed by a blank line, igi rows before consp rows.
        for (std::size_t row = 1; row < table->size(); ++row) {
            const auto& cells = (*table)[row];
            if (cells.size() < 6 || charCount(cells[1]) <= 1)
                continue;
            for (std::size_t c = 0; c < 6; ++c)
                out += printable(cells[c]) + "\r\n";
            out += "\r\n";
        }
    }
    return out;
}

MonitoringCycle::MonitoringCycle(Engine& engine) : e_(engine) {}

std::string MonitoringCycle::pollStatus()
{
    auto socket = e_.rcon.openSocket();
    socket->send("\\status\\");
    std::string reply;
    // Each receive waits up to receiveTimeoutMs, so a silent server costs one timeout per poll. A
    // network error counts as an empty receive and ends the reply.
    for (;;) {
        std::string text;
        try {
            text = bytesToAscii(socket->receive(e_.options.receiveTimeoutMs, kStatusBuffer).value_or(""));
        } catch (const NetworkError&) {
        }
        if (text.empty())
            break;
        reply += text;
        if (reply.size() >= kStatusReplyLimit)
            break;
    }
    return reply;
}

void MonitoringCycle::Timer1Timer()
{
    UiModel& ui = e_.ui;
    ui.setText(ctl::Label7, "  Random Crashes :: " + std::to_string(RandomCrashCount));

    for (int id = 0; id < kPlayerSlotCount; ++id) {
        const TPlayerSlot& slot = e_.players.PlayerSlots[static_cast<std::size_t>(id)];
        if (slot.Nick.empty() || slot.Warnings < e_.settings.MaxWarnings)
            continue;
        e_.AddLog("Kicks th players:" + slot.Nick + " (To much wanrnings)", colors::red);
        e_.rcon.SendCommand(announceCommand("Autokick"));
        e_.rcon.SendCommand("sv kick " + std::to_string(id));
        e_.alerts.autokick(slot.Nick, "too many warnings");
    }

    // The period is set again on every cycle.
    e_.Timer1.setInterval(kCyclePeriodMs);

    const std::string reply = pollStatus();
    ++e_.metrics.polls;
    e_.metrics.serverUp = reply.size() > 2;
    // A reply of at most two bytes counts as a failed poll. A usable reply resets the count to 0.
    if (reply.size() <= 2) {
        ++FailedPolls;
        ++e_.metrics.failedPolls;
    } else {
        FailedPolls = 0;
        e_.metrics.lastAnswerMs = e_.platform.clock.msSinceStart();
        e_.alerts.relaunchAnswered();
        // The cells are emptied first, so that only what ParseStatus fills from this reply remains
        // in the tables.
        for (const auto table : {ctl::tabelkaigi, ctl::tabelkaconsp})
            for (int row = 1; row < ui.rowCount(table); ++row)
                for (int c = 0; c < 6; ++c)
                    ui.setCell(table, row, c, "");
        e_.status.ParseStatus(reply);
    }
    ui.setText(ctl::lproby, gaugeText(FailedPolls));
    ui.setColor(ctl::lproby, gaugeColor(FailedPolls));

    // The gauge is drawn before the reset in recoverCrash, so the fifth failed poll shows a full,
    // bright-red gauge. The next crash needs another five failed polls.
    if (FailedPolls >= kCrashPolls)
        recoverCrash();

    if (ui.checked(ctl::plik))
        e_.roster.ShowPlayerAddresses();
    else
        e_.roster.FingerPlayers();
}

void MonitoringCycle::recoverCrash()
{
    e_.AddLog("Crash!", colors::red);
    ++CrashCount;
    ++e_.metrics.crashes;
    e_.alerts.crashDetected();
    const auto logs = e_.file("logs");
    files::copy(e_.file("multiplayer.log"), logs / crashFileName(e_.DateText(), e_.TimeText(), ".log"));
    e_.AddLog("Crash Time : " + e_.TimeText(), colors::red);
    FailedPolls = 0;

    // Reads every row, including the header row 0, which crashListText skips.
    const auto tableRows = [&](std::string_view table) {
        TableRows rows;
        for (int row = 0; row < e_.ui.rowCount(table); ++row) {
            std::vector<std::string> cells;
            for (int c = 0; c < 6; ++c)
                cells.push_back(e_.ui.cell(table, row, c));
            rows.push_back(std::move(cells));
        }
        return rows;
    };
    const std::string name = crashFileName(e_.DateText(), e_.TimeText(), ".log");
    files::writeAll(logs / "plyers" / name,
                    toCodePage(crashListText(e_.TimeText(), tableRows(ctl::tabelkaigi), tableRows(ctl::tabelkaconsp))));
    // Pruning runs after the new copy and list are written, so both count toward the limit.
    pruneCrashCopies();

    e_.server.StartServer();
    if (e_.server.launchStarted())
        ++e_.metrics.relaunches;
    e_.alerts.relaunched(e_.server.launchStarted());
}

void MonitoringCycle::pruneCrashCopies()
{
    // 0 means no bound, and nothing is scanned.
    const std::uint64_t limit = crashCopiesLimit(e_.settings.tool);
    if (limit == 0)
        return;
    // Only the tool's own copies count and go; a folder of very many files
    // is looked at no further than this.
    constexpr std::size_t kMostEntries = 100000;
    std::vector<CrashCopy> copies;
    const auto logs = e_.file("logs");
    for (const std::string sub : {"", "plyers"}) {
        std::error_code ec;
        std::filesystem::directory_iterator it(sub.empty() ? logs : logs / sub, ec), end;
        // An error opening or stepping through a folder ends the scan of that folder only. Each
        // folder is scanned for at most 100000 entries.
        for (std::size_t seen = 0; !ec && it != end && seen < kMostEntries; it.increment(ec), ++seen) {
            const std::string name = it->path().filename().string();
            std::error_code fileError;
            if (!isCrashCopyName(name) || !it->is_regular_file(fileError))
                continue;
            const auto size = it->file_size(fileError);
            const auto time = it->last_write_time(fileError);
            // An entry whose size or time cannot be read is left out of the total and never
            // removed.
            if (fileError)
                continue;
            copies.push_back({.path = sub.empty() ? name : sub + "/" + name,
                              .size = size,
                              .time = static_cast<std::int64_t>(time.time_since_epoch().count())});
        }
    }
    std::vector<CrashCopy> removed;
    for (CrashCopy& c : crashCopiesOverLimit(std::move(copies), limit)) {
        std::error_code ec;
        // remove returning false without an error means the file is already gone. Such a file is
        // neither listed nor logged.
        if (std::filesystem::remove(logs / c.path, ec))
            removed.push_back(std::move(c));
        else if (ec)
            e_.AddLog("The crash copy logs/" + printable(c.path) + " could not be removed: " + ec.message(),
                      colors::red);
    }
    if (!removed.empty())
        e_.AddLog(crashCopiesRemovedText(removed, limit), colors::teal);
}

} // namespace vardomir
