#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "engine/controls.h"
#include "views/forms.h"

namespace vardomir::gui {

TForm2::TForm2(UiBridge& bridge) : Form(bridge, ctl::Form2, "Settings  ")
{
    makeToolWindow(356, 412);

    // Option boxes in two columns; a box is as wide as the space up to the
    // next control of its row.
    struct Box {
        std::string_view control;
        const char* caption;
        QRect geometry;
        bool checked;
    };
    for (const Box& b : {
             Box{ctl::panel, "Quick admin panel  ", {10, 19, 190, 17}, true},
             Box{ctl::plik, "Players Talks ", {210, 19, 140, 17}, true},
             Box{ctl::itemchb, "Controls Items ", {10, 51, 190, 17}, true},
             Box{ctl::cenzuruj, "Censor Players ", {210, 51, 140, 17}, true},
             Box{ctl::puste, "Kick players withno nick", {10, 83, 190, 17}, true},
             Box{ctl::zrozm, "Write entry to file   ", {210, 83, 140, 17}, true},
             Box{ctl::tk, "S/TK KickAftr", {10, 115, 95, 17}, true},
             Box{ctl::zeruj, "ClearWarn aftr", {10, 147, 95, 17}, true},
             Box{ctl::witaj, "Hello new players  : ", {10, 179, 119, 17}, true},
             Box{ctl::wewy, "Show Input/output of players  ", {10, 216, 190, 17}, true},
             Box{ctl::baza, "Base IP", {210, 216, 140, 17}, true},
             Box{ctl::adm, "Display adding admin     ", {10, 248, 190, 17}, true},
             Box{ctl::itemlog, "Items logs ", {210, 248, 140, 17}, false},
             Box{ctl::strangers, "Dig foreigners    ", {10, 280, 120, 17}, false},
             Box{ctl::ranking, "Ranking", {210, 280, 140, 17}, false},
         })
        addCheckBox(b.control, b.caption, b.geometry, b.checked);

    addSpin(ctl::tkv, {107, 112, 49, 22}, 1, 6000, 2);
    addLabel({}, "Warnings     ", 162, 116);
    addSpin(ctl::zv, {107, 144, 49, 22}, 1, 6000, 15);
    addLabel({}, "Minutes ", 162, 148);

    addEdit(ctl::prefix, "Hello ", {131, 178, 41, 21});
    // As wide as the gap between the two texts, whatever the font measures.
    addLabel({}, "+ nick +", {175, 181, 44, 13});
    addEdit(ctl::sufix, "!!", {219, 178, 57, 21});

    addButton(ctl::Form2Button3, "Show ", {132, 277, 60, 23});
    addButton(ctl::Form2Button2, "Lock/Unlock the weapons ", {8, 328, 209, 25});
    // The tool's own settings, which settingona.ini has no room for.
    addButton(ctl::toolSettings, "More settings...", {224, 328, 121, 25});
    addButton(ctl::Form2Button1, "OK", {8, 360, 337, 41});
}

} // namespace vardomir::gui
