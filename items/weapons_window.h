#pragma once

#include <optional>
#include <string>

#include "items/weapon_script.h"

namespace vardomir {

class Engine;

// The weapons window: which weapons each team may buy, and "Make a file!",
// which writes weapons/weapon.qsc from the template conf.cfg and starts the
// game's script compiler on it. Its boxes never hold the engine.
class WeaponsWindow {
public:
    explicit WeaponsWindow(Engine& engine);

    // The compiler and its libraries, which must be in the working folder.
    static constexpr const char* kCompiler = "gconv.exe";
    static constexpr const char* kCompilerFiles[] = {"gconv.exe", "vqdll.dll", "gconvapi.dll"};
    static constexpr const char* kTemplate = "conf.cfg";
    static constexpr const char* kScript = "weapon.qsc";
    static constexpr const char* kScriptFolder = "weapons";
    // Where what the compiler (and Wine) print goes, in the logs folder.
    static constexpr const char* kOutputLog = "gconv-output.log";

    void connect();
    // The window is created: every box ticked.
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();

    // The ticks of both lists as they stand.
    items::WeaponFlags flags() const;

private:
    void tickAll(bool on);
    // Shows why a file was not made; the window stays open.
    void failed(const std::string& what);
    // Starts the compiler on compile.qsc; why it could not, or nullopt.
    std::optional<std::string> startCompiler();

    Engine& e_;
};

} // namespace vardomir
