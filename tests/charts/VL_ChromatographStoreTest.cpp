/*
 * Checks how gas packets become chromatograph records, one for each completed cycle. Live packets
 * go through store_live(), which inserts the row and then calls the hook that tracks the open
 * cycle and stores it when the number changes. The backfill builds the same records from packets
 * already in the database, and seeding restores the open cycle after a start or a database switch.
 * The open cycle is shared state tied to one database, so its keys must be seeded again before
 * packets of another one arrive. The last tests build records directly from packets to pin the
 * peak times and the serial number.
 */
#include "charts/VL_ChartsFixture.h"

#include "core/runtime/VL_Dates.h"

#include <gtest/gtest.h>

namespace vl::test {

namespace {

// Makes packets whose values reveal where they came from: the volts and gas units carry the
// packet's number, so a stored record shows which packets were used.
class CycleStore : public ChartsTest {
protected:
    /// A gas row of `cycle` with the sample "0.3000012" (peak digit 1, window 2) and a time 6 s
    /// after the previous one.
    StarPacketRow packet(double cycle, double c1 = 0.0) {
        StarPacketRow row;
        row.SerNumJobNum = "*5123_JOB7";
        // The times are computed from seconds, so that minutes carry over properly when a test
        // sends many packets.
        const CivilTime t = civil_from_seconds(civil_seconds(CivilTime{2024, 3, 5, 14, 7, 9}) + 6 * sent_);
        row.PacketDate = format_packet_date(t);
        row.PacketTime = format_packet_time(t);
        row.CG_cycle_num = cycle;
        // The packet's number fills the third to fifth decimals: the first packet gives
        // "0.3000012" and the second "0.3000112".
        row.CG_Vout = fmt::format("0.30{:03d}12", sent_);
        row.GasUnits = 10.0 + static_cast<double>(sent_);
        row.C1_GU = c1;
        ++sent_;
        return row;
    }

    /// Stores the row as the pipeline does and runs the live hook; returns its key.
    std::int64_t store_live(const StarPacketRow& row) {
        const auto key = insert_vl_packet(db, row);
        EXPECT_TRUE(key.has_value());
        on_star_packet_after_insert(db, row, *key);
        return *key;
    }

    // C1 is 100 plus the cycle number, so a C1 of 104 can only come from a packet of cycle 4.
    void store_live_cycles(std::initializer_list<double> cycles) {
        for (const double c : cycles) {
            store_live(packet(c, 100.0 + c));
        }
    }

