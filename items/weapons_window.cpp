/*
 * Provides the weapons window, whose three buttons tick every box, clear every box, or build the
 * weapon script. The build first checks that the compiler files and the template exist, then reads
 * the ticks of both lists. It streams conf.cfg through items::writeWeaponScript into weapon.qsc in
 * the working folder, moves that file into the weapons folder, and starts the compiler on it.
 * connect must run before any click reaches the handlers. OutputFile turns write errors into
 * exceptions, which the build catches and reports through failed.
 */
#include "items/weapons_window.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "items/item_locator.h"
#include "platform/files.h"
#include "supervision/server_control.h"

namespace vardomir {

namespace {

constexpr const char* kMissingCompiler = "Nie znaleziono jednego lub kilku niezbędnych plików \nNie można kontynuowac!";
constexpr const char* kMissingTemplate = "File  not  found     conf.cfg!\nUnable to continue ***";
constexpr const char* kDone = "File has been generated. Please restart the server         ";

// A file written from the start, created or emptied.
class OutputFile {
public:
    // Only the file name is kept, so the error text reads like "weapon.qsc cannot be written: the
    // disk is full"; O_TRUNC empties an older file so none of its bytes outlast a shorter new
    // script.
    explicit OutputFile(const std::filesystem::path& path) : name_(path.filename().string())
    {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0)
            fail(errno);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void write(std::string_view bytes)
    {
        // write may accept fewer bytes than asked, so the loop moves past what was taken: with
        // 10000 bytes and 4096 accepted, 5904 remain for the next pass, and EINTR retries without
        // losing data.
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(errno);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // fd_ is cleared before closing, so the destructor never closes the descriptor a second time,
    // even when this close fails and throws; an error from close reaches the caller only through
    // this call, because the destructor ignores it.
    void close()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail(errno);
    }

private:
    [[noreturn]] void fail(int error)
    {
        throw std::runtime_error(name_ + " cannot be written: " + files::reason(error));
    }
    std::string name_;
    int fd_ = -1;
};

} // namespace

WeaponsWindow::WeaponsWindow(Engine& engine) : e_(engine) {}

// The lambdas capture this, so the window must stay alive as long as the engine can fire these
// handlers.
void WeaponsWindow::connect()
{
    using K = UiEvent::Kind;
    e_.on(ctl::Form3Button1, K::Click, [this](const UiEvent&) { Button1Click(); });
    e_.on(ctl::Form3Button2, K::Click, [this](const UiEvent&) { Button2Click(); });
    e_.on(ctl::Form3Button3, K::Click, [this](const UiEvent&) { Button3Click(); });
}

void WeaponsWindow::FormCreate()
{
    Button1Click();
}

// Row i of the igi list and row i of the consp list are set together for all kWeaponCount rows.
void WeaponsWindow::tickAll(bool on)
{
    for (int row = 0; row < items::kWeaponCount; ++row) {
        e_.ui.setChecked(ctl::listRow(ctl::igi, row), on);
        e_.ui.setChecked(ctl::listRow(ctl::consp, row), on);
    }
}

void WeaponsWindow::Button1Click()
{
    tickAll(true);
}

void WeaponsWindow::Button2Click()
{
    tickAll(false);
}

// Row i of each list goes to index i of the matching array, so the flags keep the order of the
// rows.
items::WeaponFlags WeaponsWindow::flags() const
{
    items::WeaponFlags f;
    for (int row = 0; row < items::kWeaponCount; ++row) {
        f.igi[static_cast<std::size_t>(row)] = e_.ui.checked(ctl::listRow(ctl::igi, row));
        f.consp[static_cast<std::size_t>(row)] = e_.ui.checked(ctl::listRow(ctl::consp, row));
    }
    return f;
}

void WeaponsWindow::Button3Click()
{
    UiModel& ui = e_.ui;
    // Unlike failed, which leaves the window open, refuse hides Form3 and shows Form2 after the
    // box.
    const auto refuse = [&](const char* text) {
        e_.inform(text, "Fatal ERROR", MessageIcon::Error);
        ui.setVisible(ctl::Form3, false);
        ui.setVisible(ctl::Form2, true);
    };
    // The first missing file stops the build before anything is read or written.
    for (const char* name : kCompilerFiles) {
        if (!files::exists(e_.file(name))) {
            refuse(kMissingCompiler);
            return;
        }
    }
    // The ticks are taken once here, so the script matches the boxes as they stood at the click.
    const items::WeaponFlags ticks = flags();
    const auto conf = e_.file(kTemplate);
    if (!files::exists(conf)) {
        refuse(kMissingTemplate);
        return;
    }

    const auto script = e_.file(kScript);
    // Any exception from reading, building or writing lands in the catch, and the scope destroys
    // in and out before the rename.
    try {
        items::FileByteSource in(conf);
        OutputFile out(script);
        items::writeWeaponScript(
            [&](char* buffer, std::size_t size) { return in.read(reinterpret_cast<std::uint8_t*>(buffer), size); },
            [&](std::string_view bytes) { out.write(bytes); }, ticks);
        // Closing explicitly makes a failing close count as a failed file rather than a silent
        // one.
        out.close();
    } catch (const std::exception& error) {
        failed(std::string(kScript) + " was not made: " + error.what());
        return;
    }

    // The rename replaces an older weapons/weapon.qsc in one step.
    const auto target = e_.file(kScriptFolder) / kScript;
    // std::rename fails when the weapons folder is missing; errno is then turned into plain words
    // for the box.
    if (std::rename(script.c_str(), target.c_str()) != 0) {
        failed(std::string(kScript) + " could not be moved to " + kScriptFolder + "/" + kScript + ": " +
               files::reason(errno));
        return;
    }
    if (const auto why = startCompiler()) {
        failed(std::string(kScriptFolder) + "/" + kScript + " was written, but the compiler did not start: " + *why);
        return;
    }
    e_.inform(kDone, "OK", MessageIcon::Information);
}

void WeaponsWindow::failed(const std::string& what)
{
    e_.inform(what, "Make a file!", MessageIcon::Error);
}

std::optional<std::string> WeaponsWindow::startCompiler()
{
    // A Windows program runs through the launch command, as the server does.
    const auto exe = e_.file(kCompiler);
    SplitCommand command;
    // value_or("") makes an unreadable or too short file count as not Windows, so it runs
    // directly; with LaunchCommand "wine64" the words become wine64, the exe path and compile.qsc.
    if (files::readHead(exe, 2).value_or("") == "MZ") {
        const std::string& launchCommand = e_.settings.tool.LaunchCommand;
        command = splitCommandLine(launchCommand);
        if (!command.problem.empty())
            return "the launch command " + launchCommand + " cannot be read: " + command.problem;
        // An empty launch command falls back to wine alone.
        if (command.words.empty())
            command.words.emplace_back("wine");
    }
    command.words.push_back(exe.string());
    command.words.emplace_back("compile.qsc");
    const std::vector<std::string>& argv = command.words;

    ProgramLauncher& launcher = e_.platform.launcher;
    const LaunchedProgram program = launchedProgram(argv);
    // The program is located before anything is logged, so a missing program leaves no line in the
    // output log.
    if (!launcher.locate(program.name, e_.options.workDir, program.searchPath))
        return "the program " + program.name + " was not found";
    // The log uses the same byte limit as the server's output log.
    const OutputLog output{e_.file("logs") / kOutputLog, ServerControl::kOutputLogBytes};
    // Before the launch, the command is logged with a date and time stamp and each word
    // shell-quoted.
    std::string line = "[" + e_.DateText() + " " + e_.TimeText() + "]";
    for (const std::string& word : argv)
        line += " " + shellQuote(word);
    files::append(output.file, printable(line) + "\n");
    if (!launcher.launchLogged(argv, e_.options.workDir, output))
        return argv.front() + " could not be started";
    return std::nullopt;
}

} // namespace vardomir
