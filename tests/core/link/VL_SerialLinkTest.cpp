/*
 * Checks how a serial port is recognised, listed, probed and released, without real hardware. The
 * release test relies on a global flag that lets the work run once per connection, and the manual
 * clock turns its pause into a time difference that can be measured.
 */
#include "core/link/VL_LinkFixture.h"
#include "core/link/VL_SerialLink.h"
#include "core/runtime/VL_Utf8.h"
#include "support/VL_ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace vl::test {
namespace {

// Probing a port that answers, the scan and the connected port's release are tested against the
// simulated unit.

TEST(ProbeResponse, AnyIdentityWordInAnyCase) {
    struct Case {
        const char* reply;
        bool found;
    };
    // The word may stand anywhere in the reply, as in the third case, which matches without the
    // product word. A space inside the word breaks the match.
    const Case cases[] = {
        {"VESPERLINE 5123 v4.2\r", true}, {"vesperline", true}, {"?\rKtx04 ready", true},
        {"VESPER LINE", false},           {"", false},          {"HELLO\r\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probe_response_is_vesperline(c.reply), c.found) << c.reply;
    }
}

class SerialLinkTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        set_clock(&clock);
    }
    void TearDown() override {
        // The global clock pointer must not outlive the fixture that owns the clock.
        set_clock(nullptr);
        LinkTest::TearDown();
    }
    // Counts whole lines in the form "level: text", so a repeated message is noticed, which a
    // plain presence check would miss.
    int console_count(std::string_view line) const {
        return static_cast<int>(std::count_if(console.begin(), console.end(), [&](const auto& entry) {
            return entry.first + ": " + entry.second == line;
        }));
    }
    ManualClock clock;
};

TEST_F(SerialLinkTest, ExtraPortsFollowTheSystemsOwnOnce) {
    std::vector<std::string> expected = platform::list_serial_ports();
    // Spaces are trimmed, the blank entry is dropped and the repeated port is listed once, leaving
    // a and then b.
    G_ExtraSerialPorts.set(" /dev/vl-test-a , ,/dev/vl-test-b,/dev/vl-test-a");
    expected.insert(expected.end(), {"/dev/vl-test-a", "/dev/vl-test-b"});
    EXPECT_EQ(list_serial_ports(), expected);
}

TEST_F(SerialLinkTest, APortThatCannotBeOpenedIsReportedAndSkipped) {
    const double before = monotonic();
    const std::string device = path_to_utf8(dir.path() / "no-such-tty");
    EXPECT_EQ(probe_port_for_vesperline(device), nullptr);
    // One console line for the failure; the log gets its own wording.
    EXPECT_EQ(console.size(), 1u);
    EXPECT_TRUE(console_has("error:   Could not open " + device + ": "));
    EXPECT_TRUE(logged_line("Could not open " + device + " for probe: "));
    EXPECT_EQ(monotonic(), before) << "nothing to close, no settle";
}

TEST_F(SerialLinkTest, ReleaseAskedForByTwoThreadsRunsOnce) {
    const double before = monotonic();
    const SerialPortPtr slot = G_serial_handle.get();
    std::thread other([] { release_serial_port(); });
    release_serial_port();
    // Both calls have to be finished before the console is counted, whichever thread did the work.
    other.join();
    EXPECT_EQ(console_count("status: --- Releasing (none) ---"), 1);
    EXPECT_EQ(console_count("status: --- Release complete ---"), 1);
    EXPECT_TRUE(G_serial_released.get());
    EXPECT_NE(G_serial_handle.get(), slot) << "the slot holds a fresh port";
    // Exactly one pause has passed; a second full release would have doubled it.
    EXPECT_DOUBLE_EQ(monotonic() - before, G_PORT_RELEASE_SETTLE_SEC.get()) << "no close, the pause all the same";

    // The flag is still set, so this call does nothing and the count stays at one.
    release_serial_port();
    EXPECT_EQ(console_count("status: --- Release complete ---"), 1);
    G_serial_released.set(false);  // a new connection re-arms it
    release_serial_port();
    EXPECT_EQ(console_count("status: --- Release complete ---"), 2);
}

}  // namespace
}  // namespace vl::test
