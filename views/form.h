#pragma once

#include <string>
#include <string_view>

#include <QRect>
#include <QWidget>

#include "views/ui_bridge.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vardomir::gui {

// A window of the program laid out with absolute geometry, as its controls
// are described: each control is created at its place, named after its
// control (the object name is the part after the window's name) and bound to
// the bridge. Windows start hidden; the engine shows them.
class Form : public QWidget {
    Q_OBJECT
public:
    // name: the window's control name ("Form1" ...).
    Form(UiBridge& bridge, std::string_view name, const char* caption);

    const std::string& controlName() const { return name_; }
    UiBridge& bridge() { return bridge_; }

    // The font the windows are laid out for: Liberation Sans 8 point.
    static QFont defaultFont();

protected:
    // A fixed-size window that stays above the others.
    void makeToolWindow(int clientWidth, int clientHeight);

    // Controls. control is the full name ("Form1.log"), empty for a fixed
    // label that nothing changes; x, y, w, h in pixels.
    // Labels without a size take the size of their text and follow it.
    QLabel* addLabel(std::string_view control, const char* caption, int x, int y);
    QLabel* addLabel(std::string_view control, const char* caption, QRect geometry);
    QPushButton* addButton(std::string_view control, const char* caption, QRect geometry,
                           UiBridge::Wiring wiring = UiBridge::Wiring::Events);
    QCheckBox* addCheckBox(std::string_view control, const char* caption, QRect geometry, bool checked);
    QLineEdit* addEdit(std::string_view control, const char* text, QRect geometry);
    QPlainTextEdit* addMemo(std::string_view control, QRect geometry);
    QSpinBox* addSpin(std::string_view control, QRect geometry, int minimum, int maximum, int value);
    QListWidget* addList(std::string_view control, QRect geometry);
    // Binds w to control and gives it its object name and geometry.
    void place(std::string_view control, QWidget* w, QRect geometry,
               UiBridge::Wiring wiring = UiBridge::Wiring::Events);

    void closeEvent(QCloseEvent* event) override;

private:
    UiBridge& bridge_;
    std::string name_;
};

} // namespace vardomir::gui
