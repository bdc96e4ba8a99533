/*
 * Checks how paths are derived from one base folder, that globals return to their defaults, and
 * that a sleep ends early on shutdown. The path tests run against a temporary folder set as the
 * base. Base path, globals and the shutdown flag belong to the whole process, so a test that
 * changes them puts them back before the next one runs.
 */
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Thread.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vl {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override { set_base_path(dir_.path()); }
    // TearDown runs before dir_ is destroyed, so the base path stops naming the folder before it
    // goes.
    void TearDown() override {
        set_base_path({});
        reset_globals_to_defaults();
    }
    test::TempDir dir_;
};

TEST_F(PathsTest, LasPathNeverLeavesTheLasFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"well.las", "well.las"}, {"C:\\jobs\\well7.las", "well7.las"}, {"../../etc/x.las", "x.las"},
        {"sub/dir/", "dir"},      {"D:well.las", "well.las"},           {"..", ""},
    };
    // ".." leaves an empty name, which gives the folder itself rather than its parent.
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(resolve_las_path(name), get_las_dir() / expected) << name;
    }
}

TEST_F(PathsTest, LegacyDependentFolderIsMovedOnlyWhenAlone) {
    std::filesystem::create_directories(dir_ / "DEPENDANT");
    test::write_text(dir_ / "DEPENDANT" / "param.txt", "G_JobNumber 7\n");
    ensure_dependent_dir();
    EXPECT_EQ(test::read_text(get_param_file_path()), "G_JobNumber 7\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "DEPENDANT"));

    std::filesystem::create_directories(dir_ / "DEPENDANT");
    ensure_dependent_dir();
    EXPECT_TRUE(std::filesystem::exists(dir_ / "DEPENDANT"));  // both exist: the old one stays
}

TEST_F(PathsTest, GettersCreateNothing) {
    (void)get_db_dir();
    (void)get_param_file_path();
    (void)get_home_pics_dir();
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_EQ(ensure_db_dir(), dir_ / "DB");
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "DB"));
}

TEST(Globals, ResetPutsDefaultsBack) {
    G_TotalStrokes.set(1234.5);
    G_DataBaseFile.set("well7.db");
    reset_globals_to_defaults();
    EXPECT_EQ(G_TotalStrokes.get(), 0.0);
    EXPECT_EQ(G_DataBaseFile.get(), "vesperline.db");
}

TEST(Shutdown, SleepEndsSoonAfterTheFlagIsSet) {
    EXPECT_TRUE(sleep_interruptible(0));
    const auto started = std::chrono::steady_clock::now();
    const auto setter = start_thread("vl-test-stop", [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        request_program_shutdown("test");
    });
    // The flag set after about 50 ms cuts the 30 s sleep short, and false reports that; once it is
    // set, even a zero-length sleep returns false.
    EXPECT_FALSE(sleep_interruptible(30.0));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));  // well before its 30 s
    EXPECT_TRUE(setter.join_for(5));
    EXPECT_FALSE(sleep_interruptible(0));
    reset_globals_to_defaults();
    EXPECT_FALSE(shutdown_requested());
}

}  // namespace vl
