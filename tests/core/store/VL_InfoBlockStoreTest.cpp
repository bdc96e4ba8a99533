#include "core/store/VL_InfoBlockStore.h"

#include "core/runtime/VL_G.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "core/store/VL_StoreFixture.h"

#include <gtest/gtest.h>

namespace vl {

namespace {

using test::StoreTest;

InfoBlockValues edited_values() {
    InfoBlockValues values = test::filled_row(VL_INFO_BLOCK_FIELD_DEFS);
    values.LeadGeologist = "Name\nStreet\n\nExtra";
    return values;
}

void set_well_name_behind_the_cache(const std::filesystem::path& db, const char* name) {
    Database conn(db, 5.0);
    conn.prepare("UPDATE VLInfoBlock SET WellName=? WHERE KeyVal=1").bind(1, name).run();
}

}  // namespace

TEST_F(StoreTest, WellInformationIsSavedWholeAndReadOnceUntilTheNextSave) {
    ASSERT_TRUE(ensure_database(db));
    ASSERT_EQ(load_info_block(db).value_or({}), template_info_block_values());

    // The second load comes from the cache, not from the database.
    set_well_name_behind_the_cache(db, "changed by hand");
    EXPECT_EQ(load_info_block(db).value_or({}).WellName, template_info_block_values().WellName);

    const InfoBlockValues edited = edited_values();
    ASSERT_TRUE(save_info_block(db, edited));
    EXPECT_EQ(load_info_block(db).value_or({}), edited);

    // Another path is read from its own database; coming back reads this one again.
    const auto other = get_db_dir() / "other.db";
    ASSERT_TRUE(ensure_database(other));
    EXPECT_EQ(load_info_block(other).value_or({}), template_info_block_values());
    set_well_name_behind_the_cache(db, "changed by hand");
    EXPECT_EQ(load_info_block(db).value_or({}).WellName, "changed by hand");

    invalidate_info_block_cache();
    set_well_name_behind_the_cache(db, "again");
    EXPECT_EQ(load_info_block(db).value_or({}).WellName, "again");
}

TEST_F(StoreTest, WellInformationThatCannotBeReadIsNotMistakenForTheStoredRow) {
    EXPECT_TRUE(load_info_block(db).is_failed());  // no database yet
    EXPECT_FALSE(save_info_block(db, edited_values()));
    EXPECT_FALSE(database_file_exists(db));

    ASSERT_TRUE(ensure_database(db));
    Database(db, 5.0).exec("DELETE FROM VLInfoBlock");
    const auto loaded = load_info_block(db);  // row 1 comes back empty, not as the template
    ASSERT_TRUE(loaded.is_ok());
    EXPECT_EQ(loaded.value(), InfoBlockValues{});
}

TEST_F(StoreTest, ActiveWellInformationFollowsTheDatabaseSetting) {
    G_DataBaseFile.set("second.db");
    ASSERT_TRUE(ensure_database_file("second.db"));
    const InfoBlockValues edited = edited_values();
    ASSERT_TRUE(save_active_info_block(edited));
    EXPECT_EQ(load_info_block(get_db_dir() / "second.db").value_or({}), edited);
    EXPECT_EQ(load_active_info_block().value_or({}), edited);
}

}  // namespace vl
