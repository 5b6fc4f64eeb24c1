/*
 * Converts in both directions between the scrambled template conf.cfg and the weapon script, using
 * the fixed line number and surrounding text that kWeapons gives each of the 31 weapons.
 * writeWeaponScript streams the template part by part, adding kTemplateOffset to each byte and
 * putting the line from replacementLine in place of each weapon's line, with the flags of its row.
 * makeTemplate goes the other way: it checks every weapon line of a script, then subtracts the
 * offset. makeTemplateCommand reads the script from disk, runs makeTemplate and writes conf.cfg.
 */
#include "items/weapon_script.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "items/item_locator.h"
#include "platform/files.h"

namespace vardomir::items {

// The texts are the game's own: leading blanks and misspelt names included.
const std::array<Weapon, kWeaponCount> kWeapons = {{
    {"AK47", 45, "  TASKTYPE_KNIFE, TRUE, FALSE, TRUE, \"WEAPONS:ak47_pickup.spr\", FALSE, FALSE, 2900, ",
     ", 3, 1, 0.039999999105930328, TRUE,"},
    {"AUG", 61, "  TRUE, \"WEAPONS:aug_pickup.spr\", FALSE, FALSE, 5100, ", ", 3, 4, 0.039999999105930328, TRUE,"},
    {"M82A1", 71, "  FALSE, FALSE, 13500, ", ", 4, 3, 0.039999999105930328, TRUE,"},
    {"Biniculr", 93, "  FALSE, FALSE, 500, ", ", 8, 1, 0.039999999105930328, FALSE,"},
    {"Magnum", 104,
     "  FALSE, FALSE, TASKTYPE_KNIFE, FALSE, FALSE, TRUE, \"WEAPONS:colt_pickup.spr\", FALSE, FALSE, 750, ",
     ", 1, 3, 0.039999999105930328, TRUE,"},
    {"D-Eagle", 114,
     "  \"\", \"\", \"\", \"\", \"\", 75, TASKTYPE_GUN, FALSE, FALSE, TASKTYPE_KNIFE, FALSE, FALSE, FALSE, "
     "\"WEAPONS:deserteagle_pickup.spr\", FALSE, FALSE, 850, ",
     ", 1, 4, 0.039999999105930328, TRUE,"},
    {"Dragunov", 124, "  FALSE, FALSE, TRUE, \"WEAPONS:dragunov_pickup.spr\", FALSE, FALSE, 8000, ",
     ", 4, 1, 0.039999999105930328, TRUE,"},
    {"Flashbang", 135,
     "  TRUE, FALSE, TASKTYPE_PULLPIN, FALSE, FALSE, FALSE, \"WEAPONS:flashgrenade_pickup.spr\", FALSE, FALSE, 800, ",
     ", 7, 2, 0.039999999105930328, TRUE,"},
    {"G11", 149, "  TASKTYPE_ZOOM, FALSE, FALSE, TRUE, \"WEAPONS:g11_pickup.spr\", FALSE, FALSE, 5500, ",
     ", 3, 5, 0.039999999105930328, TRUE,"},
    {"G36", 160,
     "  FALSE, FALSE, TASKTYPE_FIREMODE, FALSE, FALSE, TRUE, \"WEAPONS:g36_pickup.spr\", TRUE, FALSE, 3200, ",
     ", 3, 2, 0.039999999105930328, TRUE,"},
    {"G-17SD", 170, "  FALSE, TASKTYPE_KNIFE, TRUE, FALSE, TRUE, \"WEAPONS:glock_pickup.spr\", FALSE, FALSE, 750, ",
     ", 1, 2, 0.039999999105930328, TRUE,"},
    {"Grende", 180,
     "  TRUE, FALSE, TASKTYPE_PULLPIN, FALSE, FALSE, FALSE, \"WEAPONS:grenade_pickup.spr\", FALSE, FALSE, 900, ",
     ", 7, 3, 0.039999999105930328, TRUE,"},
    {"M1014", 194,
     "  TASKTYPE_GUN, FALSE, TRUE, TASKTYPE_KNIFE, FALSE, FALSE, TRUE, \"WEAPONS:m1014_pickup.spr\", FALSE, FALSE, "
     "3100, ",
     ", 5, 2, 0.039999999105930328, TRUE,"},
    {"Jackhammer", 204,
     "  FALSE, TASKTYPE_KNIFE, FALSE, FALSE, TRUE, \"WEAPONS:jackhammer_pickup.spr\", FALSE, FALSE, 5000, ",
     ", 5, 3, 0.039999999105930328, TRUE,"},
    {"M16A2", 236, "  TRUE, FALSE, FALSE, \"WEAPONS:m16_pickup.spr\", FALSE, FALSE, 4300, ",
     ", 3, 3, 0.039999999105930328, TRUE,"},
    {"MAC-10", 249,
     "  TASKTYPE_GUN, FALSE, FALSE, TASKTYPE_KNIFE, FALSE, FALSE, TRUE, \"WEAPONS:mac-10_pickup.spr\", FALSE, FALSE, "
     "2100, ",
     ", 2, 1, 0.039999999105930328, TRUE,"},
    {"Makarov", 259,
     "  FALSE, FALSE, TASKTYPE_KNIFE, FALSE, FALSE, FALSE, \"WEAPONS:makarov_pickup.spr\", FALSE, FALSE, 600, ",
     ", 1, 1, 0.039999999105930328, TRUE,"},
    {"Medipack", 269, "  3000, ", ", 8, 2, 0.039999999105930328, TRUE,"},
    {"Minimi", 281, "  \"WEAPONS:saw_pickup.spr\", FALSE, FALSE, 9500, ", ", 6, 3, 0.039999999105930328, TRUE,"},
    {"MP5SD", 289,
     "  \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", 75, TASKTYPE_GUN, FALSE, FALSE, "
     "TASKTYPE_FIREMODE, FALSE, FALSE, TRUE, \"WEAPONS:mp5_pickup.spr\", FALSE, FALSE, 2400, ",
     ", 2, 3, 0.039999999105930328, TRUE,"},
    {"Proximity mine  ", 300,
     "  \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"yellglow\", 75, TASKTYPE_PROXIMITYMINE, TRUE, FALSE, "
     "TASKTYPE_REMOTEMINE, TRUE, FALSE, FALSE, \"WEAPONS:proximity_pickup.spr\", FALSE, FALSE, 1500, ",
     ", 7, 4, 0.039999999105930328, TRUE,"},
    {"PSG1", 307, "  FALSE, FALSE, 9000, ", ", 4, 2, 0.039999999105930328, TRUE,"},
    {"RPG-7", 338, "  FALSE, 5000, ", ", 6, 2, 0.039999999105930328, TRUE,"},
    {"LAW80", 347, "  FALSE, FALSE, 3000, ", ", 6, 1, 0.039999999105930328, TRUE,"},
    {"SMG-2", 361,
     "  \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", 75, TASKTYPE_GUN, FALSE, FALSE, TASKTYPE_FIREMODE, "
     "FALSE, FALSE, TRUE, \"WEAPONS:smg2_pickup.spr\", FALSE, FALSE, 1500, ",
     ", 1, 6, 0.039999999105930328, TRUE,"},
    {"Smoke grende", 372,
     "  TRUE, FALSE, TASKTYPE_PULLPIN, FALSE, FALSE, FALSE, \"WEAPONS:smoke_pickup.spr\", FALSE, FALSE, 750, ",
     ", 7, 1, 0.059999998658895493, TRUE,"},
    {"Socom", 387,
     "  \"\", \"\", \"\", \"\", 75, TASKTYPE_GUN, FALSE, FALSE, TASKTYPE_LASERDOTSWITCH, FALSE, FALSE, TRUE, "
     "\"WEAPONS:socom_pickup.spr\", TRUE, FALSE, 1250, ",
     ", 1, 5, 0.039999999105930328, TRUE,"},
    {"Spas-12", 397, "  FALSE, FALSE, TRUE, \"WEAPONS:spaz_pickup.spr\", FALSE, FALSE, 1800, ",
     ", 5, 1, 0.039999999105930328, TRUE,"},
    {"Type64SMG", 419,
     "  \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", 75, TASKTYPE_GUN, FALSE, FALSE, "
     "TASKTYPE_FIREMODE, FALSE, FALSE, TRUE, \"WEAPONS:type64_pickup.spr\", TRUE, FALSE, 2600, ",
     ", 2, 4, 0.039999999105930328, TRUE,"},
    {"UZI", 430, "  TASKTYPE_KNIFE, FALSE, FALSE, FALSE, \"WEAPONS:uzi_pickup.spr\", FALSE, FALSE, 2300, ",
     ", 2, 2, 0.039999999105930328, TRUE,"},
    {"TwinUZI", 440,
     "  FALSE, FALSE, TASKTYPE_NONE, FALSE, FALSE, FALSE, \"WEAPONS:uzix2_pickup.spr\", FALSE, FALSE, 4000, ",
     ", 2, 5, 0.039999999105930328, TRUE,"},
}};

namespace {

// Used both as the size of each read of the template and as the output size at which
// writeWeaponScript hands a part to write.
constexpr std::size_t kPart = 64 * 1024;
constexpr std::string_view kLineBreak = "\r\n";

const char* flagText(bool on)
{
    return on ? "TRUE" : "FALSE";
}

// The weapon row whose line has that number, -1 for none.
int rowOfLine(std::uint64_t line)
{
    for (int row = 0; row < kWeaponCount; ++row)
        if (static_cast<std::uint64_t>(kWeapons[static_cast<std::size_t>(row)].line) == line)
            return row;
    return -1;
}

// A weapon's line with any two flags.
bool isWeaponLine(std::string_view line, const Weapon& weapon)
{
    const std::string_view before = weapon.before;
    const std::string_view after = weapon.after;
    // The size test is needed because a line shorter than before plus after can still start with
    // before and end with after when the two overlap; without it the substr length below would
    // wrap around.
    if (!line.starts_with(before) || !line.ends_with(after) || line.size() < before.size() + after.size())
        return false;
    const std::string_view flags = line.substr(before.size(), line.size() - before.size() - after.size());
    // The flags must be exactly one of "TRUE, TRUE", "TRUE, FALSE", "FALSE, TRUE" or "FALSE,
    // FALSE"; any other spacing or case fails the line.
    for (const char* a : {"TRUE", "FALSE"})
        for (const char* b : {"TRUE", "FALSE"})
            if (flags == std::string(a) + ", " + b)
                return true;
    return false;
}

} // namespace

std::string replacementLine(int row, bool igi, bool consp)
{
    const Weapon& w = kWeapons.at(static_cast<std::size_t>(row));
    // The Conspiracy flag comes first. Row 0 with igi true and consp false gives "...2900, FALSE,
    // TRUE, 3, 1, 0.039999999105930328, TRUE,". at() throws std::out_of_range for a row outside 0
    // to 30.
    return std::string(w.before) + flagText(consp) + ", " + flagText(igi) + w.after;
}

std::uint64_t writeWeaponScript(const ReadPart& read, const WritePart& write, const WeaponFlags& flags)
{
    std::string out;
    out.reserve(kPart + 4096);
    // flush(false) writes only once out has reached kPart; flush(true) writes whatever is left. An
    // empty out is never passed to write.
    const auto flush = [&](bool always) {
        if (!out.empty() && (always || out.size() >= kPart)) {
            write(out);
            out.clear();
        }
    };

    std::uint64_t line = 1;
    bool replaced = false;
    // A CR is part of the line break only when an LF follows it.
    bool pendingCR = false;
    // The sum is taken modulo 256 by the cast to char. While the current line is a replaced weapon
    // line, all its template bytes up to the next LF are dropped.
    const auto content = [&](char c) {
        if (!replaced)
            out += static_cast<char>(static_cast<std::uint8_t>(c) + kTemplateOffset);
    };
    // Runs at the start of every line, so replaced is reset each time, and a weapon's line is
    // written whole before any of its template bytes arrive.
    const auto beginLine = [&] {
        const int row = rowOfLine(line);
        replaced = row >= 0;
        if (replaced)
            out += replacementLine(row, flags.igi[static_cast<std::size_t>(row)],
                                   flags.consp[static_cast<std::size_t>(row)]);
    };

    beginLine();
    std::vector<char> part(kPart);
    // pendingCR and line survive from one part to the next, so a CR at the end of one read
    // followed by an LF at the start of the next still makes a single line break.
    for (;;) {
        const std::size_t n = read(part.data(), part.size());
        if (n == 0)
            break;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = part[i];
            // Only an LF ends a line, and a CR directly before it is dropped because CR LF is
            // always written. In "a\r\rb\n" the first CR is kept when the second arrives, the
            // second is kept when 'b' arrives, and both stay content.
            if (c == '\n') {
                pendingCR = false;
                out += kLineBreak;
                ++line;
                beginLine();
                continue;
            }
            if (pendingCR)
                content('\r');
            pendingCR = c == '\r';
            if (!pendingCR)
                content(c);
        }
        // Flushing after each part keeps memory near kPart plus one replacement line, whatever the
        // length of the template's lines.
        flush(false);
    }
    // A CR that is the last byte of the template has no LF after it, so it is content of the final
    // line.
    if (pendingCR)
        content('\r');
    // The final line always gets a break, so "x\n" writes "x" (shifted), CR LF, then an empty line
    // with CR LF, and returns 2.
    out += kLineBreak;
    flush(true);
    return line;
}

