/*
 * Finds serial ports and runs one as a raw 8-bit line with time-outs. The descriptor is
 * non-blocking, so waiting happens in poll, which watches the port together with an eventfd. Each
 * transfer holds a use of the gate while it touches the descriptors. Closing shuts the gate,
 * signals the eventfd to end waits, lets current uses finish and only then releases the
 * descriptors. Reads and writes take separate locks, so one can wait while the other proceeds.
 */
#include "platform/VL_SerialPort.h"
#include "platform/VL_ErrorText.h"

#include "platform/VL_UseGate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

namespace vl::platform {

namespace {

using Clock = std::chrono::steady_clock;

// errno is copied first because building the message may change it.
[[noreturn]] void throw_errno(const std::string& what) {
    const int code = errno;
    throw SerialError(what + ": " + errno_text(code), code);
}

// termios takes a B constant, not the number, so the rate must match a table entry exactly: 9600
// gives B9600, while 14400 is refused with EINVAL.
speed_t speed_for(int baud) {
    static constexpr std::array<std::pair<int, speed_t>, 27> speeds{{
        {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
        {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {3000000, B3000000},
    }};
    for (const auto& [rate, speed] : speeds) {
        if (rate == baud) {
            return speed;
        }
    }
    throw SerialError("unsupported baud rate " + std::to_string(baud), EINVAL);
}

// Rounds up, so 0.4 ms left becomes 1 and poll does not spin on a zero time-out just before the
// deadline. A deadline already past gives 0, which makes poll check once without waiting.
int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// Uses the steady clock, so setting the system time does not stretch or cut a time-out. Fractions
// count: 0.25 is 250 ms from now.
Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A ttyS node exists for every possible UART; the serial core's `type` is 0 where none is fitted.
// USB and ACM nodes come and go with their adapters and always have a device behind them.
bool has_hardware(const std::string& name) {
    const std::filesystem::path sys = std::filesystem::path("/sys/class/tty") / name;
    std::error_code ec;
    if (!std::filesystem::exists(sys / "device", ec)) {
        return false;
    }
    if (name.rfind("ttyS", 0) != 0) {
        return true;
    }
    std::ifstream in(sys / "type");
    int type = 0;
    // A `type` that is missing or does not parse also counts as no hardware.
    return in >> type && type != 0;
}

}  // namespace

std::vector<std::string> list_serial_ports() {
    static constexpr std::array<std::string_view, 3> prefixes{"ttyS", "ttyUSB", "ttyACM"};
    std::vector<std::pair<std::size_t, unsigned>> found;  // (prefix index, number)
    std::error_code ec;
    // The error_code forms do not throw on a folder error; the loop ends and the ports found so
    // far are returned.
    for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (std::size_t p = 0; p < prefixes.size(); ++p) {
            if (name.size() <= prefixes[p].size() || name.compare(0, prefixes[p].size(), prefixes[p]) != 0) {
                continue;
            }
            unsigned number = 0;
            const char* first = name.data() + prefixes[p].size();
            const char* last = name.data() + name.size();
            const auto [ptr, err] = std::from_chars(first, last, number);
            // The whole rest of the name must be a number: for "ttyS1x" parsing stops at the x,
            // `ptr` is not `last`, and the name is skipped.
            if (err == std::errc() && ptr == last && has_hardware(name)) {
                found.emplace_back(p, number);
            }
        }
    }
    // Sorting pairs puts ttyS before ttyUSB before ttyACM and orders numbers by value, so ttyS2
    // precedes ttyS10, which a text sort would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> ports;
    ports.reserve(found.size());
    for (const auto& [p, number] : found) {
        ports.push_back("/dev/" + std::string(prefixes[p]) + std::to_string(number));
    }
    return ports;
}

// `fd` and `wake_fd` have no lock of their own: `open` sets them before opening the gate and
// `close` resets them after the gate is idle. Code that uses them must therefore hold a gate use
// or, as `open` and `close` do, `close_mutex`.
struct SerialPort::Impl {
    UseGate gate;
    std::mutex close_mutex;  // one close at a time
    std::mutex read_mutex;
    std::mutex write_mutex;  // writes and drains
    mutable std::mutex name_mutex;
    std::string name;
    SerialSettings settings;
    int fd = -1;
    int wake_fd = -1;  // an eventfd that `close` signals to end every wait on the port

