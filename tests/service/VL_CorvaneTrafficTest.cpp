// The traffic buffers of the raw-server window, rawserver.log and its cap, and the buffer dump.
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "service/VL_CorvaneTraffic.h"
#include "service/VL_ServiceFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vl {

TEST(TrafficBuffer, KeepsTheNewestLinesAndNumbersThemOnward) {
    TrafficBuffer buffer;
    for (int i = 1; i <= 5001; ++i) {
        buffer.add("tx", std::to_string(i));
    }
    const auto all = buffer.since(0);
    ASSERT_EQ(all.lines.size(), 5000u);
    EXPECT_EQ(all.lines.front().text, "2") << "the 5001st line pushed the first out";
    EXPECT_EQ(all.last, 5001u);
    EXPECT_EQ(buffer.watermark(), 5001u);
    EXPECT_EQ(buffer.since(4999).lines, (std::vector<TrafficLine>{{"tx", "5000"}, {"tx", "5001"}}));
    const auto none = buffer.since(5001);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_EQ(none.last, 5001u);
}

TEST(TrafficBuffer, StaysWithinItsBytesAndCutsHugeLines) {
    TrafficBuffer buffer(100, 3 * MAX_TRAFFIC_LINE_BYTES);
    for (int i = 0; i < 10; ++i) {
        buffer.add("rx_wits", std::string(10 * MAX_TRAFFIC_LINE_BYTES, 'A') + "\n");
    }
    const auto lines = buffer.snapshot();
    EXPECT_LE(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_LT(line.text.size(), MAX_TRAFFIC_LINE_BYTES + 64);
        EXPECT_TRUE(line.text.ends_with("more bytes not shown)\n")) << line.text.substr(line.text.size() - 40);
    }
    EXPECT_EQ(buffer.watermark(), 10u);
}

class RawServerLogTest : public test::ServiceTest {};

TEST_F(RawServerLogTest, WritesOnlyWhileTheWindowIsOpenAndKeepsUnderTheCap) {
    const auto path = get_rawserver_log_file_path();
    write_raw_server_log_file("[12:00:00] POST SerialNum=0000 key=KeepAlive\n", "TX");
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing while the window is closed";

    std::filesystem::create_directories(path.parent_path());
    const std::string old = std::string(static_cast<std::size_t>(RAW_SERVER_LOG_MAX_BYTES) - 3, 'x') + "TAIL";
    test::write_text(path, old);  // 4,194,305 bytes
    set_raw_server_file_log_active(true);
    write_raw_server_log_file("[12:00:01] HTTP 200 OK", "RX");
    set_raw_server_file_log_active(false);
    write_raw_server_log_file("after close", "TX");

    const std::string text = test::read_text(path);
    ASSERT_TRUE(text.starts_with(RAWSERVER_LOG_TRIM_MARKER));
    const std::string rest = text.substr(RAWSERVER_LOG_TRIM_MARKER.size());
    EXPECT_EQ(rest.substr(0, static_cast<std::size_t>(RAW_SERVER_LOG_TRIM_KEEP_BYTES)),
              old.substr(old.size() - static_cast<std::size_t>(RAW_SERVER_LOG_TRIM_KEEP_BYTES)));
    const std::string added = rest.substr(static_cast<std::size_t>(RAW_SERVER_LOG_TRIM_KEEP_BYTES));
    EXPECT_NE(added.find("] [NOTE] RAW SERVER window opened"), std::string::npos) << added;
    EXPECT_NE(added.find("] [RX] [12:00:01] HTTP 200 OK\n"), std::string::npos) << added;
    EXPECT_NE(added.find("] [NOTE] RAW SERVER window closed — file logging paused\n"), std::string::npos);
    EXPECT_EQ(added.find("after close"), std::string::npos);
}

TEST_F(RawServerLogTest, DumpWritesBothBuffers) {
    G_CORVANE_HOST.set("corvane.example");
    tx_traffic().add("tx", "[12:00:00] POST SerialNum=0000 key=KeepAlive\n");
    const std::string path = dump_post_buffers_to_file();
    ASSERT_FALSE(path.empty());
    const std::string text = test::read_text(path);
    EXPECT_TRUE(text.starts_with("# Vesperline RAW SERVER buffer dump\n# Written: ")) << text;
    EXPECT_NE(text.find("# TX (to corvane.example POST key) lines: 1\n# RX (from corvane.example) lines: 0\n\n"),
              std::string::npos);
    EXPECT_TRUE(
        text.ends_with("===== TO CORVANE.EXAMPLE (send / POST key) =====\n"
                       "[12:00:00] POST SerialNum=0000 key=KeepAlive\n"
                       "\n===== FROM CORVANE.EXAMPLE (receive) =====\n(empty)\n"))
        << text;
}

}  // namespace vl
