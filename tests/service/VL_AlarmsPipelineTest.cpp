// A high-gas alarm carried from the unit's packets through the store pipeline to the alarm list
// and the colour bar.
#include "core/link/VL_LinkFixture.h"
#include "core/link/VL_PacketStore.h"
#include "core/store/VL_RealTimeData.h"
#include "service/VL_Alarms.h"
#include "service/VL_AlarmsMonitor.h"
#include "service/gui/VL_GuiAlarms.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vl::test {

namespace {

class AlarmsPipelineTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        ASSERT_TRUE(ensure_database(db));
        reset_alarms_for_tests();
        reset_alarm_confirm_streaks();
        clear_live_values();
        G_StartupTimer.store(0);
        PipelineHooks hooks;
        hooks.update_from_star_packet = update_from_star_packet;
        hooks.check_on_star_packet = check_on_star_packet;
        set_pipeline_hooks(std::move(hooks));
    }
    void TearDown() override {
        reset_alarms_for_tests();
        reset_alarm_confirm_streaks();
        clear_live_values();
        LinkTest::TearDown();
    }

    static bool listed(const std::string& text) {
        const auto texts = current_alarm_texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::vector<std::string> events;
    FakePort port{&events};
};

}  // namespace

TEST_F(AlarmsPipelineTest, HighGasFromTheFourthStoredPacketReachesTheListAndTheBar) {
    QLabel bar;
    G_BackgroundFlash = 0;
    for (std::int64_t number = 1; number <= 3; ++number) {
        ASSERT_TRUE(parse_and_store_packet(db, EnhancedPacket(number).set("GasUnits", "7200").line(), &port));
    }
    EXPECT_FALSE(listed("ALERT Gas Units over 5000"));
    ASSERT_TRUE(parse_and_store_packet(db, EnhancedPacket(4).set("GasUnits", "7200").line(), &port));
    EXPECT_TRUE(listed("ALERT Gas Units over 5000"));

    update_alarm_color_bar(&bar);
    EXPECT_EQ(bar.property("vlAlarmBackground").toString().toStdString(), "red");
    EXPECT_FALSE(bar.text().isEmpty());
}

}  // namespace vl::test