    bool modem_line(int line, bool on) const {
        int bits = line;
        // TIOCMBIS and TIOCMBIC change only the bits given, so switching DTR leaves RTS as it was.
        return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
    }

    // Waits until the port is ready for `events` or the deadline passes. Returns the port's
    // revents, 0 after the time-out, -1 when a close woke the wait.
    int wait_for(short events, Clock::time_point deadline) const {
        for (;;) {
            std::array<pollfd, 2> fds{{{fd, events, 0}, {wake_fd, POLLIN, 0}}};
            // The time left is worked out again on each pass, so repeated signals do not extend
            // the wait.
            const int n = ::poll(fds.data(), fds.size(), milliseconds_until(deadline));
            if (n < 0 && errno == EINTR) {
                continue;  // another thread's stack capture, a console signal
            }
            if (n < 0) {
                throw_errno("poll failed");
            }
            // Tested before the port's own events, so a close wins even when data is ready.
            if (fds[1].revents != 0) {
                return -1;
            }
            return n == 0 ? 0 : fds[0].revents;
        }
    }
};

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() {
    close();
}

void SerialPort::open(const std::string& device, const SerialSettings& settings) {
    std::lock_guard closing(impl_->close_mutex);
    // Checked under `close_mutex`, so two concurrent opens cannot both pass and a close cannot run
    // halfway through.
    if (impl_->gate.is_open()) {
        throw SerialError("port " + name() + " is already open", EBUSY);
    }
    // Looked up before the device is touched, so a bad rate throws with nothing to undo.
    const speed_t speed = speed_for(settings.baud);
    {
        std::lock_guard lock(impl_->name_mutex);
        impl_->name = device;
    }
    // O_NOCTTY keeps the port from becoming the process's controlling terminal. O_NONBLOCK makes
    // read and write return at once, leaving the waiting to `wait_for`, which a close can
    // interrupt.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw_errno("cannot open " + device);
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const int code = errno;
        ::close(fd);
        throw SerialError(device + " is not a serial port: " + errno_text(code), code);
    }
    ::cfmakeraw(&tio);
    // CSIZE is a field of several bits, so it is cleared before CS8 is set. The result is 8 data
    // bits, no parity, one stop bit and no hardware flow control; CLOCAL ignores the carrier line.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 a read returns what is there, possibly nothing, so a read of 0 does not by
    // itself mean the device is gone.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int code = errno;
        ::close(fd);
        throw SerialError("cannot configure " + device + ": " + errno_text(code), code);
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int code = errno;
        ::close(fd);
        throw SerialError(std::string("eventfd failed: ") + errno_text(code), code);
    }
    impl_->fd = fd;
    impl_->wake_fd = wake;
    impl_->settings = settings;
    // A pseudo-terminal has no modem lines (ENOTTY); the unit does not need them either.
    impl_->modem_line(TIOCM_DTR, true);
    impl_->modem_line(TIOCM_RTS, true);
    // Last, so that callers admitted by the gate find the descriptors and settings in place.
    impl_->gate.open();
}

bool SerialPort::is_open() const {
    return impl_->gate.is_open();
}

std::string SerialPort::name() const {
    std::lock_guard lock(impl_->name_mutex);
    return impl_->name;
}

std::size_t SerialPort::bytes_waiting() {
    UseGate::Use use(impl_->gate);
    if (!use) {
        return 0;
    }
    int count = 0;
    if (::ioctl(impl_->fd, FIONREAD, &count) != 0) {
        throw_errno("cannot count waiting bytes");
    }
    return static_cast<std::size_t>(std::max(count, 0));
}

// Returns as soon as some bytes arrive, not when `max_bytes` is reached. An empty string means a
// closed port, a zero request, a time-out or a close during the wait; device errors throw.
std::string SerialPort::read(std::size_t max_bytes) {
    UseGate::Use use(impl_->gate);
    if (!use || max_bytes == 0) {
        return {};
    }
    std::lock_guard lock(impl_->read_mutex);
    // Taken after the lock, so time spent behind another reader does not count against this one.
    const auto deadline = deadline_after(impl_->settings.read_timeout_sec);
    std::string buffer(max_bytes, '\0');
    for (;;) {
        const int revents = impl_->wait_for(POLLIN, deadline);
        if (revents <= 0) {
            return {};
        }
        if ((revents & POLLNVAL) != 0) {
            throw SerialError("port handle is no longer valid", EBADF);
        }
        const ssize_t n = ::read(impl_->fd, buffer.data(), buffer.size());
        if (n > 0) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw_errno("read failed");
        }
        // A hung-up terminal reads as end of file with POLLHUP: the device is gone.
        if ((revents & (POLLHUP | POLLERR)) != 0) {
            throw SerialError("the device has been disconnected", EIO);
        }
        // Readiness without data leads here; the loop waits again only while time remains.
        if (Clock::now() >= deadline) {
            return {};
        }
    }
}