    // Runs on over all cycles of a test. In a fresh table the key is this number plus one.
    std::int64_t sent_ = 0;
};

}  // namespace

TEST_F(CycleStore, ALiveCycleIsStoredWhenTheNextOneStartsWithTheGasesOfItsFirstPacket) {
    store_live_cycles({3, 3, 3});
    EXPECT_TRUE(stored_records().empty()) << "nothing is stored while the cycle runs";
    // Cycle number, first key and last key of the cycle still running.
    EXPECT_EQ(open_cg_cycle(), (OpenCgCycle{3, 1, 3}));
    store_live_cycles({4});

    const auto records = stored_records();
    ASSERT_EQ(records.size(), 1u);
    const ChromatographRecord& r = records[0];
    // A record takes the key of its cycle's last packet, not of the packet that closed it.
    EXPECT_EQ(r.PktNum, 3);
    EXPECT_EQ(r.CG_Cycle_Counter, 3.0);
    EXPECT_EQ(r.SerNo, 5123);
    EXPECT_EQ(r.PktDateTime, 240305140709);
    EXPECT_EQ(r.Gas_Units, 10.0) << "taken from the cycle's first packet";
    EXPECT_EQ(r.C1_GU, 104.0) << "the component gases come from the packet after the cycle";
    EXPECT_EQ(r.BlockData, "0.3000012,0.3000112,0.3000212");
    // The counter digit is 1 from the first sample on, yet the time expected is that of the second
    // sample, 6 s.
    EXPECT_EQ(r.C1PeakTime, 6.0);
    EXPECT_EQ(r.PeakCount, 1.0);

    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(uploaded[0], r);
    EXPECT_EQ(tab_notices, 1);
    EXPECT_EQ(open_cg_cycle(), (OpenCgCycle{4, 4, 4}));
    EXPECT_EQ(G_LastCGCycleNum.get(), 4.0) << "the settings key follows the open cycle";
    EXPECT_TRUE(console_has("Chromatograph saved: cycle 3.0 PktNum 3 (PktKey 1..3, 3 points)"));
}

// The keys run from 1 to 7. Live, the zero at key 3 closes keys 1..2, and the 4 at key 7 closes
// the resumed part, keys 5..6. The backfill sees the whole table and joins both parts into one
// segment, keys 1..6.
TEST_F(CycleStore, ACycleResumedAfterZerosIsTwoRecordsLiveButOneWhenBackfilled) {
    store_live_cycles({3, 3, 0, 0, 3, 3, 4});
    auto live = stored_records();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].PktNum, 2);
    EXPECT_EQ(live[1].PktNum, 6);
    EXPECT_EQ(live[1].BlockData, "0.3000412,0.3000512");
    EXPECT_TRUE(console_has("CG cycle counter reset: 3 -> 0 at PktKey 3 (storing segment 1..2)"));

    // The same packets in a job without records, as after an import.
    Database(db, 5.0).exec("DELETE FROM VLChromatograph");
    // The live run above also uploaded and gave notice, so both are cleared to see what the
    // backfill does by itself.
    uploaded.clear();
    tab_notices = 0;
    std::vector<ProgressReport> reports;
    std::vector<std::string> messages;
    const auto count = backfill_vl_chromatograph_from_packets(db, [&](const ProgressReport& p) {
        reports.push_back(p);
        messages.emplace_back(p.message);
    });
    EXPECT_EQ(count, 1);
    const auto backfilled = stored_records();
    ASSERT_EQ(backfilled.size(), 1u) << "cycle 4 stays open";
    EXPECT_EQ(backfilled[0].PktNum, 6);
    EXPECT_EQ(backfilled[0].BlockData, "0.3000012,0.3000112,0.3000212,0.3000312,0.3000412,0.3000512")
        << "the packets of cycle 0 lie inside the segment";
    EXPECT_TRUE(uploaded.empty()) << "backfilled records are not uploaded";
    EXPECT_EQ(tab_notices, 1);
    EXPECT_EQ(messages.front(), "Chromatograph backfill: scanning VLPackets");
    EXPECT_EQ(messages.back(), "Chromatograph backfill complete");
    for (const auto& p : reports) {
        EXPECT_EQ(p.percent, -1);
    }
    EXPECT_EQ(backfill_vl_chromatograph_from_packets(db), 0) << "a second pass has nothing to do";
}

TEST_F(CycleStore, ACounterThatDropsClosesItsCycleWithANote) {
    store_live_cycles({5, 5, 2});
    EXPECT_TRUE(console_has("CG cycle counter reset: 5 -> 2 at PktKey 3 (storing segment 1..2)"));
    ASSERT_EQ(stored_records().size(), 1u);
    EXPECT_EQ(stored_records()[0].CG_Cycle_Counter, 5.0);
    // A live save of a cycle already stored changes nothing.
    EXPECT_FALSE(save_completed_cycle_segment(db, 5, 1, 2));
    EXPECT_EQ(stored_records().size(), 1u);
}

TEST_F(CycleStore, ABackfillStoppedByTheImportKeepsWhatItStored) {
    // Keys 1 to 30 make ten cycles. The tenth has no successor and stays open, so nine can be
    // stored.
    insert_rows(30, [](std::size_t i, StarPacketRow& row) {
        row.CG_cycle_num = static_cast<double>(1 + i / 3);  // ten cycles of three packets
        row.CG_Vout = "0.3000000";
    });
    cancel_after = 4;
    EXPECT_EQ(backfill_vl_chromatograph_from_packets(db), 4);
    EXPECT_EQ(stored_records().size(), 4u);
    // Switches the cancelling off, and the next pass goes on after the four stored records: 9 - 4
    // = 5.
    cancel_after = -1;
    EXPECT_EQ(backfill_vl_chromatograph_from_packets(db), 5) << "the rest but the open cycle";
}

