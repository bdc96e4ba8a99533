#include "platform/VL_SerialPort.h"

#include "platform/VL_UseGate.h"
#include "platform/win32/VL_Win32Text.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace vl::platform {

namespace {

using win32::error_text;

[[noreturn]] void throw_last_error(const std::string& what) {
    const DWORD code = ::GetLastError();
    throw SerialError(what + ": " + error_text(code), static_cast<long>(code));
}

DWORD milliseconds(double seconds) {
    return static_cast<DWORD>(std::clamp(std::ceil(seconds * 1000.0), 0.0, 86'400'000.0));
}

// An overlapped operation's event, made once per port and reset before each use.
struct Event {
    HANDLE handle = nullptr;
    Event() : handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() {
        if (handle != nullptr) {
            ::CloseHandle(handle);
        }
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
};

}  // namespace

std::vector<std::string> list_serial_ports() {
    HKEY key = nullptr;
    const LSTATUS opened =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        return {};  // the key exists only while some serial port does
    }
    if (opened != ERROR_SUCCESS) {
        throw SerialError("cannot open the serial port list: " + error_text(static_cast<DWORD>(opened)), opened);
    }
    DWORD max_name = 0;
    DWORD max_data = 0;
    ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name, &max_data,
                       nullptr, nullptr);
    std::vector<std::string> ports;
    std::wstring value_name(max_name + 1, L'\0');
    std::wstring data(max_data / sizeof(wchar_t) + 1, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD name_len = static_cast<DWORD>(value_name.size());
        DWORD data_len = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LSTATUS r = ::RegEnumValueW(key, index, value_name.data(), &name_len, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &data_len);
        if (r == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (r != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        std::wstring port(data.data(), data_len / sizeof(wchar_t));
        while (!port.empty() && port.back() == L'\0') {
            port.pop_back();
        }
        if (!port.empty()) {
            ports.push_back(win32::from_wide(port));
        }
    }
    ::RegCloseKey(key);
    return ports;
}

struct SerialPort::Impl {
    UseGate gate;
    std::mutex close_mutex;  // one close at a time
    std::mutex read_mutex;
    std::mutex write_mutex;  // writes and drains
    mutable std::mutex name_mutex;
    std::string name;
    SerialSettings settings;
    HANDLE handle = INVALID_HANDLE_VALUE;
    Event cancel;  // set by `close`: ends every wait on the port
    Event read_done;
    Event write_done;

    // Waits for an overlapped operation that went pending, at most `timeout` and never past a
    // close; cancels it when it has not finished, and returns the bytes it moved.
    DWORD finish(OVERLAPPED& ov, DWORD timeout, bool& cancelled) const {
        const HANDLE waits[2] = {ov.hEvent, cancel.handle};
        const DWORD w = ::WaitForMultipleObjects(2, waits, FALSE, timeout);
        cancelled = w != WAIT_OBJECT_0;
        if (cancelled) {
            ::CancelIoEx(handle, &ov);
        }
        DWORD moved = 0;
        if (!::GetOverlappedResult(handle, &ov, &moved, TRUE)) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_OPERATION_ABORTED) {
                throw SerialError("serial I/O failed: " + error_text(code), static_cast<long>(code));
            }
        }
        return moved;
    }
};

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() {
    close();
}

void SerialPort::open(const std::string& device, const SerialSettings& settings) {
    std::lock_guard closing(impl_->close_mutex);
    if (impl_->gate.is_open()) {
        throw SerialError("port " + name() + " is already open", ERROR_BUSY);
    }
    if (impl_->cancel.handle == nullptr || impl_->read_done.handle == nullptr || impl_->write_done.handle == nullptr) {
        throw SerialError("cannot create the port's events", 0);
    }
    {
        std::lock_guard lock(impl_->name_mutex);
        impl_->name = device;
    }
    // COM10 and above open only through the device namespace; COM1 to COM9 accept it as well.
    const std::wstring path =
        device.rfind("\\\\.\\", 0) == 0 ? win32::to_wide(device) : L"\\\\.\\" + win32::to_wide(device);
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw_last_error("cannot open " + device);
    }
    auto fail = [&](const std::string& what) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(h);
        throw SerialError(what + ": " + error_text(code), static_cast<long>(code));
    };
    ::SetupComm(h, 4096, 4096);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) {
        fail(device + " is not a serial port");
    }
    dcb.BaudRate = static_cast<DWORD>(settings.baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(h, &dcb)) {
        fail("cannot configure " + device);
    }
    // A read returns what has arrived at once, or waits up to the read time-out for the first
    // byte. Reads also wait on their own with the same limit: an idle overlapped read does not
    // honour these values everywhere.
    COMMTIMEOUTS timeouts{};
    const DWORD read_ms = milliseconds(settings.read_timeout_sec);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = read_ms > 0 ? MAXDWORD : 0;
    timeouts.ReadTotalTimeoutConstant = read_ms;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = milliseconds(settings.write_timeout_sec);
    if (!::SetCommTimeouts(h, &timeouts)) {
        fail("cannot set the time-outs of " + device);
    }
    // A pseudo-terminal behind the port refuses the modem lines (error 50): harmless.
    ::EscapeCommFunction(h, SETDTR);
    ::EscapeCommFunction(h, SETRTS);
    ::ResetEvent(impl_->cancel.handle);
    impl_->handle = h;
    impl_->settings = settings;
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
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(impl_->handle, &errors, &status)) {
        throw_last_error("cannot count waiting bytes");
    }
    return status.cbInQue;
}

