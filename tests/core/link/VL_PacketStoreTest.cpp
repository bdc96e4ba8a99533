/*
 * Feeds single text lines to parse_and_store_packet and checks the key it returns, the rows it
 * leaves, the live globals, the console, the log and the commands sent to a fake port. A gas line
 * must first pass a gate that compares its packet number with the highest stored PktKey plus one;
 * a refused line stores nothing and usually makes the gate ask the unit for the right number.
 * Sensor and WITS lines have no gate and are filed under the newest gas row. Hook calls and port
 * sends land in one shared event list, so the tests can check their order against each other.
 */
#include "core/link/VL_LinkFixture.h"
#include "core/link/VL_PacketNumber.h"
#include "core/link/VL_PacketStore.h"
#include "core/wits/VL_WitsDisplay.h"
#include "support/VL_ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl::test {
namespace {

// Gives each test a prepared database, a hand-moved clock and a port that records instead of
// sending. The globals and hooks the pipeline uses are process-wide, so a test sets the ones it
// depends on before it calls store.
class PipelineTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        set_clock(&clock);  // the computer's clock agrees with the packets' until a test moves it
        ASSERT_TRUE(ensure_database(db));
    }
    void TearDown() override {
        // The clock is a member of this fixture, so the global pointer to it has to be dropped
        // before the fixture is destroyed.
        set_clock(nullptr);
        LinkTest::TearDown();
    }

    // Inserts directly, past the gate and the hooks, so no command is sent and no event recorded.
    // In an empty database the rows get keys 1 to count. A failed ASSERT here leaves this helper
    // but not the test that called it.
    void store_rows(const std::filesystem::path& path, int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(insert_vl_packet(path, StarPacketRow{}));
        }
    }
    std::optional<std::int64_t> store(const std::string& line) { return parse_and_store_packet(db, line, &port); }
    // An empty table counts as key 0, which makes the next expected key 1.
    std::optional<std::int64_t> max_key() { return get_max_vl_packet_pkt_key(db).value_or(0); }
    // The table name is formatted into the SQL text because a name cannot be bound as a parameter.
    // COUNT(*) gives one row even for an empty table, so a good query has a value to dereference.
    std::int64_t count_rows(std::string_view table) {
        Database conn(db, 5.0, Database::Mode::ReadOnly);
        return *conn.query_int(fmt::format("SELECT COUNT(*) FROM {}", table));
    }

    ManualClock clock{wall_time_from_local(CivilTime{2024, 3, 15, 9, 30, 0})};
    // Declared before port, which is given its address: members are built in this order and
    // destroyed in reverse.
    std::vector<std::string> events;
    FakePort port{&events};
};

// --- Packet-number alignment ------------------------------------------------------------------

struct GateCase {
    const char* name;
    // Rows stored beforehand, so the gate expects number rows + 1.
    int rows;
    std::string number;
    // Empty when the gate refuses the packet.
    std::optional<std::int64_t> key;
    std::vector<std::string> commands;
    // Left empty where the console is not checked.
    std::string console;
};

