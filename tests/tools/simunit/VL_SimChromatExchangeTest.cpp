// The program's WRITEETIME and READCF exchanges against the simulated unit on its pseudo-terminal.

#include "charts/VL_Chromat.h"
#include "charts/VL_ChromatographHooks.h"
#include "charts/VL_ReadCF.h"
#include "charts/VL_WriteETime.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "simunit/VL_SimUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vl::sim {

namespace {

/// The program's side of the link: commands written with their CR, reply lines handed to the two
/// chromatograph handlers as the reply dispatch does.
class PtyPort : public PortHandle {
public:
    // O_NONBLOCK keeps a read from hanging when poll reported something but no bytes are there,
    // and O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. A failed open leaves fd_ at -1, which is_open() and the destructor test for.
    explicit PtyPort(const std::string& device) : fd_(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~PtyPort() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool is_open() const override { return fd_ >= 0; }
    bool send_command(std::string_view command, std::string_view /*style*/) override {
        const std::string line = std::string(command) + "\r";
        // A short write counts as a failure too: on a non-blocking descriptor write() may take
        // part of the line, and a command without its CR would not be complete.
        return ::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    /// Reads and dispatches reply lines until `done` holds (false after a generous limit).
    bool pump_until(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms wait brings the loop back to done() and the time limit even when the unit
            // is quiet. A poll error takes the same path.
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            char buffer[1024];
            const auto n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                pending_.append(buffer, static_cast<std::size_t>(n));
            }
            // One read may end in the middle of a line, so the tail after the last '\n' stays in
            // pending_ for the next read: "C1 1.00" followed by "000 30\r\n" is dispatched once,
            // as "C1 1.00000 30".
            for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                while (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                // Gas packets begin with '*' and WITS lines with '^', so lines holding these marks
                // are kept from the handlers, which see command replies. Both handlers get the
                // line, whichever exchange is under way.
                if (!line.empty() && line.find_first_of("*&^") == std::string::npos) {
                    writeetime::process_response_line(this, line);
                    readcf::process_response_line(this, line);
                }
            }
        }
        return true;
    }

private:
    int fd_;
    std::string pending_;
};

// Joins a running unit, a port and the program's hooks on one thread. While pump_until() reads,
// the handlers it calls run posted work at once, so confirmations and console change inside that
// loop and its condition can watch them.
struct ChromatExchange : ::testing::Test {
    void SetUp() override {
        // The globals and the READCF exchange outlive a single test, so they are put back before
        // the unit starts and again in TearDown.
        reset_globals_to_defaults();
        reset_readcf_exchange();
        UnitConfig config;
        // With manual pacing packets are sent on step(), which this test does not call, so the
        // traffic is replies alone.
        config.pacing = Pacing::Manual;
        unit = std::make_unique<SimUnit>(config);
        unit->start();
        port = std::make_unique<PtyPort>(unit->device_path());
        ASSERT_TRUE(port->is_open());
        ChromatographHooks hooks;
        hooks.post_to_ui = [](std::function<void()> fn) {
            fn();  // this thread stands in for the UI thread
            return true;
        };
        // Timers are dropped and their callbacks do not run, so the exchanges have to finish on
        // the unit's replies.
        hooks.start_ui_timer = [](int, std::function<void()>) {};
        hooks.serial_port = [this]() -> PortHandle* { return port.get(); };
        hooks.show_timing_set_confirmation = [this] { ++confirmations; };
        set_chromatograph_hooks(std::move(hooks));
        register_mirror_callback(mirror);
    }
    void TearDown() override {
        unregister_mirror_callback(mirror);
        // The hooks capture this fixture and hand out port.get(), so they are cleared before the
        // port is destroyed.
        set_chromatograph_hooks({});
        reset_readcf_exchange();
        port.reset();
        unit->stop();
        reset_globals_to_defaults();
    }

    std::unique_ptr<SimUnit> unit;
    std::unique_ptr<PtyPort> port;
    int confirmations = 0;
    std::string console;
    // Kept as a member because unregistering needs the same pointer that was registered.
    ConsoleMirror mirror = std::make_shared<ConsoleMirrorCallback>(
        [this](std::string_view, std::string_view text) { console.append(text); });
};

}  // namespace

TEST_F(ChromatExchange, ThePeakTimeSetIsConfirmedAndReadBack) {
    G_UnitSerialNum.set("5123");
    ASSERT_TRUE(send_writeetime("C2", 60));
    ASSERT_TRUE(port->pump_until([&] { return confirmations == 1; })) << console;
    EXPECT_NE(console.find("Chromatograph timing confirmed by instrument."), std::string::npos);

    ASSERT_TRUE(send_readcf());
    ASSERT_TRUE(port->pump_until([] { return !readcf_pending(); })) << console;
    EXPECT_NE(console.find("READCF: calibration factors loaded from instrument."), std::string::npos);
    const auto expected = G_CGExpectedPeakSec.get();
    // The arrays count components from 1: C1 is at 1, C2 at 2 and NC5 at 7. C2 alone was changed,
    // so its neighbours must still show their defaults.
    EXPECT_EQ(expected[2], 60.0) << "the unit reports the time it was given";
    EXPECT_EQ(expected[1], 30.0);
    EXPECT_EQ(expected[7], 192.0) << "an enhanced unit answers all seven components";
    EXPECT_EQ(G_CGCalFactor.get()[1], 1.0);
}

}  // namespace vl::sim