TEST_F(CycleStore, SeedingFindsTheNewestRunAndEveryDatabaseSwitchSeedsAnew) {
    // Job A: cycles 1 to 7 of 20 packets, then cycle-0 packets, with a lone 7 among them.
    insert_rows(160, [](std::size_t i, StarPacketRow& row) {
        // Keys are i + 1. Cycle 7 covers keys 121 to 140, and the lone 7 at i = 150 has key 151,
        // which is why the segment ends there.
        row.CG_cycle_num = i < 140 ? static_cast<double>(1 + i / 20) : (i == 150 ? 7.0 : 0.0);
    });
    Database conn(db, 5.0);
    const auto all = enumerate_cycle_segments(conn);
    ASSERT_FALSE(all.empty());
    // The lookup of the newest run must agree with the full enumeration, or a restart would go on
    // with other keys than a backfill would find.
    EXPECT_EQ(last_cycle_segment(conn), all.back());
    EXPECT_EQ(all.back(), (CycleSegment{7, 121, 151})) << "a number resuming after zeros continues its run";
    load_last_cg_cycle_num_on_boot(db);
    EXPECT_EQ(open_cg_cycle(), (OpenCgCycle{7, 121, 151}));

    // Job B, shorter: its open cycle is 2 at keys 41 ... 50.
    const auto job_b = ensure_db_dir() / "b.db";
    ASSERT_TRUE(ensure_database(job_b));
    {
        Database b(job_b, 5.0);
        Statement st = b.prepare(vl_packets_insert_sql());
        for (int i = 0; i < 50; ++i) {
            StarPacketRow row;
            row.CG_cycle_num = i < 40 ? 1.0 : 2.0;
            // One prepared statement serves all fifty rows, so it has to be reset before the next
            // row is bound and run.
            st.reset();
            bind_fields<StarPacketRow>(st, 1, VL_PACKET_DB_FIELD_DEFS, row);
            st.run();
        }
    }
    reseed_cg_cycle_after_database_switch(job_b);
    EXPECT_EQ(open_cg_cycle(), (OpenCgCycle{2, 41, 50}));
    StarPacketRow next;
    next.CG_cycle_num = 3;
    // This packet gets key 51 and starts cycle 3, which closes cycle 2 at its last key, 50. With
    // job A's keys 121..151 still in the shared state, the wrong range would be cut.
    on_star_packet_after_insert(job_b, next, *insert_vl_packet(job_b, next));
    Database b(job_b, 5.0);
    EXPECT_EQ(b.query_int("SELECT PktNum FROM VLChromatograph"), 50) << "job A's keys are never cut out of job B";

    // An empty job seeds zeros.
    const auto empty = ensure_db_dir() / "empty.db";
    ASSERT_TRUE(ensure_database(empty));
    reseed_cg_cycle_after_database_switch(empty);
    EXPECT_EQ(open_cg_cycle(), OpenCgCycle{});
}

