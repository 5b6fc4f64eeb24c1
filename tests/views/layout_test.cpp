// The six windows as they are laid out: every control at its place, with its
// caption and settings, nothing covering anything else and no caption cut,
// measured with the font the windows are laid out for.

#include <set>
#include <string>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

#include "engine/controls.h"
#include "views/forms.h"
#include "views/ui_bridge.h"
#include "views/widgets.h"

namespace vardomir::gui {
namespace {

// A control name paired with its expected geometry inside its window.
struct Place {
    std::string_view control;
    QRect rect; // width and height 0: only the position is given
};

// A control name paired with its expected caption text.
struct Caption {
    std::string_view control;
    const char* text;
};

// Fixture that builds all six windows on a bridge without showing them. bridge is declared first,
// so it exists before Windows is constructed from it.
class LayoutTest : public ::testing::Test {
protected:
    UiBridge bridge;
    Windows windows{bridge};

    QWidget* widget(std::string_view control)
    {
        // EXPECT_NE does not stop the test. A missing control is reported and nullptr is returned,
        // so callers skip it.
        auto* w = bridge.find<QWidget>(control);
        EXPECT_NE(w, nullptr) << control;
        return w;
    }

    void expectPlaces(std::initializer_list<Place> places)
    {
        for (const Place& p : places) {
            QWidget* w = widget(p.control);
            if (!w)
                continue;
            EXPECT_EQ(w->pos(), p.rect.topLeft()) << p.control;
            // QSize::isNull holds only when both width and height are 0. For example, {176, 16, 0,
            // 0} checks only the position.
            if (!p.rect.size().isNull()) {
                EXPECT_EQ(w->size(), p.rect.size()) << p.control;
            }
        }
    }

    void expectCaptions(std::initializer_list<Caption> captions)
    {
        for (const Caption& c : captions) {
            // bridge.object is used, not find<QWidget>, because a QAction is a QObject but not a
            // widget.
            QObject* o = bridge.object(c.control);
            // ASSERT_NE inside this void helper ends the helper at the first missing control.
            // Captions after it go unchecked.
            ASSERT_NE(o, nullptr) << c.control;
            QString text;
            // Buttons and check boxes give their text, and so do labels, actions and line edits.
            // Any other widget, such as a form, gives its window title.
            if (auto* button = qobject_cast<QAbstractButton*>(o))
                text = button->text();
            else if (auto* label = qobject_cast<QLabel*>(o))
                text = label->text();
            else if (auto* action = qobject_cast<QAction*>(o))
                text = action->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(o))
                text = edit->text();
            else if (auto* w = qobject_cast<QWidget*>(o))
                text = w->windowTitle();
            EXPECT_EQ(text.toStdString(), c.text) << c.control;
        }
    }

    // Controls that are shown and overlap, apart from the pairs allowed.
    static std::vector<std::string> overlaps(QWidget* form, std::set<std::pair<QString, QString>> allowed = {})
    {
        std::vector<QWidget*> children;
        // Only direct children are checked. Separate windows and hidden widgets are skipped. Memo1
        // is hidden, so its rect over the tables and the log is not reported.
        for (QObject* o : form->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !w->isHidden())
                children.push_back(w);
        std::vector<std::string> found;
        // The client area starts at 0,0 in the form's own coordinates. A child sticking out of it
        // even partly is reported.
        const QRect client(QPoint(0, 0), form->size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            QWidget* a = children[i];
            if (!client.contains(a->geometry()))
                found.push_back(a->objectName().toStdString() + " outside the window");
            for (std::size_t j = i + 1; j < children.size(); ++j) {
                QWidget* b = children[j];
                // QRect::intersects needs a shared pixel. QRect::bottom is top + height − 1, so
                // tabelkaigi (112, height 265) ends at row 376, where tabelkaconsp begins. That
                // overlap is why the pair is allowed.
                if (!a->geometry().intersects(b->geometry()))
                    continue;
                // Allowed pairs match object names in either order.
                if (allowed.contains({a->objectName(), b->objectName()}) ||
                    allowed.contains({b->objectName(), a->objectName()}))
                    continue;
                found.push_back(a->objectName().toStdString() + " / " + b->objectName().toStdString());
            }
        }
        return found;
    }

