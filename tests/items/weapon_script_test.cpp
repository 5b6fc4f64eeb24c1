// The weapon script: the template shipped with the tool against the weapon
// script it was made from, the replacement lines and the template's reading
// rules; the weapons window's ticks and "Make a file!" with its failures.

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "items/weapon_script.h"
#include "platform/files.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

using items::kTemplateOffset;
using items::kWeaponCount;
using items::kWeapons;
using items::WeaponFlags;

// Folder that weapon.qsc and conf.cfg are read from, fixed at build time by the
// VARDOMIR_ITEMS_DATA macro; every test here that reads those files depends on it.
const std::filesystem::path kData = VARDOMIR_ITEMS_DATA;

// Fills both the igi and the consp arrays with the same value, so one call gives either every box
// ticked or every box unticked.
WeaponFlags allFlags(bool on)
{
    WeaponFlags f;
    f.igi.fill(on);
    f.consp.fill(on);
    return f;
}

// Turns plain text into template bytes by subtracting kTemplateOffset from each byte as an
// unsigned 8-bit value, wrapping modulo 256; weaponScript adds the offset back. Line breaks must
// be added unscrambled, as numberedTemplate does.
std::string scramble(std::string_view text)
{
    std::string out;
    for (const char c : text)
        out += static_cast<char>(static_cast<std::uint8_t>(c) - kTemplateOffset);
    return out;
}

// Splits text at each CR LF. For "a\r\nb\r\n" it gives {"a", "b"}; for "a\r\nb" it gives {"a"},
// drops "b" and fails the check below.
std::vector<std::string> crlfLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each search starts just past the previous break, so an empty line between two breaks comes
    // out as an empty string.
    for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // Text left after the last CR LF would silently go missing from the result, so it is reported
    // as a failure instead.
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

// A template of n lines "line 1" ... (scrambled), ended by a break or not.
std::string numberedTemplate(int n, bool finalBreak)
{
    std::string t;
    for (int i = 1; i <= n; ++i)
        t += scramble("line " + std::to_string(i)) + (i < n || finalBreak ? "\n" : "");
    return t;
}

TEST(WeaponScript, TheShippedTemplateIsMadeFromTheProjectsWeaponScript)
{
    const auto script = files::readAll(kData / "weapon.qsc");
    const auto shipped = files::readAll(kData / "conf.cfg");
    ASSERT_TRUE(script && shipped);
    const items::TemplateBuild build = items::makeTemplate(*script);
    // The streamed message is evaluated only when the assertion fails, so front() is called only
    // when problems holds at least one entry.
    ASSERT_TRUE(build.problems.empty()) << build.problems.front();
    EXPECT_EQ(build.conf, *shipped) << "conf.cfg is out of date: make it again with vardomir --make-conf-cfg";

    // With every box ticked the template gives the script back, with one more
    // (empty) line for the text after its final line break.
    EXPECT_EQ(items::weaponScript(*shipped, allFlags(true)), *script + "\r\n");
}

