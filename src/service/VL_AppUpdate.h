#pragma once
// The program replaces itself with the executable published on the Corvane service. "UPDATE
// SOFTWARE" (typed, the button, or sent by the service) saves every setting, downloads the new
// executable, proves it to be the published one (VL_Download), starts the separate update
// program VesperlineUpdateHelper beside the executable and ends the process, so that the helper
// can put the new executable in place and start it. A common mistyping, UPLOAD and another word,
// is answered with a hint instead of reaching the unit.
//
// Until the helper has been started every failure leaves the program running.
//
// Threads: the command checks on any thread; the update start on the UI thread; the download and
// the helper's start on `VesperlineAppUpdate`.

#include "core/runtime/VL_Thread.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr std::string_view APP_UPDATE_THREAD_NAME = "VesperlineAppUpdate";
inline constexpr std::string_view VESPERLINE_EXE_DOWNLOAD_PATH = "/public/Vesperline.exe";
inline constexpr std::string_view G_VESPERLINE_EXE_DOWNLOAD_NAME = "Vesperline.exe.download";
#ifdef _WIN32
inline constexpr std::string_view G_VESPERLINE_UPDATE_HELPER_EXE = "VesperlineUpdateHelper.exe";
#else
inline constexpr std::string_view G_VESPERLINE_UPDATE_HELPER_EXE = "VesperlineUpdateHelper";
#endif
/// A smaller download cannot be the program.
inline constexpr std::size_t MIN_DOWNLOAD_BYTES = 1048576;
inline constexpr std::size_t MAX_DOWNLOAD_BYTES = 512u << 20;
inline constexpr double EXE_DOWNLOAD_TIMEOUT_SEC = 120.0;
/// Between the stop flag and the end of the process, for the log to reach the disk.
inline constexpr double UPDATE_EXIT_PAUSE_SEC = 0.75;
inline constexpr std::string_view MISUPLOAD_HINT = "Did you mean UPDATE SOFTWARE?";

struct AppUpdateHooks {
    /// UI thread, before the download: copy the widget values into the settings and snapshot the
    /// checkbox banks (which closes USER CONTROL); save the Home form's well information; save the
    /// gas chart's settings. Each is guarded: a failure is logged and the update goes on.
    std::function<void()> collect_widget_values;
    std::function<void()> save_home_info;
    std::function<void()> save_gas_chart_settings;
    /// Sends `message` to the service as an `@` reply record, forced; returns the record sent
    /// (empty when none).
    std::function<std::string(std::string_view message)> send_reply_to_service;
    /// Ends the process at once with the exit code, no thread joined and no exit step run.
    /// Unset: std::_Exit.
    std::function<void(int exit_code)> end_process;
};

void set_app_update_hooks(AppUpdateHooks hooks);

// --- Commands ----------------------------------------------------------------------------------

/// "UPDATE SOFTWARE", optionally after a four-digit unit serial, any case and spacing, nothing
/// after it: the serial ("" for none). Nothing for any other command.
std::optional<std::string> parse_update_software_command(std::string_view command);
bool is_update_software_command(std::string_view command);

/// "UPLOAD" and another word, optionally after a four-digit serial: the serial ("" for none).
std::optional<std::string> parse_upload_typo_command(std::string_view command);

/// True for no serial, or one that names this unit (padded to four digits, against the last four
/// digits of `G_UnitSerialNum`).
bool serial_ok_for_update(std::string_view serial);

/// UPDATE SOFTWARE: for this unit starts the update; for another only warns. False when the
/// command is something else.
bool try_handle_command(std::string_view command);

/// An UPLOAD typo is answered with the hint (and, when asked, the hint goes back to the service)
/// and never reaches the unit. False when the command is no such typo.
bool try_reject_upload_typo(std::string_view command, bool reply_to_server = false);

// --- The update --------------------------------------------------------------------------------

/// Posts the update start to the UI thread when the main window exists, else runs it at once.
void start_update_from_command();

/// UI thread: the saves, then the thread `VesperlineAppUpdate` running `perform_update_worker`.
ThreadHandle run_update_start();

/// Downloads the executable to `Vesperline.exe.download` in the base folder, only once its
/// signature proves it. The path, or nothing with `failure` set.
std::optional<std::filesystem::path> download_vesperline_exe(std::string& failure);

/// The update program's arguments: --target, --new, --pid, --log.
std::vector<std::string> update_helper_arguments(const std::filesystem::path& target,
                                                 const std::filesystem::path& download, std::uint64_t pid,
                                                 const std::filesystem::path& log_file);

/// Starts the update program detached; false with `failure` set.
bool spawn_update_helper(const std::filesystem::path& download, std::string& failure);

/// The update: download, verification, helper, and the end of the process. A failure before the
/// helper runs is reported ("Vesperline application update failed:") and the program runs on.
void perform_update_worker();

}  // namespace vl
