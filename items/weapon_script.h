#pragma once

// The weapon script the weapons window writes: the template conf.cfg copied
// line by line, its characters unscrambled, with the line of each of the 31
// weapons replaced by one that carries the two teams' flags.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vardomir::items {

struct Weapon {
    // As the weapons window lists it.
    const char* name;
    // The line of the weapon script (from 1) that carries its flags.
    int line;
    // The text of that line before and after its two flags.
    const char* before;
    const char* after;
};

inline constexpr int kWeaponCount = 31;
// In the order of the window's rows.
extern const std::array<Weapon, kWeaponCount> kWeapons;

// conf.cfg stores every character of a line less this offset (modulo 256);
// reading adds it back. Line breaks are stored as they are. With this offset
// the characters of a plain-text script (tab, and 0x20 to 0x7E) are stored as
// 0x7B and 0x92 to 0xF0: never as a line break or a zero byte.
inline constexpr std::uint8_t kTemplateOffset = 0x8E;

// Which team may buy each weapon, row by row.
struct WeaponFlags {
    std::array<bool, kWeaponCount> igi{};
    std::array<bool, kWeaponCount> consp{};
};

// The line of weapon row (0 to 30): its text before the flags, the
// Conspiracy flag, ", ", the IGI flag, its text after the flags.
std::string replacementLine(int row, bool igi, bool consp);

// Reads the template: up to size bytes into buffer, 0 at its end. Throws
// when reading fails.
using ReadPart = std::function<std::size_t(char* buffer, std::size_t size)>;
// Writes part of the weapon script. Throws when writing fails.
using WritePart = std::function<void(std::string_view bytes)>;

// Writes the weapon script for the template that read gives: each line of
// the template (ended by LF or CR LF; the text after the last break is one
// more line, empty when the template ends with a break) is unscrambled, or
// replaced by its weapon's line when its number is a weapon's line, and
// ended by CR LF. Lines are streamed: one of any length takes no more memory
// than a short one, and is copied whole. Returns the number of lines written.
std::uint64_t writeWeaponScript(const ReadPart& read, const WritePart& write, const WeaponFlags& flags);
// The same over a template held in memory.
std::string weaponScript(std::string_view conf, const WeaponFlags& flags);

// conf.cfg made from a weapon script: every line scrambled, line breaks kept
// (written CR LF). problems lists why the script cannot serve as the
// template (a weapon's line that does not read as that weapon's line with
// two flags, a character that conf.cfg cannot store); conf is empty then.
struct TemplateBuild {
    std::string conf;
    std::vector<std::string> problems;
};
TemplateBuild makeTemplate(std::string_view script);

// The command that makes conf.cfg from the game's installed weapon script:
//   --make-conf-cfg [SCRIPT [TEMPLATE]]
// SCRIPT is weapons/weapon.qsc and TEMPLATE conf.cfg, both in the current
// folder, unless given. Says what it did on out, what went wrong on err;
// returns the exit code (0 when conf.cfg was written).
inline constexpr std::string_view kMakeTemplateOption = "--make-conf-cfg";
int makeTemplateCommand(const std::vector<std::string>& args, std::string& out, std::string& err);

} // namespace vardomir::items
