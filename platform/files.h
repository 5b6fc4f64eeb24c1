#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vardomir::files {

// Whole content of a file, nullopt when it cannot be read.
std::optional<std::string> readAll(const std::filesystem::path& path);

enum class Access { Normal, OwnerOnly };

// Replaces the file with bytes. OwnerOnly creates it readable and writable by
// its owner alone (and narrows an existing file to that). False on failure.
bool writeAll(const std::filesystem::path& path, std::string_view bytes, Access access = Access::Normal);

// Appends text to the file, creating it. False on failure.
bool append(const std::filesystem::path& path, std::string_view text);

// Copies a file byte for byte, replacing the target. False on failure.
bool copy(const std::filesystem::path& from, const std::filesystem::path& to);

bool exists(const std::filesystem::path& path);

} // namespace vardomir::files
