#pragma once
// The 8-bit additive checksum that the unit puts on its packet lines and the program puts on the
// records it uploads: the sum of the character codes (Unicode code points) modulo 256. The packet
// parser checks received lines with it; the upload records append it.
//
// Threads: pure; any thread.

#include <string_view>

namespace vl {

/// Low 8 bits of the sum of the code points of the UTF-8 text `text`; a byte that is not part of
/// valid UTF-8 counts as U+FFFD.
int additive_checksum_8(std::string_view text);

}  // namespace vl
