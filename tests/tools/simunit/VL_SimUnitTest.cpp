/*
 * Drives the simulated unit from both ends: bytes through its pseudo-terminal, as a program would
 * send them, and direct calls that step it or make it misbehave. Packets are judged by the rules
 * in the line check header, not by the unit's own encoder. Pacing is manual, so packet counts and
 * numbers are exact, but replies arrive in their own time and a test must wait for their text.
 * Port keeps what it has read until forget(), so a test clears it before waiting for text that has
 * already appeared once.
 */
#include "simunit/VL_SimUnit.h"
#include "tools/simunit/VL_SimLineCheck.h"

#include "core/runtime/VL_Numbers.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vl::sim {

using namespace vl::sim::test;

namespace {

/// The program's side of the link: the slave device opened like a serial port.
class Port {
public:
    explicit Port(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Port() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool is_open() const { return fd_ >= 0; }

    // A failed ASSERT leaves this function, not the calling test, which goes on to its next wait.
    void write(std::string_view text) const { ASSERT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size())); }

    /// Reads until `done` holds for everything read so far (or the time limit; the test then fails).
    template <class Done>
    std::string read_until(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tried on the text already held before the first poll, so what an
        // earlier call read can satisfy it at once.
        while (!done(received_) && std::chrono::steady_clock::now() < limit) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buffer[4096];
                const auto n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) {
                    received_.append(buffer, static_cast<std::size_t>(n));
                } else if (p.revents & (POLLHUP | POLLERR)) {
                    // With the other end gone there is nothing more to wait for, so the loop stops
                    // early. Bytes still buffered are taken first, because a read that returns
                    // data does not come here.
                    break;
                }
            }
        }
        return received_;
    }
    // Returns everything held, which may include output from before the text and some that came
    // after it.
    std::string read_until_text(std::string_view text) {
        return read_until([&](const std::string& r) { return r.find(text) != std::string::npos; });
    }
    /// The gas packet lines complete so far, reading until there are `count`.
    std::vector<std::string> gas_lines(std::size_t count) {
        auto gas = [](const std::string& r) {
            std::vector<std::string> out;
            // lines_of() leaves out an unfinished last line, so a packet still on its way is not
            // counted.
            for (auto& line : lines_of(r)) {
                if (!line.empty() && line.front() == '*') {
                    out.push_back(line);
                }
            }
            return out;
        };
        read_until([&](const std::string& r) { return gas(r).size() >= count; });
        // May hold more than `count` lines, or fewer after the time limit, so callers check the
        // size before they index.
        return gas(received_);
    }
    void forget() { received_.clear(); }

    /// True once a read reports the device gone.
    bool gone() const {
        char byte;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 1000);
        return (p.revents & (POLLHUP | POLLERR)) != 0 || ::read(fd_, &byte, 1) <= 0;
    }

private:
    int fd_;
    std::string received_;
};

/// Waits, up to a generous limit, until `condition` holds.
template <class Condition>
bool wait_for(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        // A poll on no descriptors serves as a 5 ms sleep between tries.
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 5);
    }
    return true;
}

struct SimUnitPort : ::testing::Test {
    std::unique_ptr<SimUnit> unit;

    // Sets manual pacing whatever the caller's config says, and replaces a unit started earlier,
    // so a test can start several in turn. A Port opened on the old unit does not carry over to
    // the new one.
    SimUnit& start(UnitConfig config = {}) {
        config.pacing = Pacing::Manual;
        unit = std::make_unique<SimUnit>(config);
        unit->start();
        return *unit;
    }
};

}  // namespace

TEST_F(SimUnitPort, AnswersTheProbeOnThePseudoTerminal) {
    for (const auto& [identity, word] :
         {std::pair{Identity::Vesperline, "VESPERLINE"}, std::pair{Identity::Ktx, "KTX"}}) {
        UnitConfig config;
        config.identity = identity;
        Port port(start(config).device_path());
        ASSERT_TRUE(port.is_open());
        port.write("?\r");
        // READY ends the reply, so the identity word before it has arrived by then.
        const std::string reply = port.read_until_text("READY\r\n");
        EXPECT_NE(reply.find(word), std::string::npos) << reply;
    }
}