// With 41 rows the expected key is 42: number 42 is stored, while 45 or an unreadable number is
// refused and answered with SETPACKETNUM 42 SET. An unreadable number shows as ? in the warning.
// Number 0 in an empty job is refused too, with a different warning.
TEST_F(PipelineTest, GateStoresOnlyTheNextKey) {
    const GateCase cases[] = {
        {"the next key", 41, "42", 42, {}, ""},
        {"a number ahead",
         41,
         "45",
         std::nullopt,
         {"SETPACKETNUM 42 SET"},
         "warning: Star packet rejected (not saved): wire packet_number 45 != expected PktKey 42"},
        {"no usable number",
         41,
         "abc",
         std::nullopt,
         {"SETPACKETNUM 42 SET"},
         "warning: Star packet rejected (not saved): wire packet_number ? != expected PktKey 42"},
        {"empty job starts at 1", 0, "1", 1, {}, ""},
        {"empty job, number 0",
         0,
         "0",
         std::nullopt,
         {"SETPACKETNUM 1 SET"},
         "warning: Wire packet_number 0 != PktKey 1 \u2014 SET 1 \u2014 sending SETPACKETNUM 1 SET"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new file per case, so that keys start from 1 again and rows of an earlier case cannot
        // shift the expected number.
        const auto path = dir.path() / fmt::format("gate{}.db", n++);
        ASSERT_TRUE(ensure_database(path));
        store_rows(path, c.rows);
        port.commands.clear();
        console.clear();
        EXPECT_EQ(parse_and_store_packet(path, EnhancedPacket().set("packet_number", c.number).line(), &port), c.key);
        EXPECT_EQ(port.commands, c.commands);
        if (!c.console.empty()) {
            EXPECT_TRUE(console_has(c.console));
        }
        // A refusal must leave the highest key at the preloaded count: 41 rows and number 45 still
        // give 41, while number 42 gives 42.
        EXPECT_EQ(get_max_vl_packet_pkt_key(path).value_or(0), c.key.value_or(c.rows));
    }
}

// Calls the check that runs beside the gate and compares the number with the last one seen. 42
// after 500 is taken for a roll-back and answered with 501, and the last number stays 500. 400
// after 500 sends nothing, yet does not replace the last number either.
TEST(PacketNumber, ResetAndRollbackCheck) {
    struct Case {
        const char* name;
        std::int64_t last;
        // asked_for is the key the gate expected. When the incoming number equals it, a large drop
        // is accepted as the new count and not as a roll-back.
        std::optional<std::int64_t> number, asked_for;
        std::int64_t last_after;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"first number seen", 0, 42, 42, 42, {}},
        {"counting up", 41, 42, 42, 42, {}},
        {"above the maximum", 10, 200000001, std::nullopt, 1, {"SETPACKETNUM 1 SET"}},
        {"far below without a gate answer", 500, 42, std::nullopt, 500, {"SETPACKETNUM 501 SET"}},
        {"just inside the threshold", 500, 400, std::nullopt, 500, {}},
        {"the number the gate asked for", 500, 42, 42, 42, {}},
        {"no number", 500, std::nullopt, 1, 500, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        G_LastVesperlinePacketNumber.set(c.last);
        FakePort port;
        check_incoming_packet_number(c.number, &port, c.asked_for);
        EXPECT_EQ(G_LastVesperlinePacketNumber.get(), c.last_after);
        EXPECT_EQ(port.commands, c.commands);
    }
    // This test has no fixture, so it puts the shared counter back itself.
    G_LastVesperlinePacketNumber.set(0);
}

// The gate follows the open database and not the last number seen. With 41 rows it refuses 501 and
// asks for 42; when 42 arrives, 458 below the last number, it matches the gate's request and is
// stored without a further command.
TEST_F(PipelineTest, SwitchToAShorterJobLosesOnlyTheFirstPacket) {
    G_LastVesperlinePacketNumber.set(500);  // the long job used before the switch
    store_rows(db, 41);
    EXPECT_FALSE(store(EnhancedPacket(501).line()));
    EXPECT_EQ(port.commands, std::vector<std::string>{"SETPACKETNUM 42 SET"});

    port.commands.clear();
    EXPECT_EQ(store(EnhancedPacket(42).line()), 42);
    EXPECT_TRUE(port.commands.empty());  // no roll-back: the unit already counts from the job's next key
    EXPECT_EQ(G_LastVesperlinePacketNumber.get(), 42);
    EXPECT_EQ(store(EnhancedPacket(43).line()), 43);

    // The unit falling back to its old count is caught again: the highest key is now 43, so 502 is
    // refused and 44 requested.
    EXPECT_FALSE(store(EnhancedPacket(502).line()));
    EXPECT_EQ(port.commands, std::vector<std::string>{"SETPACKETNUM 44 SET"});
}

// Deleting the newest rows separates the two counts. The highest key left is 50, so the gate
// accepts 51, but the database does not reuse deleted keys and files the row as 60. The unit is
// then moved to 61, or its next packet, 52, would be refused.
TEST_F(PipelineTest, KeyGapAfterDeletedRowsSetsTheUnitToTheNextKey) {
    store_rows(db, 59);
    Database(db, 5.0).exec("DELETE FROM VLPackets WHERE PktKey > 50");
    EXPECT_EQ(store(EnhancedPacket(51).line()), 60);
    EXPECT_EQ(port.commands, std::vector<std::string>{"SETPACKETNUM 61 SET"});
    EXPECT_TRUE(console_has("Wire packet_number 51 != PktKey 60 \u2014 SET 61"));

    port.commands.clear();
    EXPECT_EQ(store(EnhancedPacket(61).line()), 61);  // the packet after the realignment is kept
    EXPECT_TRUE(port.commands.empty());
    EXPECT_EQ(G_LastVesperlinePacketNumber.get(), 61);
}

// A failed key lookup must not be read as an empty job. An empty job would expect key 1, refuse
// number 42 and send SETPACKETNUM 1 SET, restarting the count of a running unit.
TEST_F(PipelineTest, UnreadableDatabaseNeverSetsTheUnitBackToOne) {
    const auto broken = dir.path() / "DB" / "broken.db";
    // The file exists and has content, but it is not a database, so both the key lookup and the
    // insert fail.
    write_text(broken, std::string(4096, 'x'));
    PipelineHooks hooks = PipelineHooks{};
    hooks.send_lagdepth_to_instrument = [this](PortHandle&) {
        events.push_back("lagdepth");
        return true;
    };
    set_pipeline_hooks(hooks);
    // Puts the last number far above 42, so the roll-back check has a command of its own to send
    // and shows that the packet got past the gate.
    G_LastVesperlinePacketNumber.set(500);

    EXPECT_FALSE(parse_and_store_packet(broken, EnhancedPacket(42).line(), &port));
    EXPECT_TRUE(logged_line("star packet PktKey alignment check failed"));
    // The packet went on as accepted: no gate refusal, its own roll-back check, then the insert failed.
    EXPECT_EQ(port.commands, std::vector<std::string>{"SETPACKETNUM 501 SET"});
    EXPECT_FALSE(console_has("Star packet rejected"));
    EXPECT_TRUE(logged_line("insert_vl_packet failed"));
    // The failed lookup and insert must leave the file's bytes untouched.
    EXPECT_EQ(read_text(broken), std::string(4096, 'x'));
}

// Number 9 in an empty job calls for SETPACKETNUM 1 SET. With a closed port or a null one the
// packet is still refused, nothing is sent, and the console tells the two situations apart.
TEST_F(PipelineTest, SetPacketNumWithoutAnOpenPort) {
    port.open = false;
    EXPECT_FALSE(store(EnhancedPacket(9).line()));
    EXPECT_TRUE(port.commands.empty());
    EXPECT_TRUE(console_has("warning: Serial port not open \u2014 SETPACKETNUM not sent."));

    EXPECT_FALSE(parse_and_store_packet(db, EnhancedPacket(9).line(), nullptr));
    EXPECT_TRUE(console_has("warning: Serial port not available \u2014 SETPACKETNUM not sent."));
    EXPECT_TRUE(console_has("debug: [note] SETPACKETNUM target=1 reason=Wire packet_number 9 != PktKey 1"));
}

// --- The gas pipeline -------------------------------------------------------------------------

/// Every hook records its call in `events`; the serial and job steps through the settings hooks.
PipelineHooks recording_hooks(PipelineHooks hooks, std::vector<std::string>& events) {
    // These lambdas hold the caller's vector by reference, so it must outlive the time the hooks
    // stay installed.
    hooks.send_lagdepth_to_instrument = [&](PortHandle&) {
        events.push_back("lagdepth");
        return true;
    };
    hooks.update_from_star_packet = [&](const StarPacketRow& row) {
        // This hook is called twice for a stored packet, first with a row that has no key yet and
        // then with the key from the insert, which gives "live" and then "live key=60".
        events.push_back(row.PktKey ? fmt::format("live key={}", *row.PktKey) : "live");
    };
    hooks.on_star_packet_after_insert = [&](const std::filesystem::path&, const StarPacketRow&, std::int64_t key) {
        events.push_back(fmt::format("chromatograph key={}", key));
    };
    hooks.check_on_star_packet = [&] { events.push_back("alarms"); };
    hooks.calculate_and_save_lag = [&](const std::filesystem::path&) { events.push_back("lag"); };
    hooks.upload_after_star_packet = [&](const StarPacketRow& row, std::optional<std::int64_t> number) {
        // The row's key and the wire number are passed separately because they can differ, as
        // after deleted rows. Both are dereferenced, so the hook expects a stored packet that
        // carried a number.
        events.push_back(fmt::format("upload key={} number={}", *row.PktKey, *number));
    };
    ParamHooks param;
    param.sync_g_serial_num = [&] { events.push_back("serial"); };
    param.refresh_instrument_job_display_from_packet = [&] { events.push_back("job"); };
    // The settings hooks are installed here at once, while the pipeline hooks are handed back so
    // that a test can replace one before installing them.
    set_param_hooks(param);
    return hooks;
}

TEST_F(PipelineTest, GasPipelineRunsItsStepsInOrder) {
    // Moves the computer to 16 March while the packet stays dated the 15th, which makes the
    // pipeline send SETTIME DATE 16.
    clock.step_wall(86400.0);
    set_pipeline_hooks(recording_hooks(PipelineHooks{}, events));
    store_rows(db, 59);
    Database(db, 5.0).exec("DELETE FROM VLPackets WHERE PktKey > 50");

    EXPECT_EQ(store(EnhancedPacket(51).line()), 60);  // dated a day behind the computer
    // Deleted rows and the wrong date bring both corrections into one run. The clock correction
    // goes out before the chromatograph step, the number correction after the alarms, and the
    // upload comes last with key 60 and wire number 51.
    const std::vector<std::string> expected{
        "lagdepth",
        "live",
        "live key=60",
        "serial",
        "job",
        "send SETTIME DATE 16",
        "chromatograph key=60",
        "alarms",
        "send SETPACKETNUM 61 SET",
        "lag",
        "upload key=60 number=51",
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(G_UnitSerialNum.get(), "5123");
    EXPECT_EQ(G_JobNumber.get(), "JOB42");
    EXPECT_TRUE(logged_line("Stored Vesperline packet PktKey=60 serial=5123_JOB42 date=2024/03/15"));
}

TEST_F(PipelineTest, RowIsCompletedFromTheLiveValues) {
    G_PumpsOnFlag.set(1);
    G_OnBottomFlag.set(1);
    G_BitDepth.set(5012.5);
    G_TimeLagDepth.set(4990.1);
    G_StrokeLagDepth.set(4988.2);
    G_Azimuth.set(181.0);
    G_Inclination.set(2.5);
    G_TotalStrokes.set(100.0);
    G_TotalSPM.set(120.0);

    ASSERT_EQ(store(EnhancedPacket(1).line()), 1);
    // Reads the row back from the database, so the values are checked as saved and not just as
    // held in memory.
    const auto row = read_row<StarPacketRow>(db, "VLPackets", "PktKey", 1, VL_PACKET_DB_FIELD_DEFS);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->PumpsOnFlag, 1);
    EXPECT_EQ(row->OnBottomFlag, 1);
    EXPECT_EQ(row->BitDepth, 5012.5);
    EXPECT_EQ(row->TimeLagDepth, 4990.1);  // the program's lag depth, never the unit's (36.5)
    EXPECT_EQ(row->StrokeLagDepth, 4988.2);
    EXPECT_EQ(row->Azimuth, 181.0);
    EXPECT_EQ(row->Inclination, 2.5);
    EXPECT_EQ(row->TotalStrokes, 112.0);  // 120 SPM for 6 s
    EXPECT_EQ(row->TotalSPM, 120.0);
    EXPECT_EQ(row->DrillDepth, 3.5);
    // The live total moves on together with the row, so the next packet adds to 112 and not to 100
    // again.
    EXPECT_EQ(G_TotalStrokes.get(), 112.0);
}

// The increment is the rate times the packet interval over 60: 120 gives 12 at the default 6
// seconds. A rate of 3600 is still taken as it is, anything tested above it gives a fixed 150, NaN
// gives 0, and a negative rate passes through as a negative increment.
TEST(Strokes, IncrementPerPacket) {
    const std::pair<double, double> cases[] = {
        {120.0, 12.0}, {3600.0, 360.0}, {3600.5, 150.0}, {-10.0, -1.0}, {std::nan(""), 0.0}, {1e308, 150.0},
    };
    for (const auto& [spm, strokes] : cases) {
        EXPECT_EQ(strokes_increment_from_spm(spm), strokes) << spm;
    }
    // A zero interval must give no strokes. The setting is global, so the defaults are restored
    // afterwards.
    G_STAR_PACKET_INTERVAL_SEC.set(0.0);
    EXPECT_EQ(strokes_increment_from_spm(120.0), 0.0);
    reset_globals_to_defaults();
}

TEST_F(PipelineTest, RefusedLinesChangeNothingAndTheNextPacketIsStored) {
    set_pipeline_hooks(recording_hooks(PipelineHooks{}, events));
    // With a rate set, any refused line that got as far as the strokes step would show up as 12 in
    // the total.
    G_TotalSPM.set(120.0);
    const std::string good = EnhancedPacket(1).line();
    const std::string refused[] = {
        good.substr(0, good.size() - 1) + "9",                   // checksum
        good.substr(0, good.size() / 2),                         // cut line
        "*noise",                                                // noise
        EnhancedPacket(1).set("packet_number", "1e308").line(),  // absurd number
    };
    for (const auto& line : refused) {
        EXPECT_FALSE(store(line)) << line;
    }
    EXPECT_EQ(count_rows("VLPackets"), 0);
    EXPECT_EQ(G_TotalStrokes.get(), 0.0);
    EXPECT_EQ(G_LastVesperlinePacketNumber.get(), 0);
    EXPECT_EQ(G_UnitSerialNum.get(), "0");
    // Only the gate's refusal talks to the unit; no other step ran.
    EXPECT_EQ(events, std::vector<std::string>{"send SETPACKETNUM 1 SET"});

    // The good line still gets key 1 and adds a single 12, so the refused lines used up no key and
    // left no strokes behind.
    EXPECT_EQ(store(good), 1);
    EXPECT_EQ(G_TotalStrokes.get(), 12.0);
}

TEST_F(PipelineTest, HookFailuresAreContainedAtTheirStep) {
    // breaks swaps one recording hook for a throwing one, and context is the log text expected in
    // front of the exception's message. key_returned is false where the failure ends the remaining
    // steps.
    struct Case {
        const char* name;
        std::function<void(PipelineHooks&)> breaks;
        std::string context;
        bool key_returned;
    };
    const auto fail = [] { throw std::runtime_error("broken"); };
    const Case cases[] = {
        {"lag depth send",
         [&](PipelineHooks& h) {
             h.send_lagdepth_to_instrument = [&](PortHandle&) -> bool {
                 fail();
                 return false;
             };
         },
         "send_lagdepth_to_instrument failed", true},
        {"live store", [&](PipelineHooks& h) { h.update_from_star_packet = [&](const StarPacketRow&) { fail(); }; },
         "Real Time Data star packet snapshot failed", true},
        {"alarms", [&](PipelineHooks& h) { h.check_on_star_packet = fail; }, "check_on_star_packet failed", true},
        {"lag", [&](PipelineHooks& h) { h.calculate_and_save_lag = [&](const std::filesystem::path&) { fail(); }; },
         "calculate_and_save_lag after star packet failed", true},
        {"upload",
         [&](PipelineHooks& h) {
             h.upload_after_star_packet = [&](const StarPacketRow&, std::optional<std::int64_t>) { fail(); };
         },
         "Corvane upload after * packet failed", true},
        {"chromatograph ends the packet's steps",
         [&](PipelineHooks& h) {
             h.on_star_packet_after_insert = [&](const std::filesystem::path&, const StarPacketRow&, std::int64_t) {
                 fail();
             };
         },
         "_parse_and_store_star_packet failed", false},
    };
    // The cases share one database, and a row is stored even when no key is returned, so the
    // number has to rise after every case to pass the gate.
    std::int64_t next = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        PipelineHooks hooks = recording_hooks(PipelineHooks{}, events);
        // Must come after the recording hooks are built and before they are installed, or the
        // failing hook would be overwritten or not used.
        c.breaks(hooks);
        set_pipeline_hooks(hooks);
        const auto key = store(EnhancedPacket(next).line());
        EXPECT_EQ(key.has_value(), c.key_returned);
        EXPECT_EQ(max_key(), next);  // stored either way
        EXPECT_TRUE(logged_line(c.context + ": broken"));
        // The alarms step follows the chromatograph step, so its event is missing when that one
        // throws. It is also missing in the alarms case, where the recording hook itself was
        // replaced.
        const bool later_steps_ran = std::ranges::find(events, "alarms") != events.end();
        EXPECT_EQ(later_steps_ran, c.key_returned && std::string(c.name) != "alarms");
        ++next;
    }
}

