/*
 * Gives a fuzz target a program folder built once by a static initialiser, writes each input into
 * it, and afterwards resets the shared state and points the base path back at the same folder.
 */
#include "VL_FuzzSupport.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace vl::fuzz {

const std::filesystem::path& program_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vl-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        // mkdtemp has written the name it made over the XXXXXX in place, so pattern names the real
        // folder from here on.
        const std::filesystem::path made(pattern);
        set_base_path(made);
        ensure_dependent_dir();
        // The console prints every note it is given; the fuzzer's own report goes to stderr.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(program_folder(), ec);
        });
        return made;
    }();
    return folder;
}

std::filesystem::path input_file(std::string_view name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = program_folder() / name;
    // Truncating drops the tail of a longer earlier input, and the stream closes as the function
    // returns, so the reader finds the whole input on disk.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

void forget_input() {
    reset_rx_buffer();
    reset_globals_to_defaults();
    // The globals' defaults name no base folder: keep this process's own.
    set_base_path(program_folder());
}

}  // namespace vl::fuzz
