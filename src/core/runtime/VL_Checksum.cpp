/*
 * Sums the code points of the text, decoding each from its lead byte, and returns the low 8 bits.
 */
#include "core/runtime/VL_Checksum.h"

#include "core/runtime/VL_Utf8.h"

#include <cstdint>
#include <string>

namespace vl {

int additive_checksum_8(std::string_view text) {
    // Repaired first, so the loop meets only whole sequences.
    const std::string valid = repair_utf8(text);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        int extra = 0;
        std::uint32_t code = lead;
        if (lead >= 0xF0) {
            extra = 3;
            code = lead & 0x07u;
        } else if (lead >= 0xE0) {
            extra = 2;
            code = lead & 0x0Fu;
        } else if (lead >= 0xC0) {
            extra = 1;
            code = lead & 0x1Fu;
        }
        ++i;
        for (int k = 0; k < extra && i < valid.size(); ++k, ++i) {
            // Each further byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            code = (code << 6) | (static_cast<unsigned char>(valid[i]) & 0x3Fu);
        }
        sum += code;
    }
    return static_cast<int>(sum % 256u);
}

}  // namespace vl
