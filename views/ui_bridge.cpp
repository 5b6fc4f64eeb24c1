/*
 * Moves changes both ways between the engine and the bound Qt objects, which are looked up by
 * control name in controls_. Engine updates are queued to the bridge's thread by uiChanged and
 * land in apply. Apply passes them to applyTo unless the control still has operator events
 * pending; applyTo then picks the Qt call by the update's kind and the object's type. Operator
 * signals connected in bind become UiEvents through send. Edited values go through sendTracked
 * instead, which counts them in pending_ and posts a read-back of the engine's state; acknowledged
 * applies that state once the last pending event has been handled.
 */
#include "views/ui_bridge.h"

#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "engine/engine_host.h"
#include "views/widgets.h"

namespace vardomir::gui {

namespace {

// Engine strings are read as UTF-8.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QColor qcolor(Rgb c)
{
    return QColor(c.r, c.g, c.b);
}

// Only the one colour role changes; the widget's other palette colours stay as they are.
void setForeground(QWidget* widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// Replaces the texts of a list, keeping the flags and check marks of the
// items that stay; new items are made like the first one.
void setListItems(QListWidget* list, const std::vector<std::string>& items)
{
    // Surplus items go from the end first, so the rows that stay keep their check marks. For
    // example, three checked rows given five texts keep their three marks and gain two unchecked
    // rows, while two texts delete the third row.
    const int count = static_cast<int>(items.size());
    while (list->count() > count)
        delete list->takeItem(list->count() - 1);
    // An empty list has no item to copy, so its new items become plain enabled, selectable rows.
    const QListWidgetItem* model = list->count() > 0 ? list->item(0) : nullptr;
    const Qt::ItemFlags flags = model ? model->flags() : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const bool checkable = flags.testFlag(Qt::ItemIsUserCheckable);
    while (list->count() < count) {
        auto* item = new QListWidgetItem(list);
        item->setFlags(flags);
        if (checkable)
            item->setCheckState(Qt::Unchecked);
    }
    for (int i = 0; i < count; ++i)
        list->item(i)->setText(qs(items[static_cast<std::size_t>(i)]));
}

// The kind of update that carries what the operator edits in the widget.
std::optional<UiUpdate::Kind> valueKind(QObject* target)
{
    // A check box is tested before the text widgets; any other widget gets no kind, so apply never
    // holds its updates back.
    if (qobject_cast<QCheckBox*>(target))
        return UiUpdate::Kind::Checked;
    if (qobject_cast<QSpinBox*>(target))
        return UiUpdate::Kind::Value;
    if (qobject_cast<QLineEdit*>(target) || qobject_cast<QPlainTextEdit*>(target))
        return UiUpdate::Kind::Text;
    return std::nullopt;
}

} // namespace

UiBridge::UiBridge(QObject* parent) : QObject(parent) {}

void UiBridge::attach(EngineHost& host)
{
    // The lambdas hold host by reference, so the host must outlive the bridge's dispatching; each
    // posted job runs on the engine with its UI model.
    setDispatcher([&host](UiEvent event) { host.dispatch(std::move(event)); },
                  [&host](std::function<void(const UiModel&)> job) {
                      host.post([job = std::move(job)](Engine& engine) { job(engine.ui); });
                  });
}

void UiBridge::setDispatcher(Dispatcher dispatch, Poster poster)
{
    dispatch_ = std::move(dispatch);
    poster_ = std::move(poster);
    // Counts kept for the old dispatcher could never be acknowledged through the new poster, so
    // they are dropped to keep controls from being held back for good; late acknowledgements then
    // find no entry and are ignored.
    pending_.clear();
}

void UiBridge::uiChanged(const UiUpdate& update)
{
    if (update.kind == UiUpdate::Kind::Metrics)
        return; // no window shows them
    // The update is captured by value, so the queued call does not depend on the engine's object
    // after uiChanged returns.
    QMetaObject::invokeMethod(
        this, [this, update] { apply(update); }, Qt::QueuedConnection);
}

void UiBridge::bind(std::string_view control, QObject* object, Wiring wiring)
{
    const std::string name(control);
    // A second bind under the same name replaces the first; the QPointer turns into null once the
    // object is destroyed.
    controls_[name] = object;
    if (wiring == Wiring::UpdatesOnly)
        return;

    using K = UiEvent::Kind;
    // Check boxes must be tested before QAbstractButton, which they also are, or they would send
    // clicks instead of tracked check states.
    if (auto* box = qobject_cast<QCheckBox*>(object)) {
        // A click toggles once; a screen reader's toggle action and setChecked
        // toggle without a click.
        connect(box, &QCheckBox::toggled, this,
                [this, name](bool on) { sendTracked({.kind = K::Checked, .control = name, .number = on ? 1 : 0}); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        connect(button, &QAbstractButton::clicked, this, [this, name] { send({.kind = K::Click, .control = name}); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(object)) {
        // Typing, and text set or edited through the accessibility interfaces.
        connect(edit, &QLineEdit::textChanged, this, [this, name](const QString& text) {
            sendTracked({.kind = K::Text, .control = name, .text = text.toStdString()});
        });
        // Return is sent besides the tracked text, as an untracked key-down event that nothing
        // holds back.
        connect(edit, &QLineEdit::returnPressed, this,
                [this, name] { send({.kind = K::KeyDown, .control = name, .number = 13}); });
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(object)) {
        // Each change sends the memo's whole text, not only the part edited.
        connect(memo, &QPlainTextEdit::textChanged, this, [this, name, memo] {
            sendTracked({.kind = K::Text, .control = name, .text = memo->toPlainText().toStdString()});
        });
    } else if (auto* spin = qobject_cast<QSpinBox*>(object)) {
        connect(spin, &QSpinBox::valueChanged, this,
                [this, name](int value) { sendTracked({.kind = K::Value, .control = name, .number = value}); });
    } else if (auto* table = qobject_cast<TeamTable*>(object)) {
        // The row number is the one TeamTable uses, where row 0 is its header, so the cells read
        // here are the ones the operator chose.
        connect(table, &TeamTable::cellSelected, this, [this, name, table](int row, int column) {
            // The row as the operator sees it: a poll may refill the engine's
            // table before the engine reads this.
            std::vector<std::string> cells;
            for (int c = 0; c < table->columnCount(); ++c)
                cells.push_back(table->cellText(row, c).toStdString());
            send({.kind = K::SelectCell, .control = name, .row = row, .column = column, .items = std::move(cells)});
        });
        // A cell selected without becoming the current one (a screen reader
        // toggling a cell): the current cell follows, which reports it once.
        connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, table, [table] {
            const QModelIndexList selected = table->selectionModel()->selectedIndexes();
            // Only a single selected cell that differs from the current one is moved;
            // setCurrentIndex then emits currentCellChanged, which the table turns into
            // cellSelected. The table is the connection's context, so the connection ends with the
            // table.
            if (selected.size() == 1 && selected.front() != table->currentIndex())
                table->setCurrentIndex(selected.front());
        });
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        // The items come from the action's data, which the engine sets through a Data update.
        connect(action, &QAction::triggered, this, [this, name, action] {
            // What the entry's caption named when it was chosen.
            std::vector<std::string> seen;
            for (const QString& item : action->data().toStringList())
                seen.push_back(item.toStdString());
            send({.kind = K::Click, .control = name, .items = std::move(seen)});
        });
    }
}

QObject* UiBridge::object(std::string_view control) const
{
    // The transparent comparator finds a string_view key without building a std::string; unbound
    // names and destroyed objects both give null.
    const auto it = controls_.find(control);
    return it == controls_.end() ? nullptr : it->second.data();
}

void UiBridge::send(UiEvent event)
{
    // Without a dispatcher the event is dropped.
    if (dispatch_)
        dispatch_(std::move(event));
}

void UiBridge::afterEngine(std::function<void()> job)
{
    // Without a poster there is no engine thread to wait for, so the job runs before this call
    // returns.
    if (!poster_) {
        job();
        return;
    }
    // The engine's updates made meanwhile are queued to this thread before
    // the job is, so the job finds them applied.
    poster_(
        [this, job = std::move(job)](const UiModel&) { QMetaObject::invokeMethod(this, job, Qt::QueuedConnection); });
}

void UiBridge::sendTracked(UiEvent event)
{
    if (!dispatch_)
        return;
    if (!poster_) {
        dispatch_(std::move(event));
        return;
    }
    // The update kind mirrors the event: Text and Value as they are, check states and any other
    // kind as Checked.
    UiUpdate state;
    state.control = event.control;
    switch (event.kind) {
    case UiEvent::Kind::Text:
        state.kind = UiUpdate::Kind::Text;
        break;
    case UiEvent::Kind::Value:
        state.kind = UiUpdate::Kind::Value;
        break;
    default:
        state.kind = UiUpdate::Kind::Checked;
        break;
    }
    // The count rises before dispatch, so an echo the engine queues for this event is already held
    // back when apply sees it. Example: two keystrokes make the count 2 and the echo after the
    // first is skipped. The first acknowledgement lowers the count to 1 and is dropped; the second
    // reaches 0 and sets the text the engine holds after both.
    ++pending_[event.control];
    dispatch_(std::move(event));
    // Runs after the engine has handled the event: reports the control's state.
    poster_([this, state](const UiModel& model) mutable {
        switch (state.kind) {
        case UiUpdate::Kind::Text:
            state.text = model.text(state.control);
            break;
        case UiUpdate::Kind::Value:
            state.number = model.value(state.control);
            break;
        default:
            state.number = model.checked(state.control) ? 1 : 0;
            break;
        }
        QMetaObject::invokeMethod(
            this, [this, state] { acknowledged(state); }, Qt::QueuedConnection);
    });
}

void UiBridge::acknowledged(const UiUpdate& state)
{
    // A control whose count setDispatcher dropped is ignored.
    const auto it = pending_.find(state.control);
    if (it == pending_.end())
        return;
    // Only the acknowledgement of the last pending event applies state; earlier ones carry values
    // the operator has already typed past.
    if (--it->second > 0)
        return;
    pending_.erase(it);
    if (QObject* target = object(state.control))
        applyTo(target, state);
}

void UiBridge::apply(const UiUpdate& update)
{
    QObject* target = object(update.control);
    if (!target)
        return;
    // Only the kind the widget edits is held back; colour, visibility, enabling and other updates
    // of a busy control still apply. A nullopt kind never equals an update kind.
    if (pending_.contains(update.control) && update.kind == valueKind(target))
        return; // the state reported after the operator's events will follow
    applyTo(target, update);
}

void UiBridge::applyTo(QObject* target, const UiUpdate& update)
{
    using K = UiUpdate::Kind;
    auto* widget = qobject_cast<QWidget*>(target);
    // Signals stay blocked until the blocker leaves scope at the end of this call, so no setter
    // below turns into an operator event.
    const QSignalBlocker blocker(target);

    switch (update.kind) {
    case K::Text: {
        const QString text = qs(update.text);
        // Labels resize to their text only when their autoSize property is true.
        if (auto* label = qobject_cast<QLabel*>(target)) {
            label->setText(text);
            if (label->property("autoSize").toBool())
                label->adjustSize();
        } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
            button->setText(text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
            // Unchanged text is not set again, so the caret and the edit history stay.
            if (edit->text() != text)
                edit->setText(text);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(target)) {
            // QPlainTextEdit is not a QTextEdit, so each has its own branch.
            if (memo->toPlainText() != text)
                memo->setPlainText(text);
        } else if (auto* pane = qobject_cast<QTextEdit*>(target)) {
            if (pane->toPlainText() != text)
                pane->setPlainText(text);
        } else if (auto* action = qobject_cast<QAction*>(target)) {
            // Player names may hold '&', which a menu would take for a mnemonic.
            action->setText(QString(text).replace(u'&', QStringLiteral("&&")));
        } else if (widget && widget->isWindow()) {
            // Any other top-level widget takes the text as its window title.
            widget->setWindowTitle(text);
        }
        break;
    }
    case K::Checked:
        // Only buttons take a check state; any nonzero number means checked.
        if (auto* button = qobject_cast<QAbstractButton*>(target);
            button && button->isChecked() != (update.number != 0))
            button->setChecked(update.number != 0);
        break;
    case K::Value:
        if (auto* spin = qobject_cast<QSpinBox*>(target); spin && spin->value() != update.number)
            spin->setValue(update.number);
        break;
    case K::Color:
        // Labels draw their text in the WindowText role, edit widgets in the Text role.
        if (widget)
            setForeground(widget, qobject_cast<QLabel*>(target) ? QPalette::WindowText : QPalette::Text,
                          qcolor(update.color));
        break;
    case K::Cell:
        // The row counts the header as row 0; setCellText ignores cells out of range.
        if (auto* table = qobject_cast<TeamTable*>(target))
            table->setCellText(update.row, update.column, qs(update.text));
        break;
    case K::Append:
        // RichPane is tested first because it is also a QTextEdit; only it uses the update's
        // colour.
        if (auto* pane = qobject_cast<RichPane*>(target))
            pane->appendLine(qs(update.text), qcolor(update.color));
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(target))
            memo->appendPlainText(qs(update.text));
        break;
    case K::Clear:
        // This branch also clears a RichPane.
        if (auto* pane = qobject_cast<QTextEdit*>(target))
            pane->clear();
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(target))
            memo->clear();
        else if (auto* list = qobject_cast<QListWidget*>(target))
            list->clear();
        else if (auto* edit = qobject_cast<QLineEdit*>(target))
            edit->clear();
        break;
    case K::Visible:
        if (!widget)
            break;
        if (update.number == 0) {
            widget->hide();
        } else {
            // A shown window is also raised and activated so it comes to the front.
            widget->show();
            if (widget->isWindow()) {
                widget->raise();
                widget->activateWindow();
            }
        }
        break;
    case K::Focus:
        if (widget)
            widget->setFocus(Qt::OtherFocusReason);
        break;
    case K::Items:
        if (auto* list = qobject_cast<QListWidget*>(target)) {
            // List items that stay keep their flags and check marks.
            setListItems(list, update.items);
        } else if (target->metaObject()->indexOfMethod("setItems(QStringList)") >= 0) {
            // A widget of its own that takes the items (the chart's image).
            QStringList items;
            for (const auto& item : update.items)
                items << qs(item);
            // For indexOfMethod to find it, setItems must be known to the meta-object system, as a
            // slot or Q_INVOKABLE.
            QMetaObject::invokeMethod(target, "setItems", Q_ARG(QStringList, items));
        }
        break;
    case K::Data:
        if (auto* action = qobject_cast<QAction*>(target)) {
            QStringList data;
            for (const auto& item : update.items)
                data << qs(item);
            // These are the strings that bind's triggered handler sends with the click.
            action->setData(data);
        }
        break;
    case K::Enabled:
        // QAction is not a QWidget, so it is enabled apart from widgets.
        if (auto* action = qobject_cast<QAction*>(target))
            action->setEnabled(update.number != 0);
        else if (widget)
            widget->setEnabled(update.number != 0);
        break;
    case K::Metrics:
        // uiChanged drops Metrics before queuing; the case keeps the switch over the enum
        // complete.
        break;
    }
}

} // namespace vardomir::gui
