// libFuzzer target over the gas chart's settings file: the bytes as ChartSettings.txt, read as the
// chart reads the file, then merged and written back as the chart saves them and parsed again.
#include "VL_FuzzSupport.h"

#include "charts/VL_GasChartSettings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::input_file("ChartSettings.txt", data, size);
    const ChartSettings parsed = parse_chart_settings_file(file);
    const ChartSettings merged = merge_chart_settings_for_save(default_chart_settings(), parsed);
    parse_chart_settings_text(format_chart_settings(merged.colors, merged.ranges, merged.states,
                                                    load_inches_per_hour_display_correction(file), "\r\n"));
    fuzz::forget_input();
    return 0;
}
