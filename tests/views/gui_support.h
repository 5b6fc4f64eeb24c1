#pragma once

// Helpers of the window tests.

#include <chrono>
#include <functional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "engine/ui_event.h"

namespace vardomir::testing {

// Processes events until done() holds or the deadline passes; the result of done().
inline bool waitUntil(const std::function<bool()>& done, int deadlineMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

// Lets queued calls to the GUI thread run.
inline void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The top-level widgets of type T that are shown.
template <class T> std::vector<T*> shownWindows()
{
    std::vector<T*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            found.push_back(t);
    return found;
}

inline bool sameEvent(const UiEvent& a, const UiEvent& b)
{
    return a.kind == b.kind && a.control == b.control && a.text == b.text && a.number == b.number && a.row == b.row &&
           a.column == b.column;
}

} // namespace vardomir::testing