    // Captions of buttons, check boxes and labels that their controls cut:
    // the printed part of the text must fit where the style draws it.
    static std::vector<std::string> clipped(QWidget* form)
    {
        std::vector<std::string> found;
        for (QObject* o : form->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || w->isHidden())
                continue;
            QString text;
            QRect area;
            bool centred = false;
            QStyleOptionButton option;
            // initFrom copies the widget's rect, state and palette into the option, so the style
            // computes the contents area as it would when painting.
            option.initFrom(w);
            if (auto* box = qobject_cast<QCheckBox*>(w)) {
                text = box->text();
                option.text = text;
                // For a check box, the contents rectangle excludes the indicator, so the caption
                // is measured only against the space beside it.
                area = w->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, w);
            } else if (auto* button = qobject_cast<QPushButton*>(w)) {
                text = button->text();
                option.text = text;
                area = w->style()->subElementRect(QStyle::SE_PushButtonContents, &option, w);
                centred = true;
            } else if (auto* label = qobject_cast<QLabel*>(w)) {
                text = label->text();
                // Labels are measured against their contents rect, starting at its left edge.
                area = label->contentsRect();
            } else {
                continue;
            }
            const QFontMetrics metrics(w->font());
            // Leading and trailing spaces are not drawn visibly, so only the printed part between
            // them must fit. Many captions here end in spaces, such as "Settings  ".
            qsizetype first = 0;
            while (first < text.size() && text.at(first).isSpace())
                ++first;
            qsizetype end = text.size();
            while (end > first && text.at(end - 1).isSpace())
                --end;
            // An all-space or empty caption prints nothing and is skipped.
            if (first == end)
                continue;
            // A push button centres its whole text, spaces included. For example, an area at x 10,
            // 100 wide, with text 60 wide, starts the text at 10 + 40 / 2 = 30.
            const int start =
                centred ? area.left() + (area.width() - metrics.horizontalAdvance(text)) / 2 : area.left();
            const int left = start + metrics.horizontalAdvance(text.left(first));
            const int right = start + metrics.horizontalAdvance(text.left(end));
            // QRect::right is left + width − 1, so a text whose end falls at right() + 1 still
            // fits. The line height must also fit the area.
            if (left < area.left() || right > area.right() + 1 || metrics.height() > area.height())
                found.push_back(w->objectName().toStdString() + " \"" + text.toStdString() + "\"");
        }
        return found;
    }
};

// The layout checks below measure text: they hold for the font that the
// windows ask for, which the set-up installs (fonts-liberation2).
TEST_F(LayoutTest, WindowsGetTheFontTheyAreLaidOutFor)
{
    for (QWidget* form :
         std::initializer_list<QWidget*>{windows.form1.get(), windows.form2.get(), windows.form3.get(),
                                         windows.form4.get(), windows.form5.get(), windows.form6.get()}) {
        // QFontInfo reports the font actually resolved, not the one requested. A missing family
        // therefore shows up as a different name.
        const QFontInfo font(form->font());
        EXPECT_EQ(font.family().toStdString(), "Liberation Sans")
            << form->objectName().toStdString() << ": install fonts-liberation2 (scripts/setup.sh test)";
        EXPECT_EQ(form->font().pointSize(), 8);
        EXPECT_FALSE(font.bold());
        EXPECT_FALSE(font.italic());
    }
    // The header labels: the same face, 19 pixels high.
    const QFontInfo header(bridge.find<QLabel>(ctl::nazwa)->font());
    EXPECT_EQ(header.family().toStdString(), "Liberation Sans");
    EXPECT_EQ(header.pixelSize(), 19);
}

