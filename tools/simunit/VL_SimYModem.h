#pragma once
// The unit's boot loader: the receiving side of a YModem batch of one file, as the program sends
// it. The loader asks for the file with "C" once a second, takes block 0 (name and size) and the
// numbered 128-byte data blocks, checks each block's number, complement and CRC-16/XMODEM, and
// answers ACK, NAK or CAN. The transfer ends with the program's end block (EOT-led, 133 bytes)
// and three EOT bytes. It can be told to misbehave: refuse blocks, cancel, or fall silent.
//
// Pure: bytes in, bytes out; the unit (VL_SimUnit) puts it on the pseudo-terminal. Written from
// the protocol alone, with a CRC of its own, so that it checks the program rather than echoes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl::sim {

struct LoaderScript {
    /// NAK this many data blocks, good or not, before taking any (each refusal takes one send).
    int refuse_blocks = 0;
    /// Refuse block 0 this many times.
    int refuse_header = 0;
    /// Answer this data block (1 = the first) with CAN CAN CAN instead of taking it; 0: never.
    std::int64_t cancel_at_block = 0;
    /// Fall silent (no reply at all, no more "C") on this data block; 0: never.
    std::int64_t silent_at_block = 0;
    /// Never send "C": the loader is there but does not ask.
    bool never_ready = false;
};

/// What the loader took.
struct LoaderResult {
    std::string name;
    std::size_t size = 0;
    /// The data as received, cut to `size` once the end block came.
    std::string bytes;
    /// Data blocks taken (duplicates not counted) and every block that arrived.
    std::int64_t blocks_taken = 0;
    std::int64_t blocks_seen = 0;
    std::int64_t refusals = 0;
    bool end_block_seen = false;
    int eot_bytes = 0;
    /// The end block and three EOT bytes came after every byte of the file.
    bool complete = false;
    /// The program sent CAN (two in a row), or the loader cancelled.
    bool cancelled_by_sender = false;
    bool cancelled_by_loader = false;
};

class BootLoader {
public:
    enum class State { WaitHeader, Data, Ending, Done, Cancelled, Silent };

    explicit BootLoader(LoaderScript script = {});

    /// Bytes from the program; gives the loader's answer.
    std::string feed(std::string_view bytes);
    /// The loader's own initiative at monotonic time `now`: "C" once a second while it waits for
    /// block 0.
    std::string tick(double now);

    State state() const { return state_; }
    bool finished() const { return state_ == State::Done || state_ == State::Cancelled; }
    const LoaderResult& result() const { return result_; }

private:
    std::string take_block(std::string_view block);

    LoaderScript script_;
    State state_ = State::WaitHeader;
    LoaderResult result_;
    std::string pending_;
    std::int64_t expected_ = 1;
    int cans_in_row_ = 0;
    double last_c_ = -1e9;
};

/// CRC-16/XMODEM, bit by bit.
std::uint16_t loader_crc16(std::string_view bytes);

}  // namespace vl::sim
