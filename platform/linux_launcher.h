#pragma once

#include "platform/process.h"

namespace vardomir {

// Starts programs with fork and exec, never through a shell. The child gets
// /dev/null as standard input and output, no other inherited descriptors, no
// blocked signals and default signal dispositions. argv[0] is looked up as
// execvp does: in PATH when it has no slash, otherwise as a path, a relative
// one taken from workingDir. An empty workingDir means the current folder.
class LinuxProgramLauncher final : public ProgramLauncher {
public:
    // Double fork and setsid: the program is re-parented away from us at once
    // and keeps running after we exit. False when the folder does not exist
    // or the program could not be executed.
    bool launch(const std::vector<std::string>& argv, const std::filesystem::path& workingDir) override;
    // As launch, with the program's standard output and error on a pipe to a
    // relay process ("server-output", a fork of ours that runs no other code
    // of the tool) that appends it to the log. The relay ends when every
    // process holding the pipe (the program and whatever it started with its
    // output) has ended; it outlives the tool like the program does. The
    // program's process is held through a pidfd taken while it could not yet
    // have been reaped, so its end is seen even though it is not our child,
    // and its number passing to another process cannot mislead; where the
    // kernel has no pidfds, the program is not followed.
    std::unique_ptr<StartedProgram> launchLogged(const std::vector<std::string>& argv,
                                                 const std::filesystem::path& workingDir,
                                                 const OutputLog& output) override;
    // A regular file with an execute permission that we have, found as
    // execvp finds it.
    std::optional<std::filesystem::path> locate(const std::string& program, const std::filesystem::path& workingDir,
                                                const std::optional<std::string>& searchPath) override;
    int run(const std::vector<std::string>& argv, const std::filesystem::path& workingDir) override;

private:
    std::unique_ptr<StartedProgram> start(const std::vector<std::string>& argv, const std::filesystem::path& workingDir,
                                          const OutputLog* output);
};

} // namespace vardomir
