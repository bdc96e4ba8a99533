/*
 * Writes a ready-made job to a temporary database and checks it with SQL over a separate
 * connection, which stays open while a second job is appended to the same file.
 */
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "simunit/VL_SimJob.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

namespace vl::sim {

TEST(SimJob, WritesEveryRowWithItsCompanionsAndAppendsToAnExistingJob) {
    test::TempDir dir;
    const auto path = dir / "job.db";
    JobConfig config;
    config.rows = 300;
    const JobSummary first = write_ready_made_job(path, config);
    EXPECT_EQ(first.rows, 300);

    Database db(path, 5.0);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM VLPackets"), 300);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM VLSensors"), 300);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM VLWits WHERE witsdata LIKE '0108%'"), 300);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM VLPackets WHERE SerNumJobNum <> '5123_DEMO1'"), 0);
    // The stroke total only grows, and the lag depth never lies below the surface or the hole.
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM VLPackets a JOIN VLPackets b ON b.PktKey = a.PktKey + 1 "
                           "WHERE b.TotalStrokes < a.TotalStrokes"),
              0);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM VLPackets WHERE TimeLagDepth < 0 OR TimeLagDepth > DrillDepth"), 0);

    // The same config adds 300 rows again, and their keys go on from 301 to 600 instead of
    // starting over.
    write_ready_made_job(path, config);
    EXPECT_EQ(db.query_int("SELECT MAX(PktKey) FROM VLPackets"), 600);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM VLSensors WHERE PktKey > 300"), 300);
}

}  // namespace vl::sim