TEST_F(LayoutTest, MainWindowPlacesItsControlsAsDescribed)
{
    TForm1& form = *windows.form1;
    EXPECT_EQ(form.size(), QSize(879, 781));
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    EXPECT_EQ(form.font().pointSize(), 8);

    // Entries with size 0,0 fix only the top-left corner. Entries with a size fix both.
    expectPlaces({
        {ctl::nazwa, {176, 16, 0, 0}},         {ctl::graczel, {176, 48, 0, 0}},
        {ctl::mapa, {368, 48, 0, 0}},          {ctl::lodwiedziny, {176, 80, 0, 0}},
        {ctl::czas, {368, 80, 0, 0}},          {ctl::uptime, {608, 16, 0, 0}},
        {ctl::lcrashe, {608, 48, 0, 0}},       {ctl::haslo, {608, 80, 0, 0}},
        {ctl::lproby, {720, 80, 0, 0}},        {ctl::Label4, {8, 672, 0, 0}},
        {ctl::Label5, {8, 688, 0, 0}},         {ctl::Label6, {8, 704, 0, 0}},
        {ctl::Label7, {150, 688, 0, 0}},       {ctl::log, {472, 112, 321, 177}},
        {ctl::records, {472, 464, 353, 177}},  {ctl::cmd, {472, 320, 321, 89}},
        {ctl::Memo1, {352, 136, 457, 129}},    {ctl::Edit1, {472, 664, 145, 21}},
        {ctl::Edit2, {472, 432, 145, 21}},     {ctl::interwal, {648, 293, 49, 22}},
        {ctl::chb, {472, 296, 0, 0}},          {ctl::restartuj, {256, 712, 0, 0}},
        {ctl::tabelkaigi, {8, 112, 457, 265}}, {ctl::tabelkaconsp, {8, 376, 457, 265}},
    });

    // Captions are compared exactly, trailing and leading spaces included.
    expectCaptions({
        {ctl::Form1, "Vardomir By Ostrelk"},
        {ctl::Label1, "seconds"},
        {ctl::Label2, "Enter message to announce "},
        {ctl::Label3, "Send command to server   "},
        {ctl::chb, "Execute the given command at:"},
        {ctl::restartuj, "Restart server at next opportunity !!     "},
        {ctl::Button1, "Run the Server"},
        {ctl::Button2, "  Resume/Stops  "},
        {ctl::Button3, "Announce"},
        {ctl::Button4, " Send  "},
        {ctl::Button5, " Clear ! "},
        {ctl::Button6, " Clear ! "},
        {ctl::Button7, " Clear ! "},
        {ctl::Button8, "Copy  "},
        {ctl::Button9, "Copy  "},
        {ctl::Button10, "Copy  "},
        {ctl::Button11, "Settings  "},
        {ctl::Button12, "Optimiz IP database"},
        {ctl::Button13, "Help "},
        {ctl::Button14, "Administrator Communication  "},
        {ctl::Button16, "Statistics"},
        {ctl::Wykop1, "Kick "},
        {ctl::Skopiuj1, "Copy   "},
        {ctl::Bannafirewalu1, "Firewall Ban   "},
        {ctl::Dodajadmina1, "Add Admin   "},
    });
}