std::string SerialPort::read(std::size_t max_bytes) {
    UseGate::Use use(impl_->gate);
    if (!use || max_bytes == 0) {
        return {};
    }
    std::lock_guard lock(impl_->read_mutex);
    std::string buffer(std::min<std::size_t>(max_bytes, 1u << 20), '\0');
    OVERLAPPED ov{};
    ov.hEvent = impl_->read_done.handle;
    ::ResetEvent(ov.hEvent);
    DWORD got = 0;
    if (::ReadFile(impl_->handle, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &ov)) {
        ::GetOverlappedResult(impl_->handle, &ov, &got, FALSE);
    } else if (::GetLastError() == ERROR_IO_PENDING) {
        bool cancelled = false;
        got = impl_->finish(ov, milliseconds(impl_->settings.read_timeout_sec), cancelled);
    } else {
        throw_last_error("read failed");
    }
    buffer.resize(got);
    return buffer;
}

void SerialPort::write(std::string_view bytes) {
    UseGate::Use use(impl_->gate);
    if (!use) {
        throw SerialError("port is not open", 0);
    }
    std::lock_guard lock(impl_->write_mutex);
    while (!bytes.empty()) {
        OVERLAPPED ov{};
        ov.hEvent = impl_->write_done.handle;
        ::ResetEvent(ov.hEvent);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD sent = 0;
        bool cancelled = false;
        if (::WriteFile(impl_->handle, bytes.data(), chunk, nullptr, &ov)) {
            ::GetOverlappedResult(impl_->handle, &ov, &sent, FALSE);
        } else if (::GetLastError() == ERROR_IO_PENDING) {
            sent = impl_->finish(ov, milliseconds(impl_->settings.write_timeout_sec), cancelled);
        } else {
            throw_last_error("write failed");
        }
        bytes.remove_prefix(std::min<std::size_t>(sent, bytes.size()));
        if (sent < chunk) {
            // Either the wait ran out, the port's own write time-out did, or a close cut it short.
            const bool closing = cancelled && ::WaitForSingleObject(impl_->cancel.handle, 0) == WAIT_OBJECT_0;
            throw SerialError(closing ? "port closed during write" : "write timed out", 0);
        }
    }
}

void SerialPort::drain() {
    UseGate::Use use(impl_->gate);
    if (!use) {
        throw SerialError("port is not open", 0);
    }
    std::lock_guard lock(impl_->write_mutex);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds(impl_->settings.write_timeout_sec));
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(impl_->handle, &errors, &status)) {
            throw_last_error("cannot count unsent bytes");
        }
        if (status.cbOutQue == 0) {
            return;
        }
        // The cancel event doubles as a 1 ms pause that a close cuts short.
        if (::WaitForSingleObject(impl_->cancel.handle, 1) == WAIT_OBJECT_0) {
            throw SerialError("port closed during drain", 0);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw SerialError("output did not drain within the write time-out", 0);
        }
    }
}

void SerialPort::reset_input() {
    UseGate::Use use(impl_->gate);
    if (use && !::PurgeComm(impl_->handle, PURGE_RXCLEAR)) {
        throw_last_error("cannot discard the input buffer");
    }
}

bool SerialPort::set_dtr(bool on) {
    UseGate::Use use(impl_->gate);
    return use && ::EscapeCommFunction(impl_->handle, on ? SETDTR : CLRDTR) != 0;
}

void SerialPort::close() {
    std::lock_guard closing(impl_->close_mutex);
    if (!impl_->gate.shut()) {
        return;
    }
    const HANDLE h = impl_->handle;
    ::SetEvent(impl_->cancel.handle);
    ::CancelIoEx(h, nullptr);
    impl_->gate.wait_until_idle();
    // Nothing of the port may stay open: a USB adapter's driver keeps a port busy for the next
    // open while any request or modem state of the old handle lingers.
    ::PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    ::EscapeCommFunction(h, CLRDTR);
    ::EscapeCommFunction(h, CLRRTS);
    ::SetCommMask(h, 0);
    ::CancelIoEx(h, nullptr);
    ::CloseHandle(h);
    impl_->handle = INVALID_HANDLE_VALUE;
}

}  // namespace vl::platform
