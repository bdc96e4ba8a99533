/*
 * Makes a randomly named folder and deletes it with its owner. Files are read and written whole,
 * in binary, so line ends stay unchanged.
 */
#include "support/VL_TempDir.h"

#include <fstream>
#include <random>
#include <sstream>

namespace vl::test {

TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("vl-test-" + std::to_string(rd()));
        // False means the name is taken, so another number is drawn; other failures throw.
        if (std::filesystem::create_directory(path_)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    // With an error code, remove_all reports failure without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace vl::test