TEST(CycleRecord, PeakTimesFollowTheCounterDigitsAndTheClock) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> times;  // date, time per packet
        std::vector<int> digits;
        std::array<double, 7> expected;
        double peak_count;
    };
    const std::vector<std::pair<std::string, std::string>> steady{
        {"2024/03/05", "14:00:00"}, {"2024/03/05", "14:00:06"}, {"2024/03/05", "14:00:12"},
        {"2024/03/05", "14:00:18"}, {"2024/03/05", "14:00:24"}, {"2024/03/05", "14:00:30"}};
    // The date stays on March 5 after the time has passed 00:00:00. Read literally, the clock
    // would jump back almost a day, but the peaks must keep their spacing.
    const std::vector<std::pair<std::string, std::string>> midnight{
        {"2024/03/05", "23:59:48"}, {"2024/03/05", "23:59:54"}, {"2024/03/05", "00:00:00"},
        {"2024/03/05", "00:00:06"}, {"2024/03/05", "00:00:12"}, {"2024/03/05", "00:00:18"}};
    // Dashes in place of slashes make the date unreadable, so the packet's index times the
    // interval has to serve as its time.
    const std::vector<std::pair<std::string, std::string>> unreadable(6, {"2024-03-05", "14:00:00"});
    // A peak time is taken where the digit changes, not where it repeats: 0, 1, 1, 2 puts C1 at 6
    // s and C2 at 18 s. Digit 9 stands for no component and sets nothing. In the last case C1 is
    // reached at 6 s and again at 18 s, and the later time stays.
    const Case cases[] = {
        {"steady clock", steady, {0, 1, 1, 2, 2, 3}, {6, 18, 30, 0, 0, 0, 0}, 3},
        {"midnight with a lagging date", midnight, {0, 1, 1, 2, 2, 3}, {6, 18, 30, 0, 0, 0, 0}, 3},
        {"no readable time: index x interval", unreadable, {0, 0, 1, 0, 9, 7}, {12, 0, 0, 0, 0, 0, 30}, 7},
        {"a digit met again overwrites its time", steady, {0, 1, 2, 1, 1, 2}, {18, 30, 0, 0, 0, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        std::vector<CyclePacket> packets;
        for (std::size_t i = 0; i < c.digits.size(); ++i) {
            CyclePacket p;
            p.pkt_key = static_cast<std::int64_t>(i) + 1;
            p.PacketDate = c.times[i].first;
            p.PacketTime = c.times[i].second;
            // The counter digit comes next to last; the window digit is 0 throughout.
            p.CG_Vout = fmt::format("0.30000{}0", c.digits[i]);
            packets.push_back(p);
        }
        const ChromatographRecord r = build_chromatograph_record(packets, packets.back(), 1, 6.0, "0");
        const std::array<double, 7> got{*r.C1PeakTime,  *r.C2PeakTime,  *r.C3PeakTime, *r.IC4PeakTime,
                                        *r.NC4PeakTime, *r.IC5PeakTime, *r.NC5PeakTime};
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(r.PeakCount, c.peak_count) << c.name;
        EXPECT_EQ(r.HEPeakTime, 0.0) << c.name;
        if (c.times == unreadable) {
            // An unreadable date gives the record time 0 instead of losing the record.
            EXPECT_EQ(r.PktDateTime, 0) << c.name;
        }
    }
}

TEST(CycleRecord, PeaksKeepTheirSpacingAcrossMidnightAndASettingOfTheUnitsClock) {
    // 40 samples 6 s apart whose counter digit moves on every 5th sample: C1 ... NC5 at 30 ... 210 s.
    constexpr std::int64_t hour = 3600;
    constexpr std::int64_t day = 24 * hour;
    struct Case {
        const char* name;
        CivilTime start;
        // The steps add up: 12 h at sample 17 and -12 h at sample 18 put a single sample out,
        // while one step alone lasts to the end.
        std::vector<std::pair<int, std::int64_t>> steps;  // from this sample on, the clock reads so much more
        int date_lag = 0;  // the date field shows the date of so many packet intervals before the time
        // Holds for the cases that only disturb the clock. Just the lost packets, which are real
        // time, bring values of their own.
        std::array<double, 7> expected{30, 60, 90, 120, 150, 180, 210};
    };
    const CivilTime afternoon{2024, 3, 5, 14, 0, 0};
    const CivilTime evening{2024, 3, 5, 20, 0, 0};
    const CivilTime before_midnight{2024, 3, 5, 23, 58, 30};  // midnight at the C3 peak
    // A forward gap of up to 60 s counts as time passed and 66 s as a clock setting, as the cases
    // of nine lost packets and of one minute forward show. With 54 s lost, NC5 would come to 264
    // s, but 234 s is expected, the length of 39 intervals. Steps back never move a peak.
    const Case cases[] = {
        {"steady clock", afternoon, {}},
        {"midnight", before_midnight, {}},
        {"midnight with a lagging date", before_midnight, {}, 100},
        {"midnight with the date two packets late", before_midnight, {}, 2},
        {"a lost packet is time that passed", afternoon, {{17, 6}}, 0, {30, 60, 90, 126, 156, 186, 216}},
        {"nine lost packets too", afternoon, {{17, 54}}, 0, {30, 60, 90, 174, 204, 234, 234}},
        {"clock set back 2 h", afternoon, {{17, -2 * hour}}},
        {"clock set back 11 h", afternoon, {{17, -11 * hour}}},
        {"clock set back 1 h 10 min, hours first", afternoon, {{12, -2 * hour}, {22, 3000}}},
        {"clock set forward 10 min", afternoon, {{17, 600}}},
        {"clock set forward 1 min", afternoon, {{17, 60}}},
        {"clock set back 1 min", afternoon, {{17, -60}}},
        {"clock set back across midnight", CivilTime{2024, 3, 6, 0, 1, 0}, {{17, -600}}},
        {"12 h forward, set right one sample later", afternoon, {{17, 12 * hour}, {18, -12 * hour}}},
        {"12 h ahead for the rest of the cycle", afternoon, {{17, 12 * hour}}},
        {"12 h back for the rest of the cycle", afternoon, {{17, -12 * hour}}},
        {"12 h forward across midnight", evening, {{17, 12 * hour}}},
        {"the date set back a day for the rest of the cycle", afternoon, {{17, -day}}},
        {"a unit a day behind, set right mid-cycle", afternoon, {{0, -day}, {17, day}}},
        {"the first sample alone a day behind", afternoon, {{0, -day}, {1, day}}},
        {"the first sample alone 12 h out", afternoon, {{0, 12 * hour}, {1, -12 * hour}}},
        {"five days back", afternoon, {{17, -5 * day}}},
        {"forty days forward", afternoon, {{17, 40 * day}}},
        {"a day and 5 min behind, set right field by field", afternoon, {{0, -day - 300}, {12, day}, {14, 300}}},
        {"date and hours set in one step", afternoon, {{17, 3 * day - 7 * hour}}},
    };
    for (const Case& c : cases) {
        std::vector<CyclePacket> packets;
        // Starts at 0 for each case; a step left over from the case before would shift the whole
        // next cycle.
        std::int64_t offset = 0;
        for (int i = 0; i < 40; ++i) {
            for (const auto& [at, step] : c.steps) {
                offset += at == i ? step : 0;
            }
            const std::int64_t clock = civil_seconds(c.start) + std::int64_t{6} * i + offset;
            CyclePacket p;
            p.pkt_key = i + 1;
            // Only the date is taken from the earlier moment. A lag of 100 packets is ten minutes,
            // so the date does not change within the cycle at all, while a lag of two changes it
            // at sample 17 instead of 15.
            p.PacketDate = format_packet_date(civil_from_seconds(clock - std::int64_t{6} * c.date_lag));
            p.PacketTime = format_packet_time(civil_from_seconds(clock));
            // The digit moves at samples 5, 10 and so on up to 35, where NC5 is reached at 210 s.
            p.CG_Vout = fmt::format("0.30000{}0", std::min(i / 5, 7));
            packets.push_back(p);
        }
        const ChromatographRecord r = build_chromatograph_record(packets, packets.back(), 1, 6.0, "0");
        const std::array<double, 7> got{*r.C1PeakTime,  *r.C2PeakTime,  *r.C3PeakTime, *r.IC4PeakTime,
                                        *r.NC4PeakTime, *r.IC5PeakTime, *r.NC5PeakTime};
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(CycleRecord, SerialNumberRule) {
    // A leading star is skipped and digits are read up to the first other character, so
    // "*0302_JOB" gives 302 and "12.9_x" gives 12. The second argument stands in only for an empty
    // field; a field that starts with a letter gives 0, not 77.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"5123_JOB7", 5123}, {"*0302_JOB", 302}, {"5123-A_JOB", 5123}, {"A123_JOB", 0}, {"12.9_x", 12}, {"", 77},
    };
    for (const auto& [field, serial] : cases) {
        EXPECT_EQ(serial_number_from_field(field, "77"), serial) << field;
    }
    // With both texts empty the serial number is 0.
    EXPECT_EQ(serial_number_from_field("", ""), 0);
}

}  // namespace vl::test
