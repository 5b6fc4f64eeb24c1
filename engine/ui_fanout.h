#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/ui_model.h"

namespace vardomir {

// Passes every control change on to several faces (the windows, the web
// view), each in the order the engine made them. A face added before the
// engine starts sees the whole stream from the first update on; one may also
// join later, from any thread. uiChanged runs on the engine thread.
class UiFanOut final : public UiObserver {
public:
    void add(UiObserver* observer)
    {
        std::lock_guard lock(mutex_);
        if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
            observers_.push_back(observer);
    }

    void uiChanged(const UiUpdate& update) override
    {
        std::lock_guard lock(mutex_);
        for (UiObserver* observer : observers_)
            observer->uiChanged(update);
    }

private:
    std::mutex mutex_;
    std::vector<UiObserver*> observers_;
};

} // namespace vardomir
