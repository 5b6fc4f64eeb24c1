#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

// The program's version, as --version prints it.
const char* programVersion();

// vardomir-service's command line:
//   vardomir-service [--dir PC_FOLDER] [--web ADDRESS:PORT] [--manual]
//                    [--server ADDRESS --port N --rcon-password-file FILE]
//   vardomir-service [--dir PC_FOLDER] settings
//   vardomir-service [--dir PC_FOLDER] settings set KEY VALUE
//   vardomir-service --help | --version
// An option's value follows it as the next word or after "=" (--dir=/srv/pc).
// Options may stand before or after the command; "--" ends them. The word
// after "settings set KEY" is the value whatever it looks like.
struct ServiceCommandLine {
    enum class Action { Run, Help, Version, ListSettings, SetSetting };
    Action action = Action::Run;
    // The working folder; nullopt: the current one.
    std::optional<std::string> dir;
    // Where the web view listens; nullopt: as vardomir.conf says.
    std::optional<std::string> web;
    // The start is left to a page.
    bool manual = false;
    // The first run's answers, all three or none.
    struct FirstRun {
        std::string server;
        int port = 0;
        std::string passwordFile;
    };
    std::optional<FirstRun> firstRun;
    // settings set KEY VALUE
    std::string key;
    std::string value;
};

struct ParsedServiceCommandLine {
    ServiceCommandLine line;
    // Empty when the words make a command line; otherwise one line that says
    // what is wrong, without the program's name.
    std::string error;
};
// args: the words after the program's name.
ParsedServiceCommandLine parseServiceCommandLine(const std::vector<std::string>& args);
std::string serviceHelpText();

// The windows' command line: vardomir [--dir PC_FOLDER] | --help | --version.
// (vardomir --make-conf-cfg is a command of its own, read before this.)
struct WindowsCommandLine {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    std::optional<std::string> dir;
};
struct ParsedWindowsCommandLine {
    WindowsCommandLine line;
    std::string error;
};
ParsedWindowsCommandLine parseWindowsCommandLine(const std::vector<std::string>& args);
std::string windowsHelpText();

// Why the windows have nowhere to be shown, from the environment's DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM (nullopt: unset); nullopt when a
// display is named or Qt is told to use a platform that needs none
// (offscreen, minimal, vnc, linuxfb, eglfs and the like).
std::optional<std::string> missingDisplay(const std::optional<std::string>& display,
                                          const std::optional<std::string>& waylandDisplay,
                                          const std::optional<std::string>& qpaPlatform);

} // namespace vardomir