TEST(WeaponScript, ReplacementLinesCarryTheConspiracyFlagFirst)
{
    const auto conf = files::readAll(kData / "conf.cfg");
    ASSERT_TRUE(conf);
    // Reference output with every box ticked; the cases below compare each of their lines against
    // it.
    const std::vector<std::string> ticked = crlfLines(items::weaponScript(*conf, allFlags(true)));
    // At least 440 lines are needed so that index 44 and the other weapon lines exist before they
    // are indexed.
    ASSERT_GE(ticked.size(), 440u);
    EXPECT_EQ(ticked[44], "  TASKTYPE_KNIFE, TRUE, FALSE, TRUE, \"WEAPONS:ak47_pickup.spr\", FALSE, FALSE, 2900, TRUE, "
                          "TRUE, 3, 1, 0.039999999105930328, TRUE,");

    // expected(row) gives the two flag words for the weapon in that row of kWeapons: the
    // Conspiracy flag first, then the IGI flag.
    struct Case {
        const char* what;
        WeaponFlags flags;
        // The flags expected on each weapon's line.
        std::function<std::string(int row)> expected;
    };
    WeaponFlags akConspOff = allFlags(true);
    akConspOff.consp[0] = false;
    // Everything is off except IGI on rows 0, 3, 6 and so on. Row 3 therefore expects "FALSE,
    // TRUE", and rows 1 and 2 expect "FALSE, FALSE".
    WeaponFlags mixed = allFlags(false);
    for (int row = 0; row < kWeaponCount; row += 3)
        mixed.igi[static_cast<std::size_t>(row)] = true;
    const Case cases[] = {
        {"the Conspiracy box of AK47 unticked", akConspOff,
         [](int row) { return row == 0 ? "FALSE, TRUE" : "TRUE, TRUE"; }},
        {"everything unticked", allFlags(false), [](int) { return "FALSE, FALSE"; }},
        {"IGI only, every third", mixed, [](int row) { return row % 3 == 0 ? "FALSE, TRUE" : "FALSE, FALSE"; }},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = crlfLines(items::weaponScript(*conf, c.flags));
        ASSERT_EQ(lines.size(), ticked.size()) << c.what;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // kWeapons stores 1-based script line numbers while i is 0-based, hence i + 1. A line
            // with no weapon must be an unchanged copy of the ticked output.
            const auto weapon = std::find_if(kWeapons.begin(), kWeapons.end(),
                                             [&](const items::Weapon& w) { return w.line == static_cast<int>(i + 1); });
            if (weapon == kWeapons.end()) {
                EXPECT_EQ(lines[i], ticked[i]) << c.what << ": line " << i + 1 << " is copied";
                continue;
            }
            // The row is the weapon's index in kWeapons, the same index its flags use in
            // WeaponFlags.
            const int row = static_cast<int>(weapon - kWeapons.begin());
            // A replaced line is rebuilt from the weapon's fixed text before and after the flags,
            // so only the two flag words may differ between cases.
            EXPECT_EQ(lines[i], std::string(weapon->before) + c.expected(row) + weapon->after)
                << c.what << ": " << weapon->name;
        }
    }
}

