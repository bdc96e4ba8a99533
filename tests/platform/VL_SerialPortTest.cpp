/*
 * Drives SerialPort against a pseudo-terminal: the test holds the master as the far end of the
 * link, and the port opens the slave by name. The fixture's helpers write and collect bytes,
 * polling with wait_until because data takes a moment to cross. On that base the tests check
 * transfer, time-outs, closing during a blocked call, hang-up and reopening. On Windows a check
 * with a missing port takes the place of all these.
 */
#include "platform/VL_SerialPort.h"

#include "support/VL_WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#ifndef _WIN32
#include "platform/VL_Threads.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#endif

namespace vl::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::wait_until;

TEST(SerialPort, ANewPortIsClosedAndRefusesWrites) {
    SerialPort port;
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(port.name(), "");
    EXPECT_EQ(port.bytes_waiting(), 0u);
    EXPECT_EQ(port.read(16), "");
    EXPECT_THROW(port.write("?\r"), SerialError);
    EXPECT_FALSE(port.set_dtr(true));
    // Closing a port that was never opened, and closing it again, must both be harmless.
    port.close();
    port.close();
}

#ifdef _WIN32

TEST(SerialPort, AMissingComPortFailsToOpen) {
    // What the list holds depends on the machine, so only the absence of an exception is checked.
    EXPECT_NO_THROW(list_serial_ports());
    SerialPort port;
    EXPECT_THROW(port.open("COM250"), SerialError);
    EXPECT_FALSE(port.is_open());
}

#else

// The unit's side of the link: the master of a pseudo-terminal whose slave the port opens.
class SerialPortOnPty : public ::testing::Test {
protected:
    // The slave is opened here only to learn its name and is closed again before the port opens
    // it. The master is made non-blocking so that unit_receives can poll it without hanging while
    // nothing has arrived.
    void SetUp() override {
        int slave = -1;
        ASSERT_EQ(::openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
        // ttyname needs an open descriptor and returns a static buffer, so the name is copied
        // before the slave is closed.
        slave_name_ = ::ttyname(slave);
        ::close(slave);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override {
        if (master_ >= 0) {
            ::close(master_);
        }
    }

    // Time-outs are in seconds: a test that passes 0.2 expects a read to wait at least 190 ms.
    void open_port(double read_timeout = 0.1, double write_timeout = 1.0) {
        port_.open(slave_name_, SerialSettings{115200, read_timeout, write_timeout});
    }

    // Expects the terminal to take the whole string in one write, so it suits short strings only.
    void unit_sends(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Collects until count bytes have come or wait_until gives up. A read with nothing to fetch
    // returns -1 and simply leads to another round; after a time-out the partial text is returned,
    // so the caller's comparison shows what is missing.
    std::string unit_receives(std::size_t count) {
        std::string got;
        wait_until([&] {
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            }
            return got.size() >= count;
        });
        return got;
    }

    std::string port_receives(std::size_t count) {
        std::string got;
        wait_until([&] {
            // Asks only for the bytes still missing, so a message that arrives in pieces is put
            // together.
            got += port_.read(count - got.size());
            return got.size() >= count;
        });
        return got;
    }

    int master_ = -1;
    std::string slave_name_;
    // TearDown closes the master before this member is destroyed, so a port left open by a test
    // outlives its far end.
    SerialPort port_;
};

// Gives 262 bytes: the 256 values and six more. Among them are control characters such as 0x03,
// 0x11 and 0x13, which a terminal in its usual mode would act on instead of passing through.
std::string every_byte_value() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    return bytes + "\r\n?\r\n\r";  // line ends must pass untranslated both ways
}

// Waits until the thread is asleep in the kernel, i.e. inside the wait under test.
void wait_until_blocked(std::uint64_t tid) {
    const auto stat = std::filesystem::path("/proc/self/task") / std::to_string(tid) / "stat";
    ASSERT_TRUE(wait_until([&] {
        std::ifstream in(stat);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // The thread name stands in parentheses and may itself contain one, so the last is taken.
        // The state letter is two places further on: in "12 (a)b) S 1" it is the S, for an
        // interruptible sleep.
        const auto close_paren = text.rfind(')');
        return close_paren != std::string::npos && close_paren + 2 < text.size() && text[close_paren + 2] == 'S';
    }));
}

TEST_F(SerialPortOnPty, CarriesEveryByteValueBothWaysUnchanged) {
    open_port();
    ASSERT_TRUE(port_.is_open());
    EXPECT_EQ(port_.name(), slave_name_);
    EXPECT_FALSE(port_.set_dtr(true)) << "a pseudo-terminal has no modem lines, and the open did not mind";

    const std::string bytes = every_byte_value();
    port_.write(bytes);
    port_.drain();
    EXPECT_EQ(unit_receives(bytes.size()), bytes);

    unit_sends(bytes);
    ASSERT_TRUE(wait_until([&] { return port_.bytes_waiting() == bytes.size(); }));
    EXPECT_EQ(port_receives(bytes.size()), bytes);
    EXPECT_EQ(port_.bytes_waiting(), 0u);
}

TEST_F(SerialPortOnPty, ReadReturnsNothingAfterItsTimeOut) {
    open_port(0.2);
    const auto start = Clock::now();
    EXPECT_EQ(port_.read(64), "");
    const auto waited = Clock::now() - start;
    // The lower bound allows 10 ms for timer granularity; the upper one is wide so that a busy
    // machine does not fail the test.
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 2s);
}