// Returns once the kernel has accepted all bytes, which may be before they are on the wire;
// `drain` waits for that. If it throws, part of the data may already have gone out.
void SerialPort::write(std::string_view bytes) {
    UseGate::Use use(impl_->gate);
    if (!use) {
        throw SerialError("port is not open", 0);
    }
    std::lock_guard lock(impl_->write_mutex);
    const auto deadline = deadline_after(impl_->settings.write_timeout_sec);
    while (!bytes.empty()) {
        const ssize_t n = ::write(impl_->fd, bytes.data(), bytes.size());
        if (n > 0) {
            // If 6 of 10 bytes are taken, the next pass offers the remaining 4.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            throw_errno("write failed");
        }
        const int revents = impl_->wait_for(POLLOUT, deadline);
        if (revents < 0) {
            throw SerialError("port closed during write", 0);
        }
        if (revents == 0) {
            throw SerialError("write timed out", 0);
        }
        // When POLLOUT is set as well, the loop tries the write again and lets its errno describe
        // the trouble.
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (revents & POLLOUT) == 0) {
            throw SerialError("the device has been disconnected", EIO);
        }
    }
}

void SerialPort::drain() {
    UseGate::Use use(impl_->gate);
    if (!use) {
        throw SerialError("port is not open", 0);
    }
    // Sharing the write lock keeps another `write` from refilling the queue while this one waits
    // for it to empty.
    std::lock_guard lock(impl_->write_mutex);
    const auto deadline = deadline_after(impl_->settings.write_timeout_sec);
    for (;;) {
        int queued = 0;
        if (::ioctl(impl_->fd, TIOCOUTQ, &queued) != 0) {
            throw_errno("cannot count unsent bytes");
        }
        if (queued <= 0) {
            return;
        }
        // The wake descriptor doubles as a 1 ms pause that a close cuts short.
        pollfd wake{impl_->wake_fd, POLLIN, 0};
        if (::poll(&wake, 1, 1) > 0) {
            throw SerialError("port closed during drain", 0);
        }
        if (Clock::now() >= deadline) {
            throw SerialError("output did not drain within the write time-out", 0);
        }
    }
}

void SerialPort::reset_input() {
    UseGate::Use use(impl_->gate);
    if (use && ::tcflush(impl_->fd, TCIFLUSH) != 0) {
        throw_errno("cannot discard the input buffer");
    }
}

bool SerialPort::set_dtr(bool on) {
    UseGate::Use use(impl_->gate);
    // False both when the port is closed and when the device refuses, as a pseudo-terminal does.
    return use && impl_->modem_line(TIOCM_DTR, on);
}

// Ends the session in a fixed order and may be called again: once the gate is shut, later calls
// return early. Output still queued is discarded, so call `drain` first if it matters.
void SerialPort::close() {
    std::lock_guard closing(impl_->close_mutex);
    if (!impl_->gate.shut()) {
        return;
    }
    // An eventfd takes an 8-byte integer. Nothing reads it back, so it stays readable and wakes
    // both current waits and any that begin before their use ends.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woke = ::write(impl_->wake_fd, &one, sizeof one);
    // Must come after the wake, or a reader could hold this up until its time-out, and before the
    // descriptors are closed, or that reader could touch a reused number.
    impl_->gate.wait_until_idle();
    ::tcflush(impl_->fd, TCIOFLUSH);
    impl_->modem_line(TIOCM_DTR, false);
    impl_->modem_line(TIOCM_RTS, false);
    ::close(impl_->fd);  // on Linux the descriptor is gone even when close reports EINTR
    ::close(impl_->wake_fd);
    impl_->fd = -1;
    impl_->wake_fd = -1;
}

}  // namespace vl::platform
