#pragma once
// The upload records: one line of comma-separated text per record, posted to the Corvane service
// as the form field `key`. The gas record `*`, the extra-readings record `$$`, the WITS record
// `^`, the chromatograph record `~` and the reply record `@` are built here; the status record
// `$` in VL_Persistent and the text-message request `!` in VL_AlarmSMS.
//
// Records that carry a checksum end in ",<checksum>," where the checksum is the 8-bit additive sum
// of everything before it (`append_checksum`).
//
// Threads: the entry points of the store pipeline run on the acquisition thread, which alone
// writes the WITS values and the error text below; `build_at_reply_packet`, `append_checksum` and
// the text helpers are pure and serve any thread.

#include "core/runtime/VL_Global.h"
#include "core/store/VL_Chromatograph.h"
#include "core/store/VL_Packets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

/// Gamma depth (channel 0821) and gamma (channel 0824) of the last WITS line that carried them.
inline Global<double> G_GammaL{0.0};
inline Global<double> G_Gamma{0.0};
/// The error text carried by the last gas record; a packet without one repeats it.
inline Global<std::string> G_CVErrors{""};

/// The unit serial as a whole number: the value of the last four digits of `G_UnitSerialNum`.
inline Global<std::int64_t> G_SerialNum{0};

/// Sets `G_SerialNum` from `G_UnitSerialNum` (unchanged when that holds no digit) and returns it.
std::int64_t sync_g_serial_num();

/// Fields 6 to 23 of the gas record.
inline constexpr int CV_GAS_DEVICE_FIELD_COUNT = 18;
/// The twelve fixed readings of the extra-readings record.
inline constexpr std::string_view EXTRA_DAC_STATIC = "35000";

/// The unit serial as four digits: the last four digits of `text`, or of `G_UnitSerialNum` when
/// `text` is empty, padded on the left with zeros; "0000" when there is no digit.
std::string unit_serial_4(std::string_view text = {});

/// A real as the records write it: shortest form that reads back the same, ".0" on whole values,
/// exponent form below 1e-4 and from 1e16 ("0.0", "12.5", "1e-05").
std::string record_real(double value);

/// Removes CR and LF, adds a comma unless the text ends in one, and appends the checksum of the
/// result and a comma: "abc" becomes "abc,82,".
std::string append_checksum(std::string_view text);

/// Date and time digits of a gas row in the records' three forms (see the .cpp for where they
/// differ on odd texts); with normal texts each gives YYMMDD and HHMMSS.
std::string pkt_datetime_from_row(const StarPacketRow& row);  ///< form A, one field
std::string wits_record_date(const StarPacketRow& row);       ///< form B
std::string wits_record_time(const StarPacketRow& row);
std::string extra_record_date(const StarPacketRow& row);  ///< form C
std::string extra_record_time(const StarPacketRow& row);

/// The chromatograph detector voltage of a row: `CG_Vout` up to its first comma and first "-",
/// read as a real; 0.0 when empty or no number.
double cg_vout_float(const StarPacketRow& row);

/// The gas record without its checksum (fields 1 to 43). Stores the error text it carries in
/// `G_CVErrors`. Acquisition thread.
std::string build_cv_packet_data_body(const StarPacketRow& row);
/// The gas record `*` with its checksum. Acquisition thread.
std::string build_gas_upload_key(const StarPacketRow& row);
/// The extra-readings record `$$`.
std::string build_extra_dac_upload_key(const StarPacketRow& row);
/// The WITS record `^` of the current WITS tokens, or nothing while there are none.
std::optional<std::string> build_wits_upload_key(const StarPacketRow& row);
/// The chromatograph record `~` (no checksum, no closing comma).
std::string build_chromatograph_upload_key(const ChromatographRecord& record);
/// The reply record `@` of a message, or "" when the cleaned message is empty. Any thread.
std::string build_at_reply_packet(std::string_view message);

/// After each stored gas packet: when the key matches the packet number received on the wire,
/// queues `*`, `$`, `$$` and, once WITS tokens are known, `^`; otherwise queues nothing and says
/// why on the console. Never blocks. Acquisition thread.
void upload_after_star_packet(const StarPacketRow& row, std::optional<std::int64_t> packet_number);

/// After each stored chromatograph cycle: queues the `~` record. Never blocks.
void upload_chromatograph_record(const ChromatographRecord& record);

/// For each WITS line: sets `G_RecordA` .. `G_RecordF` from the channels configured for the record
/// letters (0.0 when a code is invalid or the line lacks it), and `G_GammaL` / `G_Gamma` from
/// channels 0821 / 0824 when the line carries them. Acquisition thread.
void update_record_globals_from_witsdata(std::string_view witsdata);

}  // namespace vl
