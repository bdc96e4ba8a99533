#pragma once
// The two ways to the unit. Every text command, from any thread, goes through the paced writer
// `send_to_vesperline`: refused while a firmware transfer runs, echoed to the console as ">> ",
// ended by a CR and written at least 0.35 s after the previous command; its echo and log record
// mask a USER CONTROL code, which the unit still gets as written. Firmware bytes go through
// `send_ymodem_bytes`, unpaced and unechoed. Both hold `G_serial_tx_lock` around the open test,
// the pacing sleep, the write and the drain, and nothing else: the console is written before the
// lock is taken or after it is released.
//
// The YModem mailbox is the one-byte hand-over from the read loop to the firmware thread.

#include "core/link/VL_PortHandle.h"
#include "core/runtime/VL_Global.h"
#include "platform/VL_SerialPort.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

/// Serialises every write to the unit's port and the pacing between text commands.
inline std::mutex G_serial_tx_lock;

/// Monotonic clock reading at the end of the last text command written; 0.0 while none was.
inline Global<double> G_LastVesperlineTxMonotonic{0.0};

/// The bytes a text command goes out as: the command without surrounding blanks, non-ASCII
/// characters left out, and a CR (a lone CR for an empty command).
std::string vesperline_command_bytes(std::string_view command);

/// Sends one text command to the unit on `port`. False when it was refused (firmware transfer
/// running, port not open) or the write failed; the operator has then been told on the console.
/// A non-empty command is echoed as ">> " in `style` ("tx" becomes "tx_settime" for a SETTIME
/// command) before the wait; the echo and the TX log record mask a USER CONTROL code. Any
/// thread; may wait up to the pacing interval plus the port's write time-out.
bool send_to_vesperline(platform::SerialPort& port, std::string_view command, std::string_view style = "tx",
                        bool echo = true);

/// The same, to the port in the slot `G_serial_handle` (the connected unit, if any).
bool send_to_vesperline(std::string_view command, std::string_view style = "tx", bool echo = true);

/// Writes firmware bytes to `port` as they are: no pacing, no echo, no refusal during a transfer,
/// and the last command time is left alone. False when the port is not open or the write failed.
bool send_ymodem_bytes(platform::SerialPort& port, std::string_view bytes);
/// One byte: the low 8 bits of `value`.
bool send_ymodem_bytes(platform::SerialPort& port, int value);
/// To the port in the slot.
bool send_ymodem_bytes(std::string_view bytes);

/// The pipeline's and the clock synchronisation's view of one port: commands go through the
/// paced writer with echo.
class SerialPortHandle final : public PortHandle {
public:
    explicit SerialPortHandle(platform::SerialPort& port) : port_(port) {}
    bool is_open() const override { return port_.is_open(); }
    bool send_command(std::string_view command, std::string_view style) override {
        return send_to_vesperline(port_, command, style, true);
    }

private:
    platform::SerialPort& port_;
};

// --- Firmware transfer hand-over ---------------------------------------------------------------

/// YModem control bytes: SOH, STX, EOT, ACK, NAK, CAN, ESC and the letter C.
bool is_ymodem_control_byte(unsigned char byte);

/// One byte slot, empty or holding one control byte. The read loop fills it only when it is
/// empty; the firmware thread empties it by taking the byte.
class YModemMailbox {
public:
    /// Marks the program's one mailbox, which `reset_globals_to_defaults` empties with the other
    /// shared state. Any other mailbox is left out of that reset, which would outlive it.
    struct Shared {};

    YModemMailbox() = default;
    explicit YModemMailbox(Shared);
    YModemMailbox(const YModemMailbox&) = delete;
    YModemMailbox& operator=(const YModemMailbox&) = delete;

    /// Puts `byte` in the slot when it is empty; false (the byte is dropped) when it is full.
    bool offer(unsigned char byte);
    /// The byte in the slot, emptying it; nothing when it is empty.
    std::optional<unsigned char> take();
    bool empty() const { return slot_.load() < 0; }
    void clear() { slot_.store(-1); }

private:
    std::atomic<int> slot_{-1};
};

inline YModemMailbox G_YModemRec{YModemMailbox::Shared{}};

}  // namespace vl
