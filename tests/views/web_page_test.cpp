// The web page shows the windows' controls with the windows' own captions
// and limits, and every check box, spin edit and edit of the main and
// settings windows.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "views/forms.h"
#include "views/ui_bridge.h"
#include "views/widgets.h"
#include "web/page_layout.h"

namespace vardomir::gui {
namespace {

using K = web::PageControl::Kind;

// Finds the window whose objectName equals the page section's name. Returns nullptr when no window
// has that name.
QWidget* form(Windows& w, const std::string& section)
{
    for (QWidget* f : std::initializer_list<QWidget*>{w.form1.get(), w.form2.get(), w.form3.get(), w.form4.get(),
                                                      w.form5.get(), w.form6.get()})
        if (f->objectName().toStdString() == section)
            return f;
    return nullptr;
}

TEST(WebPage, ControlsAndCaptionsAreTheWindowsOwn)
{
    UiBridge bridge;
    Windows windows(bridge);
    // Each control the page declares must exist in the windows with the same kind and caption, or
    // within the same limits.
    for (const web::PageControl& c : web::pageControls()) {
        const QString caption = QString::fromStdString(c.caption);
        // A control with an empty id has no object to look up. It passes when any QLabel of its
        // section's window shows exactly its caption.
        if (c.id.empty()) {
            // A label that nothing changes: one of its window's labels.
            bool found = false;
            for (const QLabel* label : form(windows, c.section)->findChildren<QLabel*>())
                found = found || label->text() == caption;
            EXPECT_TRUE(found) << c.section << ": " << c.caption;
            continue;
        }
        // The bridge resolves the page's id to the window object. A null result means the page
        // names a control the windows lack.
        QObject* o = bridge.object(c.id);
        ASSERT_NE(o, nullptr) << c.id << " is not a control of the windows";
        switch (c.kind) {
        case K::Label:
            ASSERT_NE(qobject_cast<QLabel*>(o), nullptr) << c.id;
            EXPECT_EQ(qobject_cast<QLabel*>(o)->text(), caption) << c.id;
            break;
        case K::Button:
        case K::Copy:
            ASSERT_NE(qobject_cast<QPushButton*>(o), nullptr) << c.id;
            EXPECT_EQ(qobject_cast<QPushButton*>(o)->text(), caption) << c.id;
            break;
        case K::Check:
            ASSERT_NE(qobject_cast<QCheckBox*>(o), nullptr) << c.id;
            EXPECT_EQ(qobject_cast<QCheckBox*>(o)->text(), caption) << c.id;
            break;
        case K::Spin: {
            const auto* spin = qobject_cast<QSpinBox*>(o);
            ASSERT_NE(spin, nullptr) << c.id;
            EXPECT_EQ(spin->minimum(), c.minimum) << c.id;
            EXPECT_EQ(spin->maximum(), c.maximum) << c.id;
            break;
        }
        case K::Edit: {
            const auto* edit = qobject_cast<QLineEdit*>(o);
            ASSERT_NE(edit, nullptr) << c.id;
            // A maxLength of zero or less on the page means the edit keeps web::kEditMaxLength.
            EXPECT_EQ(edit->maxLength(), c.maxLength > 0 ? c.maxLength : web::kEditMaxLength) << c.id;
            break;
        }
        // Memos, panes, grids and charts carry no caption or limit here, so only their widget type
        // is checked.
        case K::Memo:
            EXPECT_NE(qobject_cast<QPlainTextEdit*>(o), nullptr) << c.id;
            break;
        case K::Pane:
            EXPECT_NE(qobject_cast<RichPane*>(o), nullptr) << c.id;
            break;
        case K::Grid:
            EXPECT_NE(qobject_cast<TeamTable*>(o), nullptr) << c.id;
            break;
        case K::Menu:
            ASSERT_NE(qobject_cast<QAction*>(o), nullptr) << c.id;
            EXPECT_EQ(qobject_cast<QAction*>(o)->text(), caption) << c.id;
            break;
        case K::Chart:
            EXPECT_NE(qobject_cast<ChartImage*>(o), nullptr) << c.id;
            break;
        }
    }
    // Every check box, spin edit and edit of the main and settings windows.
    for (QWidget* f : {static_cast<QWidget*>(windows.form1.get()), static_cast<QWidget*>(windows.form2.get())}) {
        // Collects the inputs in the other direction, so that none of the main or settings window
        // is left off the page.
        QList<QWidget*> inputs;
        for (QWidget* w : f->findChildren<QCheckBox*>())
            inputs << w;
        for (QWidget* w : f->findChildren<QSpinBox*>())
            inputs << w;
        // A QSpinBox holds its own QLineEdit child. Edits whose parent is a spin box are skipped,
        // so only the spin box itself is counted.
        for (QWidget* w : f->findChildren<QLineEdit*>())
            if (!qobject_cast<QSpinBox*>(w->parentWidget()))
                inputs << w;
        for (QWidget* w : inputs) {
            // The page id is the window's objectName, a dot, then the widget's objectName, as in
            // "<window>.<widget>".
            const std::string id = f->objectName().toStdString() + "." + w->objectName().toStdString();
            EXPECT_NE(web::pageControl(id), nullptr) << id << " is missing from the page";
        }
    }
}

} // namespace
} // namespace vardomir::gui
