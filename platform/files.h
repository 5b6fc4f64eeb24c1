#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vardomir::files {

// Why a file operation failed, in plain words ("is a folder", "permission
// denied"), for an errno value.
std::string reason(int error);

// Whole content of a file, nullopt when it cannot be read; error (when
// given) then receives the reason.
std::optional<std::string> readAll(const std::filesystem::path& path, std::string* error = nullptr);
// At most n bytes from the start of a file, nullopt when it cannot be read.
std::optional<std::string> readHead(const std::filesystem::path& path, std::size_t n);

enum class Access { Normal, OwnerOnly };

// Replaces the file with bytes. OwnerOnly creates it readable and writable by
// its owner alone (and narrows an existing file to that). False on failure;
// error (when given) then receives the reason.
bool writeAll(const std::filesystem::path& path, std::string_view bytes, Access access = Access::Normal,
              std::string* error = nullptr);

// Writes bytes whole to a temporary file beside path, flushes it to the disk
// and renames it over path: a reader, or a crash in the middle, sees the old
// content or the new one, never a mix. False on failure (the old file is then
// left as it was); error (when given) receives the reason.
bool replace(const std::filesystem::path& path, std::string_view bytes, Access access = Access::Normal,
             std::string* error = nullptr);

// Appends text to the file, creating it. False on failure.
bool append(const std::filesystem::path& path, std::string_view text);

// Copies a file byte for byte, replacing the target. False on failure.
bool copy(const std::filesystem::path& from, const std::filesystem::path& to);

bool exists(const std::filesystem::path& path);

} // namespace vardomir::files
