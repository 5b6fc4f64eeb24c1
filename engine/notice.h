#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vardomir {

// A condition that can be met again and again (a page that fails at every
// report, a service that is down at every join). It is reported when it
// begins and when it changes, not each time it is met again; its end is news
// once.
class RepeatNotice {
public:
    // Whether the condition, told by its text, is news: it was not on, or it
    // was on with another text.
    bool changed(std::string_view text)
    {
        if (said_ && *said_ == text)
            return false;
        said_ = std::string(text);
        return true;
    }
    // Whether the condition was on: then its end is news.
    bool cleared()
    {
        const bool was = said_.has_value();
        said_.reset();
        return was;
    }

private:
    std::optional<std::string> said_;
};

} // namespace vardomir
