#pragma once

// An engine whose game server is a double, fed with lines of multiplayer.log.

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "platform/files.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {

struct LogRig : Rig {
    // Replies of the server to console commands (by command text).
    std::map<std::string, std::vector<std::string>> replies;

    LogRig()
    {
        serve([this](const std::string& d) -> std::vector<std::string> {
            const auto it = replies.find(d.substr(1));
            if (it == replies.end())
                return {};
            std::vector<std::string> out;
            for (const auto& text : it->second)
                out.push_back(replyDatagram(text));
            return out;
        });
    }

    Engine& e() { return *engine; }
    TPlayerSlot& slot(int id) { return engine->players.PlayerSlots[static_cast<std::size_t>(id)]; }

    // Lines as the tailer hands them over: the game's 11 leading characters,
    // then the text.
    void log(std::initializer_list<std::string> texts)
    {
        for (const auto& text : texts)
            raw("[12:00:00] " + text);
    }
    void raw(const std::string& line)
    {
        engine->run([&] { engine->gamelog.ProcessLogLine(line); });
    }
    // A player connects with an id and address, then joins with a name.
    void joins(int id, const std::string& name, const std::string& address = "")
    {
        const std::string a = address.empty() ? "10.0.0." + std::to_string(id + 1) : address;
        log({"Popped new networkID for joining client: [" + std::to_string(id) + "] [" + a + ":26015]",
             name + " has joined the game[0]"});
    }
    void check(std::string_view box, bool on) { engine->ui.setChecked(box, on); }

    // Console commands sent since the last call (password datagrams left out).
    std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        for (std::size_t i = seen_; i < udp.sent.size(); ++i)
            if (udp.sent[i].bytes != "/pw")
                out.push_back(udp.sent[i].bytes.substr(1));
        seen_ = udp.sent.size();
        return out;
    }
    // Event log lines (without the time) since the last call.
    std::vector<std::string> logged()
    {
        const auto all = logTexts();
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(logSeen_, all.size())),
                                     all.end());
        logSeen_ = all.size();
        return out;
    }
    std::vector<std::string> records() const
    {
        std::vector<std::string> out;
        for (const auto& line : engine->ui.lines(ctl::records))
            out.push_back(line.text);
        return out;
    }
    std::string file(std::string_view name) const { return files::readAll(dir / name).value_or(""); }

private:
    std::size_t seen_ = 0;
    std::size_t logSeen_ = 0;
};

inline std::string announce(const std::string& text)
{
    return "lo announce (\"" + text + "\")";
}

} // namespace vardomir::testing
