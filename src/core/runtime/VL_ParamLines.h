#pragma once
// The grammar of param.txt: which lines are settings, headers or orphan keys, and how each value
// type is read and written. Pure functions of text; the file itself is VL_Param's.

#include "core/runtime/VL_Global.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vl {

/// The global a key is read into and written from; the value type follows from the global's.
using ParamTarget =
    std::variant<Global<bool>*, Global<int>*, Global<std::int64_t>*, Global<double>*, Global<std::string>*>;

enum class ParamKind {
    Plain,
    /// Line breaks travel as the two characters backslash and "n".
    MultiLine,
    /// Only the last path component is kept, so the database always lies in the DB folder.
    FileName,
    /// Always written as 0 and read as false: the service unlock never survives a restart.
    AlwaysOff,
    /// A chart zoom 0 to 1; read leniently, then normalised (`normalize_chart_zoom`).
    Zoom,
};

struct ParamSpec {
    std::string_view key;
    ParamTarget target;
    ParamKind kind = ParamKind::Plain;
};

/// What separates the key from the value, and the words of a bank line's value.
inline constexpr std::string_view VL_PARAM_BLANKS = " \t";

/// A "key value" line of the file.
struct SettingLine {
    std::string_view key;
    std::string_view value;  // trimmed, never empty
};

/// The key and value of a setting line: after trimming, not empty, not beginning with one of the
/// six header prefixes, and holding a blank (the key is the text before the first blank). Any
/// key text qualifies: "# note text" is a setting line with the key "#".
std::optional<SettingLine> as_setting_line(std::string_view line);

/// A key without a value ("G_BitDepth"): ignored on reading and dropped at the next rewrite.
bool is_orphan_key_line(std::string_view line);

/// The file's text as lines without their ends; LF, CR LF and CR each end a line.
std::vector<std::string_view> split_lines(std::string_view text);

/// True for "1", "true", "yes" and "on" in any case; every other word is false.
bool is_true_word(std::string_view value);

/// Converts a value by the type of the entry's global and assigns it: bools by `is_true_word`, integers
/// as reals truncated toward zero, reals finite (a zoom may be anything numeric), texts as they
/// stand. False, with the global unchanged, when the value does not convert.
bool apply_param_value(const ParamSpec& spec, std::string_view value);

/// The global's value as the file holds it: "1"/"0", decimal integers, reals in the shortest
/// form that reads back the same ("0.0", "268.5", "1e-05", "1e+16"), texts on one line.
std::string format_param_value(const ParamSpec& spec);

}  // namespace vl
