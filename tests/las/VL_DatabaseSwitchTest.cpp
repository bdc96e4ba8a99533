// The core half of a database switch on its own: what it reloads, what it announces, and that it
// never leaves the pipeline on a file it cannot write.

#include "las/VL_DatabaseSwitch.h"

#include "las/VL_LasTestJob.h"

#include "core/runtime/VL_Utf8.h"

namespace vl::test {
namespace {

class DatabaseSwitchTest : public LasTest {
protected:
    void TearDown() override {
        set_database_switch_hooks({});
        LasTest::TearDown();
    }
    std::vector<std::string> notes;
    ProgressCallback progress = [this](const ProgressReport& report) { notes.emplace_back(report.message); };
};

TEST_F(DatabaseSwitchTest, AnnouncesEachStepAndBackfillsOnlyAfterAnImport) {
    std::vector<std::string> calls;
    DatabaseSwitchHooks hooks;
    hooks.seed_open_chromatograph_cycle = [&](const std::filesystem::path& p) {
        calls.push_back("seed " + path_to_utf8(p.filename()));
    };
    hooks.backfill_chromatograph = [&](const std::filesystem::path&, const ProgressCallback& report) {
        calls.push_back("backfill");
        report(ProgressReport{"Backfilling", 1, 2, -1.0});
    };
    set_database_switch_hooks(std::move(hooks));
    const std::vector<std::string> steps{
        "Switching active database to a.db",       "Opening SQLite database",      "Saving param.txt (G_DataBaseFile)",
        "Loading total strokes from VLPackets",    "Checking WITS feed state",     "Loading job number from database",
        "Loading last chromatograph cycle number", "Database activation complete",
    };

    ASSERT_TRUE(activate_database_core("a.db", false, progress));
    EXPECT_EQ(notes, steps);
    EXPECT_EQ(calls, std::vector<std::string>{"seed a.db"});

    notes.clear();
    calls.clear();
    ASSERT_TRUE(activate_database_core("b.db", true, progress));
    EXPECT_EQ(calls, (std::vector<std::string>{"seed b.db", "backfill"}));
    ASSERT_EQ(notes.size(), steps.size() + 1);
    EXPECT_EQ(notes[7], "Backfilling");
    EXPECT_EQ(notes.back(), "Database activation complete");

    // Without a callback nothing is reported and the switch still happens.
    EXPECT_TRUE(activate_database_core("c.db"));
    EXPECT_EQ(G_DataBaseFile.get(), "c.db");
}

TEST_F(DatabaseSwitchTest, TheNewFileHasItsTablesBeforeThePipelineIsSentThere) {
    // The name changes only after the file is ready, so the next packet line finds its tables.
    G_JobNumber.set("KEEP");
    G_WitsFeedActive.set(true);
    ASSERT_TRUE(activate_database_core("fresh.db"));
    EXPECT_EQ(get_database_path(), get_db_dir() / "fresh.db");
    StarPacketRow row;
    row.DrillDepth = 10.0;
    EXPECT_EQ(insert_vl_packet(get_database_path(), row), std::optional<std::int64_t>(1));
    EXPECT_EQ(G_JobNumber.get(), "KEEP");
    EXPECT_TRUE(G_WitsFeedActive.get());  // a raised flag is never lowered by a switch
    EXPECT_NE(read_text(get_param_file_path()).find("G_DataBaseFile fresh.db"), std::string::npos);
}

TEST_F(DatabaseSwitchTest, ANameWithoutAFileIsRefused) {
    for (const char* name : {"", "..", "."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(activate_database_core(name, false, progress));
        EXPECT_EQ(G_DataBaseFile.get(), "vesperline.db");
    }
}

}  // namespace
}  // namespace vl::test
