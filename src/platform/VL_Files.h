#pragma once
// File operations whose safety depends on the operating system's own calls.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace vl::platform {

/// Pushes a stream's buffered bytes and the file's contents to the disk. False when either fails.
bool flush_to_disk(std::FILE* file);

/// Moves `from` over `to` in one step, replacing `to` when it exists, and makes the rename durable.
/// Both must be on the same volume. On failure `to` is left as it was and `error` says why.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

/// The file's last modification, in seconds since 1970, to the file system's own precision (the
/// C++ library on Windows gives whole seconds, too coarse to tell two writes apart). Nothing when
/// the file cannot be examined.
std::optional<double> file_modified_seconds(const std::filesystem::path& path);

/// Opens a file with a UTF-8 path (the Windows C runtime would read it in the ANSI code page).
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

}  // namespace vl::platform
