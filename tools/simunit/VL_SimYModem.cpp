/*
 * Receives one file block by block and answers as a boot loader would. feed() collects bytes, cuts
 * whole blocks from them and hands these to take_block(), which checks them, moves the state on
 * and returns the reply; tick() sends the ready character while no header has been accepted. The
 * state runs from WaitHeader through Data and Ending to Done, with Cancelled and Silent as early
 * ends, and the script's settings can bend that path.
 */
#include "simunit/VL_SimYModem.h"

#include <charconv>

namespace vl::sim {

namespace {

constexpr char SOH = 0x01;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
constexpr char READY = 'C';
// Lead byte, number, complement, 128 data bytes and a two-byte CRC, high byte first: 3 + 128 + 2 =
// 133.
constexpr std::size_t BLOCK = 133;
constexpr std::size_t DATA = 128;
constexpr double READY_INTERVAL_SEC = 1.0;

unsigned byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

}  // namespace

// Each byte enters at the top of the 16-bit register and leaves high bit first. The single byte
// 0x01 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth gives 0x1021. Empty
// input gives 0.
std::uint16_t loader_crc16(std::string_view bytes) {
    unsigned crc = 0;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned>(static_cast<unsigned char>(c)) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
            crc &= 0xFFFF;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

BootLoader::BootLoader(LoaderScript script) : script_(script) {}

std::string BootLoader::tick(double now) {
    // last_c_ starts far in the past, so a first call at time 0 already sends.
    if (state_ != State::WaitHeader || script_.never_ready || now - last_c_ < READY_INTERVAL_SEC) {
        return {};
    }
    last_c_ = now;
    return std::string(1, READY);
}

std::string BootLoader::take_block(std::string_view block) {
    ++result_.blocks_seen;
    const unsigned number = byte_at(block, 1);
    const std::string_view data = block.substr(3, DATA);
    const unsigned crc = (byte_at(block, 131) << 8) | byte_at(block, 132);
    // Number and complement must add up to 255, as 1 and 254 do. A damaged block is refused before
    // state or script change, so a resend finds the loader as it was.
    if (number + byte_at(block, 2) != 0xFF || crc != loader_crc16(data)) {
        ++result_.refusals;
        return std::string(1, NAK);
    }
    // Block 0 is taken as the header again while no data block has been accepted, for a sender
    // that missed the reply. The test on expected_ tells it from data block 256, whose number also
    // wraps to 0.
    if (state_ == State::WaitHeader || (state_ == State::Data && number == 0 && expected_ == 1)) {
        if (number != 0) {
            return std::string(1, NAK);
        }
        if (script_.refuse_header > 0) {
            --script_.refuse_header;
            ++result_.refusals;
            return std::string(1, NAK);
        }
        const auto nul = data.find('\0');
        result_.name = std::string(data.substr(0, nul));
        result_.size = 0;
        if (nul != std::string_view::npos) {
            // The size follows the name's zero byte in decimal. from_chars() stops at the first
            // non-digit, and without a number the size stays 0.
            const std::string_view rest = data.substr(nul + 1);
            std::from_chars(rest.data(), rest.data() + rest.size(), result_.size);
        }
        state_ = State::Data;
        // As a YModem receiver does: acknowledge the header, then ask for the data.
        return std::string{ACK, READY};
    }
    // expected_ counts on past 255 while the wire carries its low byte: block 257 arrives as 1.
    if (number == (expected_ & 0xFF)) {
        if (script_.silent_at_block != 0 && expected_ == script_.silent_at_block) {
            state_ = State::Silent;
            return {};
        }
        if (script_.cancel_at_block != 0 && expected_ == script_.cancel_at_block) {
            state_ = State::Cancelled;
            result_.cancelled_by_loader = true;
            return std::string(3, CAN);
        }
        // expected_ stays as it is, so the repeated block matches again.
        if (script_.refuse_blocks > 0) {
            --script_.refuse_blocks;
            ++result_.refusals;
            return std::string(1, NAK);
        }
        result_.bytes.append(data);
        ++result_.blocks_taken;
        ++expected_;
        return std::string(1, ACK);
    }
    if (number == ((expected_ - 1) & 0xFF)) {
        return std::string(1, ACK);  // our ACK was lost: the block again, already taken
    }
    state_ = State::Cancelled;
    result_.cancelled_by_loader = true;
    return std::string(3, CAN);
}

std::string BootLoader::feed(std::string_view bytes) {
    if (state_ == State::Silent || finished()) {
        return {};
    }
    // An unfinished block waits here for the next call; several blocks in one call give their
    // replies joined.
    pending_.append(bytes);
    std::string reply;
    while (!pending_.empty() && !finished() && state_ != State::Silent) {
        const char lead = pending_.front();
        if (lead == CAN) {
            pending_.erase(0, 1);
            // The count lasts across calls, and any other lead byte clears it. CAN values inside a
            // block do not count, since blocks are removed whole.
            if (++cans_in_row_ >= 2) {
                state_ = State::Cancelled;
                result_.cancelled_by_sender = true;
            }
            continue;
        }
        cans_in_row_ = 0;
        if (lead == SOH && state_ != State::Ending) {
            if (pending_.size() < BLOCK) {
                break;
            }
            reply += take_block(std::string_view(pending_).substr(0, BLOCK));
            pending_.erase(0, BLOCK);
            continue;
        }
        if (lead == EOT && state_ == State::Data) {
            // The program's end block is led by EOT, 0x00, 0xFF; a lone EOT would end the file too.
            if (pending_.size() < 3) {
                break;
            }
            if (byte_at(pending_, 1) == 0x00 && byte_at(pending_, 2) == 0xFF) {
                if (pending_.size() < BLOCK) {
                    break;
                }
                result_.end_block_seen = true;
                pending_.erase(0, BLOCK);
            } else {
                ++result_.eot_bytes;
                pending_.erase(0, 1);
            }
            // Blocks carry 128 bytes each, so a 200-byte file arrives as 256 and is cut here. A
            // total that is too short stays short and fails the size test at the end.
            if (result_.bytes.size() >= result_.size) {
                result_.bytes.resize(result_.size);
            }
            state_ = State::Ending;
            reply.push_back(ACK);
            continue;
        }
        if (lead == EOT && state_ == State::Ending) {
            pending_.erase(0, 1);
            if (++result_.eot_bytes >= 3) {
                result_.complete = result_.end_block_seen && result_.bytes.size() == result_.size;
                state_ = State::Done;
            }
            reply.push_back(ACK);
            continue;
        }
        pending_.erase(0, 1);  // line noise between blocks
    }
    return reply;
}

}  // namespace vl::sim
