#pragma once
// What the program makes of each WITS line for people and for the main logging program: the
// display data of the WITS tab (tokens of the newest line, its age and the packet rate), the
// channel descriptions of WITSDesc.TXT, and the text handed to the port-8888 server.

#include "core/runtime/VL_Global.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// --- Display data -----------------------------------------------------------------------------

struct WitsDisplayData {
    /// Tokens of the newest `^` line, code then formatted value ("01085012.5"), sorted by code.
    /// Read by the WITS tab and the WITS upload record.
    std::vector<std::string> tokens;
    /// Seconds since the newest `^` line; advanced by the WITS tab's tick.
    double age_sec = 0.0;
    /// WITS lines per minute as shown by the WITS tab: 60 over the age.
    double packets_per_min = 0.0;
};

/// The display data under its own lock: a line and the tab's tick change it in one step each.
inline Global<WitsDisplayData> G_WITSDisplay{WitsDisplayData{}};

/// Replaces the display data with the tokens of this line (none when it holds no valid token)
/// and sets age and rate to 0. Acquisition thread.
void ingest_witsdata(std::string_view witsdata);

/// Advances the age by `seconds` and recomputes the rate (60 / age once the age is above 0.1 s,
/// else 0); returns the data as it now stands. The WITS tab's 100 ms tick.
WitsDisplayData advance_wits_display_age(double seconds);

/// A copy of the display data.
WitsDisplayData wits_display_snapshot();

/// Display text of a value: "0" when not finite; a whole number without a point when within
/// 0.0005 of one (5012.0 gives 5012, -0.0004 gives 0); else four decimals with trailing zeros
/// and point removed (0.1234567 gives 0.1235).
std::string format_wits_value(double value);

/// The code trimmed, zero-filled on the left to four characters and cut to four, followed by
/// `format_wits_value` of the value.
std::string channel_to_sorted_token(std::string_view code, double value);

// --- Channel descriptions ---------------------------------------------------------------------

using WitsDescriptions = std::map<std::string, std::string, std::less<>>;

/// The descriptions of WITSDesc.TXT, read at the first use after start or invalidation. One line
/// per channel, "code,description"; blank lines, "#" lines, lines without a comma and codes that
/// are not exactly four digits are skipped; a later line for a code wins. A missing file gives
/// no description. UI thread (the cache is locked all the same).
std::shared_ptr<const WitsDescriptions> load_wits_descriptions();

/// The description of the trimmed code, or "Unknown".
std::string description_for_code(std::string_view code);

/// Drops the cached descriptions; the next use reads the file again.
void invalidate_wits_description_cache();

/// The description map of a file's text (exposed for tests).
WitsDescriptions parse_wits_descriptions(std::string_view text);

// --- Port-8888 text ---------------------------------------------------------------------------

/// `G_WitsTcpFormat` values.
inline constexpr std::int64_t VL_WITS_TCP_FORMAT_LEVEL0 = 1;
inline constexpr std::int64_t VL_WITS_TCP_FORMAT_BARE = 2;

/// The port-8888 text of one line. Tokens go out as received (trimmed, value not tested) when
/// they begin with four digits and hold at least five characters, sorted by code with equal
/// codes in arrival order. Format 1: one group per record number, "&&", the tokens, "!!". Any
/// other format: the tokens alone. Every line ends with CR LF; no token gives "".
std::string format_wits_tcp_text(std::string_view witsdata, std::int64_t format);

/// The form setting as the pipeline uses it: 1 when unset (0).
std::int64_t wits_tcp_format_setting();

/// WITS text waiting for the port-8888 server, under its own lock.
inline Global<std::string> G_TCP_EDR_WITS_Send{std::string()};

/// Appends the port-8888 text of this line to the hand-off. Acquisition thread.
void queue_tcp_wits_from_witsdata(std::string_view witsdata, std::int64_t format);

/// Takes the whole hand-off text and empties it, in one step. Port-8888 server.
std::string take_tcp_wits_handoff();

/// Most hand-off text kept while the port-8888 server does not take it; past this the older
/// text is dropped whole, so the newest record groups stay intact.
inline constexpr size_t VL_WITS_HANDOFF_MAX_BYTES = 1 << 20;

}  // namespace vl
