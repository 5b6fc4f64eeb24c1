#pragma once

#include <string>
#include <string_view>

// Names of the window controls that the engine reads and writes. The windows
// use the same names to bind their widgets.
namespace vardomir::ctl {

// Windows
inline constexpr std::string_view Form1 = "Form1";
inline constexpr std::string_view Form2 = "Form2";
inline constexpr std::string_view Form3 = "Form3";
inline constexpr std::string_view Form4 = "Form4";
inline constexpr std::string_view Form5 = "Form5";
inline constexpr std::string_view Form6 = "Form6";

// Main window: header labels
inline constexpr std::string_view nazwa = "Form1.nazwa";
inline constexpr std::string_view graczel = "Form1.graczel";
inline constexpr std::string_view mapa = "Form1.mapa";
inline constexpr std::string_view lodwiedziny = "Form1.lodwiedziny";
inline constexpr std::string_view czas = "Form1.czas";
inline constexpr std::string_view uptime = "Form1.uptime";
inline constexpr std::string_view lcrashe = "Form1.lcrashe";
inline constexpr std::string_view haslo = "Form1.haslo";
inline constexpr std::string_view lproby = "Form1.lproby";
// Main window: small labels
inline constexpr std::string_view Label1 = "Form1.Label1";
inline constexpr std::string_view Label2 = "Form1.Label2";
inline constexpr std::string_view Label3 = "Form1.Label3";
inline constexpr std::string_view Label4 = "Form1.Label4";
inline constexpr std::string_view Label5 = "Form1.Label5";
inline constexpr std::string_view Label6 = "Form1.Label6";
inline constexpr std::string_view Label7 = "Form1.Label7";
// Main window: panes and inputs
inline constexpr std::string_view log = "Form1.log";
inline constexpr std::string_view records = "Form1.records";
inline constexpr std::string_view cmd = "Form1.cmd";
inline constexpr std::string_view Memo1 = "Form1.Memo1";
inline constexpr std::string_view Edit1 = "Form1.Edit1";
inline constexpr std::string_view Edit2 = "Form1.Edit2";
inline constexpr std::string_view interwal = "Form1.interwal";
inline constexpr std::string_view chb = "Form1.chb";
inline constexpr std::string_view restartuj = "Form1.restartuj";
// Main window: team tables and their menu
inline constexpr std::string_view tabelkaigi = "Form1.tabelkaigi";
inline constexpr std::string_view tabelkaconsp = "Form1.tabelkaconsp";
// Each team table: a header row and this many player rows, six columns.
inline constexpr int kTeamTableRows = 14;
inline constexpr int kTeamTableColumns = 6;
inline constexpr std::string_view Wykop1 = "Form1.Wykop1";
inline constexpr std::string_view Skopiuj1 = "Form1.Skopiuj1";
inline constexpr std::string_view Bannafirewalu1 = "Form1.Bannafirewalu1";
inline constexpr std::string_view Dodajadmina1 = "Form1.Dodajadmina1";
// Main window: buttons
inline constexpr std::string_view Button1 = "Form1.Button1";
inline constexpr std::string_view Button2 = "Form1.Button2";
inline constexpr std::string_view Button3 = "Form1.Button3";
inline constexpr std::string_view Button4 = "Form1.Button4";
inline constexpr std::string_view Button5 = "Form1.Button5";
inline constexpr std::string_view Button6 = "Form1.Button6";
inline constexpr std::string_view Button7 = "Form1.Button7";
inline constexpr std::string_view Button8 = "Form1.Button8";
inline constexpr std::string_view Button9 = "Form1.Button9";
inline constexpr std::string_view Button10 = "Form1.Button10";
inline constexpr std::string_view Button11 = "Form1.Button11";
inline constexpr std::string_view Button12 = "Form1.Button12";
inline constexpr std::string_view Button13 = "Form1.Button13";
inline constexpr std::string_view Button14 = "Form1.Button14";
inline constexpr std::string_view Button16 = "Form1.Button16";

// Settings window
inline constexpr std::string_view panel = "Form2.panel";
inline constexpr std::string_view plik = "Form2.plik";
inline constexpr std::string_view itemchb = "Form2.itemchb";
inline constexpr std::string_view cenzuruj = "Form2.cenzuruj";
inline constexpr std::string_view puste = "Form2.puste";
inline constexpr std::string_view zrozm = "Form2.zrozm";
inline constexpr std::string_view tk = "Form2.tk";
inline constexpr std::string_view tkv = "Form2.tkv";
inline constexpr std::string_view zeruj = "Form2.zeruj";
inline constexpr std::string_view zv = "Form2.zv";
inline constexpr std::string_view witaj = "Form2.witaj";
inline constexpr std::string_view prefix = "Form2.prefix";
inline constexpr std::string_view sufix = "Form2.sufix";
inline constexpr std::string_view wewy = "Form2.wewy";
inline constexpr std::string_view baza = "Form2.baza";
inline constexpr std::string_view adm = "Form2.adm";
inline constexpr std::string_view itemlog = "Form2.itemlog";
inline constexpr std::string_view strangers = "Form2.strangers";
inline constexpr std::string_view ranking = "Form2.ranking";
inline constexpr std::string_view Form2Button1 = "Form2.Button1";
inline constexpr std::string_view Form2Button2 = "Form2.Button2";
inline constexpr std::string_view Form2Button3 = "Form2.Button3";
// The tool's own settings (not held by settingona.ini), edited from the
// settings window's "More settings..." dialog.
inline constexpr std::string_view toolSettings = "Form2.toolSettings";
// Lifts the ban of the target its click carries (items[0]): the web page's
// list of the bans in band.txt.
inline constexpr std::string_view unban = "Form1.unban";

// Weapons window
inline constexpr std::string_view Form3Label1 = "Form3.Label1";
inline constexpr std::string_view Form3Label2 = "Form3.Label2";
inline constexpr std::string_view lista = "Form3.lista";
inline constexpr std::string_view igi = "Form3.igi";
inline constexpr std::string_view consp = "Form3.consp";
inline constexpr std::string_view Form3Button1 = "Form3.Button1";
inline constexpr std::string_view Form3Button2 = "Form3.Button2";
inline constexpr std::string_view Form3Button3 = "Form3.Button3";
// The tick of one row (from 0) of the check list igi or consp, a check box of
// its own: "Form3.igi[0]".
inline std::string listRow(std::string_view list, int row)
{
    return std::string(list) + "[" + std::to_string(row) + "]";
}

// Admins' notes window
inline constexpr std::string_view Form4Label1 = "Form4.Label1";
inline constexpr std::string_view txt = "Form4.txt";
inline constexpr std::string_view Form4Button1 = "Form4.Button1";
inline constexpr std::string_view Form4Button2 = "Form4.Button2";

// Foreign players window
inline constexpr std::string_view Form5Label1 = "Form5.Label1";
inline constexpr std::string_view Form5Label2 = "Form5.Label2";
inline constexpr std::string_view Form5Memo1 = "Form5.Memo1";
inline constexpr std::string_view Form5Button1 = "Form5.Button1";

// Statistics window
inline constexpr std::string_view img = "Form6.img";
inline constexpr std::string_view Form6Label1 = "Form6.Label1";
inline constexpr std::string_view Form6Label2 = "Form6.Label2";
inline constexpr std::string_view Form6Button1 = "Form6.Button1";
inline constexpr std::string_view Form6Button2 = "Form6.Button2";

} // namespace vardomir::ctl
