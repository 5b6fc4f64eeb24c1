#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace vardomir::gui {

// The text of the error box, kept small however long an error repeats: the
// latest distinct errors, one line each, a repeat moved to the end with its
// count; older lines drop out beyond a limit.
class ErrorDigest {
public:
    explicit ErrorDigest(std::size_t maxLines = 8, std::size_t maxChars = 300)
        : maxLines_(maxLines), maxChars_(maxChars)
    {
    }

    void add(std::string_view error)
    {
        std::string text(error.substr(0, maxChars_));
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        std::size_t count = 1;
        for (auto it = lines_.begin(); it != lines_.end(); ++it) {
            if (it->text == text) {
                count += it->count;
                lines_.erase(it);
                break;
            }
        }
        lines_.push_back({std::move(text), count});
        while (lines_.size() > maxLines_)
            lines_.pop_front();
    }

    std::string text() const
    {
        std::string out;
        for (const Line& line : lines_) {
            if (!out.empty())
                out += '\n';
            out += line.text;
            if (line.count > 1)
                out += " (" + std::to_string(line.count) + " times)";
        }
        return out;
    }

    void clear() { lines_.clear(); }
    bool empty() const { return lines_.empty(); }

private:
    struct Line {
        std::string text;
        std::size_t count;
    };
    std::size_t maxLines_;
    std::size_t maxChars_;
    std::deque<Line> lines_;
};

} // namespace vardomir::gui
