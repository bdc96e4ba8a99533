#pragma once
// Every file that is rewritten whole goes through here: the new bytes are written beside the
// file, flushed to disk and moved over it in one step, so a crash or a full disk leaves either
// the old file or the new one, never half of either.

#include <filesystem>
#include <string>
#include <string_view>

namespace vl {

/// Replaces `target` with `bytes`. On failure `target` is untouched, no temporary file is left,
/// and `error` (when given) says why.
bool write_file_replacing(const std::filesystem::path& target, std::string_view bytes, std::string* error = nullptr);

/// The whole file as bytes; nothing when it cannot be read.
bool read_file_bytes(const std::filesystem::path& path, std::string& out);

}  // namespace vl
