#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace vardomir {

// One tool per working folder: two that watched the same server would kick
// twice and relaunch over each other. The lock is an flock on the file
// vardomir.lock in the folder, which holds the PID of its holder as text; the
// kernel releases it when the holder ends in any way, so a lock is never
// left behind by a crash. The file itself stays (removing it would let a
// third tool lock a new file while the second still holds the old one).
class FolderLock {
public:
    static constexpr const char* kFileName = "vardomir.lock";

    struct Outcome;
    // Takes the lock without waiting.
    static Outcome take(const std::filesystem::path& folder);
    // The PID of the process that holds the lock of folder; nullopt when
    // nobody does.
    static std::optional<pid_t> holder(const std::filesystem::path& folder);

    // The sentence a second tool says when it is refused.
    static std::string refusal(const std::filesystem::path& folder, pid_t holder);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Releases the lock.
    ~FolderLock();

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct FolderLock::Outcome {
    // Set when this process holds the lock now.
    std::optional<FolderLock> lock;
    // When another process holds it: its PID as its file says (0 when it
    // has not written it yet).
    std::optional<pid_t> holder;
    // Any other failure (the folder cannot be written): why.
    std::string error;
};

} // namespace vardomir
