// The command lines of vardomir-service and vardomir, and when the windows
// have no display.

#include <gtest/gtest.h>

#include "shell/command_line.h"

namespace vardomir {
namespace {

using Action = ServiceCommandLine::Action;

// What a parsed command line says, in one line, so a table can compare it.
std::string summary(const ParsedServiceCommandLine& p)
{
    if (!p.error.empty())
        return "error: " + p.error;
    const ServiceCommandLine& l = p.line;
    static const char* const actions[] = {"run", "help", "version", "list", "set"};
    std::string s = actions[static_cast<int>(l.action)];
    if (l.dir)
        s += " dir=" + *l.dir;
    if (l.web)
        s += " web=" + *l.web;
    if (l.manual)
        s += " manual";
    if (l.firstRun)
        s += " first=" + l.firstRun->server + ":" + std::to_string(l.firstRun->port) + ":" + l.firstRun->passwordFile;
    if (l.action == Action::SetSetting)
        s += " " + l.key + "=" + l.value;
    return s;
}

TEST(ServiceCommandLine, Table)
{
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "run"},
        {{"--dir", "/srv/pc", "--manual"}, "run dir=/srv/pc manual"},
        {{"--dir=/srv/pc", "--web=0.0.0.0:8080"}, "run dir=/srv/pc web=0.0.0.0:8080"},
        {{"--web", "[::1]:26080"}, "run web=[::1]:26080"},
        {{"--web", ""}, "run web="},
        {{"--server", " 10.0.0.5 ", "--port", "26001", "--rcon-password-file", "/etc/pw"},
         "run first=10.0.0.5:26001:/etc/pw"},
        {{"--help"}, "help"},
        {{"-h", "--bogus-after"}, "error: unknown option --bogus-after"},
        {{"--version", "--dir", "x"}, "version dir=x"},
        {{"settings"}, "list"},
        {{"settings", "--dir", "/srv/pc"}, "list dir=/srv/pc"},
        {{"--dir", "/srv/pc", "settings", "set", "tkv", "5"}, "set dir=/srv/pc tkv=5"},
        // The value is taken as it stands, even when it looks like an option.
        {{"settings", "set", "LaunchCommand", "--wine"}, "set LaunchCommand=--wine"},
        {{"settings", "set", "cmd", ""}, "set cmd="},
        {{"--", "settings"}, "list"},
        // Errors: one line each.
        {{"--bogus"}, "error: unknown option --bogus"},
        {{"-x"}, "error: unknown option -x"},
        {{"--dir"}, "error: --dir needs a value"},
        {{"--dir="}, "error: --dir needs a folder"},
        {{"--dir", "a", "--dir", "b"}, "error: --dir is given twice"},
        {{"--manual=yes"}, "error: --manual takes no value"},
        {{"start"}, "error: unknown command start (the commands are settings and settings set)"},
        {{"settings", "get", "x"}, "error: unknown command settings get (settings set KEY VALUE changes one)"},
        {{"settings", "set", "tkv"}, "error: settings set takes a KEY and a VALUE"},
        {{"settings", "set", "tkv", "1", "2"}, "error: settings set takes a KEY and a VALUE"},
        {{"settings", "--manual"}, "error: --manual is not used with settings"},
        {{"--web", "8080"}, "error: --web takes ADDRESS:PORT (127.0.0.1:26080), not 8080"},
        {{"--web", "::1:80"}, "error: --web takes an IPv6 address in brackets ([::1]:26080), not ::1:80"},
        {{"--web", "localhost:0"}, "error: --web: the port is a number from 1 to 65535, not 0"},
        {{"--web", "localhost:http"}, "error: --web: the port is a number from 1 to 65535, not http"},
        {{"--server", "h", "--port", "1"}, "error: --server, --port and --rcon-password-file go together"},
        {{"--server", "h", "--port", "65536", "--rcon-password-file", "f"},
         "error: --port: The server port is a number from 0 to 65535."},
        {{"--server", "h", "--port", "+5", "--rcon-password-file", "f"},
         "error: --port: The server port is a number from 0 to 65535."},
        {{"--server", std::string(200, 'a'), "--port", "1", "--rcon-password-file", "f"},
         "error: --server: The server address can hold at most 199 characters."},
        // Player-made text never reaches the terminal raw.
        {{"--b\x1b[2Jx"}, "error: unknown option --b\u241b[2Jx"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += "[" + a + "]";
        EXPECT_EQ(summary(parseServiceCommandLine(c.args)), c.expected) << joined;
    }
}

TEST(WindowsCommandLine, Table)
{
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const auto summaryOf = [](const ParsedWindowsCommandLine& p) {
        if (!p.error.empty())
            return "error: " + p.error;
        static const char* const actions[] = {"run", "help", "version"};
        std::string s = actions[static_cast<int>(p.line.action)];
        if (p.line.dir)
            s += " dir=" + *p.line.dir;
        return s;
    };
    const Case cases[] = {
        {{}, "run"},
        {{"--dir", "/srv/pc"}, "run dir=/srv/pc"},
        {{"--help"}, "help"},
        {{"--version"}, "version"},
        {{"--manual"}, "error: unknown option --manual"},
        {{"settings"}, "error: unexpected word settings"},
        {{"--dir"}, "error: --dir needs a value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summaryOf(parseWindowsCommandLine(c.args)), c.expected) << (c.args.empty() ? "" : c.args[0]);
}

TEST(WindowsCommandLine, DisplayIsMissingOnlyWhenNothingNamesOne)
{
    using S = std::optional<std::string>;
    struct Case {
        S display, wayland, platform;
        bool missing;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, true},
        {"", "", std::nullopt, true},
        {":0", std::nullopt, std::nullopt, false},
        {std::nullopt, "wayland-0", std::nullopt, false},
        {std::nullopt, std::nullopt, "offscreen", false},
        {std::nullopt, std::nullopt, "vnc:size=800x600", false},
        {std::nullopt, std::nullopt, "wayland;minimal", false},
        {std::nullopt, std::nullopt, "xcb", true},
        {std::nullopt, std::nullopt, "wayland;xcb", true},
        {std::nullopt, std::nullopt, "offscreenx", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(missingDisplay(c.display, c.wayland, c.platform).has_value(), c.missing)
            << c.display.value_or("-") << " " << c.wayland.value_or("-") << " " << c.platform.value_or("-");
    const auto text = missingDisplay(std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos);
    EXPECT_NE(text->find("vardomir-service"), std::string::npos);
}

} // namespace
} // namespace vardomir
