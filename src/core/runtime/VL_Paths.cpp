#include "core/runtime/VL_Paths.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Utf8.h"
#include "platform/VL_Executable.h"

#include <system_error>

namespace vl {

namespace {

Guarded<path> g_base_override;

path in_dependent(std::string_view name) {
    return get_dependent_dir() / path_from_utf8(name);
}

/// Creates the folder with its parents; another thread creating it at the same time is fine.
path ensure_folder(const path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

}  // namespace

path get_base_path() {
    path base = g_base_override.get();
    return base.empty() ? platform::executable_path().parent_path() : base;
}

void set_base_path(const path& base) {
    g_base_override.set(base);
}

path get_db_dir() {
    return get_base_path() / path_from_utf8(G_DB_SUBDIR_NAME);
}
path ensure_db_dir() {
    return ensure_folder(get_db_dir());
}
path resolve_db_path(std::string_view file_name) {
    return get_db_dir() / path_from_utf8(file_name);
}

path get_dependent_dir() {
    return get_base_path() / path_from_utf8(G_DEPENDENT_SUBDIR_NAME);
}

path ensure_dependent_dir() {
    const path dependent = get_dependent_dir();
    const path legacy = get_base_path() / path_from_utf8(G_LEGACY_DEPENDENT_SUBDIR_NAME);
    std::error_code ec;
    if (!std::filesystem::is_directory(dependent, ec) && std::filesystem::is_directory(legacy, ec)) {
        std::filesystem::rename(legacy, dependent, ec);
    }
    return ensure_folder(dependent);
}

path get_las_dir() {
    return get_base_path() / path_from_utf8(G_LAS_SUBDIR_NAME);
}
path ensure_las_dir() {
    return ensure_folder(get_las_dir());
}
path resolve_las_path(std::string_view file_name) {
    return get_las_dir() / path_from_utf8(last_path_component(file_name));
}

path get_print_dir() {
    return get_base_path() / path_from_utf8(G_PRINT_SUBDIR_NAME);
}

path get_log_file_path() {
    return get_base_path() / path_from_utf8(G_LOG_FILENAME);
}
path get_param_file_path() {
    return in_dependent(G_PARAM_FILENAME);
}
path get_console_buffer_file_path() {
    return in_dependent(G_CONSOLE_BUFFER_FILENAME);
}
path get_icon_file_path() {
    return in_dependent(G_ICON_FILENAME);
}
path get_home_image_file_path() {
    return path_from_utf8(trim(G_HomeImageFile.get()));
}
path get_home_overlay_text_file_path() {
    return in_dependent(G_HOME_OVERLAY_TEXT_FILENAME);
}
path get_home_pics_dir() {
    return in_dependent(G_HOME_PICS_SUBDIR_NAME);
}
path ensure_home_pics_dir() {
    return ensure_folder(get_home_pics_dir());
}
path get_wits_desc_file_path() {
    return in_dependent(G_WITS_DESC_FILENAME);
}
path get_vl_registers_file_path() {
    return in_dependent(G_VL_REGISTERS_FILENAME);
}
path get_las_rules_file_path() {
    return in_dependent(G_LAS_RULES_FILENAME);
}
path get_chart_settings_file_path() {
    return in_dependent(G_CHART_SETTINGS_FILENAME);
}
path get_help_screenshots_dir() {
    return in_dependent(G_HELP_SCREENSHOTS_SUBDIR_NAME);
}
path get_tq_pgm_file_path() {
    return in_dependent(G_TQ_PGM_FILENAME);
}
path get_ktx_firmware_file_path() {
    return in_dependent(G_KTX_FIRMWARE_FILENAME);
}
path get_rawserver_log_file_path() {
    return in_dependent(G_RAWSERVER_LOG_FILENAME);
}
path get_postbuffer_file_path() {
    return in_dependent(G_POSTBUFFER_FILENAME);
}

std::string last_path_component(std::string_view name) {
    name = trim(name);
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        name.remove_suffix(1);
    }
    const auto sep = name.find_last_of("/\\");
    if (sep != std::string_view::npos) {
        name.remove_prefix(sep + 1);
    }
    // A drive prefix such as "C:" without a separator.
    const auto colon = name.find_last_of(':');
    if (colon != std::string_view::npos) {
        name.remove_prefix(colon + 1);
    }
    if (name == "." || name == "..") {
        return {};
    }
    return std::string(name);
}

}  // namespace vl
