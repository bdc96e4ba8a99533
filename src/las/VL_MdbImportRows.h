#pragma once
// The legacy rows of the import: the table of the TARVO_DB_010 columns it reads (with the
// TARVO_DB_005 names they come from), a row as the conversion keeps it, the multiplex decoder and
// the map of one legacy row onto a `VLPackets` row; and the reading of the legacy table through
// an ODBC driver or the built-in Jet reader (VL_MdbImportRead.cpp).
//
// A row keeps the number of each column and the text of the five text columns, taken as the row
// is read: a table of a million rows is held as numbers, not as a million lists of values, and
// every later step reads the row as the legacy program would have given it.
//
// Threads: the import worker's. Internal to the import.

#include "core/runtime/VL_Progress.h"
#include "core/store/VL_Packets.h"
#include "las/jetscan/VL_JetValue.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::mdb {

/// A TARVO_DB_010 column and the TARVO_DB_005 column it is taken from (a second name is tried when
/// the first is missing).
struct LegacyColumn {
    std::string_view name_010;
    std::string_view name_005;
    std::string_view name_005_fallback = {};
};

inline constexpr std::array LEGACY_COLUMNS{
    LegacyColumn{"PACKET_NUM", "ID", "PACKET_NUM"},
    LegacyColumn{"SERIAL_NUM", "SERIAL_NUM"},
    LegacyColumn{"DATE_TXT", "DATE"},
    LegacyColumn{"TIME_TXT", "TIME"},
    LegacyColumn{"DEPTH", "DEPTH"},
    LegacyColumn{"DEPTH_RAW", "DEPTH"},
    LegacyColumn{"GAS_UNITS", "GAS_UNITS"},
    LegacyColumn{"O2", "LEL"},
    LegacyColumn{"CO2", "METHANE"},
    LegacyColumn{"ATTEN", "PPM"},
    LegacyColumn{"TEMP", "TEMP"},
    LegacyColumn{"MIN_FT", "MIN_FT"},
    LegacyColumn{"FT_HR", "FT_HR"},
    LegacyColumn{"LPH", "LPH"},
    LegacyColumn{"SAMPLEVAC", "INLET_PRS"},
    LegacyColumn{"VOLTS", "VOLTS"},
    LegacyColumn{"LOWGUV", "VQ21"},
    LegacyColumn{"HIGHGUV", "VQ6"},
    LegacyColumn{"CGTESTNUM", "CG_TEST_NUM"},
    LegacyColumn{"CGV", "VQ6CG"},
    LegacyColumn{"H2SV", "VQ101"},
    LegacyColumn{"H2S", "H2S"},
    LegacyColumn{"ERR_TXT", "ERR"},
    LegacyColumn{"EXT_AMPS", "EXT_AMPS"},
    LegacyColumn{"CHROM_VAC", "CHROM_VAC"},
    LegacyColumn{"C1", "C1"},
    LegacyColumn{"C2", "C2"},
    LegacyColumn{"C3", "C3"},
    LegacyColumn{"IC4", "IC4"},
    LegacyColumn{"NC4", "NC4"},
    LegacyColumn{"IC5", "IC5"},
    LegacyColumn{"NC5", "NC5"},
    LegacyColumn{"LAG_GU", "LAG_GU"},
    LegacyColumn{"BIT_DEPTH", "BIT_DEPTH"},
    LegacyColumn{"TOTAL_SPM", "TOTAL_SPM"},
    LegacyColumn{"TOTAL_STROKES", "TOTAL_STROKES"},
    LegacyColumn{"INCLINATION", "INCLINATION"},
    LegacyColumn{"AZIMUTH", "AZIMUTH"},
};

enum Col : std::size_t {
    PACKET_NUM,
    SERIAL_NUM,
    DATE_TXT,
    TIME_TXT,
    DEPTH,
    DEPTH_RAW,
    GAS_UNITS,
    O2,
    CO2,
    ATTEN,
    TEMP,
    MIN_FT,
    FT_HR,
    LPH,
    SAMPLEVAC,
    VOLTS,
    LOWGUV,
    HIGHGUV,
    CGTESTNUM,
    CGV,
    H2SV,
    H2S,
    ERR_TXT,
    EXT_AMPS,
    CHROM_VAC,
    C1,
    C2,
    C3,
    IC4,
    NC4,
    IC5,
    NC5,
    LAG_GU,
    BIT_DEPTH,
    TOTAL_SPM,
    TOTAL_STROKES,
    INCLINATION,
    AZIMUTH,
    COLUMN_COUNT,
};
static_assert(COLUMN_COUNT == LEGACY_COLUMNS.size());
static_assert(LEGACY_COLUMNS[AZIMUTH].name_010 == "AZIMUTH");

/// Where each 010 column is found in a row of the legacy table, by position; none when the table
/// lacks it (the column reads as no value).
using ColumnSources = std::array<std::optional<std::size_t>, COLUMN_COUNT>;

/// Number of a value: null, the empty text and anything that is not a finite number give 0.0.
double number_of(const jetscan::Value& value);
/// Text of a value, trimmed; null gives the empty text.
std::string text_of(const jetscan::Value& value);

/// One legacy row under the 010 names, as the conversion reads it.
struct LegacyRow {
    /// The number of each column but the five text columns (0.0 there).
    std::array<double, COLUMN_COUNT> number{};
    std::string serial, date, time, cg_vout, error;
    /// DEPTH_RAW is null or the empty text: DrillDepth comes from DEPTH.
    bool depth_raw_empty = true;
};

/// The row from the values of a legacy row, the columns found by `sources`.
LegacyRow legacy_row_of(const std::vector<jetscan::Value>& values, const ColumnSources& sources);

struct LegacyTable {
    std::string table;
    std::vector<LegacyRow> rows;  // in file order
    /// The import order (packet number, then file order) as positions in `rows`; empty when the
    /// file order is the import order.
    std::vector<std::uint32_t> order;
    /// Rows that the table's definition states and that could not be read (damaged or lost pages).
    std::int64_t unread = 0;

    std::size_t size() const { return rows.size(); }
    const LegacyRow& in_import_order(std::size_t i) const { return rows[order.empty() ? i : order[i]]; }
};

/// Four legacy columns each carry two channels: a value above 8000 is the second channel plus
/// 10000. Each row receives the latest value of both channels.
class MultiplexDecoder {
public:
    struct Pair {
        double first = 0.0;
        double second = 0.0;
    };

    void feed(const LegacyRow& row);

    Pair temp, sample_vac, volts, chrom_vac;
};

/// The `VLPackets` row of a legacy row, the multiplexed channels from the decoder fed with it.
StarPacketRow map_row(const LegacyRow& row, const MultiplexDecoder& decoder);

/// Calls the callback with (message, current, total); a failure of the callback is logged and the
/// import goes on.
void report(const ProgressCallback& progress, std::string_view message, std::int64_t current = -1,
            std::int64_t total = -1);

/// Throws the cancel when the operator has cancelled or the program shuts down.
void cancel_test();

/// Reads the legacy packet table of `mdb` whole (Jet reader, or an installed ODBC driver first).
LegacyTable load_mdb_rows(const std::filesystem::path& mdb, const ProgressCallback& progress);

}  // namespace vl::mdb
