#pragma once

#include <functional>

namespace vardomir {

class Engine;

// The country filter of a joining player.
//
// The log interpreter calls check() for a join line only while the settings
// box "strangers" is checked, with the joining id and `proceed`, the rest of
// that join (crash-attempt check, name, welcome, address book). check() calls
// proceed exactly once:
// - at once, before it returns: the line is processed straight on;
// - later, as a handler of its own (a lookup whose answer arrives as an
//   event): the interpreter then holds the log tailer, so no further line of
//   multiplayer.log is read and LogOffset stays right after the join line;
//   when proceed has run, the tailer resumes and the following lines are read
//   in their order at its next tick. A kick of a foreign player goes before
//   proceed.
// Nothing is looked up today: the join goes straight on.
class ForeignFilter {
public:
    using Proceed = std::function<void()>;
    explicit ForeignFilter(Engine& engine);

    void check(int joiningId, Proceed proceed);

    // How the country of a joining player is looked up and acted on; it must
    // call proceed once, now or later. Empty: no lookup.
    std::function<void(int joiningId, Proceed proceed)> lookup;

private:
    Engine& e_;
};

} // namespace vardomir
