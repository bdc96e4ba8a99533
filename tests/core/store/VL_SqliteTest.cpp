#include "core/store/VL_Sqlite.h"
#include "support/VL_TempDir.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cmath>

namespace vl {

TEST(Sqlite, BindsAndReadsEveryKindOfValue) {
    test::TempDir dir;
    Database db(dir / "t.db", 5.0);
    db.exec("CREATE TABLE t(a INTEGER, b REAL, c TEXT, d REAL)");
    db.prepare("INSERT INTO t VALUES(?,?,?,?)")
        .bind_all(std::int64_t{7}, 2.5, "x\xC3\xA9", std::optional<double>{})
        .run();
    db.prepare("INSERT INTO t VALUES(?,?,?,?)").bind_all(8, std::nan(""), std::string("y"), 1.0 / 0.0).run();
    auto st = db.prepare("SELECT a,b,c,d FROM t ORDER BY a");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column_int(0), 7);
    EXPECT_EQ(st.column_double(1), 2.5);
    EXPECT_EQ(st.column_text(2), "x\xC3\xA9");
    EXPECT_FALSE(st.column_optional_double(3));
    ASSERT_TRUE(st.step());
    EXPECT_TRUE(st.is_null(1));  // a value that is not finite is never stored
    EXPECT_TRUE(st.is_null(3));
    EXPECT_FALSE(st.step());
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
    test::TempDir dir;
    Database db(dir / "t.db", 5.0);
    db.exec("CREATE TABLE t(a INTEGER)");
    {
        Transaction tx(db);
        db.exec("INSERT INTO t VALUES(1)");
    }
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM t"), 0);
    {
        Transaction tx(db);
        db.exec("INSERT INTO t VALUES(1)");
        tx.commit();
    }
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM t"), 1);
}

TEST(Sqlite, FileThatIsNoDatabaseFailsAtFirstStatement) {
    test::TempDir dir;
    test::write_text(dir / "junk.db", std::string(4096, 'x'));
    Database db(dir / "junk.db", 1.0, Database::Mode::ReadWrite);
    try {
        db.table_exists("VLPackets");
        FAIL() << "expected an error";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.code(), SQLITE_NOTADB);
    }
    EXPECT_EQ(test::read_text(dir / "junk.db"), std::string(4096, 'x'));
}

}  // namespace vl
