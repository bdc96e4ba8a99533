// The files of DEPENDENT that an operator may edit by hand, as each feature reads them: a Windows
// editor's byte-order mark before the first line changes nothing.

#include "charts/VL_GasChartSettings.h"
#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Paths.h"
#include "core/wits/VL_WitsDisplay.h"
#include "support/VL_TempDir.h"
#include "ui/VL_GuiHome.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vl {
namespace {

// Gives each test a base path in its own temporary folder, with globals at their defaults.
class HandEditedFilesTest : public ::testing::Test {
protected:
    // The base path is set before the DEPENDENT folder is ensured, so that the folder is made in
    // the temporary directory. The description cache is dropped so that no text read by an earlier
    // test answers for this one.
    void SetUp() override {
        reset_globals_to_defaults();
        set_base_path(dir.path());
        ensure_dependent_dir();
        invalidate_wits_description_cache();
    }
    // Runs before `dir` is destroyed, so the base path no longer points to the folder when it is
    // removed.
    void TearDown() override {
        invalidate_wits_description_cache();
        set_base_path({});
        reset_globals_to_defaults();
    }

    test::TempDir dir;
};

TEST_F(HandEditedFilesTest, AByteOrderMarkBeforeTheFirstLineIsDropped) {
    // Each case pairs a file with the reader of its feature. The fade case passes 0.4 as fallback
    // while the file says 0.3, so a first line that is not recognised cannot pass.
    const struct {
        std::function<std::filesystem::path()> file;
        std::string text;
        std::function<std::string()> read;
        std::string expected;
    } cases[]{
        {get_chart_settings_file_path, "DrillDepth:10,20,30,0,100.0,5000.0,1\n",
         [] {
             const ChartSettings s = parse_chart_settings_file(get_chart_settings_file_path());
             const auto& first = s.colors.entries().front();
             const Rgb& c = first.second;
             return fmt::format("{} {},{},{} shown {}", first.first, c.r, c.g, c.b, s.states.contains("DrillDepth"));
         },
         "DrillDepth 10,20,30 shown true"},
        {get_wits_desc_file_path, "0108,Bit Depth\n", [] { return description_for_code("0108"); }, "Bit Depth"},
        {get_home_overlay_text_file_path, "Rig 7: H2S drill at 14:00\n",
         [] { return read_home_overlay_text(get_home_overlay_text_file_path()); }, "Rig 7: H2S drill at 14:00"},
        {get_param_file_path, "G_HOME_IMAGE_FADE_BLEND 0.3\n",
         [] { return fmt::format("{}", read_fade_blend_from_param(get_param_file_path(), 0.4)); }, "0.3"},
    };
    for (const auto& c : cases) {
        // Names the file in a failure message, as all cases share one check.
        SCOPED_TRACE(c.file().filename().string());
        // The three bytes are the UTF-8 byte-order mark.
        test::write_text(c.file(), "\xEF\xBB\xBF" + c.text);
        EXPECT_EQ(c.read(), c.expected);
    }
}

}  // namespace
}  // namespace vl
