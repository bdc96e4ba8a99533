#pragma once
// The boot version check: once after start, the version published on the Corvane service is
// compared with this program's, and when they differ (newer or older) the operator is asked to
// update.
//
// Threads: `schedule_boot_version_check` on the UI thread; the fetch on `vl-boot-version-check`,
// which reaches the UI only by posting the pop-up.

#include "core/runtime/VL_Thread.h"

#include <functional>
#include <string>
#include <string_view>

namespace vl {

inline constexpr std::string_view BOOT_VERSION_CHECK_THREAD_NAME = "vl-boot-version-check";
inline constexpr std::string_view VESPERLINE_VERSION_TXT_PATH = "/public/Vesperline_Version.txt";
inline constexpr double VERSION_DOWNLOAD_TIMEOUT_SEC = 15.0;

struct VersionCheckHooks {
    /// UI thread: the "Vesperline Software Update" pop-up with the published version, and the
    /// mark on the UPDATE SOFTWARE button.
    std::function<void(const std::string& published)> show_update_popup;
};

void set_version_check_hooks(VersionCheckHooks hooks);

/// The version in a published text: its first line, first word, a "v" before a digit dropped.
std::string normalize_version_token(std::string_view text);

/// The published version token; empty when it cannot be had (the reason is logged).
std::string fetch_published_version();

enum class VersionCheckResult { Unknown, Matches, Differs };

/// The check itself (the thread's body): a differing version posts the pop-up.
VersionCheckResult run_boot_version_check();

/// Called once the main window has been presented; nothing without one. Starts the thread.
ThreadHandle schedule_boot_version_check(bool main_window_exists);

}  // namespace vl
