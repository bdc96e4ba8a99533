#pragma once
// What a receiver may demand of a line from the unit, written from the protocol's rules and
// independent of the simulated unit's own encoder: field counts, the additive checksum, and the
// shape of WITS channel tokens.

#include "core/runtime/VL_Numbers.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::sim::test {

/// The line without its trailing line ends and commas.
inline std::string_view normalized(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ',')) {
        line.remove_suffix(1);
    }
    return line;
}

inline std::vector<std::string> fields_of(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    for (const char c : normalized(line)) {
        if (c == ',') {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    out.push_back(current);
    return out;
}

/// Low 8 bits of the sum of the codes from the first character up to and including the last comma.
inline int expected_checksum(std::string_view line) {
    line = normalized(line);
    const auto comma = line.rfind(',');
    if (comma == std::string_view::npos) {
        return 0;
    }
    unsigned sum = 0;
    for (const char c : line.substr(0, comma + 1)) {
        sum += static_cast<unsigned char>(c);
    }
    return static_cast<int>(sum % 256);
}

/// The checksum field after the last comma, when it is a plain decimal number.
inline std::optional<int> received_checksum(std::string_view line) {
    line = normalized(line);
    const auto text = line.substr(line.rfind(',') + 1);
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

inline bool checksum_ok(std::string_view line) {
    const auto received = received_checksum(line);
    return received && *received == expected_checksum(line);
}

/// A WITS token: four digits of channel code directly followed by a number.
inline bool is_wits_token(std::string_view token) {
    if (token.size() < 5) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(token[i]))) {
            return false;
        }
    }
    return parse_finite(token.substr(4)).has_value();
}

/// The complete lines (CR LF, CR or LF ended) in `text`.
inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return out;
}

}  // namespace vl::sim::test
