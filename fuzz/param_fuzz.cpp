// libFuzzer target over the settings file: the bytes as DEPENDENT/param.txt, read into the shared
// state as at start-up.
#include "VL_FuzzSupport.h"

#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

using namespace vl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::input_file("DEPENDENT/param.txt", data, size);
    if (file != get_param_file_path()) {
        __builtin_trap();  // the reader would not see the input
    }
    read_param();
    fuzz::forget_input();
    return 0;
}
