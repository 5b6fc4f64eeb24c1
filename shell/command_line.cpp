/*
 * Parses the command lines of the service program and of the windowed program, and supplies their
 * version, help texts and a check for a missing display. splitWords first separates the argument
 * words into recognised options with their values and into positional words. It rejects unknown or
 * repeated options and values that are missing or not allowed. Each parse function then folds the
 * options into its result and validates the commands and option values. The first problem found is
 * returned as text in the result's error field, and a help or version option stops further checks.
 */
#include "shell/command_line.h"

#include "engine/text.h"
#include "shell/settings.h"

#ifndef VARDOMIR_VERSION
#define VARDOMIR_VERSION "unknown"
#endif

namespace vardomir {

namespace {

// One option of a command line.
struct Option {
    // The long form, compared against the text before any '='.
    const char* name;
    const char* shortName; // or nullptr
    bool takesValue;
    // Used only when the program runs (not with a command).
    bool runOnly;
};

// The words of a command line parted into options (name and value) and the
// other words, in order.
struct Words {
    // Each option given, with its value; the pointer refers into the caller's option table, so
    // that table must outlive this result.
    std::vector<std::pair<const Option*, std::string>> options;
    std::vector<std::string> positional;
    // Empty on success; when set, options and positional hold only the words read before the
    // problem.
    std::string error;
};

// A word that names an option: "-" followed by anything, "-" alone excepted.
bool optionWord(std::string_view word)
{
    // So "-" alone is positional, while "--" counts as an option word and splitWords treats it as
    // the end of the options.
    return word.size() > 1 && word[0] == '-';
}

// takeRest: after these positional words, the next word is positional
// whatever it looks like.
template <class TakeRest>
Words splitWords(const std::vector<std::string>& args, const std::vector<Option>& table, TakeRest takeRest)
{
    Words out;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Once takeRest is true, the current word is positional even if it starts with '-', and
        // this is checked before "--", so the word is taken as it stands.
        if (optionsEnd || !optionWord(word) || takeRest(out.positional)) {
            out.positional.push_back(word);
            continue;
        }
        // After "--", every later word is positional, including ones that start with '-'.
        if (word == "--") {
            optionsEnd = true;
            continue;
        }
        const auto eq = word.find('=');
        // Only long forms are split at '='; a short word such as "-h=x" is looked up whole and so
        // is reported as unknown.
        const std::string name = word.starts_with("--") ? word.substr(0, eq) : word;
        const Option* found = nullptr;
        for (const Option& o : table)
            if (name == o.name || (o.shortName && name == o.shortName))
                found = &o;
        if (!found) {
            out.error = "unknown option " + printable(name);
            return out;
        }
        // Repeats are found by table entry, so "-h" after "--help" counts as given twice.
        for (const auto& [o, value] : out.options) {
            if (o == found) {
                out.error = std::string(found->name) + " is given twice";
                return out;
            }
        }
        std::string value;
        if (found->takesValue) {
            // For "--dir=PATH" the value is the text after the first '='. Otherwise the next word
            // is taken even if it starts with '-', so "--dir -x" sets the folder to "-x".
            if (eq != std::string::npos && word.starts_with("--")) {
                value = word.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                out.error = std::string(found->name) + " needs a value";
                return out;
            }
        } else if (eq != std::string::npos && word.starts_with("--")) {
            out.error = std::string(found->name) + " takes no value";
            return out;
        }
        out.options.emplace_back(found, std::move(value));
    }
    return out;
}

// A leading sign is refused here, so "+80" is not a port; lowest is 1 for the web view and 0 for
// the game server.
std::optional<int> portNumber(std::string_view text, int lowest)
{
    const auto n = wholeNumber(text);
    if (!n || *n < lowest || *n > 65535 || text.starts_with('+') || text.starts_with('-'))
        return std::nullopt;
    return static_cast<int>(*n);
}

// ADDRESS:PORT, the address a name, an IPv4 address or an IPv6 one in
// brackets; nullopt when it is such, otherwise what is wrong.
std::optional<std::string> listenProblem(std::string_view text)
{
    // The last colon separates the port, so "[::1]:26080" gives address "[::1]" and port "26080";
    // an empty address, as in ":80", is refused.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return "--web takes ADDRESS:PORT (127.0.0.1:26080), not " + printable(text);
    const std::string_view address = text.substr(0, colon);
    // A bracketed address must end with ']'. An unbracketed address that still contains a colon is
    // refused: "::1:80" gives address "::1", a bare IPv6 address.
    if (address.front() == '[' ? address.back() != ']' : address.find(':') != std::string_view::npos)
        return "--web takes an IPv6 address in brackets ([::1]:26080), not " + printable(text);
    if (!portNumber(text.substr(colon + 1), 1))
        return "--web: the port is a number from 1 to 65535, not " + printable(text.substr(colon + 1));
    return std::nullopt;
}

} // namespace

