#pragma once
// Texts are UTF-8 everywhere inside the program; paths are std::filesystem::path. These are the
// only crossings between the two (a Windows user name need not be ASCII). `to_qstring` hands a
// UTF-8 text to Qt.

#include <filesystem>
#include <string>
#include <string_view>

class QString;

namespace vl {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

QString to_qstring(std::string_view text);

/// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

/// The bytes of a text file that an operator may edit by hand, as text: bad bytes replaced, and
/// the byte-order mark that Windows editors put before the first line removed (it would become
/// part of that line's first word). Every reader of such a file takes its text from here.
std::string file_text_from_bytes(std::string_view bytes);

/// The text with every byte sequence that is not valid UTF-8 left out (the serial link's text).
std::string drop_invalid_utf8(std::string_view bytes);

/// Length of the longest prefix that does not end inside a UTF-8 character: the bytes after it
/// are the start of a character whose remaining bytes have not arrived yet.
size_t complete_utf8_prefix(std::string_view bytes);

}  // namespace vl
