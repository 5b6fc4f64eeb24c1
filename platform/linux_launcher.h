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
    int run(const std::vector<std::string>& argv, const std::filesystem::path& workingDir) override;
};

} // namespace vardomir