const char* programVersion()
{
    return VARDOMIR_VERSION;
}

ParsedServiceCommandLine parseServiceCommandLine(const std::vector<std::string>& args)
{
    // The last field marks options that belong only to running the service, so the settings
    // commands can refuse them.
    static const std::vector<Option> table = {
        {"--help", "-h", false, false},     {"--version", nullptr, false, false},
        {"--dir", nullptr, true, false},    {"--web", nullptr, true, true},
        {"--manual", nullptr, false, true}, {"--server", nullptr, true, true},
        {"--port", nullptr, true, true},    {"--rcon-password-file", nullptr, true, true},
    };
    ParsedServiceCommandLine out;
    ServiceCommandLine& line = out.line;
    // Once the positional words are "settings set KEY", the next word is the VALUE as given, so
    // "settings set X -1" sets X to "-1".
    const Words words = splitWords(args, table, [](const std::vector<std::string>& positional) {
        return positional.size() == 3 && positional[0] == "settings" && positional[1] == "set";
    });
    if (!words.error.empty()) {
        out.error = words.error;
        return out;
    }

    bool help = false;
    bool version = false;
    std::optional<std::string> server;
    std::optional<std::string> port;
    std::optional<std::string> passwordFile;
    const Option* runOption = nullptr;
    for (const auto& [option, value] : words.options) {
        const std::string_view name = option->name;
        // Only the first run-only option is kept; it is named in the error when a settings command
        // is given.
        if (option->runOnly && !runOption)
            runOption = option;
        // The final else covers --rcon-password-file, the only table entry not matched before it.
        if (name == "--help")
            help = true;
        else if (name == "--version")
            version = true;
        else if (name == "--dir")
            line.dir = value;
        else if (name == "--web")
            line.web = value;
        else if (name == "--manual")
            line.manual = true;
        else if (name == "--server")
            server = value;
        else if (name == "--port")
            port = value;
        else
            passwordFile = value;
    }
    // Help wins over version when both are given, and neither checks the rest of the line.
    if (help || version) {
        line.action = help ? ServiceCommandLine::Action::Help : ServiceCommandLine::Action::Version;
        return out;
    }
    // An empty folder, as from "--dir=", is refused; --dir is allowed both when running and with
    // the settings commands.
    if (line.dir && line.dir->empty()) {
        out.error = "--dir needs a folder";
        return out;
    }

    const std::vector<std::string>& p = words.positional;
    if (!p.empty()) {
        if (p[0] != "settings") {
            out.error = "unknown command " + printable(p[0]) + " (the commands are settings and settings set)";
            return out;
        }
        if (p.size() == 1) {
            line.action = ServiceCommandLine::Action::ListSettings;
        } else if (p[1] != "set") {
            out.error = "unknown command settings " + printable(p[1]) + " (settings set KEY VALUE changes one)";
            return out;
        } else if (p.size() != 4) {
            out.error = "settings set takes a KEY and a VALUE";
            return out;
        } else {
            line.action = ServiceCommandLine::Action::SetSetting;
            line.key = p[2];
            line.value = p[3];
        }
        // This is checked after the command is recognised, so an unknown command is reported
        // before a misplaced option.
        if (runOption) {
            out.error = std::string(runOption->name) + " is not used with settings";
            return out;
        }
        return out;
    }

    // An empty --web value skips the ADDRESS:PORT check.
    if (line.web && !line.web->empty()) {
        if (auto problem = listenProblem(*line.web)) {
            out.error = *problem;
            return out;
        }
    }
    // The three first-run options go together or not at all; giving one or two of them is an
    // error.
    if (server || port || passwordFile) {
        if (!server || !port || !passwordFile) {
            out.error = "--server, --port and --rcon-password-file go together";
            return out;
        }
        ServiceCommandLine::FirstRun first;
        // The server address is trimmed before addressProblem checks it.
        first.server = Trim(*server);
        if (auto problem = addressProblem(first.server)) {
            out.error = "--server: " + *problem;
            return out;
        }
        // Unlike the web view's port, the server port may be 0.
        const auto number = portNumber(*port, 0);
        if (!number) {
            out.error = "--port: The server port is a number from 0 to 65535.";
            return out;
        }
        first.port = *number;
        if (passwordFile->empty()) {
            out.error = "--rcon-password-file needs a file";
            return out;
        }
        first.passwordFile = *passwordFile;
        line.firstRun = std::move(first);
    }
    return out;
}