// --- Sensor and WITS lines --------------------------------------------------------------------

TEST_F(PipelineTest, SensorPacketIsFiledUnderTheNewestGasRow) {
    std::vector<SensorPacketRow> live;
    PipelineHooks hooks = PipelineHooks{};
    hooks.update_from_sensor_packet = [&](const SensorPacketRow& row) { live.push_back(row); };
    set_pipeline_hooks(hooks);

    // A sensor line takes its key from the newest gas row. With none there it is dropped whole: no
    // live row, no hook call.
    EXPECT_FALSE(store(sensor_packet()));  // before the first gas row
    EXPECT_EQ(G_LatestSensorRow.get(), SensorPacketRow{});
    EXPECT_TRUE(live.empty());

    ASSERT_EQ(store(EnhancedPacket(1).line()), 1);
    ASSERT_EQ(store(EnhancedPacket(2).line()), 2);
    // Filed under 2, the highest gas key. The values go by position, so the first becomes
    // IR1CO2ADC and the eighth H2S_adc.
    EXPECT_EQ(store(sensor_packet("1,2,3,4,5,6,7,8")), 2);
    EXPECT_EQ(G_LatestSensorRow.get().H2S_adc, 8.0);
    ASSERT_EQ(live.size(), 1U);
    EXPECT_EQ(live[0].IR1CO2ADC, 1.0);
    const auto stored = read_row<SensorPacketRow>(db, "VLSensors", "PktKey", 2, VL_SENSOR_FIELD_DEFS);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, G_LatestSensorRow.get());

    // Three values instead of eight are refused, and the last complete row stays live.
    EXPECT_FALSE(store(sensor_packet("1,2,3")));
    EXPECT_EQ(G_LatestSensorRow.get().H2S_adc, 8.0);
}

