#pragma once
// What the fuzz targets share: one private program folder per fuzzing process (for the readers
// that take a path, and for the console's buffer file), standard output silenced (the console
// prints every note), and the shared state put back to its defaults after every input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vl::fuzz {

/// The program folder of this process: made, and set as the base path, at the first call.
const std::filesystem::path& program_folder();

/// Writes the input to `name` in the program folder and returns its path.
std::filesystem::path input_file(std::string_view name, const std::uint8_t* data, std::size_t size);

/// Puts the shared state back as it was before the input (globals, the console's partial line).
void forget_input();

}  // namespace vl::fuzz
