/*
 * Flags chat lines that contain any listed word. A flagged player gets a higher warning count, a
 * log entry and three announcements through the server's remote console. A timer handler later
 * zeroes every count.
 */
#include "gamelog/censor.h"

#include <array>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"

namespace vardomir {

namespace {
constexpr std::array<std::string_view, 16> kWords = {"kurw", "chuj", "lun",   "pizd",  "pierdol", "jeba",
                                                     "cipa", "cipo", "ciota", "gando", "dziwk",   "fuck",
                                                     "shit", "damn", "fiut",  "kutas"};
} // namespace

bool offensive(std::string_view text)
{
    // Matching is by substring on the lower-cased line, so a listed word inside a longer word also
    // counts.
    const std::string lower = LowerCase(text);
    for (const std::string_view word : kWords)
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

Censor::Censor(Engine& engine) : e_(engine) {}

void Censor::CensorMessage(std::string_view text, int id)
{
    TPlayerSlot* slot = e_.players.slot(id);
    // Unknown ids, admins and lines with no listed word leave the count unchanged and send
    // nothing.
    if (!slot || slot->IsAdmin || !offensive(text))
        return;
    ++slot->Warnings;
    e_.AddLog("warning for  it: " + slot->Nick + " (Censor )", colors::red);
    e_.rcon.SendCommand(announceCommand("warning ! for  "));
    e_.rcon.SendCommand(announceCommand(sanitizeQuoted(slot->Nick)));
    e_.rcon.SendCommand(announceCommand("Bad language "));
}

void Censor::Timer5Timer()
{
    e_.AddLog("Resets warn ", colors::blue);
    for (TPlayerSlot& slot : e_.players.PlayerSlots)
        slot.Warnings = 0;
}

} // namespace vardomir