TEST_F(SimUnitPort, SendsNumberedPacketsAndObeysSetPacketNumAndLagDepth) {
    Port port(start().device_path());
    unit->step(2);
    auto gas = port.gas_lines(2);
    ASSERT_EQ(gas.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto f = fields_of(gas[i]);
        // An enhanced packet has 41 fields with the checksum last. Field 28 is the packet number,
        // which starts at 1, and field 36 the lag depth.
        ASSERT_EQ(f.size(), 41u) << gas[i];
        EXPECT_TRUE(checksum_ok(gas[i])) << gas[i];
        EXPECT_EQ(f[28], std::to_string(i + 1));
        EXPECT_EQ(f[36], "0.0") << "told no lag depth yet";
    }
    const std::string all = port.read_until([](const std::string& r) { return lines_of(r).size() >= 6; });
    EXPECT_EQ(lines_of(all)[0].front(), '^') << "WITS first, so drilling values are current when the gas packet comes";

    port.forget();
    // Two commands in one write: the unit has to split them at the CR.
    port.write("SETPACKETNUM 500 SET\rLAGDEPTH 812.4\r");
    port.read_until_text("PACKET NUMBER SET TO 500\r\n");
    port.forget();
    port.write("?\r");
    port.read_until_text("READY\r\n");  // LAGDEPTH has no reply; commands are handled in order
    unit->step();
    gas = port.gas_lines(1);
    ASSERT_EQ(gas.size(), 1u);
    const auto f = fields_of(gas[0]);
    EXPECT_EQ(f[28], "500");
    EXPECT_EQ(f[36], "812.4");
    // The step sent packet 500 and moved the number on; status reports the one to come.
    EXPECT_EQ(unit->status().next_packet_number, 501);
}

TEST_F(SimUnitPort, SetTimeThenClockQueryOverThePort) {
    UnitConfig config;
    config.well.start = CivilTime{2027, 3, 15, 10, 20, 0};
    // The well starts at 10:20:00, so the unit's clock shows 09:20:00 until SETTIME HOURS 10
    // brings it level.
    config.clock_offset_sec = -3600;  // an hour slow
    Port port(start(config).device_path());
    port.write("SETTIME HOURS 10\r");
    const std::string set = port.read_until_text("\r\n");
    EXPECT_EQ(set, "Current time is: Mon 2027 Mar 15 10:20:00\r\n");
    port.forget();
    port.write("GETTIME\r");
    // Well time moves with the steps, and none has been taken, so the second reply shows the same
    // second as the first.
    EXPECT_EQ(port.read_until_text("\r\n"), "Current time is: Mon 2027 Mar 15 10:20:00\r\n");
    unit->step();
    const auto f = fields_of(port.gas_lines(1).at(0));
    EXPECT_EQ(f[1], "2027/03/15");
    EXPECT_EQ(f[2], "10:20:00");
}

TEST_F(SimUnitPort, StandardSerialSendsTheShortLayout) {
    UnitConfig config;
    // A low serial makes a standard unit: 24 fields instead of 41, the packet number in field 4,
    // and the serial filled up to four digits in the job field.
    config.serial = 123;
    Port port(start(config).device_path());
    unit->step();
    const auto line = port.gas_lines(1).at(0);
    const auto f = fields_of(line);
    ASSERT_EQ(f.size(), 24u) << line;
    EXPECT_TRUE(checksum_ok(line));
    EXPECT_EQ(f[1], "0123_JOB1");
    EXPECT_EQ(f[4], "1");
}