std::string weaponScript(std::string_view conf, const WeaponFlags& flags)
{
    std::string script;
    // The reader consumes conf through remove_prefix and returns 0 once conf is empty, which ends
    // the loop.
    writeWeaponScript(
        [&](char* buffer, std::size_t size) {
            const std::size_t n = std::min(size, conf.size());
            std::memcpy(buffer, conf.data(), n);
            conf.remove_prefix(n);
            return n;
        },
        [&](std::string_view bytes) { script += bytes; }, flags);
    return script;
}

TemplateBuild makeTemplate(std::string_view script)
{
    TemplateBuild build;
    std::vector<std::string_view> lines;
    // Splits on LF and removes one CR only from lines that an LF ends. The text after the last LF
    // is always one more line, so "a\r\nb\n" gives "a", "b" and "".
    for (std::size_t start = 0;;) {
        const auto end = script.find('\n', start);
        std::string_view line = script.substr(start, end == std::string_view::npos ? end : end - start);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }

    for (const Weapon& weapon : kWeapons) {
        const auto at = static_cast<std::size_t>(weapon.line);
        // Weapon lines start at 45, so at is never 0 and lines[at - 1] is in range whenever at is
        // at most lines.size().
        if (at > lines.size())
            build.problems.push_back("line " + std::to_string(at) + " (" + weapon.name +
                                     ") is missing: the script has " + std::to_string(lines.size()) + " lines");
        else if (!isWeaponLine(lines[at - 1], weapon))
            build.problems.push_back("line " + std::to_string(at) + " is not the line of " + weapon.name +
                                     " with its two flags");
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (const char c : lines[i]) {
            // Any byte that would be stored as LF or CR would read back as a line break. Each such
            // line is reported once, at its first such character.
            const auto stored = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) - kTemplateOffset);
            if (stored == '\n' || stored == '\r') {
                build.problems.push_back("line " + std::to_string(i + 1) +
                                         " holds a character that conf.cfg cannot store");
                break;
            }
        }
    }
    // Any problem returns at this point, so conf stays empty.
    if (!build.problems.empty())
        return build;

    // Lines are joined with CR LF, with no break after the last one. A script that ends with LF
    // therefore gives a conf that ends with CR LF, because its last line is empty.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            build.conf += kLineBreak;
        for (const char c : lines[i])
            build.conf += static_cast<char>(static_cast<std::uint8_t>(c) - kTemplateOffset);
    }
    return build;
}

