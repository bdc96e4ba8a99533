#include "core/link/VL_PacketNumber.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/store/VL_Database.h"

#include <fmt/format.h>

#include <string>

namespace vl {

namespace {

std::string number_text(std::optional<std::int64_t> number) {
    return number ? std::to_string(*number) : "?";
}

void send_key_mismatch(std::optional<std::int64_t> packet_number, std::int64_t key, std::int64_t target,
                       PortHandle* port) {
    send_setpacketnum(
        port, target,
        fmt::format("Wire packet_number {} != PktKey {} \u2014 SET {}", number_text(packet_number), key, target));
}

}  // namespace

std::optional<std::int64_t> expected_next_pkt_key(const std::filesystem::path& db) {
    if (db.empty()) {
        return 1;
    }
    const ReadResult<std::int64_t> max_key = get_max_vl_packet_pkt_key(db);
    if (max_key.is_failed()) {
        log_error("expected_next_pkt_key failed");
        return std::nullopt;
    }
    const std::int64_t next = max_key.value_or(0) + 1;
    return next < 1 ? 1 : next;
}

bool wire_packet_number_matches_pkt_key(std::optional<std::int64_t> packet_number, std::int64_t key) {
    return key > 0 && packet_number && *packet_number == key;
}

void check_incoming_packet_number(std::optional<std::int64_t> packet_number, PortHandle* port,
                                  std::optional<std::int64_t> asked_for) {
    if (!packet_number) {
        return;
    }
    const std::int64_t number = *packet_number;
    if (number > G_PACKET_NUMBER_MAX) {
        log_warning(fmt::format("Vesperline wire packet_number {} exceeds {}; sending SETPACKETNUM 1 SET", number,
                                G_PACKET_NUMBER_MAX));
        send_setpacketnum(port, 1, fmt::format("Packet number {} exceeds {}", number, G_PACKET_NUMBER_MAX));
        G_LastVesperlinePacketNumber.set(1);
        return;
    }
    const std::int64_t last = G_LastVesperlinePacketNumber.get();
    // The first number, or the job's next key (also after a switch to a shorter job): the unit
    // already counts right.
    const bool counts_right = last <= 0 || (asked_for && number == *asked_for);
    if (!counts_right && number < last - G_PACKET_NUMBER_ROLLBACK_THRESHOLD) {
        send_setpacketnum(port, last + 1, fmt::format("Packet number rollback (last={} incoming={})", last, number));
    } else if (counts_right || number > last) {
        G_LastVesperlinePacketNumber.set(number);
    }
}

void sync_wire_packet_number_to_pkt_key(std::optional<std::int64_t> packet_number, std::int64_t key, PortHandle* port) {
    if (key <= 0) {
        return;
    }
    if (wire_packet_number_matches_pkt_key(packet_number, key)) {
        G_LastVesperlinePacketNumber.set(key);
    } else {
        send_key_mismatch(packet_number, key, key, port);
    }
}

void sync_wire_packet_number_after_store(std::optional<std::int64_t> packet_number, std::int64_t key,
                                         PortHandle* port) {
    if (key <= 0) {
        return;
    }
    if (wire_packet_number_matches_pkt_key(packet_number, key)) {
        G_LastVesperlinePacketNumber.set(key);
    } else {
        send_key_mismatch(packet_number, key, key + 1, port);
    }
}

void send_setpacketnum(PortHandle* port, std::int64_t target, std::string_view reason) {
    const std::string command = fmt::format("SETPACKETNUM {} SET", target);
    write("warning", fmt::format("{} \u2014 sending {}", reason, command));
    write_debug(fmt::format("SETPACKETNUM target={} reason={}", target, reason));
    if (port == nullptr) {
        write("warning", "Serial port not available \u2014 SETPACKETNUM not sent.");
        return;
    }
    if (!port->is_open()) {
        write("warning", "Serial port not open \u2014 SETPACKETNUM not sent.");
        return;
    }
    logged("SETPACKETNUM send failed", [&] { port->send_command(command, "tx"); });
}

}  // namespace vl
