#include "service/VL_VersionCheck.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Utf8.h"
#include "service/VL_Download.h"

#include <fmt/format.h>

namespace vl {

namespace {

Guarded<VersionCheckHooks> g_hooks{VersionCheckHooks{}};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

}  // namespace

void set_version_check_hooks(VersionCheckHooks hooks) {
    g_hooks.set(std::move(hooks));
}

std::string normalize_version_token(std::string_view text) {
    text = trim(text);
    text = text.substr(0, text.find_first_of("\r\n"));
    text = trim(text);
    std::size_t end = 0;
    while (end < text.size() && !is_blank(text[end])) {
        ++end;
    }
    text = text.substr(0, end);
    if (text.size() >= 2 && (text[0] == 'v' || text[0] == 'V') && text[1] >= '0' && text[1] <= '9') {
        text.remove_prefix(1);
    }
    return std::string(trim(text));
}

std::string fetch_published_version() {
    const std::string url = published_url(VESPERLINE_VERSION_TXT_PATH);
    if (url.empty()) {
        return {};
    }
    return logged_or("fetch_published_version failed", std::string(), [&] {
        const FetchResult answer =
            fetch_published(VESPERLINE_VERSION_TXT_PATH, VERSION_DOWNLOAD_TIMEOUT_SEC, std::size_t{64} * 1024);
        if (!answer.answered) {
            log_info(fmt::format("Boot version check: no network / URL error ({})", answer.error));
            return std::string();
        }
        if (answer.status >= 400) {
            log_info(fmt::format("Boot version check: HTTP {} for {}", answer.status, url));
            return std::string();
        }
        if (answer.status != 200) {
            log_info(fmt::format("Boot version check: unexpected HTTP status {} for {}", answer.status, url));
            return std::string();
        }
        return normalize_version_token(repair_utf8(answer.body));
    });
}

VersionCheckResult run_boot_version_check() {
    const std::string published = fetch_published_version();
    const std::string local = normalize_version_token(G_SoftwareVersion);
    if (published.empty() || local.empty()) {
        return VersionCheckResult::Unknown;
    }
    if (published == local) {
        log_info(fmt::format("Boot version check: local={} matches published Vesperline_Version.txt", local));
        return VersionCheckResult::Matches;
    }
    log_info(fmt::format("Boot version check: local={} remote={} — prompting user to update", local, published));
    post_to_ui([published] {
        const VersionCheckHooks hooks = g_hooks.get();
        if (hooks.show_update_popup) {
            logged("show update pop-up failed", [&] { hooks.show_update_popup(published); });
        }
    });
    return VersionCheckResult::Differs;
}

ThreadHandle schedule_boot_version_check(bool main_window_exists) {
    if (!main_window_exists) {
        return {};
    }
    return start_thread(std::string(BOOT_VERSION_CHECK_THREAD_NAME),
                        [] { logged("boot version check failed", [] { run_boot_version_check(); }); });
}

}  // namespace vl
