#pragma once
// The YModem batch exchange of a firmware upload, as a state machine without a port or a clock:
// it is told what happened (a control byte arrived, a wait timed out, a write failed, a cancel
// was asked for) and answers with the next step (text to show, bytes to send, how long to wait).
// The firmware-upload thread (VL_FirmwareUpload) carries the steps out on the serial link.
//
// On the wire: one file per batch, 133-byte blocks. Block 0 carries the file name and its size
// in decimal; data blocks carry 128 bytes of the file, the last one filled with 0x00; each ends
// with its CRC-16/XMODEM, high byte first. Block numbers run 1, 2, ... modulo 256. The transfer
// ends with a 133-byte block led by EOT and then three EOT bytes, with no reply awaited: that is
// what the unit's boot loader expects.
//
// Threads: one machine belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl {

namespace ymodem {
inline constexpr unsigned char SOH = 0x01;
inline constexpr unsigned char STX = 0x02;
inline constexpr unsigned char EOT = 0x04;
inline constexpr unsigned char ACK = 0x06;
inline constexpr unsigned char NAK = 0x15;
inline constexpr unsigned char CAN = 0x18;
inline constexpr unsigned char ESC = 0x1B;
inline constexpr unsigned char C = 0x43;
}  // namespace ymodem

inline constexpr std::size_t YMODEM_DATA_BYTES = 128;
inline constexpr std::size_t YMODEM_BLOCK_BYTES = 133;
/// The status of a wait that ran out.
inline constexpr int YMODEM_TIMEOUT_STATUS = -613;

/// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
std::uint16_t crc16_xmodem(std::string_view bytes);

/// Block 0: the name (characters outside ASCII dropped), 0x00, the size in decimal, 0x00 to the
/// end; a name of 128 or more characters fills the block alone.
std::string ymodem_header_block(std::string_view name, std::size_t size);
/// A data block of up to 128 bytes of the file, filled with 0x00.
std::string ymodem_data_block(std::uint8_t number, std::string_view data);
/// The end block: EOT, 0x00, 0xFF, 128 bytes 0x00 and their CRC (0x0000).
std::string ymodem_end_block();

/// The waits and pauses of one transfer, seconds. The defaults are the unit's; tests shorten them.
struct YModemTimings {
    /// Each of the three waits for the unit's "C".
    double ready_wait_sec = 12.0;
    /// The wait for the reply to a block.
    double reply_wait_sec = 5.0;
    /// Before every data block.
    double block_pause_sec = 0.2;
    /// A cancel: the wait for a late ACK of the block in flight, the pause after it, the pause
    /// after each CAN, and the pause before "YMODEM TRANSFER CANCELLED".
    double cancel_ack_wait_sec = 1.0;
    double cancel_settle_sec = 0.2;
    double cancel_gap_sec = 0.3;
    double cancelled_pause_sec = 1.5;
    /// The end: before and after the end block, and after the three EOT bytes.
    double finish_pause_sec = 2.0;
    double eot_pause_sec = 1.0;
    /// How often the mailbox is looked at during a wait.
    double poll_sec = 0.05;
};

/// How a transfer ended.
enum class YModemOutcome {
    Running,
    /// Every block acknowledged and the whole end sequence written.
    Complete,
    /// Cancelled by request (or by the unit's garbage) during the data phase; CAN sent.
    Cancelled,
    /// Given up: retries spent, the unit cancelled or escaped, a write failed, the program stops.
    Aborted,
    /// Given up before the data phase; CAN sent.
    AbortedFromThisEnd,
};

std::string_view ymodem_outcome_name(YModemOutcome outcome);

/// One step for the carrier, done in this order: show the text; end the transfer mode (so later
/// text is no longer relayed); empty the mailbox; write the bytes; then wait or pause.
struct YModemStep {
    enum class Wait {
        None,
        /// For one control byte, at most `seconds`.
        Reply,
        /// Go on with the wait in progress, for the time it has left.
        Continue,
        /// For an ACK alone, at most `seconds`, whatever the cancel request and the transfer mode
        /// say (the late acknowledgement that a cancel waits for).
        AckOnly,
        /// Pause `seconds`; a stop request cuts it short.
        Pause,
    };
    std::string show;
    bool mode_off = false;
    bool clear_mailbox = false;
    std::string send;
    Wait wait = Wait::None;
    double seconds = 0;
    /// The transfer is over; see `outcome`.
    bool finished = false;
};

/// What became of the step's write and wait.
struct YModemEvent {
    enum class Kind {
        /// Written (when there was something to write), and the pause or nothing has passed.
        Done,
        /// The write failed; nothing was waited for.
        SendFailed,
        /// A control byte arrived during the wait.
        Byte,
        /// The wait ran out.
        Timeout,
        /// The wait was broken off: a cancel was asked for, or the transfer mode was switched off.
        Abort,
    };
    Kind kind = Kind::Done;
    unsigned char byte = 0;
    /// A cancel has been asked for.
    bool cancel_requested = false;
    /// The program is stopping (a pause that this ends reports Done with this set).
    bool stop_requested = false;
};

class YModemSender {
public:
    YModemSender(std::string name, std::string bytes, YModemTimings timings = {});

    /// The first step.
    YModemStep start();
    /// The next step, given what became of the last one.
    YModemStep next(const YModemEvent& event);

    YModemOutcome outcome() const { return outcome_; }
    /// File bytes acknowledged so far.
    std::size_t position() const { return position_; }

private:
    enum class Phase {
        WaitReady,
        Block0,
        DataPause,
        DataReply,
        CancelAck,
        CancelSettle,
        CancelCan,
        CancelledPause,
        FinishPause,
        EndBlock,
        EndBlockPause,
        EndEot,
        Done,
    };

    YModemStep wait_ready(std::string show);
    YModemStep send_block0(std::string show);
    YModemStep data_pass(std::string show);
    YModemStep send_data_block();
    YModemStep end_of_data(std::string show);
    YModemStep begin_cancel(std::string show, bool then_cancelled);
    YModemStep send_can(std::string show);
    YModemStep finish(std::string show, YModemOutcome outcome, bool mode_off = true);
    /// The text of a received byte and whether it ends the wait; counts unexpected bytes.
    bool take_byte(unsigned char byte, std::string& show);

    std::string name_;
    std::string bytes_;
    YModemTimings t_;
    Phase phase_ = Phase::WaitReady;
    YModemOutcome outcome_ = YModemOutcome::Running;
    std::size_t position_ = 0;
    std::uint8_t block_ = 0;  // block being sent: 0, then 1, 2, ... modulo 256
    int attempts_ = 0;
    int retry_ = 0;
    int unexpected_ = 0;
    int cans_sent_ = 0;
    bool abort_ = false;
    bool awaiting_ack_ = false;
    bool cancel_sent_ = false;
    bool cancel_then_cancelled_ = false;
};

}  // namespace vl