int makeTemplateCommand(const std::vector<std::string>& args, std::string& out, std::string& err)
{
    // Too many arguments gives exit code 2; a file that cannot be read, a script that fails the
    // checks, or a template that cannot be written gives 1.
    if (args.size() > 2) {
        err = "usage: vardomir " + std::string(kMakeTemplateOption) + " [weapon.qsc [conf.cfg]]\n";
        return 2;
    }
    const std::filesystem::path scriptPath = args.size() > 0 ? args[0] : "weapons/weapon.qsc";
    const std::filesystem::path templatePath = args.size() > 1 ? args[1] : "conf.cfg";
    std::string why;
    const auto script = files::readAll(scriptPath, &why);
    if (!script) {
        err = scriptPath.string() + " cannot be read: " + why + "\n";
        return 1;
    }
    const TemplateBuild build = makeTemplate(*script);
    if (!build.problems.empty()) {
        err = scriptPath.string() + " cannot serve as the template of the weapons window:\n";
        for (const std::string& problem : build.problems)
            err += "  " + problem + "\n";
        return 1;
    }
    if (!files::replace(templatePath, build.conf, files::Access::Normal, &why)) {
        err = templatePath.string() + " cannot be written: " + why + "\n";
        return 1;
    }
    out = templatePath.string() + " made from " + scriptPath.string() + "\n";
    return 0;
}

} // namespace vardomir::items
