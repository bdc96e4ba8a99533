#pragma once
// The packet-number rule: the unit numbers its gas packets, and a packet is stored only when its
// number is the next `PktKey` of the job database, so that stored keys and the unit's numbers
// stay one and the same. When they part, the unit is told the number to send next with
// "SETPACKETNUM {} SET"; the packet it then sends carries that number.
//
// Threads: the acquisition thread (the store pipeline).

#include "core/link/VL_PortHandle.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vl {

/// MAX(`PktKey`) + 1 of `VLPackets`: 1 for an empty job or an empty path; nothing when the
/// database cannot be read (logged), so that a passing lock never sets the unit back to 1.
std::optional<std::int64_t> expected_next_pkt_key(const std::filesystem::path& db);

/// True only when `key` is positive and the unit's number equals it.
bool wire_packet_number_matches_pkt_key(std::optional<std::int64_t> packet_number, std::int64_t key);

/// After a packet has passed the gate: a number above `G_PACKET_NUMBER_MAX` resets the unit to 1;
/// a number more than `G_PACKET_NUMBER_ROLLBACK_THRESHOLD` below the last one seen sets the unit
/// to the last number plus one, unless it is the number the gate asked for (`asked_for`; then the
/// job is shorter than the unit's count and the number is right); otherwise the number follows
/// `G_LastVesperlinePacketNumber` upward. Nothing without a number.
void check_incoming_packet_number(std::optional<std::int64_t> packet_number, PortHandle* port,
                                  std::optional<std::int64_t> asked_for);

/// With a positive `key`: when the number equals it, records it as `G_LastVesperlinePacketNumber`;
/// otherwise (or without a number) sets the unit to `key`. Nothing for a key of 0 or less.
void sync_wire_packet_number_to_pkt_key(std::optional<std::int64_t> packet_number, std::int64_t key, PortHandle* port);

/// After a packet has been stored under `key`: when the unit's number equals it, records it as
/// `G_LastVesperlinePacketNumber`; otherwise sets the unit to the key after it, the number that
/// the next packet must carry.
void sync_wire_packet_number_after_store(std::optional<std::int64_t> packet_number, std::int64_t key, PortHandle* port);

/// Sends "SETPACKETNUM {target} SET" after the console warning "{reason} — sending {command}"; a
/// missing or closed port is reported on the console instead.
void send_setpacketnum(PortHandle* port, std::int64_t target, std::string_view reason);

}  // namespace vl
