// The features as the program wires them together: what a gas packet's serial reaches once every
// hook is in place.
#include "app/VL_Wiring.h"
#include "core/link/VL_LinkHooks.h"
#include "core/link/VL_PipelineHooks.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/wits/VL_WitsParse.h"
#include "service/VL_CorvaneConvert.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vl {
namespace {

// Installs the program's real feature hooks on a fresh folder and follows one packet serial
// through them into the globals and the settings file. Hooks and globals outlive a test, so
// TearDown replaces the hooks with empty sets before it resets the globals.
class WiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_globals_to_defaults();
        set_base_path(dir.path());
        ensure_dependent_dir();
        install_feature_hooks();
    }

    void TearDown() override {
        set_param_hooks({});
        set_pipeline_hooks({});
        set_link_hooks({});
        set_wits_hooks({});
        reset_globals_to_defaults();
    }

    test::TempDir dir;
};

TEST_F(WiringTest, NewUnitSerialFromAPacketReachesTheUploadsAndTheSettingsFile) {
    // The digits between the star and the underscore become the serial: "*5123_JOB42" gives 5123.
    ASSERT_TRUE(update_unit_serial_from_packet("*5123_JOB42"));

    EXPECT_EQ(G_UnitSerialNum.get(), "5123");
    // The same serial is held twice, as the text "5123" and as the number 5123, and the two must
    // agree.
    EXPECT_EQ(G_SerialNum.get(), 5123) << "the uploads' serial follows the unit's";
    // The file is read straight after the call with no waiting, so the save must be complete when
    // the update returns.
    std::ifstream file(get_param_file_path());
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("G_UnitSerialNum 5123"), std::string::npos);
}

}  // namespace
}  // namespace vl
