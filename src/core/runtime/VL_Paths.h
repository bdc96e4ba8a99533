#pragma once
// The program's folders and files, all beside the executable: DB (job databases), DEPENDENT
// (settings, resource files, traffic logs, downloaded firmware), LAS, PRINT and the log file.
// Getters never create anything; only the `ensure_` functions make folders.

#include <filesystem>
#include <string_view>

namespace vl {

using std::filesystem::path;

/// The executable's folder, unless `set_base_path` has put the program's folders elsewhere.
path get_base_path();
/// Puts the program's folders under `base` (tools and tests; empty restores the executable's folder).
void set_base_path(const path& base);

path get_db_dir();
path ensure_db_dir();
/// The DB folder joined with the given name.
path resolve_db_path(std::string_view file_name);

path get_dependent_dir();
/// Renames a lone legacy DEPENDANT folder to DEPENDENT (a failed rename is ignored), then creates it.
path ensure_dependent_dir();

path get_las_dir();
path ensure_las_dir();
/// The LAS folder joined with the last component of `file_name`: a name from the settings file
/// can never leave the LAS folder.
path resolve_las_path(std::string_view file_name);

path get_print_dir();

path get_log_file_path();
path get_param_file_path();
path get_console_buffer_file_path();
path get_icon_file_path();
/// `G_HomeImageFile` with surrounding blanks removed (may be empty).
path get_home_image_file_path();
path get_home_overlay_text_file_path();
path get_home_pics_dir();
path ensure_home_pics_dir();
path get_wits_desc_file_path();
path get_vl_registers_file_path();
path get_las_rules_file_path();
path get_chart_settings_file_path();
path get_help_screenshots_dir();
path get_tq_pgm_file_path();
path get_ktx_firmware_file_path();
path get_rawserver_log_file_path();
path get_postbuffer_file_path();

/// The last path component of a name typed or stored anywhere (folders of either system's
/// separators dropped); empty for a name that is only folders, "." or "..".
std::string last_path_component(std::string_view name);

}  // namespace vl
