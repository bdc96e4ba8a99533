/*
 * Runs the simulated unit's command interpreter directly, with no port or thread, and checks both
 * the reply lines and the state left behind. A command may change the unit (clock, packet number,
 * lag depth) or the well (a component's expected peak), so a test holds one of each and passes
 * both to run_command_line(). Commands are given at well time 0.0, which makes clock replies
 * exact.
 */
#include "simunit/VL_SimCommands.h"

#include <gtest/gtest.h>

namespace vl::sim {

namespace {

// A default unit on a well that starts on Sunday 31 January 2027 at 10:20:30. The unit's clock is
// that start plus the well time plus the unit's own offset, so until a SETTIME it reads the start
// itself.
struct Fixture {
    WellGenerator well{[] {
        WellConfig c;
        c.start = CivilTime{2027, 1, 31, 10, 20, 30};
        return c;
    }()};
    UnitState unit;

    std::vector<std::string> run(std::string_view line) { return run_command_line(unit, well, 0.0, line); }
    CivilTime clock() const { return unit_clock(unit, well.config(), 0.0); }
};

}  // namespace

TEST(SimCommands, ObeysAndRefusesAsTheTableSays) {
    struct Case {
        const char* line;
        const char* reply;  // the start of the one reply line, or "" for no reply
    };
    // The table covers case-blind command words, the SET that SETPACKETNUM must end with, and
    // numbers out of range or unreadable. An unknown command is echoed with '*', '&' and '^'
    // turned into '?', since a receiver takes lines with those marks for packets.
    const Case cases[] = {
        {"?", "VESPERLINE GAS DETECTOR SN 5123"},
        {"setpacketnum 77 set", "PACKET NUMBER SET TO 77"},
        {"SETPACKETNUM 77", "SETPACKETNUM ERROR"},
        {"SETPACKETNUM x SET", "SETPACKETNUM ERROR"},
        {"SETTIME HOURS 23", "Current time is: Sun 2027 Jan 31 23:20:30"},
        {"SETTIME MONTH 13", "SETTIME ERROR"},
        {"SETTIME DATE 32", "SETTIME ERROR"},
        {"SETTIME MINUTES", "SETTIME ERROR"},
        {"GETTIME", "Current time is: Sun 2027 Jan 31 10:20:30"},
        {"LAGDEPTH 812.4", ""},
        {"LAGDEPTH -1", "LAGDEPTH ERROR"},
        {"LAGDEPTH nan", "LAGDEPTH ERROR"},
        {"writeetime c2 60", "C2 EXPECTED PEAK 60 SEC [TIMING SET]"},
        {"WRITEETIME C9 60", "WRITEETIME ERROR"},
        {"WRITEETIME C1", "WRITEETIME ERROR"},
        {"WRITEETIME C1 -5", "WRITEETIME ERROR"},
        {"FOO*BAR&^", "UNKNOWN COMMAND FOO?BAR??"},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        // A new fixture for each line keeps them independent; with a shared one, SETTIME HOURS 23
        // would show in the later GETTIME, which expects 10:20:30.
        Fixture f;
        const auto replies = f.run(c.line);
        // No reply needs its own branch, because an empty prefix would match whatever line came
        // back.
        if (std::string_view(c.reply).empty()) {
            EXPECT_TRUE(replies.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(replies.size(), 1u) << c.line;
        EXPECT_EQ(replies[0].rfind(c.reply, 0), 0u) << c.line << " -> " << replies[0];
    }
}

TEST(SimCommands, ClockFieldsMoveTheUnitsClockAndKeepTheDayInTheMonth) {
    Fixture f;
    // February 2027 has no 31st, so the day is pulled back to 28 instead of the command being
    // refused.
    f.run("SETTIME MONTH 02");  // from 31 January
    EXPECT_EQ(f.clock(), (CivilTime{2027, 2, 28, 10, 20, 30}));
    // Two digits are taken as 2028. The year must change before the date, as 29 February does not
    // exist in 2027.
    f.run("SETTIME YEAR 28");
    f.run("SETTIME DATE 29");  // a leap year now
    f.run("SETTIME MINUTES 05");
    EXPECT_EQ(f.clock(), (CivilTime{2028, 2, 29, 10, 5, 30}));
    // The offset is kept: later in the well's time the unit's clock has run on with it.
    EXPECT_EQ(unit_clock(f.unit, f.well.config(), 90.0), (CivilTime{2028, 2, 29, 10, 7, 0}));
    // run() asks at well time 0.0 again, so the reply is 10:05:30 and not the 10:07:00 seen 90
    // seconds on.
    EXPECT_EQ(f.run("TIME").at(0), "Current time is: Tue 2028 Feb 29 10:05:30");
}

TEST(SimCommands, ReadCfReportsEachComponentTheUnitAnalyses) {
    Fixture f;
    f.run("WRITEETIME NC5 200");
    // The generator counts components from 0, so NC5, the seventh, is index 6.
    EXPECT_EQ(f.well.expected_peak_seconds(6), 200.0) << "the detection window moves";
    const auto enhanced = f.run("READCF");
    ASSERT_EQ(enhanced.size(), 8u);
    EXPECT_EQ(enhanced[1], "C1 1.00000 30");
    EXPECT_EQ(enhanced[7], "NC5 1.22920 200");
    // The serial number alone decides the model: 302 drops IC5 and NC5 from READCF and makes
    // WRITEETIME refuse them.
    f.unit.serial = 302;
    EXPECT_EQ(f.run("READCF").size(), 6u) << "a standard unit: the header and C1 to NC4";
    EXPECT_EQ(f.run("WRITEETIME IC5 100").at(0).rfind("WRITEETIME ERROR", 0), 0u);
}

TEST(SimCommands, RemembersTheLagDepthAndRefusesWhileBusy) {
    Fixture f;
    f.run("LAGDEPTH 812.4");
    EXPECT_EQ(f.unit.lag_depth, 812.4);
    f.unit.refusing = true;
    EXPECT_EQ(f.run("SETPACKETNUM 9 SET").at(0), "BUSY - COMMAND REFUSED");
    EXPECT_EQ(f.unit.next_packet_number, 1);
    EXPECT_EQ(f.run("?").at(0).rfind("VESPERLINE", 0), 0u) << "the probe is answered even while busy";
}

}  // namespace vl::sim