TEST(WeaponScript, ReadsTheTemplateLineByLine)
{
    const WeaponFlags flags = allFlags(true);
    const std::string ak47 = items::replacementLine(0, true, true);
    // 5000 characters, far past the 1023-character length the long-line case names, to show that
    // no line is cut.
    const std::string longLine(5000, 'x');
    struct Case {
        const char* what;
        std::string conf;
        std::string expected;
    };
    const Case cases[] = {
        {"an empty template is one empty line", "", "\r\n"},
        {"LF and CR LF breaks, the text after the last break one more line",
         scramble("a") + "\r\n" + scramble("b") + "\n", "a\r\nb\r\n\r\n"},
        {"a CR that no LF follows is a character", scramble("a") + "\r" + scramble("b"),
         "a" + std::string(1, static_cast<char>('\r' + kTemplateOffset)) + "b\r\n"},
        {"every byte gets the offset back, the zero byte too", std::string("\x00\x72\xFF", 3),
         std::string("\x8E\x00\x8D", 3) + "\r\n"},
        {"a line longer than 1023 characters is copied whole", scramble(longLine) + "\n" + scramble("end"),
         longLine + "\r\nend\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(items::weaponScript(c.conf, flags), c.expected) << c.what;

    // 44 lines: nothing replaced. 44 lines and a final break: the 45th, empty
    // line is AK47's.
    const std::vector<std::string> short44 = crlfLines(items::weaponScript(numberedTemplate(44, false), flags));
    ASSERT_EQ(short44.size(), 44u);
    EXPECT_EQ(short44.back(), "line 44");
    const std::vector<std::string> with45 = crlfLines(items::weaponScript(numberedTemplate(44, true), flags));
    ASSERT_EQ(with45.size(), 45u);
    EXPECT_EQ(with45.back(), ak47);
    // Lines the template does not have get no replacement.
    const std::vector<std::string> lines100 = crlfLines(items::weaponScript(numberedTemplate(100, false), flags));
    ASSERT_EQ(lines100.size(), 100u);
    EXPECT_EQ(lines100[44], ak47);
    EXPECT_EQ(lines100[60], items::replacementLine(1, true, true));
    EXPECT_EQ(lines100[99], "line 100");
}

TEST(WeaponScript, ATemplateIsMadeOnlyFromAScriptOfTheWindowsLayout)
{
    const auto script = files::readAll(kData / "weapon.qsc");
    ASSERT_TRUE(script);
    // Erasing only the CR leaves at on the LF, so the next search begins at the following
    // character and no break is skipped.
    std::string lf = *script;
    for (auto at = lf.find("\r\n"); at != std::string::npos; at = lf.find("\r\n", at))
        lf.erase(at, 1);
    EXPECT_EQ(items::makeTemplate(lf).conf, items::makeTemplate(*script).conf) << "LF breaks are written CR LF";

    std::string altered = *script;
    const auto at = altered.find("2900, TRUE, TRUE");
    // 16 is the length of "2900, TRUE, TRUE". find returns its first occurrence, which is the AK47
    // line the expected problem names.
    altered.replace(at, 16, "2900, TRUE, MAYBE");
    EXPECT_EQ(items::makeTemplate(altered).problems,
              std::vector<std::string>{"line 45 is not the line of AK47 with its two flags"});
    // Once makeTemplate finds a problem, it returns an empty conf rather than a partial one.
    EXPECT_EQ(items::makeTemplate(altered).conf, "");
    std::string first100;
    for (std::size_t at = 0, line = 0; line < 100; ++line, at = script->find('\n', at) + 1)
        first100 = script->substr(0, script->find('\n', at) + 1);
    const auto cut = items::makeTemplate(first100).problems;
    ASSERT_EQ(cut.size(), static_cast<std::size_t>(kWeaponCount - 4)) << "the four weapons of lines 45 to 93 are there";
    EXPECT_EQ(cut[0], "line 104 (Magnum) is missing: the script has 101 lines");

    std::string unstorable = *script;
    // Adds a comment line holding that byte before "// End". The problem message names the line of
    // the script that holds it.
    unstorable.insert(unstorable.find("// End"), "// \x98\r\n");
    EXPECT_EQ(items::makeTemplate(unstorable).problems,
              std::vector<std::string>{"line 443 holds a character that conf.cfg cannot store"});
}

// The weapons window on an engine in a game folder with the compiler and
// the shipped template.
struct WeaponsRig : Rig {
    // A game folder holding the three files the window checks for, the shipped template and the
    // weapons target folder. The compiler files start with "MZ", which is the mark of a Windows
    // program that is run through wine.
    WeaponsRig()
    {
        for (const char* name : {"gconv.exe", "vqdll.dll", "gconvapi.dll"})
            files::writeAll(dir / name, "MZ");
        std::filesystem::copy_file(kData / "conf.cfg", dir / "conf.cfg");
        std::filesystem::create_directory(dir / "weapons");
        load();
        // Clears the dialogs shown while loading, so each test counts only the dialogs its own
        // clicks produce.
        dialogs.shown.clear();
        engine->ui.setVisible(ctl::Form3, true);
    }
    void click(std::string_view control)
    {
        engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(control)});
    }
    void tick(std::string_view list, int row, bool on)
    {
        // A Checked event carries the new state in number, 1 for ticked and 0 for unticked.
        engine->dispatch({.kind = UiEvent::Kind::Checked, .control = ctl::listRow(list, row), .number = on ? 1 : 0});
    }
    std::vector<std::string> scriptLines()
    {
        // A missing file reads as empty text, which gives no lines at all instead of an exception.
        return crlfLines(files::readAll(dir / "weapons" / "weapon.qsc").value_or(""));
    }
};

