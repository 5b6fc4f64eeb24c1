#pragma once

#include <algorithm>
#include <vector>

#include "engine/ui_model.h"

namespace vardomir {

// Passes every control change on to several faces (the windows, the web
// view), each in the order the engine made them. The faces are added before
// the engine starts, so that each one sees the whole stream from the first
// update on; uiChanged runs on the engine thread.
class UiFanOut final : public UiObserver {
public:
    void add(UiObserver* observer)
    {
        if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
            observers_.push_back(observer);
    }

    void uiChanged(const UiUpdate& update) override
    {
        for (UiObserver* observer : observers_)
            observer->uiChanged(update);
    }

private:
    std::vector<UiObserver*> observers_;
};

} // namespace vardomir
