#pragma once
// The WITS channels the unit relays in its `^` lines: the channel map of one line, the codes the
// operator types, the live drilling values mined from fixed channels, and the six record columns
// WITSA..WITSF of every stored WITS row (with the backfill that recomputes them for a whole job).
//
// A `witsdata` text is the line's channel tokens joined by commas. A token is a four-digit channel
// code (record number in the first two digits, item in the last two) followed by the value, with
// or without a blank between: bit depth 5012.5 ft on channel 0108 travels as "01085012.5".
//
// Threads: the per-line operations run on the acquisition thread; the backfill on a worker of its
// own. The hooks are filled by the app before any thread starts.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

/// Four-digit channel code to value, ordered by code. Values are always finite.
using WitsChannelMap = std::map<std::string, double, std::less<>>;

/// The channel map of one line. Pieces that are not a code followed by a finite number are
/// skipped; when a code occurs twice the later token wins.
WitsChannelMap parse_wits_channel_csv(std::string_view witsdata);

/// A code typed by the operator as four digits ("1 23" gives "0123", "0" gives "0000"), or ""
/// when it is not a whole number from 0 to 9999 ("12345", "-5", "8a", "").
std::string normalize_wits_channel_code(std::string_view code);

/// The first present channel of `codes` in `channels`.
std::optional<double> first_wits_channel(const WitsChannelMap& channels, const auto& codes) {
    for (const auto& code : codes) {
        if (const auto it = channels.find(code); it != channels.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

/// Updates the live drilling values from one line, in this order: pumps-on flag and total pump
/// rate (channels 0123..0125), bit and hole depth (0108 then 0410, 0110 then 0411) with the
/// on-bottom flag, inclination (the channel of G_WITS_CHANNEL_INCLINATION) and azimuth (0715 then
/// 0714). A value that a line does not carry is left as it was. Each change is logged.
void mine_witsdata_globals(std::string_view witsdata);

// --- Record columns A to F --------------------------------------------------------------------

/// What this module needs from the features above it. An unset hook is not called.
struct WitsHooks {
    /// The channel code chosen for a record letter 'A'..'F' in the LAS export panel (the LAS
    /// feature's record_entry1_text). Called on the acquisition and backfill threads, so it must
    /// not touch widgets. Unset or blank: the G_RecordXEntry1 setting, then the built-in default.
    std::function<std::string(char letter)> record_entry1_text;
    /// Writes a "[note]" line to the console and the log (the console's write_debug). Unset: the
    /// note is only logged.
    std::function<void(std::string_view text)> write_debug;
};

/// Installs the hooks (app start-up, before any thread runs; tests).
void set_wits_hooks(WitsHooks hooks);

inline constexpr std::array<char, 6> VL_WITS_RECORD_LETTERS{'A', 'B', 'C', 'D', 'E', 'F'};

/// The channel code text of a record letter, before normalisation: the LAS panel's code when it
/// is not blank, else the letter's G_RecordXEntry1 when not blank, else the built-in default.
std::string wits_record_code_text(char letter);

/// Values of records A..F in letter order: the channel of each letter's code, or nothing when the
/// letter has no usable code or the line lacks that channel.
using WitsRecordValues = std::array<std::optional<double>, 6>;
WitsRecordValues wits_record_values(std::string_view witsdata);

/// True as soon as one letter's code (`wits_record_code_text`) normalises to a code ("0" counts).
/// A blank code is the letter's built-in default, so this is false only when every letter holds
/// a code that is no channel number.
bool any_wits_record_channels_configured();

struct WitsPacketRow;

/// Sets WITSA..WITSF of a WITS row from its line, each to its record's channel or to no value.
void populate_wits_record_columns(WitsPacketRow& row, std::string_view witsdata);

/// Rows rewritten and rows with WITS data of a backfill.
struct WitsBackfillResult {
    std::int64_t updated = 0;
    std::int64_t total = 0;
    /// The job could not be read or written: nothing was changed.
    bool failed = false;
    friend bool operator==(const WitsBackfillResult&, const WitsBackfillResult&) = default;
};

/// The backfill waits this long for the acquisition thread's inserts, seconds.
inline constexpr double VL_WITS_BACKFILL_BUSY_TIMEOUT_SEC = 60.0;

/// Recomputes WITSA..WITSF of every stored WITS row that holds WITS data, from its line and the
/// record codes now in force, on a connection of its own, and commits once. A stop request ends
/// it early and keeps the rows done. A failure changes nothing, reports no row updated and is
/// marked `failed`.
/// Runs on a worker thread; the WITS tab shows the result.
WitsBackfillResult backfill_vl_wits_record_columns(const std::filesystem::path& db);

}  // namespace vl
