#pragma once
// The unit's serial link, through the system's own calls: termios on Linux, overlapped Win32 I/O
// on Windows. A port is read by the acquisition thread, written by several threads (commands
// from the UI, the pipeline and the firmware sender, each under the caller's transmit lock), and
// may be closed from the main thread while a read waits. Every operation is bounded by the port's
// time-outs, and a close wakes whatever waits on the port before the handle goes away.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vl::platform {

/// A failure the system reported for a port (open refused, read or write failed, time-out).
/// `what()` is the system's reason; `code()` its errno or Win32 error number (0 for a time-out
/// or a port that is not open).
class SerialError : public std::runtime_error {
public:
    SerialError(const std::string& reason, long code) : std::runtime_error(reason), code_(code) {}
    long code() const { return code_; }

private:
    long code_;
};

/// How a port is opened: 8 data bits, no parity, one stop bit and no flow control always.
struct SerialSettings {
    int baud = 115200;
    /// Longest wait of one read for its first byte, in seconds.
    double read_timeout_sec = 0.1;
    /// Longest wait of one write (or drain) for the port to take the bytes, in seconds.
    double write_timeout_sec = 1.0;
};

/// The serial ports the system has, as device names to open ("COM3", "/dev/ttyUSB0"), in the
/// system's order. Windows lists HKLM\HARDWARE\DEVICEMAP\SERIALCOMM; Linux lists /dev/ttyS*,
/// /dev/ttyUSB* and /dev/ttyACM* that have hardware behind them. Pseudo-terminals are never
/// listed: extra devices are the caller's to add. Throws SerialError when the system's list
/// cannot be read (an absent list means no ports).
std::vector<std::string> list_serial_ports();

/// One serial port. A new object is closed and has no name. The destructor closes the port.
///
/// Threads: one reader (`read`, `bytes_waiting`), any number of writers (`write`, `drain`,
/// the input reset and the DTR line; they are serialised inside as well), and `close` from any
/// thread at any time. An operation that waits when `close` starts returns at once: a read with
/// no bytes, a write with a SerialError.
class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    /// Opens `device` raw at the settings' baud rate and raises DTR and RTS. A device that
    /// refuses the modem lines (a pseudo-terminal) still opens. Throws SerialError when the
    /// device cannot be opened or configured, or when this port is already open.
    void open(const std::string& device, const SerialSettings& settings = {});

    bool is_open() const;

    /// The device name given to the last `open` (empty before the first).
    std::string name() const;

    /// Bytes received and not yet read; 0 when the port is closed. Throws SerialError when
    /// the system cannot tell.
    std::size_t bytes_waiting();

    /// Up to `max_bytes` received bytes, waiting at most the read time-out for the first of
    /// them. Empty after the time-out, when the port is closed or while a close runs. Throws
    /// SerialError when the read fails or the device has gone (a USB adapter unplugged).
    std::string read(std::size_t max_bytes);

    /// Writes all of `bytes`, waiting at most the write time-out. Throws SerialError when the
    /// port is not open, the write fails, times out or the port is closed meanwhile.
    void write(std::string_view bytes);

    /// Waits until the bytes written have left the computer, at most the write time-out.
    /// Throws SerialError on a failure or time-out.
    void drain();

    /// Discards what was received and not read. Throws SerialError.
    void reset_input();

    /// Sets the DTR line. False when the device refuses it (a pseudo-terminal) or the port is
    /// closed; such a refusal is harmless to the link.
    bool set_dtr(bool on);

    /// The release sequence: wakes and ends pending reads and writes, discards both buffers,
    /// drops DTR and RTS (refusals ignored), and closes the handle so that nothing of the port
    /// stays open. Does nothing when the port is not open; safe from any thread, and twice.
    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vl::platform
