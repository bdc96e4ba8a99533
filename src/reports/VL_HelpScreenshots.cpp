/*
 * Turns a section id into its picture file and loads that file as a 32-bit RGB image no wider than
 * the caller allows. The loader asks only the disk and not the list of illustrated ids, so the two
 * checks are independent of each other.
 */
#include "reports/VL_HelpScreenshots.h"

#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/VL_ImageResample.h"

#include <QImageReader>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace vl {

namespace {
constexpr std::array<std::string_view, 10> kIllustrated{
    "home", "files_las", "instrument", "lag_chart", "gas_chart", "chromatograph", "wits", "alarms", "all_data", "rtdv"};
}

bool section_has_screenshot(std::string_view id) {
    return std::find(kIllustrated.begin(), kIllustrated.end(), id) != kIllustrated.end();
}

std::filesystem::path screenshot_file_path(std::string_view id) {
    return get_help_screenshots_dir() / path_from_utf8(fmt::format("{}.jpg", id));
}

std::optional<QImage> load_screenshot(std::string_view id, int max_width) {
    const std::filesystem::path file = screenshot_file_path(id);
    std::error_code ec;
    // The error_code form keeps a folder that cannot be reached from throwing; it counts as a
    // missing picture.
    if (!std::filesystem::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    QImageReader reader(QString::fromStdString(path_to_utf8(file)));
    QImage image = reader.read();
    if (image.isNull()) {
        log_exception(fmt::format("load_screenshot failed for {}", path_to_utf8(file)),
                      std::make_exception_ptr(std::runtime_error(reader.errorString().toStdString())));
        return std::nullopt;
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    // A 1360 x 900 picture at a limit of 680 becomes 680 x 450. The product is taken in long long
    // so that it cannot overflow an int.
    if (max_width > 0 && image.width() > max_width) {
        const int height =
            std::max(1, static_cast<int>(static_cast<long long>(image.height()) * max_width / image.width()));
        image = lanczos_resized(image, max_width, height);
    }
    return image;
}

}  // namespace vl
