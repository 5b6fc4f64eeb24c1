#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <QObject>
#include <QPointer>

#include "engine/ui_event.h"
#include "engine/ui_model.h"

namespace vardomir {
class EngineHost;
}

namespace vardomir::gui {

// Connects the windows with the engine.
//
// Engine to windows: the engine reports every control change through
// uiChanged on its own thread; the bridge copies the update and queues it to
// the GUI thread, where it is applied to the widget bound under the control's
// name. Applying never produces an operator event: the widget's signals are
// blocked while an update is applied.
//
// Windows to engine: the bound widgets' operator actions become UiEvents.
// A change of a control's value becomes one event however it was made: by
// mouse or keyboard, by an assistive technology through the accessibility
// interfaces (toggle, set value, edit text) or by a program setting it. So the
// bridge listens to the signals of the value itself (toggled, textChanged,
// valueChanged), never to those of a click or a keystroke alone.
// Text, value and check box changes are echoed back by the engine; an echo
// that arrives after the operator has typed on must not undo his typing. So
// while a control has events the engine has not handled yet, its value updates
// are held back, and when the engine has handled the last of them it reports
// the control's state once more, which the widget then takes.
class UiBridge : public QObject, public UiObserver {
    Q_OBJECT
public:
    using Dispatcher = std::function<void(UiEvent)>;
    // Runs a job on the engine thread after the events dispatched so far.
    using Poster = std::function<void(std::function<void(const UiModel&)>)>;

    explicit UiBridge(QObject* parent = nullptr);

    // Sends the operator's events to host.
    void attach(EngineHost& host);
    // Sends them to dispatch; with a poster, value changes are held back
    // until the engine has handled the operator's events as described above.
    void setDispatcher(Dispatcher dispatch, Poster poster = {});

    // Called on the engine thread.
    void uiChanged(const UiUpdate& update) override;

    enum class Wiring { Events, UpdatesOnly };
    // Binds a widget or menu action to a control name: the engine's updates
    // of that control reach it and, unless UpdatesOnly, its operator actions
    // reach the engine.
    void bind(std::string_view control, QObject* object, Wiring wiring = Wiring::Events);
    QObject* object(std::string_view control) const;
    template <class T> T* find(std::string_view control) const { return qobject_cast<T*>(object(control)); }

    // Sends an operator event to the engine.
    void send(UiEvent event);
    // Runs job on this thread once the engine has handled the events sent so
    // far and its updates from them have been applied; at once without a
    // poster.
    void afterEngine(std::function<void()> job);
    // Applies an update on the GUI thread.
    void apply(const UiUpdate& update);

private:
    void sendTracked(UiEvent event);
    void acknowledged(const UiUpdate& state);
    void applyTo(QObject* target, const UiUpdate& update);

    std::map<std::string, QPointer<QObject>, std::less<>> controls_;
    // Operator events per control that the engine has not handled yet.
    std::map<std::string, int, std::less<>> pending_;
    Dispatcher dispatch_;
    Poster poster_;
};

} // namespace vardomir::gui