TEST(WeaponsWindow, BoxesStartTickedAndFollowTheButtons)
{
    WeaponsRig rig;
    const UiModel& ui = rig.engine->ui;
    const auto all = [&](bool on) {
        for (int row = 0; row < kWeaponCount; ++row)
            if (ui.checked(ctl::listRow(ctl::igi, row)) != on || ui.checked(ctl::listRow(ctl::consp, row)) != on)
                return false;
        return true;
    };
    EXPECT_TRUE(all(true));
    // The weapons list holds 31 entries. Entry 20 keeps its trailing spaces, so the names must be
    // compared exactly as stored.
    EXPECT_EQ(ui.items(ctl::lista).size(), 31u);
    EXPECT_EQ(ui.items(ctl::lista)[20], "Proximity mine  ");
    // Form3Button2 unticks every box, Form3Button1 ticks every box again, and a single tick
    // changes only the box it targets.
    rig.click(ctl::Form3Button2);
    EXPECT_TRUE(all(false));
    rig.tick(ctl::consp, 3, true);
    EXPECT_TRUE(rig.engine->weapons.flags().consp[3]);
    EXPECT_FALSE(rig.engine->weapons.flags().igi[3]);
    rig.click(ctl::Form3Button1);
    EXPECT_TRUE(all(true));
}

TEST(WeaponsWindow, MakesTheFileMovesItIntoWeaponsAndStartsTheCompiler)
{
    WeaponsRig rig;
    // An old file already sits in the weapons folder, so the 444-line result shows that it was
    // overwritten.
    files::writeAll(rig.dir / "weapons" / "weapon.qsc", "the game's old script");
    rig.tick(ctl::consp, 0, false);
    rig.click(ctl::Form3Button3);

    const std::vector<std::string> lines = rig.scriptLines();
    ASSERT_EQ(lines.size(), 444u) << "the old file is replaced";
    EXPECT_EQ(lines[44], items::replacementLine(0, true, false));
    // Unticking Conspiracy for row 0 turns the first flag after 2900 into FALSE while the IGI flag
    // stays TRUE.
    EXPECT_NE(lines[44].find("2900, FALSE, TRUE, 3, 1"), std::string::npos);
    EXPECT_FALSE(files::exists(rig.dir / "weapon.qsc")) << "moved, not copied";

    ASSERT_EQ(rig.launcher.launched.size(), 1u);
    EXPECT_EQ(rig.launcher.launched[0],
              (std::vector<std::string>{"wine", (rig.dir / "gconv.exe").string(), "compile.qsc"}));
    EXPECT_EQ(rig.launcher.folders[0], rig.dir.path());
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].title, "OK");
    EXPECT_EQ(rig.dialogs.shown[0].text, "File has been generated. Please restart the server         ");
    EXPECT_EQ(rig.dialogs.shown[0].icon, MessageIcon::Information);
    EXPECT_TRUE(rig.engine->ui.visible(ctl::Form3)) << "the window stays open";

    // Through the launch command of the settings; a compiler that is no
    // Windows program runs as it is.
    rig.engine->settings.tool.LaunchCommand = "env 'WINEPREFIX=/srv/igi 2' wine";
    rig.click(ctl::Form3Button3);
    EXPECT_EQ(rig.launcher.launched[1], (std::vector<std::string>{"env", "WINEPREFIX=/srv/igi 2", "wine",
                                                                  (rig.dir / "gconv.exe").string(), "compile.qsc"}));
    // A compiler that does not start with "MZ" is launched directly, without the wine prefix.
    files::writeAll(rig.dir / "gconv.exe", "#!/bin/sh\n");
    rig.click(ctl::Form3Button3);
    EXPECT_EQ(rig.launcher.launched[2], (std::vector<std::string>{(rig.dir / "gconv.exe").string(), "compile.qsc"}));
}

