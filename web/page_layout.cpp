/*
 * Builds, once, the page's fixed table of controls in the order the page shows them, with the
 * engine's control names and the windows' captions. The helpers in the unnamed namespace fill in
 * the shared fields: the section is taken from the id, spins get their bounds, and buttons or copy
 * controls get a target. The protocol reads this table to accept or refuse what a page sends, and
 * the snapshot sends it as the page's layout. Lookup by id is a linear search over the table.
 */
#include "web/page_layout.h"

#include <algorithm>

#include "engine/controls.h"

namespace vardomir::web {

namespace {

using K = PageControl::Kind;

// The section is the id up to its first dot, so "Form1.Button1" gives "Form1". An id without a dot
// becomes its own section, because find returns npos and substr(0, npos) takes the whole string.
PageControl control(std::string_view id, K kind, const char* caption, bool group = false)
{
    PageControl c;
    c.id = std::string(id);
    c.kind = kind;
    c.section = c.id.substr(0, c.id.find('.'));
    c.caption = caption;
    c.group = group;
    return c;
}

// These bounds are what the protocol checks a page's value event against, and they are sent as min
// and max in the layout.
PageControl spin(std::string_view id, int minimum, int maximum, bool group = false)
{
    PageControl c = control(id, K::Spin, "", group);
    c.minimum = minimum;
    c.maximum = maximum;
    return c;
}

// A label that no update changes, in section.
PageControl fixed(std::string_view section, const char* caption)
{
    // The id is left empty, so pageControl never finds this label and no event can name it. The
    // section is set by hand because an empty id would give an empty section.
    PageControl c = control("", K::Label, caption);
    c.section = std::string(section);
    return c;
}

// Takes the control by value and returns it with the section that the page also opens when the
// button is clicked.
PageControl opens(PageControl c, std::string_view section)
{
    c.target = std::string(section);
    return c;
}

// The target is the pane or memo whose text the page copies itself. A click is accepted only for
// Button and Menu kinds, so a copy control never sends an event to the engine.
PageControl copy(std::string_view id, const char* caption, std::string_view target)
{
    PageControl c = control(id, K::Copy, caption);
    c.target = std::string(target);
    return c;
}

std::vector<PageControl> build()
{
    using namespace ctl;
    // The order of this list is the order of the page. An entry with group set starts a new row
    // within its section, and captions keep the windows' spacing as it stands.
    std::vector<PageControl> list = {
        // Main window: the server's steering and its state.
        control(Button1, K::Button, "Run the Server", true),
        control(Button2, K::Button, "  Resume/Stops  "),
        opens(control(Button11, K::Button, "Settings  "), Form2),
        control(nazwa, K::Label, "", true),
        control(uptime, K::Label, ""),
        control(graczel, K::Label, "", true),
        control(mapa, K::Label, ""),
        control(lcrashe, K::Label, ""),
        control(lodwiedziny, K::Label, "", true),
        control(czas, K::Label, ""),
        control(haslo, K::Label, ""),
        control(lproby, K::Label, ""),
        // Team tables and the menu of their rows.
        control(tabelkaigi, K::Grid, "", true),
        control(tabelkaconsp, K::Grid, ""),
        control(Wykop1, K::Menu, "Kick "),
        control(Skopiuj1, K::Menu, "Copy   "),
        control(Bannafirewalu1, K::Menu, "Firewall Ban   "),
        control(Dodajadmina1, K::Menu, "Add Admin   "),
        // Event log.
        control(log, K::Pane, "", true),
        control(Button5, K::Button, " Clear ! ", true),
        copy(Button8, "Copy  ", log),
        // Scheduled commands.
        control(chb, K::Check, "Execute the given command at:", true),
        spin(interwal, 1, 6000),
        control(Label1, K::Label, "seconds"),
        control(cmd, K::Memo, "", true),
        control(Button6, K::Button, " Clear ! ", true),
        copy(Button9, "Copy  ", cmd),
        // Console command.
        control(Label3, K::Label, "Send command to server   ", true),
        control(Edit2, K::Edit, "", true),
        control(Button4, K::Button, " Send  "),
        // Records.
        control(records, K::Pane, "", true),
        control(Button7, K::Button, " Clear ! ", true),
        copy(Button10, "Copy  ", records),
        // Announcement.
        control(Label2, K::Label, "Enter message to announce ", true),
        control(Edit1, K::Edit, "", true),
        control(Button3, K::Button, "Announce"),
        // Running time, restarts, item watchdog, random crashes.
        control(Label4, K::Label, "", true),
        control(Label5, K::Label, "", true),
        control(Label7, K::Label, ""),
        control(Label6, K::Label, "", true),
        control(restartuj, K::Check, "Restart server at next opportunity !!     ", true),
        // The other windows and tools.
        control(Button13, K::Button, "Help ", true),
        opens(control(Button16, K::Button, "Statistics"), Form6),
        control(Button12, K::Button, "Optimiz IP database"),
        opens(control(Button14, K::Button, "Administrator Communication  "), Form4),

        // Settings window.
        control(panel, K::Check, "Quick admin panel  ", true),
        control(plik, K::Check, "Players Talks "),
        control(itemchb, K::Check, "Controls Items ", true),
        control(cenzuruj, K::Check, "Censor Players "),
        control(puste, K::Check, "Kick players withno nick", true),
        control(zrozm, K::Check, "Write entry to file   "),
        control(tk, K::Check, "S/TK KickAftr", true),
        spin(tkv, 1, 6000),
        fixed(Form2, "Warnings     "),
        control(zeruj, K::Check, "ClearWarn aftr", true),
        spin(zv, 1, 6000),
        fixed(Form2, "Minutes "),
        control(witaj, K::Check, "Hello new players  : ", true),
        control(prefix, K::Edit, ""),
        fixed(Form2, "+ nick +"),
        control(sufix, K::Edit, ""),
        control(wewy, K::Check, "Show Input/output of players  ", true),
        control(baza, K::Check, "Base IP"),
        control(adm, K::Check, "Display adding admin     ", true),
        control(itemlog, K::Check, "Items logs "),
        control(strangers, K::Check, "Dig foreigners    ", true),
        opens(control(Form2Button3, K::Button, "Show "), Form5),
        control(ranking, K::Check, "Ranking"),
        control(toolSettings, K::Button, "More settings...", true),

        // Foreign players window.
        control(Form5Label1, K::Label, "Players from other countries except  ", true),
        control(Form5Label2, K::Label, "<country code>           ", true),
        control(Form5Memo1, K::Memo, "", true),
        control(Form5Button1, K::Button, "Save and close! ", true),

        // Admins' notes window.
        control(Form4Label1, K::Label, "Special window for Admis conversation !!!     ", true),
        control(txt, K::Memo, "", true),
        control(Form4Button2, K::Button, " Clear ", true),

        // Statistics window.
        control(Form6Label1, K::Label, "Player", true),
        control(img, K::Chart, "", true),
        control(Form6Label2, K::Label, "Time", true),
        control(Form6Button2, K::Button, "Refresh", true),
    };
    // Edit1 is limited to 39 characters after the list is built, because the helpers take no
    // length. Every other edit keeps 0, which both the protocol and the layout read as 32767.
    for (PageControl& c : list)
        if (c.id == Edit1)
            c.maxLength = 39;
    return list;
}

} // namespace

const std::vector<PageControl>& pageControls()
{
    // A function-local static, built on the first call and initialised once even across threads.
    // It lives until the program ends, so pageControl can hand out pointers into it.
    static const std::vector<PageControl> list = build();
    return list;
}

const PageControl* pageControl(std::string_view id)
{
    // An empty id returns null, so the unnamed fixed labels can never be addressed.
    if (id.empty())
        return nullptr;
    const auto& list = pageControls();
    // The first control with the id wins.
    const auto it = std::find_if(list.begin(), list.end(), [id](const PageControl& c) { return c.id == id; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace vardomir::web