TEST_F(PipelineTest, WitsLineIsMinedBeforeItIsStored) {
    std::vector<std::string> channels;
    PipelineHooks hooks = PipelineHooks{};
    hooks.update_wits_channels = [&](std::string_view witsdata) { channels.emplace_back(witsdata); };
    hooks.update_record_globals_from_witsdata = [&](std::string_view) { events.push_back("records"); };
    hooks.notify_wits_packet = [&] { events.push_back("tab"); };
    set_pipeline_hooks(hooks);
    // The data items are a four-digit code followed directly by the value: 01085012.5 is code 0108
    // with 5012.5, the bit depth, and 01105014.0 is code 0110 with 5014.0, the hole depth.
    const std::string line = "^,5123,2024/03/15,09:30:00,17,01085012.5,01105014.0,0821123.0";

    // Before the first gas row: everything is mined, nothing stored.
    EXPECT_FALSE(store(line));
    EXPECT_EQ(G_BitDepth.get(), 5012.5);
    EXPECT_EQ(G_HoleDepth.get(), 5014.0);
    EXPECT_EQ(G_OnBottomFlag.get(), 1);
    EXPECT_EQ(channels, std::vector<std::string>{"01085012.5,01105014.0,0821123.0"});
    EXPECT_EQ(events, (std::vector<std::string>{"records", "tab"}));
    EXPECT_FALSE(take_tcp_wits_handoff().empty());
    EXPECT_EQ(wits_display_snapshot().tokens.size(), 3U);
    // Mining the line is not enough to mark the feed active; that happens once a line has been
    // stored.
    EXPECT_FALSE(G_WitsFeedActive.get());

    ASSERT_EQ(store(EnhancedPacket(1).line()), 1);
    EXPECT_EQ(store(line), 1);
    EXPECT_TRUE(G_WitsFeedActive.get());
    // The newest gas key is still 1, so this line lands on the same row and the table keeps one
    // row.
    EXPECT_EQ(store("^,5123,2024/03/15,09:30:06,18,01085013.0,0821124.0"), 1);
    EXPECT_EQ(count_rows("VLWits"), 1);
    const auto stored = read_row<WitsPacketRow>(db, "VLWits", "PktKey", 1, VL_WITS_FIELD_DEFS);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->PacketTime, "09:30:06");  // the second line replaced the first
    EXPECT_EQ(stored->WITSA, 124.0);
    EXPECT_EQ(stored->witsdata, "01085013.0,0821124.0");

    // A line cut before its data and one with an unknown first character are refused, and the bit
    // depth from the last good line stays.
    EXPECT_FALSE(store("^,5123,2024/03/15"));
    EXPECT_FALSE(store("#not a packet"));
    EXPECT_EQ(G_BitDepth.get(), 5013.0);
}

}  // namespace
}  // namespace vl::test