TEST_F(LayoutTest, MainWindowControlSettings)
{
    EXPECT_EQ(bridge.find<QLineEdit>(ctl::Edit1)->maxLength(), 39);
    EXPECT_TRUE(bridge.find<QWidget>(ctl::Memo1)->isHidden());

    auto* interwal = bridge.find<QSpinBox>(ctl::interwal);
    EXPECT_EQ(interwal->minimum(), 1);
    EXPECT_EQ(interwal->maximum(), 6000);
    EXPECT_EQ(interwal->singleStep(), 10);
    EXPECT_EQ(interwal->value(), 180);
    EXPECT_FALSE(bridge.find<QCheckBox>(ctl::chb)->isChecked());
    EXPECT_FALSE(bridge.find<QCheckBox>(ctl::restartuj)->isChecked());

    // Both rich panes scroll both ways without wrapping and stay editable.
    for (const auto pane : {ctl::log, ctl::records}) {
        auto* edit = bridge.find<RichPane>(pane);
        ASSERT_NE(edit, nullptr) << pane;
        EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << pane;
        EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << pane;
        EXPECT_EQ(edit->lineWrapMode(), QTextEdit::NoWrap) << pane;
        EXPECT_FALSE(edit->isReadOnly()) << pane;
    }
    EXPECT_FALSE(bridge.find<RichPane>(ctl::records)->tabChangesFocus()) << "records accepts tabs";
    EXPECT_TRUE(bridge.find<RichPane>(ctl::log)->tabChangesFocus());
    auto* cmd = bridge.find<QPlainTextEdit>(ctl::cmd);
    EXPECT_EQ(cmd->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(cmd->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The header labels start empty and are filled by the engine at run time.
    for (const auto header : {ctl::nazwa, ctl::graczel, ctl::mapa, ctl::lodwiedziny, ctl::czas, ctl::uptime,
                              ctl::lcrashe, ctl::haslo, ctl::lproby}) {
        auto* label = bridge.find<QLabel>(header);
        EXPECT_EQ(label->font().pixelSize(), 19) << header;
        EXPECT_EQ(label->text(), "") << header;
    }
    EXPECT_EQ(bridge.find<QLabel>(ctl::Label4)->font().pointSize(), 8);
}

TEST_F(LayoutTest, TeamTablesHaveFixedHeaderRowAndColumnWidths)
{
    static const char* const headers[] = {"ID", "Name", "Score", "Ping", "Team", "IP"};
    // The widths add up to 448 of the table's 457 pixels.
    static constexpr int widths[] = {31, 151, 45, 42, 44, 135};
    for (const auto name : {ctl::tabelkaigi, ctl::tabelkaconsp}) {
        auto* table = bridge.find<TeamTable>(name);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_EQ(table->columnCount(), 6);
        // 15 rows: the header row and 14 rows of players.
        EXPECT_EQ(table->rowCount() + 1, 15) << name;
        // 14 rows of 16 pixels plus a 16-pixel header make 240 pixels, within the tables' height
        // of 265.
        EXPECT_EQ(table->horizontalHeader()->height(), 16);
        EXPECT_FALSE(table->verticalHeader()->isVisible()) << "no fixed column";
        for (int r = 0; r < table->rowCount(); ++r)
            EXPECT_EQ(table->rowHeight(r), 16) << name << " row " << r;
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(table->columnWidth(c), widths[c]) << name << " column " << c;
            EXPECT_EQ(table->cellText(0, c).toStdString(), headers[c]) << name;
        }
    }
}

TEST_F(LayoutTest, NoControlOfTheMainWindowCoversAnother)
{
    windows.form1->show();
    EXPECT_EQ(overlaps(windows.form1.get(), {{"tabelkaigi", "tabelkaconsp"}}), std::vector<std::string>{});
    EXPECT_EQ(clipped(windows.form1.get()), std::vector<std::string>{});
    // The team tables show all their rows without scrolling.
    for (const auto name : {ctl::tabelkaigi, ctl::tabelkaconsp})
        EXPECT_EQ(bridge.find<TeamTable>(name)->verticalScrollBar()->maximum(), 0) << name;
}

TEST_F(LayoutTest, SettingsWindow)
{
    TForm2& form = *windows.form2;
    // Equal minimum and maximum sizes fix the window size.
    EXPECT_EQ(form.minimumSize(), QSize(356, 412));
    EXPECT_EQ(form.maximumSize(), QSize(356, 412));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.isVisible());

    struct Box {
        std::string_view control;
        QPoint pos;
        const char* caption;
        bool checked;
    };
    for (const Box& b : {
             Box{ctl::panel, {10, 19}, "Quick admin panel  ", true},
             Box{ctl::plik, {210, 19}, "Players Talks ", true},
             Box{ctl::itemchb, {10, 51}, "Controls Items ", true},
             Box{ctl::cenzuruj, {210, 51}, "Censor Players ", true},
             Box{ctl::puste, {10, 83}, "Kick players withno nick", true},
             Box{ctl::zrozm, {210, 83}, "Write entry to file   ", true},
             Box{ctl::tk, {10, 115}, "S/TK KickAftr", true},
             Box{ctl::zeruj, {10, 147}, "ClearWarn aftr", true},
             Box{ctl::witaj, {10, 179}, "Hello new players  : ", true},
             Box{ctl::wewy, {10, 216}, "Show Input/output of players  ", true},
             Box{ctl::baza, {210, 216}, "Base IP", true},
             Box{ctl::adm, {10, 248}, "Display adding admin     ", true},
             Box{ctl::itemlog, {210, 248}, "Items logs ", false},
             Box{ctl::strangers, {10, 280}, "Dig foreigners    ", false},
             Box{ctl::ranking, {210, 280}, "Ranking", false},
         }) {
        auto* box = bridge.find<QCheckBox>(b.control);
        ASSERT_NE(box, nullptr) << b.control;
        EXPECT_EQ(box->pos(), b.pos) << b.control;
        EXPECT_EQ(box->text().toStdString(), b.caption) << b.control;
        EXPECT_EQ(box->isChecked(), b.checked) << b.control;
    }

    // Each tuple gives a spin box, its position and its starting value. Both spin boxes share the
    // range 1 to 6000.
    for (auto [control, pos, value] : {std::tuple{ctl::tkv, QPoint(107, 112), 2}, {ctl::zv, QPoint(107, 144), 15}}) {
        auto* spin = bridge.find<QSpinBox>(control);
        EXPECT_EQ(spin->pos(), pos) << control;
        EXPECT_EQ(spin->minimum(), 1);
        EXPECT_EQ(spin->maximum(), 6000);
        EXPECT_EQ(spin->value(), value) << control;
    }
    expectPlaces({{ctl::prefix, {131, 178, 0, 0}},
                  {ctl::sufix, {219, 178, 0, 0}},
                  {ctl::Form2Button3, {132, 277, 0, 0}},
                  {ctl::Form2Button2, {8, 328, 0, 0}},
                  {ctl::Form2Button1, {8, 360, 337, 41}}});
    expectCaptions({{ctl::Form2, "Settings  "},
                    {ctl::prefix, "Hello "},
                    {ctl::sufix, "!!"},
                    {ctl::Form2Button3, "Show "},
                    {ctl::Form2Button2, "Lock/Unlock the weapons "},
                    {ctl::Form2Button1, "OK"},
                    {ctl::toolSettings, "More settings..."}});

    // The fixed labels beside the spin edits and between the welcome texts.
    QStringList labels;
    // findChildren also finds labels that have no control name, such as the fixed texts below.
    for (const QLabel* label : form.findChildren<QLabel*>())
        labels << label->text();
    for (const char* text : {"Warnings     ", "Minutes ", "+ nick +"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;

    form.show();
    EXPECT_EQ(overlaps(&form), std::vector<std::string>{});
    EXPECT_EQ(clipped(&form), std::vector<std::string>{});
    // The caption the item counter's address replaces it with, at its longest.
    bridge.find<QCheckBox>(ctl::itemchb)->setText(QStringLiteral("Controls  Items (ffffffff)"));
    // The clipping check runs again with the widest caption, which must still fit.
    EXPECT_EQ(clipped(&form), std::vector<std::string>{});
}

TEST_F(LayoutTest, WeaponsWindow)
{
    TForm3& form = *windows.form3;
    EXPECT_EQ(form.minimumSize(), QSize(280, 589));
    EXPECT_EQ(form.maximumSize(), QSize(280, 589));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    expectPlaces({{ctl::Form3Label2, {12, 8, 0, 0}},
                  {ctl::Form3Label1, {101, 8, 0, 0}},
                  {ctl::lista, {11, 21, 134, 545}},
                  {ctl::igi, {101, 21, 25, 545}},
                  {ctl::consp, {124, 21, 25, 545}},
                  {ctl::Form3Button1, {151, 32, 113, 25}},
                  {ctl::Form3Button2, {151, 64, 113, 25}},
                  {ctl::Form3Button3, {152, 168, 113, 81}}});
    expectCaptions({{ctl::Form3, "Lock/Unlock the weapons   "},
                    {ctl::Form3Label2, "Arms "},
                    {ctl::Form3Label1, "IGI    Consp"},
                    {ctl::Form3Button1, "Select all       "},
                    {ctl::Form3Button2, "De-select all    "},
                    {ctl::Form3Button3, "Make a file!"}});

    auto* lista = bridge.find<QListWidget>(ctl::lista);
    // Rows 0 to 30 name the weapons. The igi and consp lists hold one check box row per weapon.
    ASSERT_EQ(lista->count(), 31);
    EXPECT_EQ(lista->item(0)->text(), "AK47");
    EXPECT_EQ(lista->item(20)->text(), "Proximity mine  ");
    EXPECT_EQ(lista->item(30)->text(), "TwinUZI");
    for (const auto control : {ctl::igi, ctl::consp}) {
        auto* list = bridge.find<QListWidget>(control);
        ASSERT_EQ(list->count(), 31) << control;
        for (int i = 0; i < 31; ++i) {
            EXPECT_EQ(list->item(i)->text(), "") << control;
            EXPECT_EQ(list->item(i)->checkState(), Qt::Checked) << control << " row " << i;
        }
    }
    // The rows of the three lists line up.
    form.show();
    for (const auto control : {ctl::lista, ctl::igi, ctl::consp}) {
        auto* list = bridge.find<QListWidget>(control);
        // Rows 17 pixels high put row 30 at 510 in each list, so the rows of the three lists line
        // up side by side.
        EXPECT_EQ(list->visualItemRect(list->item(30)).top(), 30 * 17) << control;
        EXPECT_EQ(list->visualItemRect(list->item(30)).height(), 17) << control;
    }
    // The three lists are laid over each other by design. For example, lista spans x 11 to 144 and
    // covers igi at 101 and consp at 124.
    EXPECT_EQ(overlaps(&form, {{"lista", "igi"}, {"lista", "consp"}, {"igi", "consp"}}), std::vector<std::string>{});
    EXPECT_EQ(clipped(&form), std::vector<std::string>{});
}

TEST_F(LayoutTest, NotesForeignPlayersAndStatisticsWindows)
{
    struct Size {
        QWidget* form;
        QSize client;
        // Described one pixel into each other: the notes' last row and the
        // buttons' first, the chart's last row and the label under it.
        std::set<std::pair<QString, QString>> touching;
    };
    // txt ends at row 32 + 313 − 1 = 344, where the buttons start. img ends at row 440, where
    // Label2 starts. Both overlaps are one pixel, hence the allowed pairs.
    for (const Size& s :
         {Size{windows.form4.get(), {356, 383}, {{"txt", "Button1"}, {"txt", "Button2"}}},
          Size{windows.form5.get(), {203, 260}, {}}, Size{windows.form6.get(), {902, 494}, {{"img", "Label2"}}}}) {
        const std::string name = s.form->objectName().toStdString();
        EXPECT_EQ(s.form->minimumSize(), s.client) << name;
        EXPECT_EQ(s.form->maximumSize(), s.client) << name;
        EXPECT_TRUE(s.form->windowFlags() & Qt::WindowStaysOnTopHint);
        s.form->show();
        EXPECT_EQ(overlaps(s.form, s.touching), std::vector<std::string>{}) << name;
        EXPECT_EQ(clipped(s.form), std::vector<std::string>{}) << name;
    }
    // The places are checked after the loop, and only form4 to form6 are shown by then.
    expectPlaces({
        {ctl::Form4Label1, {16, 16, 228, 13}},
        {ctl::txt, {16, 32, 321, 313}},
        {ctl::Form4Button1, {16, 344, 75, 25}},
        {ctl::Form4Button2, {264, 344, 75, 25}},
        {ctl::Form5Label1, {8, 16, 0, 0}},
        {ctl::Form5Label2, {8, 32, 0, 0}},
        {ctl::Form5Memo1, {8, 56, 185, 161}},
        {ctl::Form5Button1, {8, 224, 185, 25}},
        {ctl::img, {24, 32, 857, 409}},
        {ctl::Form6Label1, {24, 16, 0, 0}},
        {ctl::Form6Label2, {24, 440, 0, 0}},
        {ctl::Form6Button2, {24, 464, 75, 25}},
        {ctl::Form6Button1, {808, 464, 75, 25}},
    });
    expectCaptions({
        {ctl::Form4, "Admins Communications    "},
        {ctl::Form4Label1, "Special window for Admis conversation !!!     "},
        {ctl::Form4Button1, " Close "},
        {ctl::Form4Button2, " Clear "},
        {ctl::Form5, "Dig foreign players !"},
        {ctl::Form5Label1, "Players from other countries except  "},
        {ctl::Form5Label2, "<country code>           "},
        {ctl::Form5Button1, "Save and close! "},
        {ctl::Form6, "Server Statistics "},
        {ctl::Form6Label1, "Player"},
        {ctl::Form6Label2, "Time"},
        {ctl::Form6Button2, "Refresh"},
        {ctl::Form6Button1, " Close "},
    });
    EXPECT_EQ(bridge.find<QPlainTextEdit>(ctl::txt)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(bridge.find<QPlainTextEdit>(ctl::Form5Memo1)->toPlainText(), "");
}

TEST_F(LayoutTest, AllWindowsStartHiddenUnderTheirNames)
{
    const std::vector<QWidget*> forms = {windows.form1.get(), windows.form2.get(), windows.form3.get(),
                                         windows.form4.get(), windows.form5.get(), windows.form6.get()};
    for (std::size_t i = 0; i < forms.size(); ++i) {
        EXPECT_FALSE(forms[i]->isVisible());
        // Window i is named Form followed by i + 1, and the bridge finds it under that name.
        EXPECT_EQ(forms[i]->objectName().toStdString(), "Form" + std::to_string(i + 1));
        EXPECT_EQ(bridge.object("Form" + std::to_string(i + 1)), forms[i]);
    }
    // The class names include the namespace.
    EXPECT_STREQ(windows.form1->metaObject()->className(), "vardomir::gui::TForm1");
    EXPECT_STREQ(windows.form6->metaObject()->className(), "vardomir::gui::TForm6");
}

} // namespace
} // namespace vardomir::gui
