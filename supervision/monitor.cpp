#include "supervision/monitor.h"

#include <algorithm>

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
    return Rgb{static_cast<std::uint8_t>(51 * std::clamp(failedPolls, 0, kCrashPolls)), 0, 0};
}

std::string crashFileName(std::string_view date, std::string_view time, std::string_view suffix)
{
    std::string name = std::string(date) + "_" + std::string(time) + "_" + std::string(suffix);
    for (char& c : name)
        if (c == ':' || c == '/' || c == '\\')
            c = '-';
    // The clock's texts are the only outside part of the name; a zero byte
    // would cut the path short.
    std::erase(name, '\0');
    return name;
}

std::string crashListText(std::string_view time, const TableRows& igi, const TableRows& consp)
{
    // Cells hold player text: through printable, none of it can add a line.
    std::string out = "Crash Time : " + printable(time) + "\r\n\r\n";
    for (const TableRows* table : {&igi, &consp}) {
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

    e_.Timer1.setInterval(kCyclePeriodMs);

    const std::string reply = pollStatus();
    if (reply.size() <= 2) {
        ++FailedPolls;
    } else {
        FailedPolls = 0;
        e_.alerts.relaunchAnswered();
        for (const auto table : {ctl::tabelkaigi, ctl::tabelkaconsp})
            for (int row = 1; row < ui.rowCount(table); ++row)
                for (int c = 0; c < 6; ++c)
                    ui.setCell(table, row, c, "");
        e_.status.ParseStatus(reply);
    }
    ui.setText(ctl::lproby, gaugeText(FailedPolls));
    ui.setColor(ctl::lproby, gaugeColor(FailedPolls));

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
    e_.alerts.crashDetected();
    const auto logs = e_.file("logs");
    files::copy(e_.file("multiplayer.log"), logs / crashFileName(e_.DateText(), e_.TimeText(), ".log"));
    e_.AddLog("Crash Time : " + e_.TimeText(), colors::red);
    FailedPolls = 0;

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

    e_.server.StartServer();
    e_.alerts.relaunched(e_.server.launchStarted());
}

} // namespace vardomir
