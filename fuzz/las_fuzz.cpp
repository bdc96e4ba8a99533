// libFuzzer target over the LAS reader: the bytes as a LAS file, checked against its own header
// (the rules check) and repaired by the Fix Voids pass, with and without a date column, then
// checked again as repaired.
//
// The first byte chooses the Fix Voids run length (0 to 7) and the date column (none, or 0 to 6).
#include "VL_FuzzSupport.h"

#include "las/VL_LasRules.h"

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace vl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int longest_run = data[0] & 0x07;
    const int date = (data[0] >> 3) & 0x07;
    const std::optional<std::size_t> date_column =
        date == 7 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(date));
    const std::filesystem::path file = fuzz::input_file("VesperlineLAS.las", data + 1, size - 1);
    validate_las_file(file);
    fix_las_void_rows(file, -999.25, longest_run, date_column);
    validate_las_file(file);
    fuzz::forget_input();
    return 0;
}
