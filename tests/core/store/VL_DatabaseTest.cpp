#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

namespace vl {

TEST(JobDatabase, LatestSerialAndJobSkipsRowsWithoutOne) {
    test::TempDir dir;
    const auto db = dir / "job.db";
    {
        Database conn(db, 5.0);
        conn.exec("CREATE TABLE VLPackets (PktKey INTEGER PRIMARY KEY AUTOINCREMENT,SerNumJobNum TEXT)");
    }
    EXPECT_TRUE(get_latest_ser_num_job_num(db).is_empty());
    Database(db, 5.0).exec(
        "INSERT INTO VLPackets(SerNumJobNum) VALUES(' 5123_OLD '),(' 5123_JOB42 '),(''),(NULL),('  ')");
    const auto latest = get_latest_ser_num_job_num(db);
    ASSERT_TRUE(latest.is_ok());
    EXPECT_EQ(latest.value(), "5123_JOB42");
}

TEST(JobDatabase, LatestSerialAndJobFailsWhenUnreadable) {
    test::TempDir dir;
    EXPECT_TRUE(get_latest_ser_num_job_num(dir / "missing.db").is_failed());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));  // a read never creates the file
    test::write_text(dir / "junk.db", std::string(4096, 'x'));
    EXPECT_TRUE(get_latest_ser_num_job_num(dir / "junk.db").is_failed());
}

}  // namespace vl