TEST_F(SerialPortOnPty, ResetInputDiscardsWhatWaits) {
    open_port();
    unit_sends("stale reply\r\n");
    // The stale bytes must have arrived before the reset, or they could come in after it and mix
    // with the next reply.
    ASSERT_TRUE(wait_until([&] { return port_.bytes_waiting() > 0; }));
    port_.reset_input();
    EXPECT_EQ(port_.bytes_waiting(), 0u);
    unit_sends("VESPERLINE\r");
    EXPECT_EQ(port_receives(11), "VESPERLINE\r");
}

TEST_F(SerialPortOnPty, CloseFromAnotherThreadEndsAWaitingReadAndWrite) {
    // Both time-outs are 60 s while the calls must end within 5 s of the close, so a call that
    // merely times out cannot pass.
    open_port(60.0, 60.0);
    std::atomic<std::uint64_t> reader_tid{0}, writer_tid{0};
    std::string read_result = "unset";
    std::string write_error;
    std::thread reader([&] {
        reader_tid = current_native_thread_id();
        read_result = port_.read(64);
    });
    std::thread writer([&] {
        writer_tid = current_native_thread_id();
        try {
            port_.write(std::string(1 << 20, 'x'));  // far more than the terminal buffers: it must wait
        } catch (const SerialError& e) {
            write_error = e.what();
        }
    });
    // Zero means that a thread has not started yet. Once both ids are known, each thread is
    // watched until it sleeps; a close before that could miss the blocked calls.
    ASSERT_TRUE(wait_until([&] { return reader_tid != 0 && writer_tid != 0; }));
    wait_until_blocked(reader_tid);
    wait_until_blocked(writer_tid);

    const auto start = Clock::now();
    port_.close();
    // The joins come before the results are read, because the threads write those plain strings
    // without a lock.
    reader.join();
    writer.join();
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(read_result, "");
    EXPECT_EQ(write_error, "port closed during write");
    EXPECT_FALSE(port_.is_open());
    EXPECT_EQ(port_.read(8), "");
    port_.close();
}

TEST_F(SerialPortOnPty, WriteTimesOutWhenTheFarEndStopsTakingBytes) {
    open_port(0.1, 0.2);
    try {
        // Nothing reads the master, so the terminal's buffers fill up and the write stalls until
        // its 0.2 s are over.
        port_.write(std::string(1 << 20, 'x'));
        FAIL() << "the write should have timed out";
    } catch (const SerialError& e) {
        EXPECT_STREQ(e.what(), "write timed out");
    }
    // A time-out is an error of that one write; the port stays open.
    EXPECT_TRUE(port_.is_open());
}

TEST_F(SerialPortOnPty, TheFarEndHangingUpFailsTheRead) {
    open_port(5.0);
    ::close(master_);
    // Keeps TearDown from closing the same descriptor number a second time.
    master_ = -1;
    // A hang-up must raise an error, unlike a time-out, which just returns nothing.
    EXPECT_THROW(port_.read(64), SerialError);
}

TEST_F(SerialPortOnPty, ReopensAfterClose) {
    open_port();
    // An open port refuses another open; close has to come first.
    EXPECT_THROW(open_port(), SerialError);
    port_.close();
    open_port();
    port_.write("?\r");
    port_.drain();
    EXPECT_EQ(unit_receives(2), "?\r");
}

TEST(SerialPort, OpenFailuresCarryTheSystemsReason) {
    struct Case {
        std::string device;
        int baud;
        long code;
    };
    // /dev/null can be opened but is no terminal, hence ENOTTY. The two rows that use it differ
    // only in the baud rate, so the rate alone accounts for EINVAL.
    const Case cases[] = {
        {"/dev/vesperline-no-such-port", 115200, ENOENT},
        {"/dev/null", 115200, ENOTTY},
        {"/dev/null", 12345, EINVAL},  // checked before the device is touched
    };
    for (const auto& c : cases) {
        SerialPort port;
        try {
            port.open(c.device, SerialSettings{c.baud});
            ADD_FAILURE() << c.device << " opened";
        } catch (const SerialError& e) {
            EXPECT_EQ(e.code(), c.code) << c.device << ": " << e.what();
            EXPECT_NE(std::string(e.what()), "");
        }
        EXPECT_FALSE(port.is_open());
    }
}

TEST(SerialPort, ListingHoldsOnlyHardwarePortsAndNoPseudoTerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string pty = ::ttyname(slave);
    // The pseudo-terminal is still open here, so its device exists and could be listed by mistake.
    // On a machine without serial ports the list may be empty, and the loop then checks nothing.
    for (const auto& port : list_serial_ports()) {
        EXPECT_NE(port, pty);
        // With position 0, rfind can match only at the start, so each term is a prefix test.
        EXPECT_TRUE(port.rfind("/dev/ttyS", 0) == 0 || port.rfind("/dev/ttyUSB", 0) == 0 ||
                    port.rfind("/dev/ttyACM", 0) == 0)
            << port;
        EXPECT_TRUE(std::filesystem::exists(port)) << port;
    }
    ::close(slave);
    ::close(master);
}

#endif

}  // namespace
}  // namespace vl::platform
