#pragma once
// The tab pictures of the manual: "{id}.jpg" in DEPENDENT/HelpScreenshots, supplied with the
// installation for the ten sections that show a tab. A missing picture is no fault.

#include <QImage>

#include <filesystem>
#include <optional>
#include <string_view>

namespace vl {

inline constexpr int HELP_IMAGE_MAX_WIDTH = 680;

bool section_has_screenshot(std::string_view id);
std::filesystem::path screenshot_file_path(std::string_view id);
/// The picture as RGB, shrunk with the Lanczos filter to at most `max_width` wide (0: any width);
/// nothing when there is none (silently) or it cannot be read (logged).
std::optional<QImage> load_screenshot(std::string_view id, int max_width = HELP_IMAGE_MAX_WIDTH);

}  // namespace vl
