#pragma once

#include <string>

namespace vardomir {

class Engine;

// The operator's console: commands, announcements, scheduled commands and the
// one pending announcement.
class OperatorConsole {
public:
    explicit OperatorConsole(Engine& engine);

    // Text that Timer6 announces when it fires.
    std::string PendingAnnouncement;

    void connect();

    void Button3Click();
    void Button4Click();
    void Edit1KeyDown(int key);
    void Edit2KeyDown(int key);
    void chbClick();
    void interwalChange();
    void Timer2Timer();
    void Timer6Timer();

private:
    Engine& e_;
};

} // namespace vardomir
