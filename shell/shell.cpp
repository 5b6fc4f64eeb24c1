#include "shell/shell.h"

#include <system_error>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "items/weapon_script.h"
#include "platform/files.h"
#include "shell/event_log.h"
#include "shell/settings_command.h"

namespace vardomir {

namespace {

std::string helpLine(const char* command, int tabs, const char* description)
{
    return std::string(command) + std::string(static_cast<std::size_t>(tabs), '\t') + description + "\n";
}

std::string buildHelpText()
{
    std::string t;
    t += "HoW To STart SErveR :\n";
    t += "When you paste the program in pC folder of game, then start it it will creates settingona.ini in PC "
         "folder, and inside  it :\n";
    t += "Adres IP\n";
    t += "Port\n";
    t += "Rcon\n";
    t += "\n";
    t += "After creation of that file , Just click the **Start Server** button\n";
    t += "\n";
    t += "\n";
    t += "Commands for Admin !!           \n";
    t += "\n";
    t += helpLine("kick [id]", 4, "- kicks player.|e.g sv kick 2|");
    t += helpLine("announce [Zef]  ", 3, "- it will announce Zef      ");
    t += helpLine("skvalue [Number]", 3, "- After,how many warnings to kick the player  (np. skvalue 3)");
    t += helpLine("skvalue", 4, "- shows the current Value of warning, for players         ");
    t += helpLine("censors on", 3, "- censorship of links [ON]  ");
    t += helpLine("censors off", 3, "- censorship of links [OFF]  ");
    t += helpLine("items on", 4, "- Checks item control on server     ");
    t += helpLine("items off", 4, "- Turn the control OFF on server     ");
    t += helpLine("hello player", 3, "- Welcome new Players  ");
    t += helpLine("noo hello player", 3, "- Turn off welcome      ");
    t += helpLine(
        "fban [id]", 4,
        "- Bans player id on firewall , showing him network connection lost                                  ");
    t += helpLine("", 3, "                  e.g fban 5 /24                          ");
    t += helpLine("ipban [IP]", 4, "- Bans the given ip [ipban 127.0.0.0.1    ");
    t += helpLine("funban [IP]", 3, "- Unban the given ip [funban 127.0.0.0.1                    ");
    t += helpLine("whoami", 4, "- Displays, whether u r admin ");
    t += helpLine("time", 4, "- displays time on servr");
    t += helpLine("show_help", 3, "- shows commands list   ");
    t += helpLine("cmd [command]", 3, "- To execute consule commands [cmd moneycape 4200]             ");
    t += "\n";
    t += "For using these commands u should be loggind from right rcon, And commands r 2b entered in same as we "
         "write message !! \n";
    t += "\n";
    t += "\n";
    t.pop_back(); // lines are separated, not ended, by line feeds
    return t;
}

} // namespace

const std::string HelpText = buildHelpText();

std::vector<std::string> recordLines(std::string_view text)
{
    if (charCount(text) <= 55)
        return {std::string(text)};
    return {leftChars(text, 55), "\t" + charsFrom(text, 56)};
}

Shell::Shell(Engine& engine) : e_(engine) {}

void Shell::createControls()
{
    UiModel& ui = e_.ui;
    using namespace ctl;

    ui.setText(Form1, "Vardomir By Ostrelk");
    ui.setText(Form2, "Settings  ");
    ui.setText(Form3, "Lock/Unlock the weapons   ");
    ui.setText(Form4, "Admins Communications    ");
    ui.setText(Form5, "Dig foreign players !");
    ui.setText(Form6, "Server Statistics ");

    // Main window
    for (const auto table : {tabelkaigi, tabelkaconsp})
        ui.defineGrid(table, kTeamTableRows + 1, kTeamTableColumns);
    ui.defineSpin(interwal, 1, 6000, 180);
    ui.setText(Button1, "Run the Server");
    ui.setText(Wykop1, "Kick ");
    ui.setText(Skopiuj1, "Copy   ");
    ui.setText(Bannafirewalu1, "Firewall Ban   ");
    ui.setText(Dodajadmina1, "Add Admin   ");
    // The row menu acts on a selected player only; none is selected yet.
    for (const auto entry : {Wykop1, Skopiuj1, Bannafirewalu1, Dodajadmina1})
        ui.setEnabled(entry, false);

    // Settings window: option boxes in their start state
    for (const auto box : {panel, plik, itemchb, cenzuruj, puste, zrozm, tk, zeruj, witaj, wewy, baza, adm})
        ui.setChecked(box, true);
    ui.setText(itemchb, "Controls Items ");
    ui.defineSpin(tkv, 1, 6000, 2);
    ui.defineSpin(zv, 1, 6000, 15);
    ui.setText(prefix, "Hello ");
    ui.setText(sufix, "!!");

    // Weapons window: the weapons by name, and a tick per weapon and team in
    // each check list (the window's creation ticks them all).
    std::vector<std::string> weapons;
    for (const items::Weapon& weapon : items::kWeapons)
        weapons.emplace_back(weapon.name);
    ui.setItems(lista, std::move(weapons));
    for (int row = 0; row < items::kWeaponCount; ++row) {
        ui.setChecked(listRow(igi, row), false);
        ui.setChecked(listRow(consp, row), false);
    }
}

void Shell::FormCreate()
{
    if (!files::exists(e_.file("igi2.exe"))) {
        e_.fatal("IGI2.exe not found, Please paste Vardomir in *PC*  ", "Error", 1);
    }
    std::error_code ec;
    std::filesystem::remove(e_.file("stats.dat"), ec);
    // The admin-panel service listens from now on.
    e_.panel.activate();
    std::filesystem::create_directory(e_.file("logs"), ec);
    std::filesystem::create_directory(e_.file("logs") / "plyers", ec);
    // Header rows of both team tables.
    static const char* const headers[] = {"ID", "Name", "Score", "Ping", "Team", "IP"};
    for (const auto table : {ctl::tabelkaigi, ctl::tabelkaconsp})
        for (int c = 0; c < 6; ++c)
            e_.ui.setCell(table, 0, c, headers[c]);
}

void Shell::FormShow()
{
    e_.settings.LoadSettings();
}

void Shell::AddLog(std::string_view text, Rgb color)
{
    // The text often carries player names: printable keeps each entry on one
    // line, so nobody can forge a line of his own.
    const std::string line = printable(text);
    e_.ui.setInsertColor(ctl::log, color);
    e_.ui.appendLine(ctl::log, e_.TimeText() + " " + line);
    e_.ui.setInsertColor(ctl::log, colors::black);
    // The file and the journal keep no secret: a console command may carry
    // the rcon password, a web address its key.
    if (EventLogSink* sink = e_.options.eventLog)
        sink->event(redactSecrets(line, secretValues(e_.settings.RconPassword, e_.settings.tool)), color);
}

void Shell::AddRecord(std::string_view text)
{
    // Only the break added here may start a line; the caller's text is made
    // printable first.
    for (auto& line : recordLines(printable(text)))
        e_.ui.appendLine(ctl::records, std::move(line));
}

void Shell::Button5Click()
{
    e_.ui.clear(ctl::log);
}

void Shell::Button6Click()
{
    e_.ui.setText(ctl::cmd, "");
}

void Shell::Button7Click()
{
    e_.ui.clear(ctl::records);
}

void Shell::Button13Click()
{
    e_.inform(HelpText, "Help ", MessageIcon::Information);
}

} // namespace vardomir