TEST(WeaponsWindow, RefusesWithoutItsFilesAndSaysWhatFailed)
{
    const std::string missingCompiler = "Nie znaleziono jednego lub kilku niezbędnych plików \nNie można kontynuowac!";
    const std::string missingTemplate = "File  not  found     conf.cfg!\nUnable to continue ***";
    struct Case {
        const char* what;
        std::function<void(WeaponsRig&)> setUp;
        std::string title;
        std::string text; // the start of it
        // backToSettings means the weapons window is hidden and the settings window shown;
        // otherwise the weapons window stays open.
        bool backToSettings;
        bool written;
        bool launched;
    };
    const Case cases[] = {
        {"no gconv.exe", [](WeaponsRig& r) { std::filesystem::remove(r.dir / "gconv.exe"); }, "Fatal ERROR",
         missingCompiler, true, false, false},
        {"no vqdll.dll", [](WeaponsRig& r) { std::filesystem::remove(r.dir / "vqdll.dll"); }, "Fatal ERROR",
         missingCompiler, true, false, false},
        {"no gconvapi.dll", [](WeaponsRig& r) { std::filesystem::remove(r.dir / "gconvapi.dll"); }, "Fatal ERROR",
         missingCompiler, true, false, false},
        {"no conf.cfg", [](WeaponsRig& r) { std::filesystem::remove(r.dir / "conf.cfg"); }, "Fatal ERROR",
         missingTemplate, true, false, false},
        {"no weapons folder", [](WeaponsRig& r) { std::filesystem::remove(r.dir / "weapons"); }, "Make a file!",
         "weapon.qsc could not be moved to weapons/weapon.qsc: does not exist", false, false, false},
        {"an unreadable conf.cfg",
         [](WeaponsRig& r) {
             // A folder named conf.cfg passes the existence check but cannot be read, so making
             // the script fails after the checks.
             std::filesystem::remove(r.dir / "conf.cfg");
             std::filesystem::create_directory(r.dir / "conf.cfg");
         },
         "Make a file!", "weapon.qsc was not made: conf.cfg cannot be read", false, false, false},
        {"a compiler that does not start", [](WeaponsRig& r) { r.launcher.result = false; }, "Make a file!",
         "weapons/weapon.qsc was written, but the compiler did not start: wine could not be started", false, true,
         true},
        {"a launch command that cannot be read",
         [](WeaponsRig& r) { r.engine->settings.tool.LaunchCommand = "env 'x"; }, "Make a file!",
         "weapons/weapon.qsc was written, but the compiler did not start: the launch command env 'x cannot be read: a "
         "single quote is not closed",
         false, true, false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh rig so that files removed or settings changed by one case cannot
        // affect the next.
        WeaponsRig rig;
        c.setUp(rig);
        rig.click(ctl::Form3Button3);
        // Every failure shows exactly one dialog with an error icon. Only its start is compared,
        // because the system's reason may follow.
        ASSERT_EQ(rig.dialogs.shown.size(), 1u) << c.what;
        EXPECT_EQ(rig.dialogs.shown[0].title, c.title) << c.what;
        EXPECT_TRUE(rig.dialogs.shown[0].text.starts_with(c.text)) << c.what << ": " << rig.dialogs.shown[0].text;
        EXPECT_EQ(rig.dialogs.shown[0].icon, MessageIcon::Error) << c.what;
        EXPECT_EQ(rig.engine->ui.visible(ctl::Form3), !c.backToSettings) << c.what;
        EXPECT_EQ(rig.engine->ui.visible(ctl::Form2), c.backToSettings) << c.what;
        EXPECT_EQ(files::exists(rig.dir / "weapons" / "weapon.qsc"), c.written) << c.what;
        EXPECT_EQ(rig.launcher.launched.size(), c.launched ? 1u : 0u) << c.what;
    }
}

} // namespace
} // namespace vardomir::testing
