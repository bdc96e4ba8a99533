/*
 * Checks the clock synchronisation that compares a packet's date and time with the computer's
 * local clock and corrects the unit by SETTIME commands, one field at a time. The fixture installs
 * a manual clock, so a test chooses the local time and how long a reply takes, while a fake port
 * records the commands and styles it is given. A test hands over a dated packet, then supplies
 * reply lines or advances the clock and ticks. The outcome is read from the port, the console, the
 * log and the pending and failed fields.
 */
#include "core/link/VL_LinkFixture.h"
#include "core/link/VL_SetTime.h"
#include "support/VL_ManualClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vl::test {
namespace {

// The other fields of the row keep their defaults, because these tests vary nothing but the date
// and time.
StarPacketRow dated(const char* date, const char* time) {
    StarPacketRow row;
    row.PacketDate = date;
    row.PacketTime = time;
    return row;
}

class SetTimeTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        set_clock(&clock);
    }
    void TearDown() override {
        // The clock is a member of this fixture, so it is taken out before it can be destroyed
        // while still installed.
        set_clock(nullptr);
        LinkTest::TearDown();
    }
    /// The computer's local clock now reads `t`.
    void set_local(const CivilTime& t) {
        // The step is the difference from the present reading and may be negative, as when a test
        // goes from March back to January.
        clock.step_wall(std::chrono::duration<double>(wall_time_from_local(t) - now()).count());
    }
    void reply(const char* text) { sync.process_response_line(&port, text); }

    ManualClock clock{wall_time_from_local(CivilTime{2024, 3, 15, 10, 0, 0})};
    FakePort port;
    VesperlineSetTimeSync sync;
};

// Seconds that are absent or unreadable count as 0, single digits and surrounding blanks are
// accepted. An empty part, 30 February, a two-digit year or hour 25 gives no value.
TEST(SetTimeParsing, PacketDateTime) {
    const std::tuple<const char*, const char*, std::optional<CivilTime>> cases[] = {
        {"2024/03/15", "09:30:00", CivilTime{2024, 3, 15, 9, 30, 0}},
        {"2024/03/15", "09:30", CivilTime{2024, 3, 15, 9, 30, 0}},
        {"2024/3/5", "9:30:00", CivilTime{2024, 3, 5, 9, 30, 0}},
        {"2024/03/15", "09:30:xx", CivilTime{2024, 3, 15, 9, 30, 0}},
        {" 2024/03/15 ", " 09:30:07 ", CivilTime{2024, 3, 15, 9, 30, 7}},
        {"2024/03/15", "", std::nullopt},
        {"", "09:30:00", std::nullopt},
        {"2024/02/30", "10:00:00", std::nullopt},
        {"24/03/15", "09:30:00", std::nullopt},
        {"2024/03/15", "25:00:00", std::nullopt},
    };
    for (const auto& [date, time, expected] : cases) {
        EXPECT_EQ(parse_packet_datetime(date, time), expected) << date << " " << time;
    }
}

