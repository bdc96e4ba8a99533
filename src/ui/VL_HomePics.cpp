/*
 * Finds the picture files of a folder by their name endings and picks one of them at random, each
 * with the same chance. The boot call drives the rest: it gets the folder, asks for the sorted
 * list, draws an index and, when the list is empty, tests for a single fallback file. Whichever
 * way it ends, G_HomeImageFile is set to the same text that is returned, so the global and the
 * result agree.
 */
#include "ui/VL_HomePics.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <system_error>

namespace vl {

namespace {

constexpr std::array<std::string_view, 6> kHomePicExtensions{".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp"};

std::string lowered(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned because std::tolower is undefined for negative values, which UTF-8
    // bytes above 0x7F would be as plain char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

bool is_home_picture_name(std::string_view file_name) {
    const std::string name = lowered(file_name);
    // The size test is strict, so a bare ".jpg" is no picture while "a.jpg" (5 > 4) is.
    return std::any_of(kHomePicExtensions.begin(), kHomePicExtensions.end(),
                       [&](std::string_view ext) { return name.size() > ext.size() && name.ends_with(ext); });
}

std::vector<std::filesystem::path> list_home_picture_paths(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // A separate error code lets an entry whose type can't be read be skipped without ending
        // the scan.
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && is_home_picture_name(path_to_utf8(it->path().filename()))) {
            found.push_back(it->path());
        }
    }
    // An error midway also lands here, and the names found so far are dropped rather than returned
    // as a partial list.
    if (ec) {
        log_warning(fmt::format("list_home_picture_paths failed for {}", path_to_utf8(dir)));
        return {};
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return lowered(path_to_utf8(a.filename())) < lowered(path_to_utf8(b.filename()));
    });
    return found;
}

std::string select_random_home_picture_at_boot() {
    const std::filesystem::path dir = ensure_home_pics_dir();
    const std::vector<std::filesystem::path> pictures = list_home_picture_paths(dir);
    if (!pictures.empty()) {
        std::random_device seed;
        std::mt19937 generator(seed());
        // Both bounds are inclusive; size() - 1 would wrap round for an empty list, so this must
        // stay behind the empty() test.
        std::uniform_int_distribution<size_t> pick(0, pictures.size() - 1);
        std::string chosen = path_to_utf8(pictures[pick(generator)]);
        G_HomeImageFile.set(chosen);
        log_info(fmt::format("Home picture: selected {} from {} file(s) in HOMEPICS", chosen, pictures.size()));
        return chosen;
    }
    const std::filesystem::path legacy = get_dependent_dir() / std::string(G_HOME_IMAGE_FILENAME);
    std::error_code ec;
    if (std::filesystem::is_regular_file(legacy, ec)) {
        std::string text = path_to_utf8(legacy);
        G_HomeImageFile.set(text);
        log_info(fmt::format("Home picture: HOMEPICS empty — using legacy {}", text));
        return text;
    }
    G_HomeImageFile.set("");
    log_warning(
        fmt::format("Home picture: no images found in {} and no legacy {}", path_to_utf8(dir), path_to_utf8(legacy)));
    return {};
}

}  // namespace vl
