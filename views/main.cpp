#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/weapon_script.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "shell/command_line.h"
#include "views/app.h"

namespace {

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

int say(const std::string& text, int code)
{
    std::fprintf(stderr, "vardomir: %s\n", text.c_str());
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // vardomir --make-conf-cfg [weapon.qsc [conf.cfg]]: the weapons window's
    // template made from the game's weapon script, without any window.
    if (argc >= 2 && argv[1] == vardomir::items::kMakeTemplateOption) {
        std::string out;
        std::string err;
        const int code =
            vardomir::items::makeTemplateCommand(std::vector<std::string>(argv + 2, argv + argc), out, err);
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        return code;
    }

    using Action = vardomir::WindowsCommandLine::Action;
    const auto parsed = vardomir::parseWindowsCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty())
        return say(parsed.error + " (see vardomir --help)", 2);
    if (parsed.line.action == Action::Help) {
        std::fputs(vardomir::windowsHelpText().c_str(), stdout);
        return 0;
    }
    if (parsed.line.action == Action::Version) {
        std::printf("vardomir %s\n", vardomir::programVersion());
        return 0;
    }
    // Said here, before Qt would abort for want of a display.
    if (const auto missing = vardomir::missingDisplay(environment("DISPLAY"), environment("WAYLAND_DISPLAY"),
                                                      environment("QT_QPA_PLATFORM")))
        return say(*missing, 1);

    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::absolute(
            parsed.line.dir ? std::filesystem::path(*parsed.line.dir) : std::filesystem::current_path(ec), ec)
            .lexically_normal();
    if (!std::filesystem::is_directory(folder, ec))
        return say(folder.string() + " is not a folder", 1);
    // One tool per game folder. (Without igi2.exe the main window says so and
    // the program ends; no lock is needed for that.)
    std::optional<vardomir::FolderLock> lock;
    if (vardomir::files::exists(folder / "igi2.exe")) {
        auto locked = vardomir::FolderLock::take(folder);
        if (locked.holder)
            return say(vardomir::FolderLock::refusal(folder, *locked.holder), 1);
        if (!locked.lock)
            return say(locked.error, 1);
        lock = std::move(locked.lock);
    }

    // Qt sees none of our options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    return vardomir::runApplication(qtArgc, qtArgv, {.workDir = folder});
}