// The prefix is found in any case, with extra blanks and after other text; the weekday is optional
// and text behind the time is ignored.
TEST(SetTimeParsing, ReplyLine) {
    const CivilTime t{2024, 3, 15, 10, 5, 12};
    const std::pair<const char*, std::optional<CivilTime>> cases[] = {
        {"Current time is: Fri 2024 Mar 15 10:05:12", t},
        {"current time is: 2024 MAR 15 10:5:12", t},
        {"RTC> Current  time is:2024 mar 15 10:05:12 (battery ok)", t},
        {"Current time is: Fri 2024 Foo 15 10:05:12", std::nullopt},
        {"Current time is: 2024 Feb 30 10:05:12", std::nullopt},
        {"Current time is: 2024 Mar 15", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(parse_settime_response_line(line), expected) << line;
    }
}

TEST_F(SetTimeTest, StartsOnlyBeyondThreeHundredSeconds) {
    set_local({2024, 3, 15, 10, 5, 0});
    sync.check_packet_datetime(&port, dated("2024/03/15", "10:00:00"));
    EXPECT_TRUE(port.commands.empty());
    EXPECT_TRUE(sync.idle());

    // One second more makes 301 s. The seconds differ as well as the minutes, yet only MINUTES is
    // sent: seconds are not among the fields.
    set_local({2024, 3, 15, 10, 5, 1});
    sync.check_packet_datetime(&port, dated("2024/03/15", "10:00:00"));
    EXPECT_EQ(port.commands, std::vector<std::string>{"SETTIME MINUTES 05"});
    EXPECT_EQ(port.styles, std::vector<std::string>{"tx_settime"});
    EXPECT_TRUE(
        console_has("warning: Clock mismatch 301 s (packet 2024/03/15 10:00:00 vs local 2024/03/15 10:05:01) \u2014 "
                    "SETTIME: MINUTES"));

    // Busy with a field: later packets start nothing.
    sync.check_packet_datetime(&port, dated("2023/01/01", "00:00:00"));
    EXPECT_EQ(port.commands.size(), 1U);
}

TEST_F(SetTimeTest, SetsTheFieldsThatDifferOneAfterAnother) {
    set_local({2024, 3, 16, 12, 5, 0});
    sync.check_packet_datetime(&port, dated("2024/03/15", "10:00:00"));  // a day and two hours behind
    // DATE is still listed although its command is already out.
    EXPECT_EQ(sync.pending(),
              (std::vector<SetTimeField>{SetTimeField::Date, SetTimeField::Hours, SetTimeField::Minutes}));
    EXPECT_EQ(port.commands, std::vector<std::string>{"SETTIME DATE 16"});

    // The hour in this reply is still 10 against a local 12, but the reply is judged for DATE
    // alone and so succeeds.
    reply("Current time is: Sat 2024 Mar 16 10:00:03");
    EXPECT_TRUE(console_has("success: SETTIME DATE OK \u2014 Vesperline reports 2024-03-16 10:00:03"));
    EXPECT_EQ(port.commands.back(), "SETTIME HOURS 12");
    reply("an unrelated reply");  // only lines holding the prefix count
    EXPECT_EQ(port.commands.size(), 2U);

    // Replies inside the packet text are read too.
    sync.feed_serial_text(&port, "*1,2\rCurrent time is: Sat 2024 Mar 16 12:");
    // The reply is cut after `12:`, so the unfinished text must be kept between the two calls; the
    // lone CR then ends the line.
    sync.feed_serial_text(&port, "00:04\r");
    EXPECT_EQ(port.commands.back(), "SETTIME MINUTES 05");
    reply("Current time is: Sat 2024 Mar 16 12:05:00");
    EXPECT_TRUE(sync.idle());
    EXPECT_EQ(port.commands.size(), 3U);

    // Across a new year every field differs; the year goes as two digits.
    set_local({2024, 1, 1, 0, 10, 0});
    // From 23:59:00 to 00:10:00 is only 660 s, but year, month, date, hour and minute all differ.
    sync.check_packet_datetime(&port, dated("2023/12/31", "23:59:00"));
    EXPECT_EQ(sync.pending().size(), 5U);
    EXPECT_EQ(port.commands.back(), "SETTIME YEAR 24");
}

TEST_F(SetTimeTest, WrongOrUnreadableRepliesAreRetried) {
    set_local({2024, 3, 15, 10, 59, 58});
    sync.check_packet_datetime(&port, dated("2024/03/15", "10:40:00"));
    ASSERT_EQ(port.commands, std::vector<std::string>{"SETTIME MINUTES 59"});

    clock.advance(3.0);  // handled at 11:00:01, when the unit's minute is already wrong
    reply("Current time is: Fri 2024 Mar 15 10:59:59");
    EXPECT_TRUE(logged_line(
        "SETTIME MINUTES: acknowledgment does not match local time (got 2024-03-15 10:59, want 2024-03-15 11:00)"));
    // The retry is built from the clock as it now stands, 11:00:01, which gives 00 and not the 59
    // sent before.
    EXPECT_EQ(port.commands.back(), "SETTIME MINUTES 00");

    // A line with the prefix but no readable time uses up an attempt, unlike a line without the
    // prefix, which is ignored.
    reply("Current time is: garbled");
    EXPECT_TRUE(logged_line("SETTIME MINUTES: could not parse acknowledgment: 'Current time is: garbled'"));
    EXPECT_EQ(port.commands.size(), 3U);
    reply("Current time is: Fri 2024 Foo 15 11:00:01");  // the third failure gives the field up
    EXPECT_TRUE(console_has("error: SETTIME MINUTES failed after 3 attempts \u2014 skipping"));
    EXPECT_TRUE(sync.idle());
    EXPECT_EQ(port.commands.size(), 3U);
}

TEST_F(SetTimeTest, SilentUnitGivesEachFieldUpAfterThreeTimeouts) {
    set_local({2024, 3, 15, 12, 30, 0});
    sync.check_packet_datetime(&port, dated("2024/03/15", "10:00:00"));  // HOURS and MINUTES
    ASSERT_EQ(port.commands.size(), 1U);

    clock.advance(14.9);
    sync.tick(&port);
    EXPECT_EQ(port.commands.size(), 1U);

    // A firmware transfer holds the time-out; the overdue reply counts once it ends.
    G_YModemMode.set(1);
    clock.advance(60.0);
    sync.tick(&port);
    EXPECT_EQ(port.commands.size(), 1U);
    G_YModemMode.set(0);
    // However late the tick comes, it counts one time-out: 74.9 s after the command HOURS is sent
    // once more, not several times.
    sync.tick(&port);
    EXPECT_EQ(port.commands.size(), 2U);
    EXPECT_TRUE(console_has("warning: SETTIME HOURS: no response within 15 s"));

    // From 12:31:14.9 the ticks fall at 12:31:29.9, 12:31:44.9, 12:31:59.9 and 12:32:14.9. The
    // first sends HOURS a third time, the second gives it up and starts MINUTES, and the last
    // sends 32 because the minute has changed.
    for (int i = 0; i < 4; ++i) {
        clock.advance(15.0);
        sync.tick(&port);
    }
    // Each retry is rebuilt from the time it is sent.
    EXPECT_EQ(port.commands,
              (std::vector<std::string>{"SETTIME HOURS 12", "SETTIME HOURS 12", "SETTIME HOURS 12",
                                        "SETTIME MINUTES 31", "SETTIME MINUTES 31", "SETTIME MINUTES 32"}));
    EXPECT_TRUE(logged_line("SETTIME HOURS failed after 3 attempts (timeout); skipping parameter"));
    clock.advance(15.0);
    sync.tick(&port);
    EXPECT_TRUE(sync.idle());
    EXPECT_EQ(sync.failed(), (std::set<SetTimeField>{SetTimeField::Hours, SetTimeField::Minutes}));

    // Until the next connection the clock is left alone and the fault only logged.
    sync.check_packet_datetime(&port, dated("2024/03/15", "10:00:00"));
    EXPECT_EQ(port.commands.size(), 6U);
    EXPECT_TRUE(
        logged_line("Vesperline date/time still wrong but all SETTIME parameters previously failed: "
                    "packet=2024/03/15 10:00:00 local=2024/03/15 12:32"));
    // A reset forgets the failed fields, so the same packet starts again with HOURS.
    sync.reset();
    sync.check_packet_datetime(&port, dated("2024/03/15", "10:00:00"));
    EXPECT_EQ(port.commands.back(), "SETTIME HOURS 12");
}

TEST_F(SetTimeTest, RefusedWritesCountAsFailedAttempts) {
    port.accept = false;
    set_local({2024, 3, 15, 10, 30, 0});
    sync.check_packet_datetime(&port, dated("2024/03/15", "10:00:00"));
    // No reply or tick is needed between refused writes: all three attempts are made within the
    // one call, and the fake port records them although it refuses them.
    EXPECT_EQ(port.commands, (std::vector<std::string>(3, "SETTIME MINUTES 30")));
    EXPECT_TRUE(logged_line("SETTIME MINUTES: serial write failed"));
    EXPECT_TRUE(sync.idle());
    EXPECT_EQ(sync.failed(), std::set<SetTimeField>{SetTimeField::Minutes});

    sync.reset();
    // A null port is treated like a refused write and leaves the field marked as failed.
    sync.check_packet_datetime(nullptr, dated("2024/03/15", "10:00:00"));  // no port at all
    EXPECT_TRUE(sync.idle());
    EXPECT_EQ(sync.failed(), std::set<SetTimeField>{SetTimeField::Minutes});
}

}  // namespace
}  // namespace vl::test
