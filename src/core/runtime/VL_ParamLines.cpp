#include "core/runtime/VL_ParamLines.h"

#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

namespace vl {

namespace {

/// Lines that begin so are header lines even though they hold blanks.
constexpr std::array<std::string_view, 6> kHeaderPrefixes{
    "This is the", "It is used", "Each non-comment", "Modify at", "Program settings", "Runtime G_",
};

/// A real number truncated toward zero (2.9 gives 2, 1e3 gives 1000); nothing when it is not
/// finite or does not fit the integer.
template <class Int>
std::optional<Int> truncated_integer(std::string_view text) {
    const auto value = parse_finite(text);
    if (!value) {
        return std::nullopt;
    }
    const auto whole = checked_int(std::trunc(*value));
    if (!whole || *whole < std::numeric_limits<Int>::min() || *whole > std::numeric_limits<Int>::max()) {
        return std::nullopt;
    }
    return static_cast<Int>(*whole);
}

std::string unescape_line_breaks(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::string escape_line_breaks(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r') {
            if (i + 1 < value.size() && value[i + 1] == '\n') {
                ++i;
            }
            out += "\\n";
        } else if (value[i] == '\n') {
            out += "\\n";
        } else {
            out += value[i];
        }
    }
    return out;
}

/// A one-line text never spreads over two lines of the file: a break would turn the rest of it
/// into a setting line of its own.
std::string single_line(std::string_view value) {
    std::string out(value);
    std::ranges::replace_if(
        out, [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

}  // namespace

std::optional<SettingLine> as_setting_line(std::string_view line) {
    const std::string_view text = trim(line);
    if (text.empty()) {
        return std::nullopt;
    }
    for (const std::string_view prefix : kHeaderPrefixes) {
        if (text.starts_with(prefix)) {
            return std::nullopt;
        }
    }
    const auto blank = text.find_first_of(VL_PARAM_BLANKS);
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    return SettingLine{trim(text.substr(0, blank)), trim(text.substr(blank + 1))};
}

bool is_orphan_key_line(std::string_view line) {
    const std::string_view text = trim(line);
    return text.starts_with("G_") && text.find_first_of(VL_PARAM_BLANKS) == std::string_view::npos;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        const size_t skip = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        text.remove_prefix(end + skip);
    }
    return lines;
}

bool is_true_word(std::string_view value) {
    std::string lower(value);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "1" || lower == "true" || lower == "yes" || lower == "on";
}

bool apply_param_value(const ParamSpec& spec, std::string_view value) {
    return std::visit(
        [&]<class T>(Global<T>* global) {
            if constexpr (std::is_same_v<T, bool>) {
                global->set(spec.kind != ParamKind::AlwaysOff && is_true_word(value));
                return true;
            } else if constexpr (std::is_integral_v<T>) {
                const auto number = truncated_integer<T>(value);
                if (number) {
                    global->set(*number);
                }
                return number.has_value();
            } else if constexpr (std::is_same_v<T, double>) {
                // A zoom that is not a number is mended by the zoom rule after reading; every other
                // real setting refuses it.
                const auto number = spec.kind == ParamKind::Zoom ? parse_double(value) : parse_finite(value);
                if (number) {
                    global->set(*number);
                }
                return number.has_value();
            } else {
                if (spec.kind == ParamKind::MultiLine) {
                    global->set(unescape_line_breaks(value));
                } else if (spec.kind == ParamKind::FileName) {
                    std::string name = last_path_component(value);
                    if (name.empty()) {
                        return false;  // only folders: the database would be the DB folder itself
                    }
                    global->set(std::move(name));
                } else {
                    global->set(std::string(value));
                }
                return true;
            }
        },
        spec.target);
}

std::string format_param_value(const ParamSpec& spec) {
    return std::visit(
        [&]<class T>(Global<T>* global) -> std::string {
            if constexpr (std::is_same_v<T, bool>) {
                return spec.kind != ParamKind::AlwaysOff && global->get() ? "1" : "0";
            } else if constexpr (std::is_integral_v<T>) {
                return fmt::format("{}", global->get());
            } else if constexpr (std::is_same_v<T, double>) {
                return format_number(global->get());
            } else {
                const std::string text = global->get();
                if (spec.kind == ParamKind::MultiLine) {
                    return escape_line_breaks(text);
                }
                if (spec.kind == ParamKind::FileName) {
                    return single_line(last_path_component(text));
                }
                return single_line(text);
            }
        },
        spec.target);
}

}  // namespace vl