std::string serviceHelpText()
{
    return "Usage: vardomir-service [--dir PC_FOLDER] [--web ADDRESS:PORT] [--manual]\n"
           "                        [--server ADDRESS --port N --rcon-password-file FILE]\n"
           "       vardomir-service [--dir PC_FOLDER] settings\n"
           "       vardomir-service [--dir PC_FOLDER] settings set KEY VALUE\n"
           "\n"
           "Watches the game server of the game's PC folder without any window: runs the\n"
           "server (or takes over the watch of the one that runs), polls it, relaunches it\n"
           "after a crash and polices its players, steered from a web page.\n"
           "\n"
           "  --dir PC_FOLDER   the folder of igi2.exe (default: the current folder)\n"
           "  --web ADDRESS:PORT  where the web view listens (default: WebListen of\n"
           "                    vardomir.conf)\n"
           "  --manual          do not run the server at start; a page does\n"
           "  --server ADDRESS --port N --rcon-password-file FILE\n"
           "                    the server's address, port and rcon password (the file's\n"
           "                    first line) written to settingona.ini before the start, in\n"
           "                    place of the first start's questions\n"
           "  --help            this text\n"
           "  --version         the version\n"
           "\n"
           "  settings          lists every setting of settingona.ini and vardomir.conf as\n"
           "                    KEY=VALUE, secrets masked\n"
           "  settings set KEY VALUE\n"
           "                    changes one setting (check boxes 1 or 0; in cmd, \\n is a\n"
           "                    line break and \\\\ a backslash)\n"
           "\n"
           "Without DISPLAY it runs the game on an Xvfb of its own. Events go to standard\n"
           "error and to logs/events-YYYY-MM-DD.log.\n";
}

ParsedWindowsCommandLine parseWindowsCommandLine(const std::vector<std::string>& args)
{
    static const std::vector<Option> table = {
        {"--help", "-h", false, false},
        {"--version", nullptr, false, false},
        {"--dir", nullptr, true, false},
    };
    ParsedWindowsCommandLine out;
    // This line has no commands, so no word is forced to be positional; any positional word
    // becomes an error after the help and version checks.
    const Words words = splitWords(args, table, [](const std::vector<std::string>&) { return false; });
    if (!words.error.empty()) {
        out.error = words.error;
        return out;
    }
    bool help = false;
    bool version = false;
    for (const auto& [option, value] : words.options) {
        const std::string_view name = option->name;
        if (name == "--help")
            help = true;
        else if (name == "--version")
            version = true;
        else
            out.line.dir = value;
    }
    if (help || version) {
        out.line.action = help ? WindowsCommandLine::Action::Help : WindowsCommandLine::Action::Version;
        return out;
    }
    if (!words.positional.empty()) {
        out.error = "unexpected word " + printable(words.positional.front());
        return out;
    }
    if (out.line.dir && out.line.dir->empty())
        out.error = "--dir needs a folder";
    return out;
}

std::string windowsHelpText()
{
    return "Usage: vardomir [--dir PC_FOLDER]\n"
           "       vardomir --make-conf-cfg [weapon.qsc [conf.cfg]]\n"
           "\n"
           "The windows that run and watch the game server of the game's PC folder.\n"
           "\n"
           "  --dir PC_FOLDER   the folder of igi2.exe (default: the current folder)\n"
           "  --make-conf-cfg   makes the weapons window's conf.cfg from the game's\n"
           "                    weapon script, without any window\n"
           "  --help            this text\n"
           "  --version         the version\n"
           "\n"
           "Without a display, run vardomir-service instead.\n";
}

std::optional<std::string> missingDisplay(const std::optional<std::string>& display,
                                          const std::optional<std::string>& waylandDisplay,
                                          const std::optional<std::string>& qpaPlatform)
{
    // A non-empty DISPLAY or WAYLAND_DISPLAY means a display exists; an empty one counts as unset.
    if ((display && !display->empty()) || (waylandDisplay && !waylandDisplay->empty()))
        return std::nullopt;
    if (qpaPlatform) {
        // "name:options", several of them tried in turn when parted by ';'.
        static const char* const displayless[] = {"offscreen", "minimal", "minimalegl",  "vnc",
                                                  "linuxfb",   "eglfs",   "vkkhrdisplay"};
        std::size_t from = 0;
        // The <= lets an empty string or a trailing ';' still yield one empty entry; from passes
        // the size to end the loop. With "xcb;offscreen:size=1x1", the second entry's name
        // "offscreen" returns nullopt.
        while (from <= qpaPlatform->size()) {
            std::size_t end = qpaPlatform->find(';', from);
            if (end == std::string::npos)
                end = qpaPlatform->size();
            const std::string entry = qpaPlatform->substr(from, end - from);
            // The name is the part before the first ':', trimmed, so " offscreen : x" still
            // matches.
            const std::string name = Trim(entry.substr(0, entry.find(':')));
            for (const char* d : displayless)
                if (name == d)
                    return std::nullopt;
            from = end + 1;
        }
    }
    // This is reached when no display variable is set and no entry of qpaPlatform names a platform
    // that needs no display.
    return std::string("no display to show the windows on (DISPLAY and WAYLAND_DISPLAY are not set); "
                       "on a host without one, run vardomir-service");
}

} // namespace vardomir
