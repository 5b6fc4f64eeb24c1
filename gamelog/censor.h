#pragma once

#include <string_view>

namespace vardomir {

class Engine;

// Whether a chat line holds a word of the censor's list (after the line is
// turned into lower case), anywhere, also inside a longer word or the name.
bool offensive(std::string_view text);

// Warnings for bad language, and their periodic reset.
class Censor {
public:
    explicit Censor(Engine& engine);

    // text: the timed chat line of the player with that id.
    void CensorMessage(std::string_view text, int id);
    // Forgives every warning.
    void Timer5Timer();

private:
    Engine& e_;
};

} // namespace vardomir
