#pragma once
// The Home tab's picture, chosen once per run before any window exists: one file of
// DEPENDENT/HOMEPICS at random, else the legacy DEPENDENT/Home.jpg, else none. Main thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

/// True for a file name of a picture kind (.jpg .jpeg .png .gif .bmp .webp, any case).
bool is_home_picture_name(std::string_view file_name);

/// The regular picture files of `dir`, sorted by file name without regard to case. An unreadable
/// folder is logged and gives none.
std::vector<std::filesystem::path> list_home_picture_paths(const std::filesystem::path& dir);

/// Creates HOMEPICS when missing, picks the picture of this run into `G_HomeImageFile` and
/// returns its path (empty text when there is none).
std::string select_random_home_picture_at_boot();

}  // namespace vl
