/*
 * Converts between UTF-8 text, paths and Qt strings, and cleans up bytes that may not be UTF-8.
 * The cleaning functions walk the input with one validator, copying each valid sequence whole and
 * moving one byte past a bad one, which is either replaced or dropped. The prefix function looks
 * only at the tail, for input that arrives in pieces.
 */
#include "core/runtime/VL_Utf8.h"

#include <QString>

namespace vl {

namespace {

/// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
size_t sequence_length(std::string_view s) {
    // Reads the first byte unchecked, so callers must not pass an empty view.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        return 1;
    }
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    // Leads C0 and C1 could only start overlong forms, so they are refused. The raised lower
    // bounds after E0 and F0 refuse the longer overlong forms, and the 8F limit after F4 stops at
    // U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n) {
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        const unsigned char min = i == 1 ? lo : 0x80;
        const unsigned char max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            return 0;
        }
    }
    return n;
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
    // The char8_t string makes the path read the bytes as UTF-8; from plain char, Windows would
    // use the native code page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t n = sequence_length(bytes);
        if (n == 0) {
            // One mark per bad byte: E2 82 41 gives two marks and then "A".
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

std::string file_text_from_bytes(std::string_view bytes) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (bytes.starts_with(byte_order_mark)) {
        bytes.remove_prefix(byte_order_mark.size());
    }
    return repair_utf8(bytes);
}

std::string drop_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t n = sequence_length(bytes);
        if (n == 0) {
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

size_t complete_utf8_prefix(std::string_view bytes) {
    // Look back at most three bytes for the lead byte of an unfinished character.
    const size_t size = bytes.size();
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto b = static_cast<unsigned char>(bytes[size - back]);
        if ((b & 0xC0) == 0x80) {
            continue;  // continuation byte: keep looking for its lead
        }
        size_t need = 0;
        if (b >= 0xC2 && b <= 0xDF)
            need = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            need = 3;
        else if (b >= 0xF0 && b <= 0xF4)
            need = 4;
        // A tail of E2 82 is found at back = 2 and needs 3, so both bytes are held back; with AC
        // added, back is 3 and the whole size is returned. ASCII and invalid leads leave `need` at
        // 0 and hold nothing back.
        return need > back ? size - back : size;
    }
    // Reached for empty input or when only continuation bytes were seen, which leave no unfinished
    // character to wait for.
    return size;
}

}  // namespace vl
