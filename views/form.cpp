/*
 * Builds the tool's Qt windows. Each Form takes its object name and the shared font, then
 * registers itself with the UiBridge under its control name. The add helpers create a child
 * widget, place it at the given geometry, name it after the last part of its dotted control name,
 * and bind it to the bridge. Through that binding the engine's updates reach the widget and the
 * user's actions reach the engine. Closing a window does nothing locally beyond accepting the
 * close; it is reported to the engine as a CloseQuery.
 */
#include "views/form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "views/ui_bridge.h"

namespace vardomir::gui {

namespace {

// "Form1.log" -> "log"
QString shortName(std::string_view control)
{
    const auto dot = control.find('.');
    // Only the text after the first dot is kept, and a name without a dot stays whole, so "log"
    // gives "log".
    return QString::fromUtf8(dot == std::string_view::npos ? control : control.substr(dot + 1));
}

} // namespace

Form::Form(UiBridge& bridge, std::string_view name, const char* caption) : bridge_(bridge), name_(name)
{
    setObjectName(QString::fromUtf8(name));
    setFont(defaultFont());
    setWindowTitle(QString::fromUtf8(caption));
    // Binding the form itself under its own name is what lets the engine address the window as a
    // whole.
    bridge_.bind(name_, this);
}

QFont Form::defaultFont()
{
    // The windows are laid out for Liberation Sans 8 point, a free face with
    // the advance widths of Arial and so close to "MS Sans Serif" 8 point.
    // Asked for by family; where it is missing, its metric twins, and then
    // fontconfig's sans-serif default through the style hint.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

void Form::makeToolWindow(int clientWidth, int clientHeight)
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    // A fixed size means the user cannot resize the window, so the laid-out geometry always holds.
    setFixedSize(clientWidth, clientHeight);
}

void Form::place(std::string_view control, QWidget* w, QRect geometry, UiBridge::Wiring wiring)
{
    w->setObjectName(shortName(control));
    w->setGeometry(geometry);
    // An empty control name still places the widget but leaves it unbound, so the engine never
    // sees or changes it.
    if (!control.empty())
        bridge_.bind(control, w, wiring);
}

QLabel* Form::addLabel(std::string_view control, const char* caption, int x, int y)
{
    auto* label = new QLabel(QString::fromUtf8(caption), this);
    // Plain text keeps a caption, or text sent later, from ever being read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("autoSize", true);
    place(control, label, QRect(x, y, 0, 0));
    // The zero size given above is replaced here by the size that fits the caption.
    label->adjustSize();
    return label;
}

QLabel* Form::addLabel(std::string_view control, const char* caption, QRect geometry)
{
    auto* label = new QLabel(QString::fromUtf8(caption), this);
    label->setTextFormat(Qt::PlainText);
    place(control, label, geometry);
    return label;
}

QPushButton* Form::addButton(std::string_view control, const char* caption, QRect geometry, UiBridge::Wiring wiring)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), this);
    button->setAutoDefault(false);
    place(control, button, geometry, wiring);
    return button;
}

QCheckBox* Form::addCheckBox(std::string_view control, const char* caption, QRect geometry, bool checked)
{
    auto* box = new QCheckBox(QString::fromUtf8(caption), this);
    box->setChecked(checked);
    place(control, box, geometry);
    return box;
}

QLineEdit* Form::addEdit(std::string_view control, const char* text, QRect geometry)
{
    auto* edit = new QLineEdit(QString::fromUtf8(text), this);
    place(control, edit, geometry);
    return edit;
}

QPlainTextEdit* Form::addMemo(std::string_view control, QRect geometry)
{
    auto* memo = new QPlainTextEdit(this);
    memo->setTabChangesFocus(true);
    place(control, memo, geometry);
    return memo;
}

QSpinBox* Form::addSpin(std::string_view control, QRect geometry, int minimum, int maximum, int value)
{
    auto* spin = new QSpinBox(this);
    // The range is set before the value, because QSpinBox clamps to its current range, which
    // defaults to 0 to 99; a value of 150 set first would become 99.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    place(control, spin, geometry);
    return spin;
}

QListWidget* Form::addList(std::string_view control, QRect geometry)
{
    auto* list = new QListWidget(this);
    place(control, list, geometry);
    return list;
}

void Form::closeEvent(QCloseEvent* event)
{
    // Closing a secondary window only hides it; the engine hears of it.
    event->accept();
    // The close is accepted at once, and the engine decides what follows.
    bridge_.send({.kind = UiEvent::Kind::CloseQuery, .control = name_});
}

} // namespace vardomir::gui