TEST_F(SimUnitPort, MisbehavesOnRequest) {
    Port port(start().device_path());

    // Silent: nothing comes, not even replies; speaking again, the probe is answered.
    unit->set_silent(true);
    unit->step(2);
    port.write("SETPACKETNUM 40 SET\r");
    // Silence leaves no reply to wait for, so the test watches the status. It must do so before
    // speaking is switched on again, or the command could be handled late and its reply sent.
    ASSERT_TRUE(wait_for([&] { return unit->status().next_packet_number == 40; })) << "obeyed while silent";
    unit->set_silent(false);
    port.write("?\r");
    std::string got = port.read_until_text("READY\r\n");
    // Output made during silence is dropped, not held back as it is in a stall.
    EXPECT_EQ(got.find('*'), std::string::npos) << got;
    EXPECT_EQ(got.find("PACKET NUMBER"), std::string::npos) << got;

    // Spoilt packets.
    port.forget();
    // One fault is queued for two packets, so the first is spoilt and the second is whole.
    unit->inject_faults(Fault::Checksum, 1);
    unit->step(2);
    auto gas = port.gas_lines(2);
    ASSERT_EQ(gas.size(), 2u);
    EXPECT_FALSE(checksum_ok(gas[0])) << gas[0];
    EXPECT_TRUE(checksum_ok(gas[1])) << gas[1];

    // Split writes still make whole lines.
    port.forget();
    unit->set_split(true);
    unit->step(3);
    gas = port.gas_lines(3);
    ASSERT_EQ(gas.size(), 3u);
    for (const auto& line : gas) {
        EXPECT_TRUE(checksum_ok(line)) << line;
    }
    unit->set_split(false);

    // Stalled: a packet and a probe wait, and come out in order when the stall ends.
    port.forget();
    // The stall is set far longer than the test takes, so the output is released by stall(0) and
    // not by time running out.
    unit->stall(600);
    unit->step();
    port.write("?\r");
    unit->stall(0);
    got = port.read_until_text("READY\r\n");
    ASSERT_NE(got.find('*'), std::string::npos) << got;
    EXPECT_LT(got.find('*'), got.find("VESPERLINE")) << got;

    // Refusing: the probe is answered, commands are not carried out.
    port.forget();
    unit->set_refusing(true);
    port.write("SETPACKETNUM 9 SET\r");
    const std::string refused = port.read_until_text("\r\n");
    EXPECT_NE(refused.find("BUSY"), std::string::npos) << refused;
    // The count went to 40 during the silence; then came two packets for the checksum fault, three
    // split and one stalled. The refused SETPACKETNUM 9 left it alone.
    EXPECT_EQ(unit->status().next_packet_number, 46) << "40, then six packets";
}

TEST_F(SimUnitPort, VanishesAndComesBackAtItsLink) {
    // The process id keeps test programs running at the same time from sharing a link.
    const auto link = std::filesystem::temp_directory_path() / fmt::format("vl-simunit-test-{}", ::getpid());
    UnitConfig config;
    config.link = link;
    start(config);
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    Port before(link.string());
    ASSERT_TRUE(before.is_open());

    unit->vanish();
    EXPECT_TRUE(unit->device_path().empty());
    // symlink_status() looks at the link itself. A plain exists() follows it, and would report
    // false for a link left behind that points at a device now gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_TRUE(before.gone());

    unit->reappear();
    ASSERT_FALSE(unit->device_path().empty());
    // The old descriptor does not come back to life with the unit, so the link has to be opened
    // again.
    Port after(link.string());
    ASSERT_TRUE(after.is_open());
    after.write("?\r");
    EXPECT_NE(after.read_until_text("READY\r\n").find("VESPERLINE"), std::string::npos);
    unit->stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(SimUnitPort, ControlLinesDriveTheUnit) {
    start();
    struct Case {
        const char* line;
        const char* answer_start;
    };
    // The lines act on one unit in order. "corrupt absurd 2" queues two faults and "corrupt
    // sideways" adds none; "step 3" then uses both up. Packets still go out after "refuse on",
    // which holds back commands and not data.
    const Case cases[] = {
        {"corrupt absurd 2", "next 2 gas packet(s): absurd"},
        {"corrupt sideways", "usage: corrupt"},
        {"corrupt-rate 0.25", "fault rate 0.25"},
        {"split maybe", "usage: split on|off"},
        {"refuse on", "refuse on"},
        {"step 3", "sent 3 packet group(s)"},
        {"speed 0", "usage: speed"},
        {"jump", "unknown control 'jump'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_control_line(*unit, c.line).rfind(c.answer_start, 0), 0u) << c.line;
    }
    const auto s = unit->status();
    EXPECT_EQ(s.faults_queued, 0u) << "the three steps used the two queued faults";
    EXPECT_EQ(s.fault_rate, 0.25);
    EXPECT_TRUE(s.refusing);
    EXPECT_EQ(s.packets_sent, 3);
    EXPECT_NE(run_control_line(*unit, "status").find("next_packet=4"), std::string::npos);
}

}  // namespace vl::sim
