/*
 * Spoils single lines and cuts byte strings for the simulated unit's output. apply_fault works on
 * one line given without its end, splitting it into fields and joining them again where a number
 * has to change, and sends the line intact when the chosen fault cannot apply to it. The random
 * choices come from the caller's Rng, so the same seed and the same order of calls give the same
 * damage; nothing is kept here between calls.
 */
#include "simunit/VL_SimFaults.h"

#include "simunit/VL_SimWire.h"

#include "core/runtime/VL_Numbers.h"

#include <array>

namespace vl::sim {

namespace {

constexpr std::string_view LINE_END = "\r\n";
// Held as text, because values such as 1e400 fit no double and have to reach the line as written.
constexpr std::array<std::string_view, 7> ABSURD_NUMBERS{
    "1e308", "-1e308", "NaN", "+INF", "-INF", "1e400", "99999999999999999999999"};

// Empty fields are kept: "*,5,,7" gives four fields, and an empty line gives one empty field, so
// fields[0] exists in the result.
std::vector<std::string> split_fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto comma = line.find(',', start);
        fields.emplace_back(
            line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// Puts a comma after the last joined field too: two fields "a" and "b" give "a,b,".
std::string join_fields(const std::vector<std::string>& fields, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += fields[i];
        out += ',';
    }
    return out;
}

}  // namespace

std::string_view fault_name(Fault fault) {
    switch (fault) {
        case Fault::Checksum:
            return "checksum";
        case Fault::Cut:
            return "cut";
        case Fault::Noise:
            return "noise";
        case Fault::Absurd:
            return "absurd";
    }
    return "?";
}

// Matches the exact lower-case name. A new kind must also stand in ALL_FAULTS, or it has a name
// that is not found here.
std::optional<Fault> fault_from_name(std::string_view name) {
    for (const Fault f : ALL_FAULTS) {
        if (fault_name(f) == name) {
            return f;
        }
    }
    return std::nullopt;
}

// A fault that does not fit breaks out of the switch to the last return: a checksum fault on a
// WITS line, a cut of a line under two bytes, or an absurd number where no field holds one.
std::string apply_fault(std::string_view line, Fault fault, Rng& rng) {
    // Lines with a checksum end in one; WITS lines end in a channel token.
    const bool has_checksum = !line.empty() && (line.front() == '*' || line.front() == '&');
    switch (fault) {
        case Fault::Checksum: {
            if (!has_checksum) {
                break;
            }
            const auto comma = line.rfind(',');
            const auto received = parse_int(line.substr(comma + 1)).value_or(0);
            // Adds 1 to 255 modulo 256, so a checksum from 0 to 255 cannot come out unchanged: 250
            // with a draw of 9 becomes 260 % 256 = 4.
            const auto wrong = (received + 1 + static_cast<std::int64_t>(rng.below(255))) % 256;
            return std::string(line.substr(0, comma + 1)) + std::to_string(wrong) + std::string(LINE_END);
        }
        case Fault::Cut: {
            if (line.size() < 2) {
                break;
            }
            // At least one byte stays and at least one is lost: a line of 10 bytes keeps 1 to 9.
            const auto keep = 1 + rng.below(line.size() - 1);
            std::string out(line.substr(0, keep));
            // Without the line end, the next bytes sent run straight on from the fragment.
            if (rng.chance(0.5)) {
                out += LINE_END;
            }
            return out;
        }
        case Fault::Noise: {
            std::string out(line);
            const auto count = 1 + rng.below(8);
            for (std::uint64_t i = 0; i < count; ++i) {
                char noise = '\r';
                // CR and LF are drawn again, since either would break the line in two.
                while (noise == '\r' || noise == '\n' || noise == '\0') {
                    noise = static_cast<char>(1 + rng.below(255));
                }
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(rng.below(out.size() + 1)), noise);
            }
            return out + std::string(LINE_END);
        }
        case Fault::Absurd: {
            auto fields = split_fields(line);
            // Number fields only, past the serial, date, time and packet number.
            std::size_t first = 1;
            if (line.front() == '*') {
                first = fields.size() == 41 ? 3 : 5;
            } else if (line.front() == '^') {
                first = fields[0] == "^" ? 5 : 4;
            }
            std::vector<std::size_t> numbers;
            // The old checksum field is left out of the choice and of the joined text; a new one
            // is computed below.
            const std::size_t last = has_checksum ? fields.size() - 1 : fields.size();
            for (std::size_t i = first; i < last; ++i) {
                const auto& f = fields[i];
                // A WITS field carries its value after a four-character prefix, so only the rest
                // is tested as a number, and the prefix survives the replacement.
                const bool wits_token = !has_checksum && f.size() > 4;
                if (parse_finite(wits_token ? std::string_view(f).substr(4) : std::string_view(f))) {
                    numbers.push_back(i);
                }
            }
            if (numbers.empty()) {
                break;
            }
            const auto pick = numbers[rng.below(numbers.size())];
            const auto absurd = ABSURD_NUMBERS[rng.below(ABSURD_NUMBERS.size())];
            fields[pick] = has_checksum ? std::string(absurd) : fields[pick].substr(0, 4) + std::string(absurd);
            if (has_checksum) {
                return with_checksum(join_fields(fields, last)) + std::string(LINE_END);
            }
            std::string out = join_fields(fields, fields.size());
            // Takes off the comma join_fields put after the last field.
            out.pop_back();
            return out + std::string(LINE_END);
        }
    }
    return std::string(line) + std::string(LINE_END);
}

// The pieces joined in order give the input back. Each is 1 to a third of what is left, but the
// upper limit is at least 2: with 30 bytes left, 1 to 10.
std::vector<std::string> split_for_writes(std::string_view bytes, Rng& rng) {
    std::vector<std::string> pieces;
    while (!bytes.empty()) {
        const auto size =
            std::min<std::size_t>(bytes.size(), 1 + rng.below(std::max<std::size_t>(2, bytes.size() / 3)));
        pieces.emplace_back(bytes.substr(0, size));
        bytes.remove_prefix(size);
    }
    return pieces;
}

}  // namespace vl::sim
