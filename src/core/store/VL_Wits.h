#pragma once
// The WITS (`^`) line: its row, the field table of `VLWits`, the defaults of the WITS records A
// to F, and the WITS-feed flag.

#include "core/store/VL_FieldDefs.h"
#include "core/store/VL_ReadResult.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

struct WitsPacketRow {
    std::optional<std::string> PacketDate, PacketTime;
    /// Values of the chosen channels of records A to F.
    std::optional<double> WITSA, WITSB, WITSC, WITSD, WITSE, WITSF;
    /// The line's channel tokens, joined by commas as they came.
    std::optional<std::string> witsdata;

    bool operator==(const WitsPacketRow&) const = default;
};

inline constexpr std::array VL_WITS_FIELD_DEFS{
    field("PacketDate", &WitsPacketRow::PacketDate, "YYYY/MM/DD"),
    field("PacketTime", &WitsPacketRow::PacketTime, "HH:MM:SS"),
    field("WITSA", &WitsPacketRow::WITSA, "WITSA"),
    field("WITSB", &WitsPacketRow::WITSB, "WITSB"),
    field("WITSC", &WitsPacketRow::WITSC, "WITSC"),
    field("WITSD", &WitsPacketRow::WITSD, "WITSD"),
    field("WITSE", &WitsPacketRow::WITSE, "WITSE"),
    field("WITSF", &WitsPacketRow::WITSF, "WITSF"),
    field("witsdata", &WitsPacketRow::witsdata, "witsdata"),
};
inline constexpr auto VL_WITS_DATA_COLUMNS = column_names(VL_WITS_FIELD_DEFS);

namespace detail {
constexpr auto make_wits_record_field_defs() {
    constexpr std::size_t first = 2;
    std::array<FieldDef<WitsPacketRow>, 6> defs{};
    for (std::size_t i = 0; i < defs.size(); ++i) {
        defs[i] = VL_WITS_FIELD_DEFS[first + i];
    }
    return defs;
}
}  // namespace detail

/// The columns of records A to F, in letter order.
inline constexpr auto VL_WITS_RECORD_FIELD_DEFS = detail::make_wits_record_field_defs();
inline constexpr auto VL_WITS_RECORD_COLUMN_NAMES = column_names(VL_WITS_RECORD_FIELD_DEFS);
static_assert(VL_WITS_RECORD_COLUMN_NAMES.front() == "WITSA" && VL_WITS_RECORD_COLUMN_NAMES.back() == "WITSF");

/// Fewest fields of a WITS line of the separate-caret form.
inline constexpr std::size_t VL_WITS_MIN_FIELD_COUNT = 5;

inline constexpr std::string_view VL_WITS_TABLE = "VLWits";
/// Keyed by the `PktKey` of the newest gas row when the line arrived.
inline constexpr std::string_view VL_WITS_KEY_DDL = "PktKey INTEGER PRIMARY KEY";

/// Default channel code of record `letter` (A to F, either case); empty for any other letter.
std::string default_wits_record_entry1(std::string_view letter);
/// Default label of record `letter`; "WITS_" and the upper-cased letter for any other letter.
std::string default_wits_record_entry2(std::string_view letter);

/// Notes that a WITS line has been stored; the flag stays set for the life of the process.
void mark_wits_feed_active();
/// A WITS line has been stored in this job database or in one used earlier in this process.
bool wits_feed_available();

/// Sets the WITS-feed flag when the database holds WITS rows (nothing is read when it is set
/// already: Ok). Empty when it holds none; Failed, with the flag unchanged, when `VLWits` cannot
/// be read.
ReadStatus seed_wits_feed_active_from_database(const std::filesystem::path& db);

}  // namespace vl
