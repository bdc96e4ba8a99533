/*
 * Turns the stored well information and settings into the text pieces a LAS header carries. One
 * set of values comes from `las_well_information`, and the field, NULL value and country lookups
 * read from it; a caller that needs several fields loads the set once and passes it on, because
 * the one-argument `entry_get` loads it at each call. Header values are first freed of line breaks
 * and then, for LAS 3.0, quoted where needed. Record codes and labels share one lookup that
 * differs only in its settings table and its default function.
 */
#include "las/VL_LasInfo.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_InfoBlockStore.h"
#include "core/store/VL_Wits.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace vl {

namespace {

constexpr std::string_view DEFAULT_LAS_FILENAME = "VesperlineLAS.las";

std::string lower_ascii(std::string_view text) {
    // `std::tolower` is undefined for negative values, so the lambda takes its character as
    // unsigned char; bytes of UTF-8 text above 127 would otherwise arrive negative where char is
    // signed.
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// Lower case, full stops and commas as blanks, runs of blanks as one, trimmed.
std::string country_lookup_text(std::string_view raw) {
    std::string out;
    for (const char c : lower_ascii(raw)) {
        const char d = (c == '.' || c == ',' || c == '\t') ? ' ' : c;
        // A blank is dropped at the start or after another blank, so "U.S.A." becomes "u s a "
        // here and the loop below takes off the last blank.
        if (d == ' ' && (out.empty() || out.back() == ' ')) {
            continue;
        }
        out += d;
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// The position in this table and the next is the letter's distance from 'A', as `record_index`
// computes it, so both must stay in the order A to F.
const std::array<Global<std::string>*, 6> record_codes{&G_RecordAEntry1, &G_RecordBEntry1, &G_RecordCEntry1,
                                                       &G_RecordDEntry1, &G_RecordEEntry1, &G_RecordFEntry1};
const std::array<Global<std::string>*, 6> record_labels{&G_RecordAEntry2, &G_RecordBEntry2, &G_RecordCEntry2,
                                                        &G_RecordDEntry2, &G_RecordEEntry2, &G_RecordFEntry2};

// Gives 0 to 5 for A to F in either case, and -1 for any other character, which makes
// `record_text` skip the settings and go straight to the default.
int record_index(char letter) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return upper >= 'A' && upper <= 'F' ? upper - 'A' : -1;
}

// The first source that is not blank wins. `trim` serves only for that test: the text is returned
// with the blanks at its ends kept.
std::string record_text(char letter, std::string_view slot_text, const std::array<Global<std::string>*, 6>& globals,
                        std::string (*fallback)(std::string_view)) {
    if (!trim(slot_text).empty()) {
        return std::string(slot_text);
    }
    const int index = record_index(letter);
    if (index >= 0) {
        std::string value = globals[static_cast<std::size_t>(index)]->get();
        if (!trim(value).empty()) {
            return value;
        }
    }
    return fallback(std::string_view(&letter, 1));
}

}  // namespace

InfoBlockValues las_well_information() {
    return load_active_info_block().value_or(template_info_block_values());
}

std::string entry_get(const InfoBlockValues& values, int index) {
    if (index < 0 || index >= LAS_ENTRY_COUNT) {
        return {};
    }
    // The field table holds member pointers of more than one type. Only a pointer to a std::string
    // member yields text; any other kind gives an empty string. The table needs at least
    // `LAS_ENTRY_COUNT` rows in the header's index order, as the check above tests against that
    // constant.
    return std::visit(
        [&](auto member) -> std::string {
            if constexpr (std::is_same_v<decltype(member), std::string InfoBlockValues::*>) {
                return values.*member;
            } else {
                return {};
            }
        },
        VL_INFO_BLOCK_ENTRY_FIELD_DEFS[static_cast<std::size_t>(index)].member);
}

std::string entry_get(int index) {
    return entry_get(las_well_information(), index);
}

double las_null_value(const InfoBlockValues& values) {
    return parse_finite(values.NullValue).value_or(LAS_DEFAULT_NULL_VALUE);
}

std::string las_header_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break, so the LF is skipped: "a\r\nb" gives "a b", not two
            // blanks.
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
                ++i;
            }
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string las3_header_value(std::string_view value, char delimiter) {
    std::string out;
    for (const char c : las_header_value(value)) {
        if (c == '"') {
            out += "''";
        } else {
            out += c;
        }
    }
    // A view into `out`, so `out` must not change from here on. With a comma delimiter, " Smith, J
    // " comes back as "Smith, J" in double quotes without its outer blanks; with a tab delimiter
    // nothing in it is reserved and it comes back with them.
    const std::string_view text = trim(out);
    std::string reserved = ":{}|";
    if (delimiter != ' ') {
        reserved += delimiter;
    }
    if (text.find_first_of(reserved) == std::string_view::npos) {
        return out;
    }
    return fmt::format("\"{}\"", text);
}

std::string las_ctry_code(std::string_view raw) {
    const std::string_view text = trim(raw);
    if (text.empty()) {
        return {};
    }
    // Any two letters pass without a lookup, so "uk" gives "UK" even though the table below does
    // not know it.
    if (text.size() == 2 && is_ascii_letter(text[0]) && is_ascii_letter(text[1])) {
        std::string code(text);
        std::transform(code.begin(), code.end(), code.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return code;
    }
    const std::string key = country_lookup_text(text);
    // Compared with the whole normalised key. The two-letter keys still matter for input with
    // punctuation: "US." has three characters, misses the shortcut above and matches here as "us".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> known{{
        {"united states of america", "US"},
        {"united states", "US"},
        {"usa", "US"},
        {"us", "US"},
        {"u s a", "US"},
        {"u s", "US"},
        {"america", "US"},
        {"canada", "CA"},
        {"ca", "CA"},
        {"mexico", "MX"},
        {"mx", "MX"},
    }};
    for (const auto& [name, code] : known) {
        if (key == name) {
            return std::string(code);
        }
    }
    // Looser tests come after the exact ones and catch longer wording, such as "The United States"
    // or "Canadian"; whatever is left gives an empty code.
    if (key.find("united states") != std::string::npos) {
        return "US";
    }
    if (key.starts_with("canad")) {
        return "CA";
    }
    return {};
}

std::string ctry_for_las_header(const InfoBlockValues& values) {
    return las_ctry_code(values.Country);
}

std::string record_entry1_text(char letter, std::string_view slot_text) {
    return record_text(letter, slot_text, record_codes, default_wits_record_entry1);
}

std::string record_entry2_text(char letter, std::string_view slot_text) {
    return record_text(letter, slot_text, record_labels, default_wits_record_entry2);
}

std::filesystem::path primary_las_path(std::string_view file_name) {
    // Kept in a local because the view passed on below points into it.
    const std::string name = last_path_component(file_name);
    return resolve_las_path(name.empty() ? DEFAULT_LAS_FILENAME : std::string_view(name));
}

std::filesystem::path primary_las_path() {
    return primary_las_path(G_LASFilename.get());
}

std::string las_filename_label_text() {
    return fmt::format("Current LAS File Name:\r{}", path_to_utf8(primary_las_path()));
}

}  // namespace vl
